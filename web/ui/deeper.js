// Deeper search: every order of operations, checked in a worker beside the plan
const DEEPER_BUDGET_MS = 3000;
// Past the budget the worker is given this long to answer before it is ended.
const DEEPER_GRACE_MS = 2000;
const DEEPER_SEARCHING = "Checking every order of operations…";
const DEEPER_BEST = "This plan is the best possible: every order of operations was checked.";
const DEEPER_TIME_UP = "No better route found in the time allowed; not every order was checked.";
const DEEPER_FOUND = "A better route exists: ";
const DEEPER_PROVEN = " It is the best possible.";
const DEEPER_RANK = (r, r0) => `+${r} instead of +${r0}.`;
const DEEPER_WASTE = (l, l0) => `${l} XP lost to condensing instead of ${l0}.`;
const DEEPER_VOID = (v, v0) => `${v} Void-Touched used instead of ${v0}.`;
const DEEPER_FRAGMENTS = (f, f0) => `${f} Fragment XP spent instead of ${f0}.`;
const DEEPER_COST = (c, c0) => `cost ${c} instead of ${c0}.`;
const DEEPER_OVERSHOOT = (a, a0) => `ends at ${a} XP instead of ${a0}.`;
const SHOW_BETTER = "Show better route";
const SHOW_STANDARD = "Show standard plan";
// The worker runs the engine and the search as one script and answers one record.
const DEEPER_MAIN = "onmessage = (e) => postMessage(routes.best(e.data.record, { budgetMs: e.data.budgetMs }));";

let deeperUrl = null;
let deeperWorker = null;
let deeperTimer = null;
let deeper = null; // the latest item calculation: { s, standard, better, shown }

// The first figure of the ranking in which the better route wins, with both values.
const deeperWin = (s, a, b) => {
  const capped = (p) => Math.min(p.goal, p.rank);
  const cost = (p) => p.spent + p.waste + p.copySpent;
  if (capped(a) !== capped(b)) return DEEPER_RANK(a.rank, b.rank);
  if (a.waste !== b.waste) return DEEPER_WASTE(a.waste, b.waste);
  if (a.voidUsed !== b.voidUsed) return DEEPER_VOID(a.voidUsed, b.voidUsed);
  if (s.preserve && a.fragSpent !== b.fragSpent) return DEEPER_FRAGMENTS(a.fragSpent, b.fragSpent);
  if (cost(a) !== cost(b)) return DEEPER_COST(cost(a), cost(b));
  return DEEPER_OVERSHOOT(a.abs, b.abs);
};

const stopDeeper = () => {
  deeperWorker?.terminate();
  deeperWorker = null;
  clearTimeout(deeperTimer);
  $("showDeeper").hidden = true;
};

const deeperDone = (answer) => {
  stopDeeper();
  const { s, standard } = deeper;
  if (!answer?.plan) {
    $("deeperStatus").textContent = answer?.exhaustive ? DEEPER_BEST : DEEPER_TIME_UP;
    return;
  }
  deeper.better = answer.plan;
  $("deeperStatus").textContent = DEEPER_FOUND + deeperWin(s, answer.plan, standard) + (answer.exhaustive ? DEEPER_PROVEN : "");
  const show = $("showDeeper");
  show.textContent = SHOW_BETTER;
  show.hidden = false;
};

// Starts the search for a calculation, ending the one before; spell plans are exact already.
const deepen = (s, p) => {
  stopDeeper();
  deeper = { s, standard: p, better: null, shown: false };
  const section = $("deeper");
  section.hidden = s.mode !== "item";
  if (section.hidden) return;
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
  paint(deeper.s, deeper.shown ? deeper.better : deeper.standard);
  $("showDeeper").textContent = deeper.shown ? SHOW_STANDARD : SHOW_BETTER;
};
