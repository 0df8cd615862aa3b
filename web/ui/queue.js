// Upgrade queue: several upgrades planned in order, each on what the ones before it leave
const { MAX_QUEUE, MAX_LABEL } = engine.limits;
const QUEUE_MODES = { item: "Item", spell: "Spell / discipline" };
const QUEUE_WORDS = { item: "Item", spell: "Spell" };
const QUEUE_FULL = `The queue holds at most ${MAX_QUEUE} upgrades.`;
// What the program's settings store keeps of one record, in bytes: a larger record is
// refused there without a word, and the queue would be gone at the next start.
const SAVE_MAX = 65536;
const QUEUE_TOO_LARGE = "This upgrade would make the saved settings larger than the 64 KiB the program keeps. Remove an entry or some duplicate stacks first.";
const QUEUE_ADDED = (label) => `Added ${label} to the queue.`;
const QUEUE_COPIED = "Queue plan copied.";
const QUEUE_LEFT = "Left after the queue: ";
const QUEUE_NOTHING = "nothing";
const QUEUE_USES = "Uses ";
const QUEUE_USES_NOTHING = "Uses nothing.";
const QUEUE_MET = (p) => `Target met: reaches +${p.rank}.`;
const QUEUE_SHORT = (p) => `Target not met: reaches +${p.rank} of +${p.goal}.`;
const QUEUE_STEPS = (count) => `Order of operations · ${counted(count, "step", "steps")}`;
const ASK_LOAD = (label) => `Replace the current upgrade with ${label} from the queue? Your counts stay as they are.`;
const ASK_DONE = (label) =>
  `Mark ${label} done? What its route uses comes out of your Motes, Fragments and Void-Touched, and the entry leaves the queue.`;
const UPGRADES = (count) => counted(count, "upgrade", "upgrades");
const BASIS_ALL = "Planned on your whole inventory, before the queue's upgrades.";
const BASIS_AFTER = (count) => `Planned on what the queue's ${UPGRADES(count)} ${count === 1 ? "leaves" : "leave"}.`;
// Each entry's controls are named by its place in the queue, as the duplicate stacks' are.
const QUEUE_CONTROLS = {
  label: (k) => `Entry ${k} label`,
  load: (k) => `Load entry ${k}`,
  up: (k) => `Move entry ${k} up`,
  down: (k) => `Move entry ${k} down`,
  remove: (k) => `Remove entry ${k}`,
  done: (k) => `Mark entry ${k} done`,
};

let queued = []; // the entries, as the saved record holds them
let queuePlans = null; // the queue as last planned: { entries, left }, each entry { entry, s, p, route }
let queueFocus = null; // the control to focus once the list is rebuilt: { k, kind }, or an id

const setQueue = (entries) => {
  queued = engine.readQueue(entries);
};
// A whole record, as stored or shared: the form and the queue.
const setRecord = (record) => {
  setInputs(record);
  setQueue(Object(record).queue);
};
// The saved record: the form's, with the queue only when there is one.
const withQueue = (s) => (queued.length ? { ...s, queue: JSON.parse(JSON.stringify(queued)) } : s);

const queueLabel = (entry, k) => entry.label.trim() || `${QUEUE_WORDS[entry.mode]} ${k + 1}`;
// "Item 3" for the third entry, unless an entry has that label already.
const freshLabel = (mode) => {
  const taken = new Set(queued.map((e, k) => queueLabel(e, k)));
  let k = queued.length + 1;
  while (taken.has(`${QUEUE_WORDS[mode]} ${k}`)) k++;
  return `${QUEUE_WORDS[mode]} ${k}`;
};

const queueStatus = (text) => {
  $("queueStatus").textContent = text;
  $("queueCopyBox").replaceChildren();
};

// Whether the form's upgrade is planned on what the queue leaves.
const afterQueue = (form) => form.afterQueue === true && queued.length > 0;

// The queue planned in order on the form's inventory, each entry on what the route chosen
// for the entry before it leaves, Void-Touched included.
const planChain = (form) => {
  let bag = { m: form.m, f: form.f, v: form.v };
  const entries = queued.map((entry) => {
    const x = engine.planQueue({ ...form, ...bag, queue: [entry] }).entries[0];
    const route = routeOf(x.s, x.p);
    const p = route.p;
    bag = { m: p.m.slice(), f: entry.legacy ? x.s.f.slice() : p.f.slice(), v: x.s.v - p.voidUsed };
    return { ...x, p, route };
  });
  return { entries, left: bag };
};

// The record the form's upgrade is planned on: the form's own, or its settings on what the
// queue leaves. The player's choices of route and bag are not the engine's.
const plannedRecord = (form) => {
  const { standardPlan: _choice, afterQueue: _after, ...s } = form;
  if (!afterQueue(form)) return s;
  const { m, f, v } = queuePlans.left;
  return { ...s, m: m.slice(), f: f.slice(), v };
};

// What the plan on screen is planned on, said and chosen only while the queue holds upgrades.
const paintBasis = (form) => {
  $("basis").hidden = queued.length === 0;
  $("basisText").textContent = afterQueue(form) ? BASIS_AFTER(queued.length) : BASIS_ALL;
};

// What an entry takes out of the bag.
const queueUsesText = (s, p) => {
  const parts = [];
  const used = usedBy(s, p);
  for (const t of ["m", "f"]) {
    names.forEach((_, i) => {
      if (used[t][i] > 0) parts.push(`${used[t][i]} × ${title(t, i)}`);
    });
  }
  if (p.voidUsed) parts.push(`${p.voidUsed} × ${VOID_NAME}`);
  if (s.mode === "item") {
    s.copies.forEach((c, k) => {
      const merged = c.count - p.copyLeft[k];
      if (merged > 0) parts.push(`${merged} × ${spareName(c)}`);
    });
  }
  return parts.length ? `${QUEUE_USES}${parts.join(", ")}.` : QUEUE_USES_NOTHING;
};

const queueLeftText = (left) => {
  const parts = [];
  for (const t of ["m", "f"]) names.forEach((_, i) => left[t][i] && parts.push(`${left[t][i]} × ${title(t, i)}`));
  if (left.v) parts.push(`${left.v} × ${VOID_NAME}`);
  return `${QUEUE_LEFT}${parts.length ? parts.join(", ") : QUEUE_NOTHING}.`;
};

// An entry's steps are written only when its fold is first opened: a queue of long plans
// would otherwise build thousands of rows on every edit.
const queueSteps = (list, x) => {
  if (!list.childElementCount) list.append(...stepItems(x.s, x.p));
};

const queueButton = (kind, k, text, action, disabled = false) => {
  const button = el("button", { type: "button", textContent: text, disabled });
  button.dataset.kind = kind;
  button.setAttribute("aria-label", QUEUE_CONTROLS[kind](k + 1));
  button.onclick = action;
  return button;
};

// What an entry shows, to tell whether its element can stay as it is.
const queueSignature = (x, k, count) => {
  const { key, answer, p, better } = x.route;
  const known = !answer ? "" : answer.nothing ? "nothing" : answer.exhaustive ? "proven" : "partial";
  return JSON.stringify([k, count, queued[k].label, key, known, better !== null, p === better, shortfallOf(x.route)]);
};

const queueItem = (x, k, count) => {
  const { entry, s, p } = x;
  const field = el("input", { value: entry.label, placeholder: queueLabel({ ...entry, label: "" }, k), maxLength: MAX_LABEL });
  field.dataset.kind = "label";
  field.setAttribute("aria-label", QUEUE_CONTROLS.label(k + 1));
  field.addEventListener("input", () => {
    queued[k].label = field.value.slice(0, MAX_LABEL);
    // The field outlives the showing it was made for (see paintQueue).
    field.closest(".qentry").signature = queueSignature(queuePlans.entries[k], k, queuePlans.entries.length);
    store(last.form);
  });
  const route = `${QUEUE_MODES[entry.mode]} · +${rank(entry.abs)} → +${entry.goal}`;
  const met = p.rank >= p.goal;
  const steps = el("ol");
  const fold = el("details", { className: "qsteps" }, el("summary", {}, QUEUE_STEPS(p.steps.length)), steps);
  fold.addEventListener("toggle", () => fold.open && queueSteps(steps, x));
  const found = x.route.answer?.nothing ? null : deeperText(x.route);
  const item = el(
    "li",
    { className: "qentry" },
    el("div", { className: "qhead" }, field, el("span", { className: "small" }, route)),
    el("p", { className: met ? "good" : "short" }, met ? QUEUE_MET(p) : QUEUE_SHORT(p)),
    el("p", { className: "small" }, queueUsesText(s, p)),
    ...(found ? [el("p", { className: "small qroute" }, found)] : []),
    ...entryNeeds(x.route),
    fold,
    el(
      "div",
      { className: "row qactions" },
      queueButton("load", k, "Load", () => loadEntry(k)),
      queueButton("up", k, "Up", () => moveEntry(k, -1), k === 0),
      queueButton("down", k, "Down", () => moveEntry(k, 1), k === count - 1),
      queueButton("remove", k, "Remove", () => removeEntry(k)),
      queueButton("done", k, "Done", () => markDone(k)),
    ),
  );
  item.dataset.k = k;
  item.signature = queueSignature(x, k, count);
  return item;
};

// The control that has focus in the list, to find again once the list is rebuilt, with
// the text selected in it.
const queueFocused = () => {
  const at = document.activeElement;
  const item = at?.closest?.(".qentry");
  if (!item || !$("queue").contains(item)) return null;
  const range = at.tagName === "INPUT" ? [at.selectionStart, at.selectionEnd, at.selectionDirection] : null;
  return { k: Number(item.dataset.k), kind: at.dataset.kind, range };
};

// Shows the queue as last planned, changing it in place: an entry's element and its label
// field stay, so that typing goes on undisturbed; only what the entry shows is rewritten,
// and an open fold stays open. Returns what puts the focus back on a rewritten button.
const paintQueue = () => {
  const focus = queueFocus ?? queueFocused();
  queueFocus = null;
  const count = queuePlans.entries.length;
  const list = $("queue");
  const old = [...list.children];
  queuePlans.entries.forEach((x, k) => {
    const kept = old[k];
    if (kept?.signature === queueSignature(x, k, count)) return;
    const item = queueItem(x, k, count);
    if (!kept) return list.append(item);
    const [head, ...rest] = item.children;
    const field = kept.querySelector("input");
    // Written only when it changes: writing a focused field brings its caret into view.
    if (field.value !== queued[k].label) field.value = queued[k].label;
    const placeholder = head.querySelector("input").placeholder;
    if (field.placeholder !== placeholder) field.placeholder = placeholder;
    kept.querySelector(".qhead span").replaceWith(head.querySelector("span"));
    const open = [...kept.querySelectorAll("details")].filter((d) => d.open).map((d) => d.className);
    // Never out of the page, so never out of focus.
    while (kept.childElementCount > 1) kept.lastElementChild.remove();
    kept.append(...rest);
    // The folds are told apart by their class: a list of what the entry needs comes and goes.
    for (const d of kept.querySelectorAll("details")) d.open = open.includes(d.className);
    kept.signature = item.signature;
  });
  for (const gone of old.slice(count)) gone.remove();
  $("queueEmpty").hidden = count > 0;
  $("queueLeft").hidden = count === 0;
  $("queueLeft").textContent = count ? queueLeftText(queuePlans.left) : "";
  $("queueCopy").disabled = count === 0;
  return () => {
    if (typeof focus === "string") return $(focus).focus();
    const at = focus && $("queue").querySelector(`[data-k="${focus.k}"] [data-kind="${focus.kind}"]`);
    if (!at || at === document.activeElement) return;
    // Selected before the focus comes, which then neither moves nor scrolls it.
    if (focus.range) at.setSelectionRange(...focus.range);
    at.focus({ preventScroll: true });
  };
};

// After a change to the queue: a pending edit of the form is calculated with it, otherwise
// the record is stored again and the queue replanned on the plan shown.
const requeue = (focus = null) => {
  queueFocus = focus;
  if (stale || !last) return render();
  store(last.form);
  replan(last.form);
};

const addEntry = () => {
  if (queued.length >= MAX_QUEUE) return queueStatus(QUEUE_FULL);
  const s = inputs();
  const label = freshLabel(s.mode);
  const entry = engine.readQueue([{ ...s, label }])[0];
  const saved = JSON.stringify({ ...s, queue: [...queued, entry] });
  if (new TextEncoder().encode(saved).length > SAVE_MAX) return queueStatus(QUEUE_TOO_LARGE);
  queued.push(entry);
  requeue("queueAdd");
  queueStatus(QUEUE_ADDED(label));
};

const loadEntry = (k) => {
  const { label, ...upgrade } = queued[k];
  if (!confirm(ASK_LOAD(queueLabel(queued[k], k)))) return;
  queueFocus = { k, kind: "load" };
  setInputs({ ...inputs(), ...upgrade });
  render();
};

// Focus stays with the entry that moved, on the button that can move it on, if any.
const moveEntry = (k, d) => {
  const to = k + d;
  [queued[k], queued[to]] = [queued[to], queued[k]];
  const end = d < 0 ? 0 : queued.length - 1;
  const kind = d < 0 ? "up" : "down";
  requeue({ k: to, kind: to === end ? (d < 0 ? "down" : "up") : kind });
};

// The entry was done in the game: what its route uses leaves the form's counts with it.
const markDone = (k) => {
  if (stale) render();
  if (!confirm(ASK_DONE(queueLabel(queued[k], k)))) return;
  const { s, p } = queuePlans.entries[k];
  const form = inputs();
  queued.splice(k, 1);
  queueFocus = queued.length ? { k: Math.min(k, queued.length - 1), kind: "done" } : "queueAdd";
  setInputs({ ...form, ...takeOut(form, usedBy(s, p)) });
  render();
};

const removeEntry = (k) => {
  queued.splice(k, 1);
  if (!queued.length) return requeue("queueAdd");
  requeue({ k: Math.min(k, queued.length - 1), kind: "remove" });
};

const queueText = () =>
  queuePlans.entries.map((x, k) => `${k + 1}. ${queueLabel(queued[k], k)}\n${planText(x)}`).join("\n\n");

const copyQueue = () => {
  if (stale) render();
  return copyOrOffer(queueText(), { done: QUEUE_COPIED, say: queueStatus, holder: "queueCopyBox", label: "Queue plan text" });
};

const listenQueue = () => {
  $("queueAdd").onclick = addEntry;
  $("queueCopy").onclick = copyQueue;
  // A printout opens every fold, so every entry's steps are written first.
  addEventListener("beforeprint", () => {
    queuePlans?.entries.forEach((x, k) => queueSteps($("queue").children[k].querySelector("ol"), x));
  });
};
