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
const QUEUE_STEPS = (count) => `Order of operations · ${count} ${count === 1 ? "step" : "steps"}`;
const QUEUE_NO_STEPS = "No materials need to be spent for this route.";
const ASK_LOAD = (label) => `Replace the current upgrade with ${label} from the queue? Your counts stay as they are.`;
// Each entry's controls are named by its place in the queue, as the duplicate stacks' are.
const QUEUE_CONTROLS = {
  label: (k) => `Entry ${k} label`,
  load: (k) => `Load entry ${k}`,
  up: (k) => `Move entry ${k} up`,
  down: (k) => `Move entry ${k} down`,
  remove: (k) => `Remove entry ${k}`,
};

let queued = []; // the entries, as the saved record holds them
let queuePlans = null; // the queue as last planned: { entries, left }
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

// What an entry takes out of the bag: condensed units count at the grade they came from.
const queueUsesText = (s, p) => {
  const parts = [];
  for (const t of ["m", "f"]) {
    names.forEach((_, i) => {
      const gone = s[t][i] - leftOf(s, p, t, i);
      if (gone > 0) parts.push(`${gone} × ${title(t, i)}`);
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
const queueSteps = (list, p) => {
  if (list.childElementCount) return;
  list.append(...p.steps.map((st) => el("li", { textContent: st.count > 1 ? `${st.count} × ${st.text}` : st.text })));
  if (!p.steps.length) list.append(el("li", { textContent: QUEUE_NO_STEPS }));
};

const queueButton = (kind, k, text, action, disabled = false) => {
  const button = el("button", { type: "button", textContent: text, disabled });
  button.dataset.kind = kind;
  button.setAttribute("aria-label", QUEUE_CONTROLS[kind](k + 1));
  button.onclick = action;
  return button;
};

const queueItem = ({ entry, s, p }, k, count) => {
  const field = el("input", { value: entry.label, placeholder: queueLabel({ ...entry, label: "" }, k), maxLength: MAX_LABEL });
  field.dataset.kind = "label";
  field.setAttribute("aria-label", QUEUE_CONTROLS.label(k + 1));
  field.addEventListener("input", () => {
    queued[k].label = field.value.slice(0, MAX_LABEL);
    store(last.s);
  });
  const route = `${QUEUE_MODES[entry.mode]} · +${rank(entry.abs)} → +${entry.goal}`;
  const met = p.rank >= p.goal;
  const steps = el("ol");
  const fold = el("details", {}, el("summary", {}, QUEUE_STEPS(p.steps.length)), steps);
  fold.addEventListener("toggle", () => fold.open && queueSteps(steps, p));
  const item = el(
    "li",
    { className: "qentry" },
    el("div", { className: "qhead" }, field, el("span", { className: "small" }, route)),
    el("p", { className: met ? "good" : "short" }, met ? QUEUE_MET(p) : QUEUE_SHORT(p)),
    el("p", { className: "small" }, queueUsesText(s, p)),
    fold,
    el(
      "div",
      { className: "row qactions" },
      queueButton("load", k, "Load", () => loadEntry(k)),
      queueButton("up", k, "Up", () => moveEntry(k, -1), k === 0),
      queueButton("down", k, "Down", () => moveEntry(k, 1), k === count - 1),
      queueButton("remove", k, "Remove", () => removeEntry(k)),
    ),
  );
  item.dataset.k = k;
  return item;
};

// The control that has focus in the list, to find again once the list is rebuilt.
const queueFocused = () => {
  const at = document.activeElement;
  const item = at?.closest?.(".qentry");
  return item && $("queue").contains(item) ? { k: Number(item.dataset.k), kind: at.dataset.kind } : null;
};

// Plans the queue on the inventory of the record s and shows it.
const paintQueue = (s) => {
  const focus = queueFocus ?? queueFocused();
  queueFocus = null;
  queuePlans = engine.planQueue({ ...s, queue: queued });
  const count = queuePlans.entries.length;
  $("queue").replaceChildren(...queuePlans.entries.map((x, k) => queueItem(x, k, count)));
  $("queueEmpty").hidden = count > 0;
  $("queueLeft").hidden = count === 0;
  $("queueLeft").textContent = count ? queueLeftText(queuePlans.left) : "";
  $("queueCopy").disabled = count === 0;
  if (typeof focus === "string") $(focus).focus();
  else if (focus) $("queue").querySelector(`[data-k="${focus.k}"] [data-kind="${focus.kind}"]`)?.focus();
};

// After a change to the queue: a pending edit of the form is calculated with it, otherwise
// the record is stored again and the queue replanned on the plan shown.
const requeue = (focus = null) => {
  queueFocus = focus;
  if (stale || !last) return render();
  store(last.s);
  paintQueue(last.s);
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
    queuePlans?.entries.forEach((x, k) => queueSteps($("queue").children[k].querySelector("ol"), x.p));
  });
};
