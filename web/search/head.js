const routes = (() => {
  "use strict";

  // Deeper route search: the best route by the planner's own ranking over every legal order
  // of the ledger's operations, where it finishes in time. (This `routes` is the route
  // search; server/routes.cpp is the server's HTTP routing.)
  //
  // Idea. A route is played on bins: the kept item's segments (the stretches between two
  // Void-Touched) and the spare copies that are upgraded. Every unit goes to one bin, and a
  // bin takes its units in one fixed order of material types. So the search walks the types
  // once, in that order, and at each type decides how many units every bin takes and how
  // many pairs are condensed up; a position is the XP of every bin plus the counts that are
  // still open. Void-Touched are placed up front, as the ranks they land on; merges come
  // last, per segment. Each reduction maps every legal route onto one the walk makes, with
  // every figure of the ranking unchanged or better, so the best route the walk finds is
  // the best of all orders. A spell is walked the same way, with no grade limits, no
  // condensing and no copies.
  //
  // The search is kept as sources by concern, which page.html concatenates, in its order,
  // into the page's element "route-search": together they are the body of this one
  // function, and `routes` is all they declare. Each file opens with its idea and the
  // invariant that makes it correct:
  // - head.js: the engine's rules and limits as the search reads them, and its constants;
  // - tables.js: the order of the walk (its events) and the tables of one record, worked
  //   out once per walk: what each bin can reach, and the totals units can make;
  // - lp.js: a small linear program, bounded by its dual;
  // - bounds.js: the bounds on a position, one function each, with its proof;
  // - prices.js: the bound by prices on the units, where only reaching the target counts;
  // - view.js: the XP view, the cheapest path of every bin when counts do not bind;
  // - bound.js: every figure of the ranking in turn, from those bounds;
  // - walk.js: the walk over positions, with the memo and dominance, and its passes;
  // - copies.js: new copies in the walk, and the placement of copies at its end;
  // - route.js: the route found, played out on a ledger of its own;
  // - shortfall.js: whether a route reaches the target, and what you still need;
  // - best.js: `best` itself, and the interface.
  // The state of a walk is two records passed from function to function: the walk's own
  // (its tables, the best route known, the clock and its counts) and one plan's (the bins,
  // the units held and the figures so far), as SQLite's planner passes its WhereInfo.

  // The engine owns the rules, limits, texts and ledger; the search reads the record as the
  // planner does and writes its steps with the planner's own texts.
  const { names, threshold: T, rank, title, subset, read, ledger, step, mayCondense, condenseLoss } = engine;
  const { MAX_XP: TOP, MAX_RANK, MAX_COUNT, MAX_VOID, MAX_COPIES } = engine.limits;
  const { KEPT, SPELL_TARGET, VOID_STEP, useText, condenseText, mergeText, spareLabel } = engine.texts;
  const GRADES = names.length;
  const FAMILIES = ["m", "f"];

  const EXACT = "every legal order of operations checked";
  const PARTIAL = "best order found in the time allowed (not exhaustive)";

  const { min, max, ceil, floor, abs } = Math;
  const z = () => new Array(GRADES).fill(0);
  const sum = (list) => list.reduce((a, b) => a + b, 0);

  // A route's figures, each lower-is-better, and whether one list ranks above another: the
  // engine's ranking. The bounds work the figures out one by one in its order, each for the
  // routes that tie on the ones before it, so they are written for that order and name it;
  // a ranking in another order stops the search here rather than mislead it.
  const { figures: figuresOf, before: better } = engine.ranking;
  const BOUNDED = ["rank", "waste", "voidUsed", "fragSpent", "cost", "abs"];
  if (engine.ranking.names.join() !== BOUNDED.join()) throw new Error("route search: the bounds are written for another ranking");
  const [RANK, WASTE, VOIDS, FRAGMENTS, COST, END] = BOUNDED.map((_, i) => i);

  // The clock, read between the pieces of a long bound: once it has run out the walk stops,
  // and the bound answers with what it has worked out whole.
  const late = (w) => (w.timeUp() ? (w.stop = w.expired = true) : false);
