// Sharing a plan: the saved record as a code, and on a website a link to this page with it
const SHARE_PREFIX = "RW1.";
const SHARE_HASH = "#r=";
const SHARE_MAX = 65536; // characters of a code, the prefix included
const ASK_SHARED = "Replace current settings, counts and queue with the shared plan?";
const SHARE_COPIED = "Share code copied.";
const SHARE_COPIED_LINK = "Share code copied. The link above opens this plan on this site.";
const SHARE_BY_HAND = "Copy the share code above by hand.";
const SHARE_TOO_LARGE = "This plan is too large to share: a share code holds at most 64 KiB.";
const LINK_COPIED = "Link copied.";
const LINK_BY_HAND = "Copy the link above by hand.";
const SHARED_EMPTY = "Paste a share code or a link to a shared plan first.";
const SHARED_LONG = "This is over 64 KiB, longer than any share code. Nothing was changed.";
const SHARED_NOT_CODE = "This is not a Rankwise share code: a code starts with RW1. Nothing was changed.";
const SHARED_BROKEN = "This share code does not decode; it may be cut short or altered. Nothing was changed.";
const SHARED_NOT_RECORD = "This share code holds no plan. Nothing was changed.";
const SHARED_OPENED = "Shared plan opened.";

const shareStatus = (text) => {
  $("shareStatus").textContent = text;
};

// base64url of the record's JSON as UTF-8, without padding.
const shareCode = (record) => {
  const bytes = new TextEncoder().encode(JSON.stringify(record));
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return SHARE_PREFIX + btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
};

// The text of a base64url payload, or an exception when it is not one (padding allowed).
const unbase64url = (text) => {
  const body = text.replace(/={1,2}$/, "");
  if (!/^[A-Za-z0-9_-]*$/.test(body) || body.length % 4 === 1) throw new Error("not base64url");
  const binary = atob(body.replace(/-/g, "+").replace(/_/g, "/"));
  return new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
};

// A pasted code or link: { record } or { error }. Chat programs break long lines, so white
// space is dropped; in a link only what follows "#r=" counts.
const readShared = (pasted) => {
  let code = String(pasted).replace(/\s+/g, "");
  const at = code.indexOf(SHARE_HASH);
  if (at >= 0) code = code.slice(at + SHARE_HASH.length);
  if (!code) return { error: SHARED_EMPTY };
  if (code.length > SHARE_MAX) return { error: SHARED_LONG };
  if (!code.startsWith(SHARE_PREFIX)) return { error: SHARED_NOT_CODE };
  let record;
  try {
    record = JSON.parse(unbase64url(code.slice(SHARE_PREFIX.length)));
  } catch {
    return { error: SHARED_BROKEN };
  }
  if (record === null || typeof record !== "object" || Array.isArray(record)) return { error: SHARED_NOT_RECORD };
  return { record };
};

// This page's address with the code and nothing else of the address it was opened with.
const shareLink = (code) => {
  const url = new URL(location.href);
  url.username = "";
  url.password = "";
  url.search = "";
  url.hash = "";
  return url.href + SHARE_HASH + code;
};

const copyField = async (id, done, byHand) => {
  try {
    await navigator.clipboard.writeText($(id).value);
    shareStatus(done);
  } catch {
    shareStatus(byHand);
    $(id).focus();
    $(id).select();
  }
};

const share = async () => {
  if (stale) render();
  const code = shareCode(withQueue(inputs()));
  if (code.length > SHARE_MAX) {
    $("shareOut").hidden = true;
    return shareStatus(SHARE_TOO_LARGE);
  }
  $("shareCode").value = code;
  // Inside the program the address is this computer's own, of no use to anyone else.
  $("shareLinkRow").hidden = APP;
  $("shareLink").value = APP ? "" : shareLink(code);
  $("shareOut").hidden = false;
  await copyField("shareCode", APP ? SHARE_COPIED : SHARE_COPIED_LINK, SHARE_BY_HAND);
};

// Opens a pasted code or link after asking; bad input only says why.
const openShared = (pasted) => {
  const { record, error } = readShared(pasted);
  if (error) return shareStatus(error);
  if (!confirm(ASK_SHARED)) return;
  setRecord(record);
  render();
  shareStatus(SHARED_OPENED);
  $("sharedCode").value = "";
};

// A page opened with "#r=" asks the same; the code leaves the address either way, so that
// reloading does not ask again.
const openAddress = () => {
  if (!location.hash.startsWith(SHARE_HASH)) return;
  const code = location.hash;
  history.replaceState(null, "", location.pathname + location.search);
  openShared(code);
};

const listenShare = () => {
  $("share").onclick = share;
  $("shareLinkCopy").onclick = () => copyField("shareLink", LINK_COPIED, LINK_BY_HAND);
  $("openShared").onclick = () => openShared($("sharedCode").value);
  $("sharedCode").addEventListener("keydown", (e) => {
    if (e.key === "Enter") openShared($("sharedCode").value);
  });
  addEventListener("hashchange", openAddress);
};
