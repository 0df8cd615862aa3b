"use strict";
// Shared by every panel: the engine's names, element lookup, the storage wrappers and the
// helpers that build elements and table rows. The panels' files follow this one in one script.
const { names, threshold, rank, base, spell, title, n } = engine;
const { MAX_COUNT, MAX_XP, MAX_RANK, MAX_VOID, MAX_COPIES, MAX_FMAX, DEFAULT_FMAX } = engine.limits;
const $ = (id) => document.getElementById(id);

// Storage may be missing, full or refused; the page then simply forgets.
const local = (key, fallback) => {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return fallback;
    const value = JSON.parse(text);
    return value === null ? fallback : value;
  } catch {
    return fallback;
  }
};
const save = (key, value) => {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {}
};

const asList = (x) => (Array.isArray(x) ? x : []);
// "999,999", as the page writes large counts.
const grouped = (x) => x.toLocaleString("en-US");
// "1 stack", "2 stacks".
const counted = (count, one, many) => `${count} ${count === 1 ? one : many}`;

const el = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
};
const textRow = (body, values) => {
  const row = body.insertRow();
  for (const v of values) row.insertCell().textContent = v;
};

// Runs `change`, which rewrites parts of the results panel, then scrolls by however far it
// moved the topmost element in view, so that a late answer changes the page in place. Beside
// the form the panel scrolls in its own box, which is then what moves; on one column the
// page does, and the browser's own scroll anchoring would pass over the panel. A queue entry
// that `change` rebuilds is found again by its place.
const steady = (change) => {
  const box = document.querySelector(".results > .body");
  const own = getComputedStyle(box).overflowY !== "visible";
  const scroller = own ? box : window;
  const view = own ? box.getBoundingClientRect() : { top: 0, bottom: innerHeight };
  const top = Math.max(0, view.top);
  const bottom = Math.min(innerHeight, view.bottom);
  const seen = [...(own ? box : document).querySelectorAll(own ? "[id], #queue > li" : "main [id], #queue > li")]
    .filter((node) => !node.closest("#form"))
    .map((node) => [node, node.getBoundingClientRect()])
    .filter(([, rect]) => rect.top >= top && rect.top < bottom && rect.height > 0)
    .sort((a, b) => a[1].top - b[1].top)[0];
  const result = change();
  if (!seen) return result;
  const [node, rect] = seen;
  const again = node.isConnected ? node : node.dataset.k !== undefined ? $("queue").children[node.dataset.k] : null;
  // Scrolling can move the sticky panel by another amount, so the view is settled in turns;
  // and a focused field's caret, brought into view in the next frames, can move it again.
  // A scroll that is not ours (the player's) ends the settling: the view is theirs then.
  const position = () => (own ? box.scrollTop : scrollY);
  let left = position();
  const settle = () => {
    for (let turn = 0; again?.isConnected && turn < 3; turn++) {
      const moved = again.getBoundingClientRect().top - rect.top;
      if (Math.abs(moved) < 1) break;
      scroller.scrollBy({ top: moved, behavior: "instant" });
    }
    left = position();
  };
  settle();
  let frames = 3;
  const next = () => {
    if (position() !== left) return;
    settle();
    if (--frames) requestAnimationFrame(next);
  };
  requestAnimationFrame(next);
  return result;
};

// Copies text to the clipboard and says so through `say`. Where the browser gives no
// clipboard, the text is offered in the element `holder`, selected, for copying by hand:
// `say("")` runs first, since a panel's status line takes its old box away with it. The box
// stands outside the live region, as taking focus already announces it.
const copyOrOffer = async (text, { done, say, holder, label }) => {
  try {
    await navigator.clipboard.writeText(text);
    say(done);
  } catch {
    const box = el("textarea", { value: text, readOnly: true, rows: 12 });
    box.setAttribute("aria-label", label);
    say("");
    $(holder).replaceChildren(box);
    box.focus();
    box.select();
  }
};
