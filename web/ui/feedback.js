// Feedback panel: to the developer through the server in app mode, else straight to the webhook.
const WEBHOOK = /*RANKWISE_WEBHOOK*/"";
const THANKS_KEY = "rankwise_thanks_at";
const TIMES_KEY = "rankwise_message_times";
const COOLDOWN_MS = 600000;
const WINDOW_MS = 3600000;
const MESSAGE_CAP = 10;
const MESSAGE_MAX = 500;
const SENDER = "Rankwise";
const THANKS_CONTENT = "Thanks from Rankwise (web)";
const MESSAGE_CONTENT = "Rankwise message (web):\n";
const BAD_MESSAGE = "Enter 1–500 characters; maximum 10 messages per hour.";
const DELIVERED = "Delivered to the developer.";
const SUBMITTED = "Request submitted; delivery cannot be verified by the browser.";
const SEND_FAILED = "Send failed";
const NO_WEBHOOK = "Could not reach Discord";
const waitText = (seconds) => `Available in ${seconds} seconds.`;
const leftText = (count) => ` ${count} messages remaining locally.`;

let sending = false;

// This browser's own record: the last thank-you and the messages of the last hour.
const limits = () => {
  const now = Date.now();
  const last = Number(local(THANKS_KEY, 0));
  const times = asList(local(TIMES_KEY, []))
    .map(Number)
    .filter((t) => Number.isFinite(t) && now - t < WINDOW_MS);
  return { last: Number.isFinite(last) ? last : 0, times };
};

// A no-cors request: the browser hides the reply, so only a failure to send shows.
const postWebhook = async (content) => {
  let target = null;
  try {
    target = new URL(WEBHOOK);
  } catch {}
  // Never the page's own address, which an empty or relative setting would give.
  if (!target || !["https:", "http:"].includes(target.protocol)) throw new Error(NO_WEBHOOK);
  const form = new FormData();
  form.append("payload_json", JSON.stringify({ content, username: SENDER, allowed_mentions: { parse: [] } }));
  await fetch(target, { method: "POST", mode: "no-cors", body: form });
};

const send = async (kind) => {
  if (sending) return;
  const thanks = kind === "thanks";
  const button = $(thanks ? "thanks" : "send");
  const status = $(thanks ? "thanksStatus" : "messageStatus");
  const text = $("message").value.trim();
  const now = Date.now();
  const l = limits();
  // In app mode the server's quota decides.
  if (thanks && !APP && now - l.last < COOLDOWN_MS) {
    status.textContent = waitText(Math.ceil((COOLDOWN_MS - now + l.last) / 1000));
    return;
  }
  if (!thanks && (!text || text.length > MESSAGE_MAX || (!APP && l.times.length >= MESSAGE_CAP))) {
    status.textContent = BAD_MESSAGE;
    return;
  }
  sending = true;
  button.disabled = true;
  try {
    if (APP) {
      const reply = await api(`/api/${kind}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ message: text }),
      });
      let data = null;
      try {
        data = await reply.json();
      } catch (e) {
        if (reply.ok) throw e;
      }
      if (!reply.ok) throw new Error(typeof data?.error === "string" && data.error ? data.error : SEND_FAILED);
      status.textContent = DELIVERED;
    } else {
      await postWebhook(thanks ? THANKS_CONTENT : MESSAGE_CONTENT + text);
      status.textContent = SUBMITTED;
    }
    if (thanks) {
      save(THANKS_KEY, now);
    } else {
      save(TIMES_KEY, [...l.times, now]);
      $("message").value = "";
      if (!APP) status.textContent += leftText(MESSAGE_CAP - 1 - l.times.length);
    }
  } catch (e) {
    status.textContent = e?.message || SEND_FAILED;
  } finally {
    sending = false;
    button.disabled = false;
  }
};

const listenFeedback = () => {
  $("thanks").onclick = () => send("thanks");
  $("send").onclick = () => send("message");
};
