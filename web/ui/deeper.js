// Deeper search: every order of operations, checked in one worker for the form's plan and for
// each queued upgrade, one record at a time, and then what a route that misses its target
// still needs. The best route found is the plan on screen unless the player chose the
// standard plan.
const DEEPER_BUDGET_MS = 3000;
const QUEUE_BUDGET_MS = 1000;
const SHORTFALL_BUDGET_MS = 2000;
const QUEUE_SHORTFALL_BUDGET_MS = 1000;
// Past the budget the worker is given this long to answer before it is ended.
const DEEPER_GRACE_MS = 2000;
// Answers kept for records no longer on screen, so that undoing an edit costs no search.
const DEEPER_KEPT = 64;
const DEEPER_SEARCHING = "Checking every order of operations…";
const DEEPER_BEST = "This plan is the best possible: every order of operations was checked.";
const DEEPER_TIME_UP = "This plan is the best found in the time allowed; not every order was checked.";
const DEEPER_NOTHING = {
  item: "Nothing to plan yet: enter Motes, Fragments, Void-Touched or spare copies.",
  spell: "Nothing to plan yet: enter Motes, Fragments or Void-Touched.",
};
const DEEPER_FOUND = "A better route exists: ";
const DEEPER_SHOWN = "Showing the best route: ";
const DEEPER_PROVEN = " It is the best possible.";
const DEEPER_PARTIAL = " It is the best found in the time allowed; not every order was checked.";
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
const SHOW_BEST = "Show best route";
const SHOW_STANDARD = "Show standard plan";
// The route search's own word for a route proven the best, whichever search found it.
const PROVEN_METHOD = "every legal order of operations checked";
// The worker runs the engine and the search as one script and answers one message at a time:
// the search's function to run on one record.
const DEEPER_MAIN = "onmessage = (e) => postMessage(routes[e.data.run](e.data.record, { budgetMs: e.data.budgetMs }));";

let deeperUrl = null;
let deeperWorker = null;
let deeperJob = null; // the search under way: { run, key, timer }
let searchable = true; // false where the page cannot start a worker
let standardPlan = false; // the player's choice of the standard plan over the best route
const answers = new Map(); // by recordKey: { plan, exhaustive }
const needed = new Map(); // by recordKey: what the record still needs, { needs, exhaustive }

// What the engine reads of a record, in a fixed order: records that plan alike share it.
const recordKey = (s) =>
  JSON.stringify([s.mode, s.abs, s.goal, s.m, s.f, s.v, s.legacy, s.preserve, s.condense, s.upgradeCopies,
    s.fmax, s.noFCondense, s.fxp, s.mode === "item" ? s.copies : []]);

// No materials, no Void-Touched and no copies: nothing to search, and nothing proven.
const nothingEntered = (s) =>
  !s.v && s.m.every((x) => !x) && (s.legacy || s.f.every((x) => !x)) && (s.mode !== "item" || s.copies.every((c) => !c.count));
const NOTHING = Object.freeze({ nothing: true, plan: null, exhaustive: false });

// The route shown for record s whose standard plan is p, and what is known of it: `better`
// the search's better route, `answer` the search's answer (none while it runs), `proven`
// whether the route shown is the best possible.
const routeOf = (s, p) => {
  const key = recordKey(s);
  const answer = answers.get(key) ?? (nothingEntered(s) ? NOTHING : null);
  const better = answer?.plan ?? null;
  const shown = better && !standardPlan ? better : p;
  const proven = answer?.exhaustive === true && (shown === better || !better);
  return { key, s, standard: p, better, answer, p: shown, proven };
};

const methodOf = (r) => (r.proven ? PROVEN_METHOD : r.p.method);

// What each figure of the engine's ranking says when it decides: plans a and b with their
// figures fa and fb.
const DEEPER_WINS = {
  rank: (a, b) => DEEPER_RANK(a.rank, b.rank),
  waste: (a, b) => DEEPER_WASTE(a.waste, b.waste),
  voidUsed: (a, b) => DEEPER_VOID(a.voidUsed, b.voidUsed),
  fragSpent: (a, b) => DEEPER_FRAGMENTS(a.fragSpent, b.fragSpent),
  cost: (a, b, fa, fb) => DEEPER_COST(fa, fb, a.copySpent + b.copySpent > 0),
  abs: (a, b) => DEEPER_OVERSHOOT(a.abs, b.abs),
};

// The first figure of the ranking in which the better route wins, with both values.
const deeperWin = (s, a, b) => {
  const { names: figureNames, figures, decides } = engine.ranking;
  const cx = engine.read(s);
  const fa = figures(cx, a);
  const fb = figures(cx, b);
  const i = decides(fa, fb);
  const name = figureNames[i < 0 ? figureNames.length - 1 : i];
  return DEEPER_WINS[name](a, b, fa[i], fb[i]);
};

// What the search says of a route, or null where there is nothing to say.
const deeperText = (r) => {
  if (r.answer?.nothing) return DEEPER_NOTHING[r.s.mode];
  if (!searchable) return null;
  if (!r.answer) return DEEPER_SEARCHING;
  if (!r.better) return r.answer.exhaustive ? DEEPER_BEST : DEEPER_TIME_UP;
  const shown = r.p === r.better ? DEEPER_SHOWN : DEEPER_FOUND;
  return shown + deeperWin(r.s, r.better, r.standard) + (r.answer.exhaustive ? DEEPER_PROVEN : DEEPER_PARTIAL);
};

// The section under the headline, for the route on screen.
const paintDeeper = (r) => {
  const status = deeperText(r);
  $("deeper").hidden = status === null;
  $("deeper").classList.toggle("found", r.better !== null);
  $("deeperStatus").textContent = status ?? "";
  const show = $("showDeeper");
  show.hidden = r.better === null;
  show.textContent = r.p === r.better ? SHOW_STANDARD : SHOW_BEST;
};

const stopDeeper = () => {
  if (!deeperJob) return;
  clearTimeout(deeperJob.timer);
  deeperJob = null;
  deeperWorker.terminate();
  deeperWorker = null;
};

// An edit makes every deeper text stale at once, well before its calculation.
const clearDeeper = () => {
  stopDeeper();
  $("deeper").hidden = true;
  $("deeper").classList.remove("found");
  $("deeperStatus").textContent = "";
  $("showDeeper").hidden = true;
  clearShortfall();
};

// The searches to run, in the order the player needs them: the routes in the order they
// depend on each other, the form's first unless it is planned after the queue; what the
// form's route still needs right after that route, as the player looks there first; then
// what each entry still needs.
const deeperJobs = () => {
  if (!last) return [];
  const entries = queuePlans?.entries ?? [];
  const job = (run, s, budgetMs, form = false) => ({ run, s, key: recordKey(s), budgetMs, form });
  const form = [job("best", last.s, DEEPER_BUDGET_MS, true)];
  if (shortfallWanted(last.route)) form.push(job("shortfall", last.s, SHORTFALL_BUDGET_MS));
  const routes = entries.map((x) => job("best", x.s, QUEUE_BUDGET_MS));
  const needs = entries.filter((x) => shortfallWanted(x.route)).map((x) => job("shortfall", x.s, QUEUE_SHORTFALL_BUDGET_MS));
  return [...(afterQueue(last.form) ? [...routes, ...form] : [...form, ...routes]), ...needs];
};

// Whether a job's answer is known, or there is nothing to search.
const jobDone = (j) => (j.run === "best" ? nothingEntered(j.s) || answers.has(j.key) : needed.has(j.key));

// Whether the form's route is as the search leaves it: searched, or nothing to search, with
// every record it is planned after searched too.
const formSearched = () => {
  if (!searchable) return true;
  const jobs = deeperJobs();
  return jobs.slice(0, jobs.findIndex((j) => j.form) + 1).every(jobDone);
};

// Kept in the order last answered, the oldest going first.
const keepAnswer = (cache, key, value) => {
  cache.delete(key);
  cache.set(key, value);
  for (const old of cache.keys()) if (cache.size > DEEPER_KEPT) cache.delete(old);
};

const deeperDone = (job, answer) => {
  clearTimeout(deeperJob.timer);
  deeperJob = null;
  // A worker that failed or overran is ended; the next search starts a new one.
  if (!answer) {
    deeperWorker.terminate();
    deeperWorker = null;
  }
  if (job.run === "best") keepAnswer(answers, job.key, { plan: answer?.plan ?? null, exhaustive: answer?.exhaustive === true });
  else keepAnswer(needed, job.key, { needs: asList(answer?.needs), exhaustive: answer?.exhaustive === true });
  replan(last.form);
};

// Starts the first search still needed, ending one that is no longer first in line.
const deepen = () => {
  if (!searchable || stale) return;
  const job = deeperJobs().find((j) => !jobDone(j));
  if (deeperJob && deeperJob.run === job?.run && deeperJob.key === job?.key) return;
  stopDeeper();
  if (!job) return;
  try {
    deeperUrl ??= URL.createObjectURL(
      new Blob([document.scripts[0].text, "\n", $("route-search").text, "\n", DEEPER_MAIN], { type: "text/javascript" }),
    );
    if (!deeperWorker) {
      const worker = new Worker(deeperUrl);
      worker.onmessage = (e) => worker === deeperWorker && deeperJob && deeperDone(deeperJob, e.data);
      worker.onerror = () => worker === deeperWorker && deeperJob && deeperDone(deeperJob, null);
      deeperWorker = worker;
    }
  } catch {
    // No workers here: the plans stand alone.
    searchable = false;
    return replan(last.form);
  }
  const current = { run: job.run, key: job.key };
  current.timer = setTimeout(() => deeperDone(current, null), job.budgetMs + DEEPER_GRACE_MS);
  deeperJob = current;
  deeperWorker.postMessage({ run: job.run, record: job.s, budgetMs: job.budgetMs });
};

// The player's choice between the standard plan and the best route, kept in the record.
const toggleDeeper = () => {
  if (!last?.route.better) return;
  standardPlan = !standardPlan;
  render();
};
