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
