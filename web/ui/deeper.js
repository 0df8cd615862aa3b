// Deeper search: every order of operations, checked in a worker beside the plan
const DEEPER_BUDGET_MS = 3000;
// Past the budget the worker is given this long to answer before it is ended.
const DEEPER_GRACE_MS = 2000;
const DEEPER_SEARCHING = "Checking every order of operations…";
const DEEPER_BEST = "This plan is the best possible: every order of operations was checked.";
const DEEPER_TIME_UP = "No better route found in the time allowed; not every order was checked.";
const DEEPER_FOUND = "A better route exists: ";
const DEEPER_SHOWN = "Showing the better route: ";
const DEEPER_PROVEN = " It is the best possible.";
const DEEPER_PARTIAL = " It is the best found in the time allowed (not exhaustive).";
const DEEPER_RANK = (r, r0) => `+${r} instead of +${r0}.`;
// A negative loss is XP that condensing gained.
const DEEPER_WASTE = (l, l0) => {
  if (l >= 0) return `${l} XP lost to exchanges instead of ${l0} XP.`;
  const was = l0 > 0 ? `losing ${l0} XP to exchanges` : l0 < 0 ? `gaining ${-l0} XP` : "losing none";
  return `gains ${-l} XP by condensing instead of ${was}.`;
};
const DEEPER_VOID = (v, v0) => `${v} Void-Touched used instead of ${v0}.`;
const DEEPER_FRAGMENTS = (f, f0) => `${f} Fragment XP spent instead of ${f0} XP.`;
const DEEPER_COST = (c, c0, copies) =>
  `${c} XP of ${copies ? "Motes, Fragments and spare copies" : "Motes and Fragments"} spent instead of ${c0} XP.`;
const DEEPER_OVERSHOOT = (a, a0) => `ends at ${a} XP instead of ${a0} XP.`;
const SHOW_BETTER = "Show better route";
const SHOW_STANDARD = "Show standard plan";
// The worker runs the engine and the search as one script and answers one record.
const DEEPER_MAIN = "onmessage = (e) => postMessage(routes.best(e.data.record, { budgetMs: e.data.budgetMs }));";

let deeperUrl = null;
let deeperWorker = null;
let deeperTimer = null;
let deeper = null; // the latest calculation: { s, standard, better, exhaustive, shown }

// The first figure of the ranking in which the better route wins, with both values.
const deeperWin = (s, a, b) => {
  const capped = (p) => Math.min(p.goal, p.rank);
  const cost = (p) => p.spent + p.waste + p.copySpent;
  if (capped(a) !== capped(b)) return DEEPER_RANK(a.rank, b.rank);
  if (a.waste !== b.waste) return DEEPER_WASTE(a.waste, b.waste);
  if (a.voidUsed !== b.voidUsed) return DEEPER_VOID(a.voidUsed, b.voidUsed);
  if (s.preserve && a.fragSpent !== b.fragSpent) return DEEPER_FRAGMENTS(a.fragSpent, b.fragSpent);
  if (cost(a) !== cost(b)) return DEEPER_COST(cost(a), cost(b), a.copySpent + b.copySpent > 0);
  return DEEPER_OVERSHOOT(a.abs, b.abs);
};

const stopDeeper = () => {
  deeperWorker?.terminate();
  deeperWorker = null;
  clearTimeout(deeperTimer);
  $("showDeeper").hidden = true;
};

// An edit makes every deeper text stale at once, well before its calculation.
const clearDeeper = () => {
  stopDeeper();
  deeper = null;
  $("deeper").hidden = true;
  $("deeper").classList.remove("found");
  $("deeperStatus").textContent = "";
};

// The better route stated against the standard plan, and the button that swaps them.
const notice = () => {
  const { s, standard, better, exhaustive, shown } = deeper;
  $("deeper").classList.add("found");
  $("deeperStatus").textContent =
    (shown ? DEEPER_SHOWN : DEEPER_FOUND) + deeperWin(s, better, standard) + (exhaustive ? DEEPER_PROVEN : DEEPER_PARTIAL);
  const show = $("showDeeper");
  show.textContent = shown ? SHOW_STANDARD : SHOW_BETTER;
  show.hidden = false;
};

const deeperDone = (answer) => {
  stopDeeper();
  if (!answer?.plan) {
    $("deeperStatus").textContent = answer?.exhaustive ? DEEPER_BEST : DEEPER_TIME_UP;
    return;
  }
  deeper.better = answer.plan;
  deeper.exhaustive = answer.exhaustive === true;
  notice();
};

// Starts the search for a calculation, ending the one before.
const deepen = (s, p) => {
  clearDeeper();
  deeper = { s, standard: p, better: null, exhaustive: false, shown: false };
  const section = $("deeper");
  section.hidden = false;
  $("deeperStatus").textContent = DEEPER_SEARCHING;
  try {
    deeperUrl ??= URL.createObjectURL(
      new Blob([document.scripts[0].text, "\n", $("route-search").text, "\n", DEEPER_MAIN], { type: "text/javascript" }),
    );
    const worker = new Worker(deeperUrl);
    worker.onmessage = (e) => worker === deeperWorker && deeperDone(e.data);
    worker.onerror = () => worker === deeperWorker && deeperDone(null);
    deeperWorker = worker;
    worker.postMessage({ record: s, budgetMs: DEEPER_BUDGET_MS });
    deeperTimer = setTimeout(() => deeperDone(null), DEEPER_BUDGET_MS + DEEPER_GRACE_MS);
  } catch {
    section.hidden = true; // no workers here: the plan stands alone
  }
};

const toggleDeeper = () => {
  if (!deeper?.better) return;
  deeper.shown = !deeper.shown;
  const { s, standard, better, exhaustive, shown } = deeper;
  if (shown) paint(s, better, { exhaustive });
  else paint(s, standard);
  notice();
};
