// What you still need: where the route on screen misses its target, the fewest units of each
// kind that, added alone to what the plan starts with, let a route reach it. The route
// search works it out in the worker (deeper.js), after the route it goes with; this says it
// under the plan and in each queue entry.
const { VOID_TITLE, copyName } = engine.texts;
const SHORTFALL_HEAD = (goal) => `To reach +${goal}`;
const SHORTFALL_ANY = "Add any one of these to what the plan starts with; each alone is enough:";
const SHORTFALL_WORKING = "Working out what you still need…";
const SHORTFALL_PARTIAL = "The list may be incomplete: not every material was settled in the time allowed.";
const SHORTFALL_UNKNOWN = "What you still need could not be worked out in the time allowed.";
const SHORTFALL_BEST = (goal) => `The best route reaches +${goal} with what the plan starts with; the standard plan is shown.`;
const SHORTFALL_HELD = (goal) =>
  `A route reaches +${goal} with what the plan starts with, but the search did not find it in the time allowed.`;
const SHORTFALL_NONE = (goal, mode) =>
  `No single material reaches +${goal} within the game's limits (${grouped(MAX_COUNT)} of a grade, ${MAX_VOID} ${VOID_TITLE} in all` +
  `${mode === "item" ? `, ${grouped(MAX_COPIES)} spare copies` : ""}).`;
const NEEDS_COPIED = "List copied.";
const NEED_NAMES = { v: VOID_TITLE, c: `${copyName()} at 0 XP` };

const needLine = ({ t, i, count }) => `${grouped(count)} × ${t === "m" || t === "f" ? title(t, i) : NEED_NAMES[t]}`;

// What to say of route r (routeOf) and what it still needs: null when it meets its target
// or nothing can be worked out here; `pending` while the answer is still to come.
const shortfallOf = (r) => {
  const { goal } = r.p;
  if (!searchable || r.p.rank >= goal) return null;
  const said = (say, more) => ({ goal, say, lines: [], note: null, pending: false, ...more });
  if (r.better && r.p !== r.better && r.better.rank >= goal) return said(SHORTFALL_BEST(goal));
  const known = needed.get(r.key);
  if (!r.answer || !known) return said(SHORTFALL_WORKING, { pending: true });
  if (known.needs.length) return said(SHORTFALL_ANY, { lines: known.needs.map(needLine), note: known.exhaustive ? null : SHORTFALL_PARTIAL });
  if (!known.exhaustive) return said(SHORTFALL_UNKNOWN);
  // Nothing listed, every kind settled: either no route reaches the target even with what is
  // held, and then no kind does within its cap, or one does with what is held. Where the
  // route search covered every route, or nothing is held, it is the first.
  return said(r.answer.exhaustive || r.answer.nothing ? SHORTFALL_NONE(goal, r.s.mode) : SHORTFALL_HELD(goal));
};

const shortfallWanted = (r) => shortfallOf(r)?.pending === true;

const shortfallText = (said) => [SHORTFALL_HEAD(said.goal), said.say, ...said.lines, ...(said.note ? [said.note] : [])].join("\n");
const needItems = (said) => said.lines.map((line) => el("li", { textContent: line }));

const shortfallStatus = (text) => {
  $("shortfallStatus").textContent = text;
  $("shortfallBox").replaceChildren();
};

// The section under the plan, rewritten only when what it says changes, so that a late
// answer for another record leaves it, and its button's focus, alone.
const paintShortfall = (r, fresh) => {
  const said = shortfallOf(r);
  const section = $("shortfall");
  const signature = JSON.stringify(said);
  if (fresh || section.signature !== signature) shortfallStatus("");
  if (section.signature === signature) return;
  section.signature = signature;
  section.hidden = !said;
  if (!said) return;
  $("shortfallHead").textContent = SHORTFALL_HEAD(said.goal);
  $("shortfallSay").textContent = said.say;
  $("shortfallList").replaceChildren(...needItems(said));
  $("shortfallNote").textContent = said.note ?? "";
  $("shortfallNote").hidden = !said.note;
  $("shortfallCopy").hidden = !said.lines.length;
};

const clearShortfall = () => {
  $("shortfall").hidden = true;
  $("shortfall").signature = null;
  shortfallStatus("");
};

// A queue entry's block, the same texts in the entry's smaller type; a list folds, as the
// entry's steps do, so that a queue of long lists stays a queue.
const entryNeeds = (r) => {
  const said = shortfallOf(r);
  if (!said) return [];
  const head = SHORTFALL_HEAD(said.goal);
  if (!said.lines.length) return [el("div", { className: "qneeds" }, el("p", { className: "small" }, el("strong", {}, head), el("br"), said.say))];
  return [el("details", { className: "qneeds" }, el("summary", {}, head),
    el("p", { className: "small" }, said.say),
    el("ul", {}, ...needItems(said)),
    ...(said.note ? [el("p", { className: "small short" }, said.note)] : []))];
};

// Copied as the section reads; the copy of the plan itself stays as players paste it.
const copyNeeds = () => {
  const said = last && shortfallOf(last.route);
  if (!said?.lines.length) return;
  return copyOrOffer(shortfallText(said), {
    done: NEEDS_COPIED, say: heardAs(shortfallStatus), holder: "shortfallBox", label: "What you still need, as text",
  });
};
