const routes = (() => {
  "use strict";

  // Deeper route search: the best route by the planner's own ranking over every legal order
  // of the ledger's operations, where it finishes in time.
  //
  // Idea. A route is played on bins: the kept item's segments (the stretches between two
  // Void-Touched) and the spare copies that are upgraded. Every unit goes to one bin, and a
  // bin takes its units in one fixed order of material types. So the search walks the types
  // once, in that order, and at each type decides how many units every bin takes and how
  // many pairs are condensed up; a position is the XP of every bin plus the counts that are
  // still open. Void-Touched are placed up front, as the ranks they land on; merges come
  // last, per segment. Each reduction below maps every legal route onto one the walk makes,
  // with every figure of the ranking unchanged or better, so the best route the walk finds
  // is the best of all orders. A spell is walked the same way, with no grade limits, no
  // condensing and no copies.
  //
  // Condensing first. Do a route's condensings first, lowest grade first, and leave its
  // other steps in their order. Then every grade holds, at each moment, what the route ends
  // with plus what its remaining steps still take from it, which is never negative; so every
  // step stays legal, and nothing the steps do to the item or the ledger changes. What a
  // route condenses is thus one count per family and grade.
  //
  // Copies in one piece. The uses on a spare copy depend only on that copy's XP and on the
  // units held, so they can wait until just before its merge, where they are listed. A copy
  // upgraded but never merged only spends units; dropping those uses ranks strictly better,
  // so every upgraded copy is merged.
  //
  // Segments. A Void-Touched used at rank r leaves the item at exactly the start of r + 1,
  // whatever came before. So a route with k Void-Touched is fixed by the ranks q1 < … < qk
  // that they land on (each at most the target, since a Void-Touched is used only below the
  // goal) and splits into k + 1 segments: segment 0 starts at the item's XP, segment j at the
  // start of rank qj, and every segment but the last must end at rank q(j+1) − 1 exactly.
  // Each plan of landing ranks is searched on its own, so the segments never interact except
  // through the materials they share.
  //
  // One order per bin. A unit of grade g may be used while the bin holds less than D(g), the
  // start of rank g + 1, so after it the bin holds less than K = D(g) + value. Two units used
  // one after the other can always be swapped into rising K: if X then Y is legal and
  // K(Y) < K(X), then Y first is legal (it starts lower) and X after it starts at
  // P + value(Y) < D(X), since P + value(X) < D(Y); both orders end at the same XP. Merges
  // have no limit, so they move behind the units of their segment the same way. K depends
  // on the type alone, so every bin can take its units in one global order of types (rising
  // K, Motes first and lower grades first on ties), which is the order of the walk.
  //
  // Condensing in that order. The pairs condensed from grade i into i + 1 are decided just
  // before the first type that needs them (grade i + 1's uses, or the condensing above it);
  // with the published values that is right after grade i's own uses, so only the leftover
  // of one grade per family is open. When no condensing from grade i up gains XP, more pairs
  // than the bins could still consume are never tried: the extra units would stay unused,
  // and undoing one such condensing loses nothing. A condensing that gains XP, with no use
  // of its grade still to come, is done in full: a route that leaves a pair of it undone
  // ranks below the same route with that pair condensed and its unit left over (the pair
  // is unused, so every step stays legal, and only the waste and cost fall).
  //
  // Dominance. Two ways to the same position have the same futures, and the ranking adds
  // waste, Fragment XP and cost along the way, so the way with the lower figures (in the
  // ranking's order) is at least as good whatever follows: positions are remembered with
  // the best figures seen and a way that is not strictly better stops. Upgraded copies
  // differ only in their XP once they are opened (what they cost is paid then), and with no
  // Void-Touched the kept item is one more of them, since all the last segment keeps is
  // what its members add up to. So a position lists them sorted, with the copies opened of
  // each stack, and members alike and level take units in falling amounts.
  //
  // Bounds. A walk stops where even an optimistic finish cannot beat the best route known,
  // starting from the engine's own plan; each is a figure that no finish from the position
  // can better, so nothing it cuts could have won.
  // - Reach: no bin ends above the XP it could reach within its ranks if every later type
  //   were its alone (a table per event and XP), and all bins together get no more than
  //   the units hold, each at its own value while the bins have room for its grade and
  //   otherwise at the best value condensing could give it.
  // - Levels: leave out the units of grade g and up from a legal sequence of uses on a bin
  //   and the rest stays legal, since each of them then comes at lower XP. So what a bin
  //   gets from the units below grade g is at most what those alone can give it, exactly,
  //   unit by unit (a reach table restricted to them: its level table for g).
  // - Scarcity: so what all bins add up to is at most their level tables' sum for g (and
  //   no more than the units below grade g hold) plus what is left of grade g and up. The
  //   same for Motes alone bounds what Fragments must bring.
  // - Whole units: what a route still adds is a total its remaining units (and unchanged
  //   copies) can make, legal or not, so bits of every such total (a table per event)
  //   round its bounds up. What the bins must still gain, less the level sum for g and the
  //   Motes of grade g and up, is Fragments of grade g and up: the least total of those
  //   that covers it bounds the Fragment XP. The cost is what is spent; what a route still
  //   adds covers what its segments still need, so the least total that does bounds it,
  //   and a route that ties on Fragment XP adds exactly the Fragment XP left to the best's,
  //   with Motes and copies making the rest.
  // - Motes and Fragments below g together: at a plan's root with no Void-Touched, a bin's
  //   units below grade g are a legal sequence of their own (leaving units out only lowers
  //   the XP the later ones come at), so the Mote XP among them is at most the most that
  //   any legal sequence of units below g, with the same Fragment XP below g, holds in
  //   Motes (a table per bin by that Fragment XP). Adding the tables up over the bins, for
  //   every total F of Fragment XP below g, bounds the Motes below g that go with it; the
  //   Motes of grade g and up bring no more than they hold, and the rest of what the bins
  //   must gain is Fragments of grade g and up, a total they can make. The least F plus
  //   that total, over every F, bounds the Fragment XP.
  // - Where the units end up: at a plan's root, a linear program sends every unit held to a
  //   grade that its open condensing reaches, worth its share of that grade's value there,
  //   with what goes below grade g within the level sum for g. Every route is such a
  //   choice, so a rank the program cannot reach, no route reaches; its answer is read off
  //   a dual solution, which bounds it whatever the rounding of the pivots.
  // - Made by condensing: what the units of grade g and up held cannot bring beyond the
  //   level sum for g, condensing has to make from below g, and each XP made so loses at
  //   least the least loss per XP of any chain of condensing still open to a grade from g
  //   up (while no condensing still to come gains).
  // - The XP view: where every type a bin may use is there in any number, a unit costs the
  //   waste of condensing it from the nearest grade held, and the cheapest path of each
  //   segment over XP (a table per epoch of condensing decided, per event, per XP) bounds
  //   waste, then Fragment XP, then XP spent; a rank no path reaches is out of reach. Valid
  //   while no later condensing gains XP; copies may fill a segment from below.
  // - Where condensing gains: a unit of grade i is worth w(i) = max(0, (gain of a pair from
  //   i + w(i + 1)) / 2) while its condensing is still to come (an odd unit out nothing,
  //   unless a condensing into its grade that loses less than two such units are worth is
  //   still to come). Waste less the worth of all units held never falls, since no step
  //   adds more worth than it gains, so the waste a route ends with is at least that.
  // - No waste to spare: where the waste so far is the best's and so is the waste bound, a
  //   route that ties condenses at a loss only into a grade whose units are still worth
  //   something. Waste less the worth held never falls, and it ends as the waste, since
  //   nothing is worth anything once no condensing is left. Here it is the best's waste
  //   less a worth below 1 (no worth at all where no condensing to come gains; else one
  //   that the bound rounded down to 0), so over the rest of a route that ties it rises by
  //   less than 1. A condensing of c pairs at a loss L >= 1 into a grade worth nothing
  //   comes from a grade then worth nothing too (max(0, (0 - L) / 2)), so it moves no worth
  //   and raises the waste, and waste less worth, by cL >= 1: no route that ties makes it.
  //   One into a grade worth something may well tie: 4 Fragments condensed at a loss of 2
  //   a pair make 2 whose pair gains 4. So the bounds for such routes admit condensing at
  //   no loss or into a grade worth something (at the root, for the tables made once: worth
  //   only falls as the walk goes on), which covers every route that ties.
  // - Fragment XP never falls, and reaching rank R costs at least the XP still missing to
  //   the start of R in every segment.
  // A type is spread over the bins one bin at a time, and each partial spread is bounded
  // like a position, with the type still open to the bins after it.
  //
  // The two views together. At the start of every plan of landing ranks the XP view is
  // worked out whole: the early segments on their own, the last one by the kept item's
  // exact end XP and a knapsack over what every copy can bring, raised along its own
  // cheapest path. That is a bound on the whole plan; and its cheapest way, when it takes
  // no more units than are held, is a route that pays exactly that bound: the best of the
  // plan, at once. (A grade none of is held, priced at nothing because every condensing
  // into it loses nothing, is made by condensing all the same.) This is what proves
  // plentiful inventories, where counts never bind.
  // Otherwise the same is tried with each bin kept to the units held, for a good route to
  // cut with, and the walk goes on.
  //
  // Passes. Before the full walk, short walks that upgrade no copy, then at most one, then
  // two, each stopped after a few thousand positions, look for a good route quickly; a pass
  // that met neither limit covered everything and ends the search. In the full pass, where
  // a plan's root bound on the Fragment XP or the cost lies below the best route known,
  // aimed walks first take only routes that meet it, which they find fast when there is
  // one; they only look for a route, and the full walk after them covers everything. An
  // aimed walk stops at the first route it finds: the root, bounded again with it, either
  // proves the plan or leaves the next figure to aim at, while going on would only be the
  // full walk's work done twice.
  //
  // Orders. Units go generously, to reach the highest rank, until the root's rank is that
  // of the best route known; from then on every figure left asks for less, so condensing
  // that loses and units are tried sparingly first. Fragments to be saved are always tried
  // sparingly first, and Motes then generously, to spare them.
  //
  // Merges. At the end every upgraded copy is merged into some segment and unchanged copies
  // fill what is still missing. The segments before a Void-Touched are filled in order,
  // each landing in its band; copies of one kind (upgraded from one stack to one XP, or
  // unchanged from one stack) are interchangeable, so a segment takes a number of each kind,
  // and the best placement of what is left is worked out once per remainder. The last
  // segment takes the upgraded copies left and the least total of unchanged copies that
  // reaches the best rank in reach (the engine's exact subset selection).
  //
  // Reaching only. Asked only whether a route reaches the target (what you still need, at
  // the end of this file), the walk beats a route half a rank short of it, so that every
  // bound cuts on the rank alone, and stops at its first route. With no figure but the rank
  // left, it condenses in full wherever no use of the grade is still to come, takes a
  // position as seen where one with the same things and at least as many units open was,
  // and bounds each position by prices on the units (see pricedReach).
  //
  // Limits. The walk checks the clock every few hundred positions, in every loop of the
  // placement, after every table it builds and between the pieces of its longer bounds (a
  // bound the clock cuts short answers with the part worked out whole, or not at all), and
  // follows at most MAX_BINS upgraded copies; when either cuts a branch the answer is the
  // best route seen and is not exhaustive. The route found is written out with its
  // condensing first; a condensing whose unit is left over at no loss is dropped there,
  // which changes no figure.

  // The engine owns the rules, limits, texts and ledger; the search reads the record as the
  // planner does and writes its steps with the planner's own texts.
  const { names, threshold: T, rank, title, subset, read, ledger, step, mayCondense, condenseLoss } = engine;
  const { MAX_XP: TOP, MAX_RANK, MAX_COUNT, MAX_VOID, MAX_COPIES } = engine.limits;
  const { KEPT, SPELL_TARGET, VOID_STEP, useText, condenseText, mergeText, spareLabel } = engine.texts;
  const GRADES = names.length;
  // The positions remembered are forgotten, all at once, when their keys and records would
  // take more than about MEMO_BYTES, which a browser worker can spare; forgetting only
  // prunes less. ENTRY_BYTES is a map entry with its record, besides the key's characters
  // (measured in V8: about 2 * length + 180 bytes an entry for keys made in one piece).
  const MEMO_BYTES = 48 << 20;
  const ENTRY_BYTES = 192;
  // A walk that only asks whether the target is reached keeps lists of open unit counts
  // under its keys: a list is about UNITS_BYTES besides 8 bytes a count.
  const UNITS_BYTES = 32;
  const CHECK_EVERY = 256;
  // Upgraded copies followed one by one; a walk that would upgrade more is not exhaustive.
  const MAX_BINS = 32;
  // How many upgraded copies each pass of the search may follow; the last pass is the search.
  const PASSES = [0, 1, 2, MAX_BINS];
  const PASS_NODES = 5000;
  // Aimed walks a plan may try before its full walk, and the positions each may take: an
  // aimed walk prunes hard, so one that has not found its route by then rarely will, while
  // one that will often needs tens of thousands.
  const AIMS = 3;
  const AIM_NODES = 100000;
  // Copies the XP view plans for; with more, the search works without that view.
  const COPIES_VIEWED = 16;
  // The most XP a thing's table of Mote XP by Fragment XP below a grade is worked out to.
  const JOINT_XP = 320;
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

  // The walk for one record. Returns the best route strictly better than `incumbent` (as a
  // description of its decisions), or null, and whether every void plan was finished. With
  // `firstOnly` it stops at the first such route it finds (then it is not exhaustive).
  const walk = (cx, incumbent, timeUp, firstOnly = false) => {
    const { item, start, target, orig, values, preserve, cond, upgrade } = cx;
    const V = [...values.m, ...values.f]; // by pool index t * 10 + i
    const D = z().map((_, i) => (item ? T[i + 1] : TOP + 1)); // bins below D(i) may take grade i
    const can = (t, i) => cond && mayCondense(cx, FAMILIES[t], i);
    const loss = (t, i) => condenseLoss(values[FAMILIES[t]], i);

    // Copies of equal XP are one stack here; `from` lists the record's stacks behind it.
    const stacks = [];
    cx.copies.forEach((c, k) => {
      if (!c.count) return;
      let s = stacks.find((x) => x.xp === c.xp);
      if (!s) stacks.push((s = { xp: c.xp, count: 0, from: [] }));
      s.count += c.count;
      s.from.push(k);
    });
    const S = stacks.length;

    // Units each type could ever have: what is held plus what condensing could bring.
    const pot = new Array(20).fill(0);
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) {
        const own = orig[FAMILIES[t]][i];
        pot[t * 10 + i] = own + (i > 0 && can(t, i - 1) ? floor(pot[t * 10 + i - 1] / 2) : 0);
      }
    }

    // Events: uses in rising K, each condensing just before the first event that needs it.
    const uses = [];
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) if (pot[t * 10 + i] > 0) uses.push({ use: true, t, i, key: D[i] + V[t * 10 + i] });
    }
    uses.sort((a, b) => a.key - b.key || a.t - b.t || a.i - b.i);
    const useAt = new Array(20).fill(-1);
    uses.forEach((e, at) => (useAt[e.t * 10 + e.i] = at));
    const condAt = new Array(20).fill(-1);
    for (let t = 0; t < 2; t++) {
      for (let i = GRADES - 2; i >= 0; i--) {
        if (!can(t, i) || pot[t * 10 + i] < 2) continue;
        const above = condAt[t * 10 + i + 1];
        condAt[t * 10 + i] = above >= 0 ? min(useAt[t * 10 + i + 1], above) : useAt[t * 10 + i + 1];
      }
    }
    const events = [];
    uses.forEach((e, at) => {
      for (let t = 0; t < 2; t++) {
        for (let i = 0; i < GRADES - 1; i++) if (condAt[t * 10 + i] === at) events.push({ use: false, t, i, L: loss(t, i) });
      }
      events.push(e);
    });
    const E = events.length;

    // Per event index: which uses and condensings are still to come, which pools are open
    // (touched and not settled, so part of a position), whether a gainful condensing remains.
    const useLeft = [];
    const condLeft = [];
    const open = [];
    const isOpen = [];
    const gainful = [];
    for (let at = 0; at <= E; at++) {
      const u = new Array(20).fill(false);
      const c = new Array(20).fill(false);
      for (let e = at; e < E; e++) (events[e].use ? u : c)[events[e].t * 10 + events[e].i] = true;
      useLeft.push(u);
      condLeft.push(c);
      const o = [];
      for (let q = 0; q < 20; q++) {
        const i = q % 10;
        const hasUse = useAt[q] >= 0;
        const hasCond = condAt[q] >= 0;
        const hasIn = i > 0 && condAt[q - 1] >= 0;
        const touched = (hasUse && !u[q]) || (hasCond && !c[q]) || (hasIn && !c[q - 1]);
        const settled = !u[q] && !c[q] && !(hasIn && c[q - 1]);
        if (touched && !settled) o.push(q);
      }
      open.push(o);
      isOpen.push(z().concat(z()).map((_, q) => o.includes(q)));
      gainful.push(events.slice(at).some((e) => !e.use && e.L < 0));
    }
    // worth[at][p]: what a unit of type p could still gain by condensing (see mostGain).
    const worth = [];
    for (let at = 0; at <= E; at++) {
      const w = new Array(20).fill(0);
      for (let t = 0; t < 2; t++) {
        for (let i = GRADES - 2; i >= 0; i--) {
          const p = t * 10 + i;
          if (condLeft[at][p] && can(t, i)) w[p] = max(0, (w[p + 1] - loss(t, i)) / 2);
        }
      }
      worth.push(w);
    }
    // Whether a route with no waste to spare (see the bounds) may still condense from grade
    // i of family t at event `at`: where that loses nothing, or makes units still worth
    // something. (Worth only falls as the walk goes on, so the root's admits more.)
    const mayTie = (at, t, i) => loss(t, i) <= 0 || worth[at][t * 10 + i + 1] > 0;
    // The most a linear program allows: max c.x with A x <= b (b >= 0) and 0 <= x <= ub.
    // The simplex method (Bland's rule, so it cannot cycle) finds the multipliers pi >= 0 of
    // the rows, and the answer is pi.b + the sum of max(0, c - pi.A) * ub: by weak duality no
    // x of the program exceeds that, for any pi >= 0, so rounding in the pivots cannot make
    // it too small. Infinity when the pivots do not settle, or the clock runs out first.
    // The multipliers go to `duals` when it is given.
    const lpMax = (A, b, c, ub, duals = null) => {
      const m = A.length;
      const n = c.length;
      const w = n + m + 1;
      const t = new Float64Array((m + 1) * w);
      for (let i = 0; i < m; i++) {
        for (let j = 0; j < n; j++) t[(i + 1) * w + j] = A[i][j];
        t[(i + 1) * w + n + i] = 1;
        t[(i + 1) * w + w - 1] = b[i];
      }
      for (let j = 0; j < n; j++) t[j] = -c[j];
      const basis = Array.from({ length: m }, (_, i) => n + i);
      const EPS = 1e-9;
      let settled = false;
      for (let step = 0; step < 50 * (m + n) && !settled; step++) {
        if (step % 16 === 15 && late()) return Infinity;
        let e = -1;
        for (let j = 0; j < n + m && e < 0; j++) if (t[j] < -EPS) e = j;
        if (e < 0) {
          settled = true;
          break;
        }
        let leave = -1;
        let ratio = Infinity;
        for (let i = 0; i < m; i++) {
          const a = t[(i + 1) * w + e];
          if (a <= EPS) continue;
          const q = t[(i + 1) * w + w - 1] / a;
          if (q < ratio - EPS || (q <= ratio + EPS && leave >= 0 && basis[i] < basis[leave])) {
            ratio = q;
            leave = i;
          }
        }
        if (leave < 0) return Infinity; // unbounded: no bound
        const row = (leave + 1) * w;
        const pv = t[row + e];
        for (let j = 0; j < w; j++) t[row + j] /= pv;
        for (let i = 0; i <= m; i++) {
          if (i === leave + 1) continue;
          const f = t[i * w + e];
          if (f === 0) continue;
          for (let j = 0; j < w; j++) t[i * w + j] -= f * t[row + j];
        }
        basis[leave] = e;
      }
      if (!settled) return Infinity;
      let most = 0;
      const pi = new Float64Array(m);
      for (let i = 0; i < m; i++) {
        pi[i] = max(0, t[n + i]);
        most += pi[i] * b[i];
      }
      for (let j = 0; j < n; j++) {
        let price = 0;
        for (let i = 0; i < m; i++) price += pi[i] * A[i][j];
        if (c[j] > price) most += (c[j] - price) * ub[j];
      }
      if (duals) duals.push(...pi);
      return most;
    };

    // Whether no condensing of family t from grade i up gains XP.
    const noGainFrom = (t, i) => {
      for (let g = i; g < GRADES - 1; g++) if (can(t, g) && loss(t, g) < 0) return false;
      return true;
    };
    const unitsFor = (x, i, v, cap) => {
      if (x >= D[i]) return 0;
      const most = ceil((D[i] - x) / v);
      return cap === undefined ? most : min(most, floor((cap - x) / v));
    };

    // reach[at][x]: the most XP one bin holding x before event `at` can end with, when every
    // later type may give it all the units that type could ever have, each used while the
    // bin's rank allows. No bin gets more than that, whatever the others take, so it bounds
    // every bin on its own. reachFree is the same with only the condensing that a route with
    // no waste to spare may make (mayTie). A spell has no ranks to respect, so its bounds
    // come from the units' values alone.
    // Only the use events that `takes` admits give units (levels, below, restrict it).
    //
    // A bin at x may take units of grade i, value v, while it holds less than D(i): along the
    // XP x, x + v, x + 2v, ... that is up to the first one at or above D(i), and no more than
    // `most` of them. So the entry at x is the largest of `after` over a window that slides
    // down its residue class, kept in a deque of falling values: one pass per event.
    const slide = new Int32Array(TOP + 2);
    const reachOf = (most, takes = () => true) => {
      const rows = new Array(E + 1);
      rows[E] = Int16Array.from({ length: TOP + 1 }, (_, x) => x);
      for (let at = E - 1; at >= 0; at--) {
        const ev = events[at];
        const after = rows[at + 1];
        const q = ev.t * 10 + ev.i;
        const c = ev.use && takes(ev) ? most[q] : 0;
        if (!c) {
          rows[at] = after;
          continue;
        }
        const v = V[q];
        const d = D[ev.i];
        const row = after.slice();
        const of = (r, j) => after[min(TOP, r + j * v)];
        for (let r = 0; r < v && r < d; r++) {
          const J = ceil((d - r) / v); // the first step of the class at or above d
          let head = 0;
          let tail = 0;
          for (let j = J; j >= 0; j--) {
            const here = of(r, j);
            while (tail > head && of(r, slide[tail - 1]) <= here) tail--;
            slide[tail++] = j;
            while (slide[head] > j + c) head++;
            if (j < J) row[r + j * v] = of(r, slide[head]);
          }
        }
        rows[at] = row;
      }
      return rows;
    };
    // Levels of a reachOf table: levels[g][at][x] is the most XP a bin at x gets from the
    // units below grade g alone (Motes alone for a table of Motes). Any legal sequence of
    // uses on a bin stays legal with its units of grade g and up left out, since every other
    // unit then comes at lower XP; so no route gives a bin more than this from those units.
    const leveled = new Map();
    const levelsOf = (rows, most, motes) => {
      let out = leveled.get(rows);
      if (!out) {
        out = [null];
        for (let g = 1; g < GRADES; g++) out.push(reachOf(most, (ev) => ev.i < g && (!motes || ev.t === 0)));
        leveled.set(rows, out);
      }
      return out;
    };
    const potFree = new Array(20).fill(0);
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) {
        const up = i > 0 && can(t, i - 1) && mayTie(0, t, i - 1) ? floor(potFree[t * 10 + i - 1] / 2) : 0;
        potFree[t * 10 + i] = orig[FAMILIES[t]][i] + up;
      }
    }
    // Each type as far as it is held; a type not held, as far as condensing could make it.
    const held = pot.map((c, p) => orig[FAMILIES[floor(p / 10)]][p % 10] || c);
    const reach = item ? reachOf(pot) : null;
    const reachFree = item ? reachOf(potFree) : null;
    // The same for Motes alone, which bounds what Fragments must bring.
    const onlyMotes = (most) => most.map((c, q) => (q < 10 ? c : 0));
    const motesReach = item && preserve ? reachOf(onlyMotes(pot)) : null;
    const motesReachFree = item && preserve ? reachOf(onlyMotes(potFree)) : null;

    // XP comes in whole units. A sum table holds, for every event index `at`, as bits, each
    // total that some of the units of the events from `at` on (those that `takes` admits, at
    // most `most` of each type) and some of the items `extra` ([value, count]) could make, and
    // the largest total; totals from SUMS up are not kept. Whatever a route still adds up is
    // one of these totals, legal or not.
    const SUMS = 4096;
    const WORDS = SUMS >>> 5;
    const addUnits = (bits, v, count) => {
      // any number of units up to the count, as chunks of 1, 2, 4, ... and the rest
      for (let b = 1, left = min(count, ceil(SUMS / v)); left > 0; b *= 2) {
        const c = min(b, left);
        left -= c;
        const shift = c * v;
        if (shift >= SUMS) break;
        const w = shift >>> 5;
        const r = shift & 31;
        for (let x = WORDS - 1; x >= w; x--) {
          const from = x - w;
          bits[x] |= r ? (bits[from] << r) | (from > 0 ? bits[from - 1] >>> (32 - r) : 0) : bits[from];
        }
      }
    };
    const sumsOf = (most, takes, extra = []) => {
      const rows = new Array(E + 1);
      const tops = new Array(E + 1);
      rows[E] = new Uint32Array(WORDS);
      rows[E][0] = 1;
      tops[E] = 0;
      for (const [v, count] of extra) {
        addUnits(rows[E], v, count);
        tops[E] += v * count;
      }
      for (let at = E - 1; at >= 0; at--) {
        const ev = events[at];
        const q = ev.t * 10 + ev.i;
        rows[at] = rows[at + 1];
        tops[at] = tops[at + 1];
        if (!ev.use || !most[q] || !takes(ev)) continue;
        rows[at] = rows[at].slice();
        addUnits(rows[at], V[q], most[q]);
        tops[at] += most[q] * V[q];
      }
      return { rows, tops };
    };
    // The least of a sum table's totals at `at` that is at least y; Infinity when none is.
    const atLeast = ({ rows, tops }, at, y) => {
      if (y <= 0) return 0;
      if (y >= SUMS) return tops[at] >= y ? y : Infinity;
      const bits = rows[at];
      for (let x = y >>> 5, word = bits[x] & (~0 << (y & 31)); ; word = bits[++x]) {
        if (word) return x * 32 + 31 - Math.clz32(word & -word);
        if (x === WORDS - 1) return tops[at] >= SUMS ? SUMS : Infinity;
      }
    };
    // Sum tables, made when first asked for: the Fragments of grade g and up (grade: g), or
    // all units (family: -1) or Motes alone (family: 0) with the unchanged copies beside them.
    const sumTables = new Map();
    const sumsFor = (most, grade, family) => {
      if (!sumTables.has(most)) sumTables.set(most, new Map());
      const tables = sumTables.get(most);
      const key = `${grade}|${family}`;
      if (!tables.has(key)) {
        const copies = [];
        cx.copies.forEach((c) => c.count && copies.push([c.xp + 1, c.count]));
        tables.set(key, grade > 0
          ? sumsOf(most, (ev) => ev.t === 1 && ev.i >= grade)
          : sumsOf(most, (ev) => family < 0 || ev.t === family, copies));
      }
      return tables.get(key);
    };

    // The XP view: what one bin must at least spend from XP x before event `at` to end in a
    // band of ranks, when every type it may use is there in any number. A unit is priced at
    // the waste it takes to get: nothing when the type is held or its condensing is already
    // decided (that waste is in the ledger), else the loss of condensing it from the grade
    // below plus twice that grade's price. Every unit a route condenses and uses pays at
    // least this, so the table bounds waste, then Fragment XP, then XP spent, in that order,
    // for every bin at once (when no later condensing gains XP). Where counts do not bind,
    // the cheapest path is also a route, and the best one.
    // Figures are packed into one number, waste * 2^32 + Fragment XP * 2^16 + XP spent: a bin
    // spends less than 2^11 XP on units and a copy less than 2^10 more, so the sums of the
    // twenty bins a view adds up (four segments, COPIES_VIEWED copies) stay within their
    // fields. Waste has 21 bits: a table where some way needs more than WASTE_VIEWED of it
    // (only with values entered far from the published ones) turns the view off.
    const PACK_W = 2 ** 32;
    const PACK_F = 2 ** 16;
    const WASTE_VIEWED = 2 ** 16;
    let viewless = false;
    const guard = (row) => {
      for (let x = 0; x <= TOP; x++) if (row[x] < Infinity && row[x] >= WASTE_VIEWED * PACK_W) viewless = true;
      return row;
    };
    const wasteOf = (h) => floor(h / PACK_W);
    const fragOf = (h) => floor(h / PACK_F) % PACK_F;
    const spentOf = (h) => h % PACK_F;
    const condEv = new Array(20).fill(-1);
    const epochAt = []; // condensings decided before each event
    let epochs = 0;
    const epochStart = [0];
    events.forEach((ev, at) => {
      epochAt.push(epochs);
      if (ev.use) return;
      condEv[ev.t * 10 + ev.i] = at;
      epochStart.push(at + 1);
      epochs++;
    });
    epochAt.push(epochs);
    const pricesOf = (epoch) => {
      const from = epochStart[epoch];
      const price = new Array(20).fill(Infinity);
      for (let t = 0; t < 2; t++) {
        for (let i = 0; i < GRADES; i++) {
          const q = t * 10 + i;
          if (!pot[q]) continue;
          if (orig[FAMILIES[t]][i] > 0 || (i > 0 && condEv[q - 1] >= 0 && condEv[q - 1] < from)) price[q] = 0;
          else if (i > 0 && can(t, i - 1) && price[q - 1] < Infinity) price[q] = loss(t, i - 1) + 2 * price[q - 1];
        }
      }
      return price;
    };
    const prices = [];
    const views = [];
    // rows[at][x] for one epoch of prices and an end between ranks a and b.
    const viewOf = (epoch, a, b) => {
      const key = (epoch * 11 + a) * 11 + b;
      let rows = views[key];
      if (rows) return rows;
      const price = (prices[epoch] ??= pricesOf(epoch));
      rows = new Array(E + 1);
      const end = new Float64Array(TOP + 1).fill(Infinity);
      end.fill(0, T[a], b >= MAX_RANK ? TOP + 1 : T[b + 1]);
      rows[E] = end;
      for (let at = E - 1; at >= epochStart[epoch]; at--) {
        const ev = events[at];
        const after = rows[at + 1];
        const q = ev.t * 10 + ev.i;
        if (!ev.use || price[q] === Infinity) {
          rows[at] = after;
          continue;
        }
        const v = V[q];
        const unit = price[q] * PACK_W + (preserve && ev.t === 1 ? v * PACK_F : 0) + v;
        const row = after.slice();
        for (let x = 0; x < D[ev.i]; x++) {
          const c = min(pot[q], unitsFor(x, ev.i, v));
          for (let u = 1, y = x + v, h = unit; u <= c; u++, y += v, h += unit) if (h + after[min(TOP, y)] < row[x]) row[x] = h + after[min(TOP, y)];
        }
        rows[at] = guard(row);
      }
      views[key] = rows;
      if (timeUp()) stop = expired = true;
      return rows;
    };
    // The price of one unit of event `at`'s type in the first epoch, packed.
    const unitPrice = (at) => {
      const ev = events[at];
      const v = V[ev.t * 10 + ev.i];
      return prices[0][ev.t * 10 + ev.i] * PACK_W + (preserve && ev.t === 1 ? v * PACK_F : 0) + v;
    };
    // The same view forwards, for a bin holding x0 at the start: layers[at][y] is the least
    // price of holding exactly y before event `at`.
    const forwardOf = (x0, most = pot) => {
      const price = (prices[0] ??= pricesOf(0));
      let now = new Float64Array(TOP + 1).fill(Infinity);
      now[x0] = 0;
      const layers = [now];
      for (let at = 0; at < E; at++) {
        const ev = events[at];
        if (!ev.use || price[ev.t * 10 + ev.i] === Infinity) {
          layers.push(now);
          continue;
        }
        const v = V[ev.t * 10 + ev.i];
        const unit = unitPrice(at);
        const next = now.slice();
        for (let x = 0; x < D[ev.i]; x++) {
          if (now[x] === Infinity) continue;
          const c = min(most[ev.t * 10 + ev.i], unitsFor(x, ev.i, v));
          for (let u = 1, y = x + v, h = now[x] + unit; u <= c; u++, y += v, h += unit) if (h < next[min(TOP, y)]) next[min(TOP, y)] = h;
        }
        layers.push((now = guard(next)));
      }
      if (timeUp()) stop = expired = true;
      return layers;
    };
    // The units of each event that take a bin from `layers`' start to y at the end, found
    // backwards through the layers: [at, units] for each event that gives some.
    const pathTo = (layers, y, most = pot) => {
      const out = [];
      for (let at = E - 1; at >= 0; at--) {
        const want = layers[at + 1][y];
        if (layers[at][y] === want) continue;
        const ev = events[at];
        const v = V[ev.t * 10 + ev.i];
        const unit = unitPrice(at);
        let x = -1;
        for (let u = 1; x < 0; u++) {
          if (u > TOP) throw new Error("route search: no way back through the XP view");
          const to = y === TOP ? TOP - 1 : y - u * v;
          for (let c = y === TOP ? max(0, TOP - u * v) : to; c >= 0 && c <= to; c++) {
            if (unitsFor(c, ev.i, v) >= u && most[ev.t * 10 + ev.i] >= u && layers[at][c] + u * unit === want) {
              x = c;
              out.push([at, u]);
              break;
            }
          }
        }
        y = x;
      }
      return out;
    };
    // What the copies can bring in the XP view, worked out once: every copy merged unchanged
    // or raised along its cheapest path. less[i][d] is the least price (copySpent counted as
    // XP spent) of merging, among the first i copies, copies that add d XP in all (d up to
    // TOP); on that way copy i ends with end[i][d] XP (-1: not merged), the copies before it
    // adding before[i][d].
    // Beyond COPIES_VIEWED copies it is not worked out.
    const brings = new Map();
    // The tables of Mote XP by Fragment XP below a grade, by a thing's XP (see jointOf), and
    // the bound they give, by the units admitted and the XP to gain (see joint).
    const joints = new Map();
    const jointBounds = new Map();
    const bringsOf = (most = pot) => {
      if (brings.has(most)) return brings.get(most);
      const list = [];
      stacks.forEach((st, s) => list.push(...new Array(st.count).fill(s)));
      if (list.length > COPIES_VIEWED) return brings.set(most, false).get(most);
      const paths = stacks.map((st) => (upgrade ? forwardOf(st.xp, most) : null));
      // Each stack's ways, y (the XP a copy ends with) rising with its price h, and from each
      // way on the cheapest of the rest (all of which land on TOP past some point).
      const options = stacks.map((st, s) => {
        const last = paths[s] && paths[s][E];
        const ys = [];
        const hs = [];
        for (let y = st.xp; y <= TOP; y++) {
          const h = y === st.xp ? 0 : last ? last[y] : Infinity;
          if (h < Infinity) {
            ys.push(y);
            hs.push(h + st.xp + 1);
          }
        }
        const n = ys.length;
        const cheapest = new Float64Array(n + 1).fill(Infinity);
        const cheapestY = new Int16Array(n + 1);
        for (let o = n - 1; o >= 0; o--) {
          const keep = hs[o] <= cheapest[o + 1];
          cheapest[o] = keep ? hs[o] : cheapest[o + 1];
          cheapestY[o] = keep ? ys[o] : cheapestY[o + 1];
        }
        return { ys: Int16Array.from(ys), hs: Float64Array.from(hs), cheapest, cheapestY };
      });
      const less = [new Float64Array(TOP + 1).fill(Infinity)];
      less[0][0] = 0;
      const end = [];
      const before = [];
      for (const s of list) {
        const from = less[less.length - 1];
        const to = from.slice();
        const ys = new Int16Array(TOP + 1).fill(-1);
        const ds = new Int16Array(TOP + 1);
        const { ys: oy, hs: oh, cheapest, cheapestY } = options[s];
        for (let d = 0; d <= TOP; d++) {
          const base = from[d];
          if (base === Infinity) continue;
          let o = 0;
          for (; o < oy.length && d + oy[o] + 1 < TOP; o++) {
            const e = d + oy[o] + 1;
            if (base + oh[o] < to[e]) {
              to[e] = base + oh[o];
              ys[e] = oy[o];
              ds[e] = d;
            }
          }
          // every way from o on lands on TOP: only the cheapest of them (the first, on a tie)
          if (o < oy.length && base + cheapest[o] < to[TOP]) {
            to[TOP] = base + cheapest[o];
            ys[TOP] = cheapestY[o];
            ds[TOP] = d;
          }
        }
        less.push(to);
        end.push(ys);
        before.push(ds);
        if (timeUp()) {
          stop = expired = true;
          return brings.set(most, false).get(most);
        }
      }
      return brings.set(most, { list, less, end, before, paths }).get(most);
    };

    // Prices per plan of landing ranks, where only reaching the target counts (see
    // pricedReach): { pi, tables }, by the plan's ranks.
    const unitPrices = new Map();
    const PRICED_PLANS = 16;
    const PRICE_ROUNDS = 40;
    const inc = incumbent.slice();
    let found = null;
    let explored = 0;
    let stop = false;
    let expired = false;
    let cut = false;
    let binLimit = MAX_BINS;
    let capped = false;
    let passEnd = Infinity;
    let aiming = firstOnly; // an aimed walk stops at the first route it finds
    // The clock, read between the pieces of a long bound: once it has run out the walk stops,
    // and the bound answers with what it has worked out whole.
    const late = () => (timeUp() ? (stop = expired = true) : false);
    const tick = () => {
      if (++explored % CHECK_EVERY === 0 && timeUp()) stop = expired = true;
      if (explored > passEnd) stop = true;
      return stop;
    };

    // One plan of landing ranks at a time.
    const plan = (q) => {
      const k = q.length;
      const segStart = [start, ...q.map((r) => T[r])];
      const lo = q.map((r) => T[r - 1]); // segment j < k ends in [lo[j], hi[j]]
      const hi = q.map((r) => T[r] - 1);
      const seg = segStart.slice();
      const pool = new Array(20).fill(0);
      for (let t = 0; t < 2; t++) for (let i = 0; i < GRADES; i++) pool[t * 10 + i] = orig[FAMILIES[t]][i];
      const bins = []; // upgraded copies: { s, xp }, in the order they were opened
      const opened = new Array(S).fill(0);
      let waste = 0;
      let frag = 0;
      let spent = 0;
      const path = [];
      const memo = new Map();
      let memoBytes = 0;
      const forget = () => {
        memo.clear();
        memoBytes = 0;
      };

      // How many units of grade i, value v, the bins could still take.
      // (While type doneQ is being spread, the bins marked in `done` have had their share.)
      let done = null;
      let doneQ = -1;
      const room = (i, v, q) => {
        const skip = q === doneQ ? done : null;
        let most = 0;
        for (let j = 0; j <= k; j++) if (!skip || !skip[j]) most += unitsFor(seg[j], i, v, j < k ? hi[j] : undefined);
        for (let b = 0; b < bins.length; b++) if (!skip || !skip[k + 1 + b]) most += unitsFor(bins[b].xp, i, v);
        if (upgrade) for (let s = 0; s < S; s++) most += (stacks[s].count - opened[s]) * unitsFor(stacks[s].xp, i, v);
        return most;
      };

      // The most XP the units still held could bring, in all and from Motes alone: each used
      // as it is while the bins have room for its grade, the rest at the best value that
      // condensing could give a unit (only what mayTie admits when `free`).
      const potential = (at, free) => {
        let units = 0;
        let motes = 0;
        for (let t = 0; t < 2; t++) {
          let up = 0;
          for (let i = GRADES - 1; i >= 0; i--) {
            const q = t * 10 + i;
            const held = pool[q];
            const via = condLeft[at][q] && !(free && !mayTie(at, t, i)) ? up / 2 : 0;
            const direct = useLeft[at][q] ? V[q] : 0;
            const space = direct > via ? room(i, V[q], q) : 0;
            units += held * via + min(held, space) * (direct - via);
            up = max(via, space ? direct : 0);
          }
          if (t === 0) motes = units;
        }
        return [units, motes];
      };

      // The most the last segment can end with when every bin keeps its rank's limits
      // (table `rows` of reachOf): its own reach, plus every copy merged at its reach, less
      // what the earlier segments cannot reach on their own; -1 when they cannot be filled.
      const legalTop = (rows, at) => {
        if (!rows) return TOP;
        const R = rows[at];
        let extra = brought(R);
        for (let j = 0; j < k; j++) extra -= max(0, lo[j] - R[seg[j]]);
        return extra < 0 ? -1 : R[seg[k]] + extra;
      };
      // High grades are scarce. A thing gets from the units below grade g no more than its
      // level table for g says (at most the start of rank g less one, plus the unit that
      // carries it over), and all things together get no more of the units of grade g and up
      // than are left. That bounds
      // what all the segments and copies add up to, and the last segment is that less what
      // the earlier ones need. (rows: a reachOf table; most: the units each type could have;
      // families: 2, or 1 for Motes alone: a route's Motes alone still keep every rank's
      // limits, so the last segment gets no more than this plus the Fragment XP it spends.)
      // Every thing's XP, the most it can reach, how many are alike and the event from which
      // its tables are read (the next one for a member that has had its share of the type
      // being spread); gather returns how many things there are.
      const xs = [];
      const caps = [];
      const alike = [];
      const from = [];
      const gather = (rows, at) => {
        let n = 0;
        const thing = (x, id, count, band) => {
          const a = id >= 0 && doneQ >= 0 && done[id] ? at + 1 : at;
          const reach = rows[a][x];
          xs[n] = x;
          caps[n] = band === undefined ? reach : min(band, reach);
          from[n] = a;
          alike[n++] = count;
        };
        for (let j = 0; j <= k; j++) thing(seg[j], j, 1, j < k ? hi[j] : undefined);
        bins.forEach((b, i) => thing(b.xp, k + 1 + i, 1));
        for (let s = 0; s < S; s++) {
          const left = stacks[s].count - opened[s];
          if (left) thing(stacks[s].xp, -1, left, upgrade ? undefined : stacks[s].xp);
        }
        return n;
      };
      // What the n things gathered add up to already, for the kept item: their XP, a merge
      // of every copy, less what the early segments must end at.
      const fixedOf = (n) => {
        let fixed = bins.length;
        for (let s = 0; s < S; s++) fixed += stacks[s].count - opened[s];
        for (let b = 0; b < n; b++) fixed += alike[b] * xs[b];
        for (let j = 0; j < k; j++) fixed -= lo[j];
        return fixed;
      };
      // The most the n things gathered get from the units below grade g: their level sum.
      const levelSum = (levels, g, n) => {
        const Lg = levels[g];
        let low = 0;
        for (let b = 0; b < n; b++) low += alike[b] * (min(caps[b], Lg[from[b]][xs[b]]) - xs[b]);
        return low;
      };
      const scarce = (rows, most, at, families, free) => {
        if (!rows) return TOP;
        const levels = levelsOf(rows, most, families === 1);
        const n = gather(rows, at);
        const fixed = fixedOf(n);
        let room = 0;
        for (let b = 0; b < n; b++) room += alike[b] * (caps[b] - xs[b]);
        const L = useLeft[at];
        const C = condLeft[at];
        let best = TOP;
        let high = 0; // XP of the units of grade g and up still to come
        for (let g = GRADES - 1; g >= 1; g--) {
          for (let t = 0; t < families; t++) {
            const p = t * 10 + g;
            if (L[p]) high += (isOpen[at][p] ? pool[p] : most[p]) * V[p];
          }
          // Below grade g the things take at most what the units below grade g alone could
          // give each of them, and no more than those units hold (each used or condensed, at
          // the better of the two values, while condensing stays below grade g).
          let low = levelSum(levels, g, n);
          let held = 0;
          for (let t = 0; t < families && held < low; t++) {
            for (let i = g - 1, up = 0; i >= 0; i--) {
              const p = t * 10 + i;
              const via = C[p] && i + 1 < g && !(free && !mayTie(at, t, i)) ? up / 2 : 0;
              up = L[p] && V[p] > via ? V[p] : via;
              held += pool[p] * up;
            }
          }
          if (held < low) low = held;
          best = min(best, fixed + low + min(high, room - low));
        }
        return best;
      };
      // What Fragments must still bring, in whole units. Below grade g every thing gets no
      // more than its level table allows (Fragments below g included), and Motes of grade g
      // and up bring no more than are left; the rest, if the things are to add up to the
      // start of rank r, is Fragments of grade g and up, and those make only certain totals.
      const granular = (rows, most, at, r) => {
        const levels = levelsOf(rows, most, false);
        const n = gather(rows, at);
        const need = T[r] - fixedOf(n);
        const L = useLeft[at];
        let least = 0;
        let motes = 0; // XP of the Motes of grade g and up still to come
        for (let g = GRADES - 1; g >= 1; g--) {
          if (L[g]) motes += (isOpen[at][g] ? pool[g] : most[g]) * V[g];
          least = max(least, atLeast(sumsFor(most, g), at, need - levelSum(levels, g, n) - motes));
        }
        return least;
      };
      // What Fragments must bring at a plan's root, with no Void-Touched: the Mote XP below
      // grade g a thing takes is bound up with the Fragment XP below g it takes (a thing
      // filled with Motes has no room left for them), so jointOf gives, for every such
      // Fragment XP, the most Mote XP below g one thing can take with it (-Infinity: no way),
      // and joint adds the things' tables up; null where the table would grow too big.
      const jointOf = (x, g, most) => {
        const key = `${x}|${g}|${most === pot}`;
        if (joints.has(key)) return joints.get(key);
        let top = x;
        for (let i = 0; i < g; i++) for (let t = 0; t < 2; t++) if (most[t * 10 + i]) top = max(top, D[i] - 1 + V[t * 10 + i]);
        // (only where the table stays small: a thing ends below TOP with no unit cut off)
        if (top >= min(TOP, JOINT_XP)) return joints.set(key, null).get(key);
        const Y = top + 1;
        let now = new Uint8Array(Y * Y);
        now[x * Y] = 1;
        for (const ev of events) {
          const q = ev.t * 10 + ev.i;
          if (!ev.use || ev.i >= g || !most[q]) continue;
          // (a table cut short is not kept: the bound goes without it)
          if (late()) return null;
          const v = V[q];
          const dv = ev.t === 1 ? v : 0;
          const next = now.slice();
          for (let y = x; y < min(Y, D[ev.i]); y++) {
            const c = min(most[q], unitsFor(y, ev.i, v));
            for (let f = 0; f <= y - x; f++) {
              if (!now[y * Y + f]) continue;
              for (let u = 1; u <= c; u++) next[(y + u * v) * Y + f + u * dv] = 1;
            }
          }
          now = next;
        }
        const J = new Array(Y).fill(-Infinity);
        for (let y = x; y < Y; y++) for (let f = 0; f <= y - x; f++) if (now[y * Y + f]) J[f] = max(J[f], y - x - f);
        joints.set(key, J);
        return J;
      };
      // The most of a[i] + b[j] for every i + j below n, or null once the clock has run out.
      const maxPlus = (a, b, n) => {
        if (late()) return null;
        const sum = new Float64Array(min(n, a.length + b.length - 1)).fill(-Infinity);
        for (let i = 0; i < a.length && i < sum.length; i++) {
          if (a[i] === -Infinity) continue;
          for (let j = 0; j < b.length && i + j < sum.length; j++) if (a[i] + b[j] > sum[i + j]) sum[i + j] = a[i] + b[j];
        }
        return sum;
      };
      // Each grade's bound is whole or left out: the largest of those worked out is a bound
      // however many there are, and it is kept only when the clock left every grade whole.
      const joint = (most, gains) => {
        if (gains <= 0) return 0;
        const key = `${most === pot}|${gains}`;
        if (jointBounds.has(key)) return jointBounds.get(key);
        const things = [[seg[0], 1]];
        if (upgrade) for (let s = 0; s < S; s++) things.push([stacks[s].xp, stacks[s].count]);
        let least = 0;
        const cut = () => {
          if (!expired) jointBounds.set(key, least);
          return least;
        };
        for (let g = 1; g < GRADES; g++) {
          let motes = 0; // XP of the Motes of grade g and up
          for (let i = g; i < GRADES; i++) motes += most[i] * V[i];
          // best[F]: the most Mote XP below g the things take with F Fragment XP below g; a
          // stack's copies are alike, so its table is raised to their number by squaring
          let best = [0];
          for (const [x, count] of things) {
            let J = jointOf(x, g, most);
            if (!J) return cut();
            for (let n = count; ; ) {
              if (n & 1) best = maxPlus(best, J, gains + 1);
              n >>= 1;
              if (!n || !best) break;
              J = maxPlus(J, J, gains + 1);
              if (!J) break;
            }
            if (expired) return cut();
          }
          const sums = sumsFor(most, g);
          let low = Infinity;
          for (let F = 0; F < best.length && F < low; F++) if (best[F] > -Infinity) low = min(low, F + atLeast(sums, 0, gains - F - best[F] - motes));
          // (a total of Fragments below g beyond `gains` is no less than `gains` itself)
          least = max(least, min(low, gains));
        }
        return cut();
      };
      // What condensing must still lose for the things to add up to the start of rank r, when
      // no condensing still to come gains. Below grade g they get no more than their level
      // tables allow, so the units of grade g and up must bring the rest; what those held
      // cannot (at their own value, condensed or not), condensing has to make from below
      // grade g, and each XP made so loses at least the least loss per XP of the chains of
      // condensing still open from a grade below g to a usable grade from g up.
      const made = (at, r) => {
        const levels = levelsOf(reach, pot, false);
        const n = gather(reach, at);
        const need = T[r] - fixedOf(n);
        const L = useLeft[at];
        const C = condLeft[at];
        let most = 0;
        let high = 0; // XP of the units held from grade g up
        for (let g = GRADES - 1; g >= 1; g--) {
          for (let t = 0; t < 2; t++) {
            const p = t * 10 + g;
            if (L[p] || C[p]) high += pool[p] * V[p];
          }
          const short = need - levelSum(levels, g, n) - high;
          if (short <= 0) continue;
          // the least loss per XP, lost / xp, of making a unit of grade j >= g from grade i < g
          let lost = 1;
          let xp = 0;
          for (let t = 0; t < 2; t++) {
            for (let j = g; j < GRADES; j++) {
              if (!L[t * 10 + j]) continue;
              for (let i = j - 1, w = 0, pairs = 1; i >= 0; i--, pairs *= 2) {
                if (!C[t * 10 + i] || !can(t, i)) break;
                w += pairs * loss(t, i); // 2^(j - 1 - i) condensings from grade i
                if (i < g && w * xp < lost * V[t * 10 + j]) [lost, xp] = [w, V[t * 10 + j]];
              }
            }
          }
          most = max(most, xp ? floor((short * lost + xp - 1) / xp) : Infinity);
        }
        return most;
      };
      // Whether the things can still add up to the start of rank r, as a linear program over
      // the units held: each unit of type (t, i) goes, whole or split, to a grade j from i up
      // that its condensing still open reaches, worth V(t, j) / 2^(j - i) there, as many as
      // are held; and for every g, what goes to grades below g is no more than the level sum
      // for g (the sum of the full reach tables for g = 10). Every route is such a choice,
      // each unit it uses or condenses counted where it ends up, so what the program cannot
      // reach, no route reaches.
      const reachable = (at, r) => {
        const levels = levelsOf(reach, pot, false);
        const n = gather(reach, at);
        const need = T[r] - fixedOf(n);
        if (need <= 0) return true;
        const L = useLeft[at];
        const C = condLeft[at];
        const cols = []; // [type, grade j, worth]
        for (let t = 0; t < 2; t++) {
          for (let i = 0; i < GRADES; i++) {
            const p = t * 10 + i;
            if (!pool[p]) continue;
            for (let j = i, part = 1; j < GRADES; j++, part /= 2) {
              if (j > i && (!C[t * 10 + j - 1] || !can(t, j - 1))) break;
              if (L[t * 10 + j]) cols.push([p, j, V[t * 10 + j] * part]);
            }
          }
        }
        const A = [];
        const b = [];
        for (let p = 0; p < 20; p++) {
          if (!pool[p]) continue;
          A.push(cols.map(([q]) => (q === p ? 1 : 0)));
          b.push(pool[p]);
        }
        for (let g = 1; g <= GRADES; g++) {
          let cap = 0;
          if (g < GRADES) cap = levelSum(levels, g, n);
          else for (let x = 0; x < n; x++) cap += alike[x] * (caps[x] - xs[x]);
          A.push(cols.map(([, j, worth]) => (j < g ? worth : 0)));
          b.push(cap);
        }
        const most = lpMax(A, b, cols.map(([, , worth]) => worth), cols.map(([q]) => pool[q]));
        return most + 1e-6 >= need;
      };
      // Prices, where only reaching the target counts. Take the segments that still have to
      // gain (to the start of their band, the last one to the target's rank): together with
      // every copy merged into them they have to add up to the sum of those starts, and each
      // of them ends within its band. Give every type p a price pi(p) >= 0, no more than
      // twice the price of the grade below where that still condenses into it. Then what
      // these things and the copies still gain is at most what each of them gains on its
      // own, every unit it uses costing its price, plus the price of every unit held: a route
      // gains what its units bring, and pays for no more units than are held, since
      // condensing a pair adds the price of one unit and takes that of two. A thing on its
      // own gains at most gainOf's table at its XP (units up to what the type could ever
      // have, each used while the thing's rank allows, ending within its band). Any prices
      // bound it so; these are those of the linear program over ways (one per thing, a way
      // being the units one thing takes in turn) and condensing, worked out once at the
      // plan's root with ways added while some way beats its thing's price (column
      // generation): there the bound is the program's optimum, and on the walk it stays a
      // bound, with the units and things of each position.
      //
      // gainOf(pi, cap)[at][x]: the most one thing holding x before event `at` and ending at
      // most at cap gains from the types from `at` on, each unit at its value less its price.
      const gainOf = (pi, cap) => {
        const rows = new Array(E + 1);
        rows[E] = new Float64Array(TOP + 1);
        for (let at = E - 1; at >= 0; at--) {
          const ev = events[at];
          const p = ev.t * 10 + ev.i;
          const after = rows[at + 1];
          if (!ev.use) {
            rows[at] = after;
            continue;
          }
          const v = V[p];
          const each = v - pi[p];
          const row = after.slice();
          for (let x = 0; x < D[ev.i] && x <= cap; x++) {
            const most = min(pot[p], unitsFor(x, ev.i, v, cap < TOP ? cap : undefined));
            for (let u = 1, y = x + v; u <= most; u++, y += v) {
              const h = u * each + after[min(TOP, y)];
              if (h > row[x]) row[x] = h;
            }
          }
          rows[at] = row;
        }
        return rows;
      };
      // The units of each type along the best way from x in a table of gainOf.
      const wayOf = (rows, pi, x) => {
        const units = new Array(20).fill(0);
        for (let at = 0; at < E; at++) {
          const ev = events[at];
          if (!ev.use || rows[at][x] === rows[at + 1][x]) continue;
          const p = ev.t * 10 + ev.i;
          const v = V[p];
          for (let u = 1; u <= pot[p]; u++) {
            if (abs(u * (v - pi[p]) + rows[at + 1][min(TOP, x + u * v)] - rows[at][x]) < 1e-9) {
              units[p] = u;
              x = min(TOP, x + u * v);
              break;
            }
          }
        }
        return units;
      };
      // The segments' goals: the start of the band, or of the target's rank for the last.
      const goals = [...lo, T[target]];
      const gaining = goals.map((_, j) => j).filter((j) => goals[j] > segStart[j]);
      const capOf = (j) => (j < k ? hi[j] : TOP);
      const priceRoot = () => {
        // the things: the segments that have to gain, then each stack of copies that may be
        // upgraded: [XP, how many, the most each may end with]
        const groups = gaining.map((j) => [segStart[j], 1, capOf(j)]);
        if (upgrade) stacks.forEach((st) => groups.push([st.xp, st.count, TOP]));
        const caps = [...new Set(groups.map((g) => g[2]))];
        const types = [];
        for (let p = 0; p < 20; p++) if (pot[p] > 0) types.push(p);
        const links = types.filter((p) => p % 10 < GRADES - 1 && condAt[p] >= 0);
        const ways = []; // [group, units, gain]
        let pi = new Array(20).fill(0);
        for (let round = 0; round < PRICE_ROUNDS; round++) {
          const tables = new Map(caps.map((cap) => [cap, gainOf(pi, cap)]));
          let added = 0;
          groups.forEach(([x, , cap], g) => {
            const units = wayOf(tables.get(cap), pi, x);
            let gain = 0;
            for (let p = 0; p < 20; p++) gain += units[p] * V[p];
            if (gain > 0 && !ways.some((w) => w[0] === g && w[1].every((u, p) => u === units[p]))) {
              ways.push([g, units, gain]);
              added++;
            }
          });
          if (!added || late()) break;
          const A = [];
          const b = [];
          for (const p of types) {
            A.push([...ways.map((w) => w[1][p]), ...links.map((l) => (l === p ? 2 : l === p - 1 && p % 10 ? -1 : 0))]);
            b.push(orig[FAMILIES[floor(p / 10)]][p % 10]);
          }
          groups.forEach(([, count], g) => {
            A.push([...ways.map((w) => (w[0] === g ? 1 : 0)), ...links.map(() => 0)]);
            b.push(count);
          });
          const c = [...ways.map((w) => w[2]), ...links.map(() => 0)];
          const ub = [...ways.map((w) => groups[w[0]][1]), ...links.map((l) => pot[l])];
          const duals = [];
          if (lpMax(A, b, c, ub, duals) === Infinity) break;
          pi = new Array(20).fill(0);
          types.forEach((p, row) => (pi[p] = duals[row]));
          // a price above twice the one below, where that condenses into it, is lowered
          for (const l of links) pi[l + 1] = min(pi[l + 1], 2 * pi[l]);
        }
        return { pi, tables: new Map(caps.map((cap) => [cap, gainOf(pi, cap)])) };
      };
      // Whether the segments that have to gain can still reach their goals, by prices.
      const pricedReach = (at) => {
        if (!item) return true; // (a spell's bounds need no help)
        const key = q.join();
        if (!unitPrices.has(key)) {
          // (each plan's tables take some hundred kilobytes: only the latest are kept)
          if (unitPrices.size >= PRICED_PLANS) unitPrices.delete(unitPrices.keys().next().value);
          unitPrices.set(key, priceRoot());
        }
        const { pi, tables } = unitPrices.get(key);
        const own = tables.get(TOP);
        let most = 0;
        let need = 0;
        for (const j of gaining) {
          most += tables.get(capOf(j))[doneQ >= 0 && done[j] ? at + 1 : at][seg[j]];
          need += goals[j] - seg[j];
        }
        bins.forEach((b, i) => {
          most += own[doneQ >= 0 && done[k + 1 + i] ? at + 1 : at][b.xp];
          need -= b.xp + 1;
        });
        for (let s = 0; s < S; s++) {
          const left = stacks[s].count - opened[s];
          if (upgrade) most += left * own[at][stacks[s].xp];
          need -= left * (stacks[s].xp + 1);
        }
        for (let p = 0; p < 20; p++) if (useLeft[at][p] || condLeft[at][p]) most += pi[p] * pool[p];
        return most + 1e-6 >= need;
      };
      // The most XP the copies could still bring to the kept item, each merged at its reach.
      const brought = (R) => {
        let most = 0;
        for (const b of bins) most += R[b.xp] + 1;
        for (let s = 0; s < S; s++) most += (stacks[s].count - opened[s]) * ((upgrade ? R[stacks[s].xp] : stacks[s].xp) + 1);
        return most;
      };
      // The XP view's row for segment j < k, whose band the copies may fill from below.
      const bandView = (epoch, j, extra) => viewOf(epoch, rank(max(0, lo[j] - extra)), q[j] - 1);
      const lastView = (epoch, r, extra) => viewOf(epoch, rank(max(0, T[r] - extra)), MAX_RANK);

      // Where condensing gains XP, waste falls by at most what the units held could still
      // gain: a unit of grade i is worth w(i) = max(0, (gain of a pair from i + w(i + 1)) / 2)
      // while that condensing is still to come, else 0; and an odd unit out is worth nothing
      // unless a condensing into its grade is still to come that loses less than two such
      // units are worth. Waste less the worth of all units never falls: a use only drops
      // worth; c pairs condensed from i add c times their loss to the waste and at most
      // c * (w(i + 1) - 2 w(i)) to the worth, which is no more than the gain, or, from a grade
      // below an odd unit out, at most (c + 1) w(i + 1) - 2c w(i), which a loss of at least
      // 2 w(i + 1) outweighs. So the waste a route ends with is at least its waste now less
      // that worth.
      const mostGain = (at) => {
        const w = worth[at];
        const C = condLeft[at];
        let gain = 0;
        for (let p = 0; p < 20; p++) {
          if (!w[p]) continue;
          const inflow = p % 10 > 0 && C[p - 1] && can(floor(p / 10), (p % 10) - 1) && loss(floor(p / 10), (p % 10) - 1) < 2 * w[p];
          gain += (inflow ? pool[p] : pool[p] & ~1) * w[p];
        }
        return -floor(gain);
      };

      let rankBound = 0; // the rank bound of the last call of bound()
      const rootLow = []; // the bounds on the Fragment XP and the cost at the root
      const bound = (at) => {
        let [units, motes] = potential(at, false);
        let merges = 0;
        let gain = 0; // XP already on upgraded copies
        let fixed = 0; // copySpent of upgraded copies, due whatever happens
        for (const b of bins) {
          merges += b.xp + 1;
          gain += b.xp - stacks[b.s].xp;
          fixed += stacks[b.s].xp + 1;
        }
        for (let s = 0; s < S; s++) merges += (stacks[s].count - opened[s]) * (stacks[s].xp + 1);
        let early = 0;
        for (let j = 0; j < k; j++) early += max(0, lo[j] - seg[j]);
        if (units + merges < early) return false;
        // (The dearer bounds only where the cheaper ones leave hope.)
        let top = min(TOP, seg[k] + units + merges - early, legalTop(reach, at));
        if (top < 0 || -min(target, rank(top)) > inc[RANK]) return false;
        top = min(top, scarce(reach, pot, at, 2, false));
        let r = min(target, rank(top));
        // At the root of a plan, the ranks above the best known also by the linear program.
        if (at === 0 && item) while (-r < inc[RANK] && !reachable(at, r)) r--;
        if (-r > inc[RANK]) return false;
        // Where only reaching the target counts, also by prices (see pricedReach).
        if (firstOnly && !pricedReach(at)) return false;
        // The XP view: no route does better than the cheapest path of every segment, and a
        // rank that no path reaches is out of reach.
        let h = null;
        let last = 0;
        if (item && !gainful[at]) {
          const epoch = epochAt[at];
          const extra = brought(reach[at]);
          h = 0;
          for (let j = 0; j < k; j++) h += bandView(epoch, j, extra)[at][seg[j]];
          if (h === Infinity) return false;
          while ((last = lastView(epoch, r, extra)[at][seg[k]]) === Infinity) r--;
          h += last;
          if (viewless) h = null;
        }
        rankBound = r;
        if (-r !== inc[RANK]) return -r < inc[RANK];
        let w = waste + (gainful[at] ? mostGain(at) : h === null ? 0 : wasteOf(h));
        if (item && !gainful[at] && w <= inc[WASTE]) w = max(w, waste + made(at, r));
        if (w !== inc[WASTE]) return w < inc[WASTE];
        // No waste to spare: with the waste so far at the best's and the bound met, a better
        // route condenses at a loss only into a grade still worth something (mayTie).
        // (Condensing already done may hold more than that condensing could bring; then the
        // tables with every condensing stand.)
        const lossless = waste === inc[WASTE];
        [units, motes] = potential(at, lossless);
        const asFree = lossless && open[at].every((p) => pool[p] <= potFree[p]);
        const most = asFree ? potFree : pot;
        if (lossless) {
          if (units + merges < early) return false;
          const rows = asFree ? reachFree : reach;
          let free = min(TOP, seg[k] + units + merges - early, legalTop(rows, at));
          if (free < 0 || min(target, rank(free)) < r) return false;
          free = min(free, scarce(rows, most, at, 2, asFree));
          if (min(target, rank(free)) < r) return false;
        }
        if (k !== inc[VOIDS]) return k < inc[VOIDS];
        const needed = early + max(0, T[r] - seg[k]);
        // What Motes and copies cannot bring has to come from Fragments. Motes bring at most
        // what they hold and what every bin can take of them within its ranks.
        let short = needed - motes - merges;
        if (preserve && item && short > -TOP) {
          const rows = asFree ? motesReachFree : motesReach;
          const R = rows[at];
          let gain = 0;
          for (let j = 0; j <= k; j++) gain += (j < k ? min(hi[j], R[seg[j]]) : R[seg[k]]) - seg[j];
          for (const b of bins) gain += R[b.xp] - b.xp;
          if (upgrade) for (let s = 0; s < S; s++) gain += (stacks[s].count - opened[s]) * (R[stacks[s].xp] - stacks[s].xp);
          short = max(short, needed - gain - merges);
          if (frag + short <= inc[FRAGMENTS]) short = max(short, T[r] - scarce(rows, most, at, 1, asFree));
          if (frag + short <= inc[FRAGMENTS]) short = max(short, granular(asFree ? reachFree : reach, most, at, r));
          if (frag + short <= inc[FRAGMENTS] && !at && !k && doneQ < 0 && !bins.length) short = max(short, joint(most, needed - merges));
        }
        // The XP view's Fragment XP and spending hold for a route that ties only when the
        // waste it may still lose is the view's own, least waste: more waste may buy less.
        const tight = h !== null && waste + wasteOf(h) === inc[WASTE];
        const fr = preserve ? frag + max(0, short, tight ? fragOf(h) : 0) : 0;
        if (at === 0) rootLow[FRAGMENTS] = fr;
        if (fr !== inc[FRAGMENTS]) return fr < inc[FRAGMENTS];
        // The cost is what is spent: besides what is paid already, the copies opened and the
        // waste, whatever the route still adds to its segments, which has to make up what they
        // still need, less what the opened copies hold (gain + fixed), and is one of the
        // totals its units and unchanged copies can make. When the route ties on Fragment XP,
        // exactly the Fragment XP still to the best's is part of it, and Motes and copies
        // make the rest.
        const owed = needed - gain - fixed;
        let adds = atLeast(sumsFor(most, 0, -1), at, owed);
        if (preserve && item) {
          const fragments = inc[FRAGMENTS] - frag;
          adds = max(adds, fragments + atLeast(sumsFor(most, 0, 0), at, owed - fragments));
        }
        if (adds === Infinity) return false;
        const cost = spent + w + fixed + adds;
        // With no copies, a route that ties on waste and Fragment XP spends at least what
        // the XP view spends on every segment; then it also ends where that path ends.
        const paths = tight && !S && (!preserve || fragOf(h) >= short);
        const least = paths ? max(cost, spent + waste + wasteOf(h) + spentOf(h)) : cost;
        if (at === 0) rootLow[COST] = least;
        if (least !== inc[COST]) return least < inc[COST];
        return (paths ? min(TOP, seg[k] + spentOf(last)) : max(seg[k], T[r])) < inc[END];
      };

      // At the start of a plan, the XP view as a whole: the segments before a Void-Touched
      // priced on their own (copies may fill them from below), the last one by the kept
      // item's exact end plus what the copies bring. Returns false when even that cannot beat
      // the best route known, so the plan has nothing better. Otherwise the view's cheapest
      // way, with copies only in the last segment, is taken as the best route when it is
      // better and takes no more units than are held: then it pays exactly its price.
      const view = (r) => {
        const copies = S ? bringsOf() : null;
        if (S && !copies) return true;
        const extra = brought(reach[0]);
        let h = 0;
        for (let j = 0; j < k; j++) h += bandView(0, j, extra)[0][seg[j]];
        const keptLayers = forwardOf(seg[k]);
        const last = lastOf(r, keptLayers[E], copies);
        h += last.price;
        if (viewless) return true;
        // (No way to rank r is the end of the plan only when it is the rank to beat.)
        if (h === Infinity) return -r !== inc[RANK];
        const fig = [];
        fig[RANK] = -r;
        fig[WASTE] = wasteOf(h);
        fig[VOIDS] = k;
        fig[FRAGMENTS] = preserve ? fragOf(h) : 0;
        fig[COST] = wasteOf(h) + spentOf(h);
        fig[END] = last.end;
        if (!better(fig, inc)) return false;
        // Where the cheapest way takes more units than are held, each thing's way is asked
        // to keep to what is held of each type before it is given up.
        if (routeOf(r, keptLayers, copies, last, pot, fig)) return true;
        const layers = forwardOf(seg[k], held);
        const kept = S ? bringsOf(held) : null;
        if (S && !kept) return true;
        routeOf(r, layers, kept, lastOf(r, layers[E], kept), held, fig);
        return true;
      };
      // The last segment's cheapest end: the kept item at y0 and the copies bringing the
      // rest, { price, end (the XP it ends at), y0, bring (what the copies bring) }.
      const lastOf = (r, kept, copies) => {
        const less = copies ? copies.less[copies.list.length] : Float64Array.of(0);
        // The least price of bringing at least n XP, and the least XP that costs it.
        const fromCost = new Float64Array(TOP + 2).fill(Infinity);
        const fromXp = new Int16Array(TOP + 2);
        for (let d = min(TOP, less.length - 1); d >= 0; d--) {
          fromCost[d] = fromCost[d + 1];
          fromXp[d] = fromXp[d + 1];
          if (less[d] <= fromCost[d]) {
            fromCost[d] = less[d];
            fromXp[d] = d;
          }
        }
        let price = Infinity;
        let end = TOP + 1;
        let y0 = -1;
        for (let y = seg[k]; y <= TOP; y++) {
          const need = max(0, T[r] - y);
          const c = kept[y] + fromCost[need];
          const e = min(TOP, y + fromXp[need]);
          if (c < price || (c === price && e < end)) [price, end, y0] = [c, e, y];
        }
        return { price, end, y0, bring: y0 < 0 ? 0 : fromXp[max(0, T[r] - y0)] };
      };
      // The view's way as a route: the early segments' cheapest paths, the kept item's, the
      // copies', with what a grade lacks condensed from the grade below. It becomes the best
      // when it beats the best known; true when it pays exactly the view's price `fig` (then
      // it is the plan's best), as it does when it takes no more units than are held.
      const routeOf = (r, keptLayers, copies, last, most, fig) => {
        if (last.y0 < 0) return false;
        const gives = events.map(() => []);
        const used = new Array(20).fill(0);
        const give = (b, steps) => {
          for (const [at, u] of steps) {
            gives[at].push([b, u]);
            used[events[at].t * 10 + events[at].i] += u;
          }
        };
        for (let j = 0; j < k; j++) {
          const rows = bandView(0, j, 0);
          let x = segStart[j];
          if (rows[0][x] === Infinity) return false;
          const steps = [];
          for (let at = 0; at < E; at++) {
            const after = rows[at + 1];
            const want = rows[at][x];
            if (!events[at].use || after[x] === want) continue;
            const v = V[events[at].t * 10 + events[at].i];
            const unit = unitPrice(at);
            let u = 1;
            while (u * unit + after[min(TOP, x + u * v)] !== want) u++;
            steps.push([at, u]);
            x = min(TOP, x + u * v);
          }
          give(j, steps);
        }
        give(k, pathTo(keptLayers, last.y0, most));
        const raised = [];
        const lastPick = new Array(S).fill(0);
        let copySpent = 0;
        if (copies) {
          for (let i = copies.list.length - 1, d = last.bring; i >= 0; i--) {
            const y = copies.end[i][d];
            if (y < 0) continue;
            const st = copies.list[i];
            copySpent += stacks[st].xp + 1;
            if (y === stacks[st].xp) lastPick[st]++;
            else raised.push({ s: st, xp: y });
            d = copies.before[i][d];
          }
          raised.forEach((b, id) => give(k + 1 + id, pathTo(copies.paths[b.s], b.xp, most)));
        }
        // What condensing has to make, grade by grade from the top: what a grade must give
        // beyond what is held of it. (A grade that is not held may still cost nothing, where
        // every condensing into it loses nothing.)
        const made = new Array(20).fill(0);
        for (let t = 0; t < 2; t++) {
          for (let i = GRADES - 1, up = 0; i >= 0; i--) {
            const p = t * 10 + i;
            const rest = max(0, used[p] + up - orig[FAMILIES[t]][i]);
            if (rest && (!i || !can(t, i - 1))) return false;
            made[p] = rest;
            up = 2 * rest;
          }
        }
        let w = 0;
        let fr = 0;
        let sp = 0;
        for (let p = 0; p < 20; p++) {
          if (p % 10) w += made[p] * loss(floor(p / 10), (p % 10) - 1);
          sp += used[p] * V[p];
          if (p >= 10) fr += used[p] * V[p];
        }
        let abs = min(TOP, last.y0 + copySpent);
        for (const b of raised) abs = min(TOP, abs + b.xp - stacks[b.s].xp);
        const mine = figuresOf(cx, { abs, waste: w, voidUsed: k, fragSpent: fr, spent: sp, copySpent });
        if (better(mine, inc)) {
          inc.splice(0, inc.length, ...mine);
          const path = events.map((ev, at) => (ev.use ? { at, give: gives[at] } : { at, c: made[ev.t * 10 + ev.i + 1] }));
          const unchanged = segStart.map((_, j) => (j < k ? new Array(S).fill(0) : lastPick));
          found = { q: q.slice(), path, bins: raised, where: raised.map(() => k), unchanged };
          if (aiming) stop = true;
        }
        return !better(fig, mine);
      };

      // Upgraded copies differ only in their XP (what they cost is paid when they are
      // opened), and without a Void-Touched the kept item is one more of them: all that
      // matters of the last segment is what its members add up to. So a position lists
      // them sorted, with the number opened of each stack.
      const remembered = (at) => {
        const team = bins.map((b) => b.xp);
        if (!k) team.push(seg[0]);
        // joined in one piece: a key added up bit by bit is kept as the tree of its bits,
        // several times the size of its characters
        const parts = [at, k ? seg.join() : "", team.sort((a, b) => a - b).join(), opened.join()];
        if (firstOnly) {
          // Where only reaching the target counts, the way here adds up to nothing, and a
          // position with the same things and at least as many units open has every future
          // this one has: each key keeps the open units of the positions seen that no other
          // seen there has as many of.
          const key = parts.join("|");
          const units = open[at].map((q) => pool[q]);
          const seen = memo.get(key) ?? [];
          if (seen.some((had) => had.every((x, j) => x >= units[j]))) return true;
          const kept = seen.filter((had) => !had.every((x, j) => x <= units[j]));
          kept.push(units);
          memoBytes += (seen.length ? 0 : 2 * key.length + ENTRY_BYTES) + UNITS_BYTES + 8 * units.length;
          if (memoBytes > MEMO_BYTES) forget();
          memo.set(key, kept);
          return false;
        }
        for (const q of open[at]) parts.push(pool[q]);
        const key = parts.join("|");
        const seen = memo.get(key);
        // what the way here has added up, ranked as the ranking ranks routes (the cost
        // differs from what is spent by the waste alone, and the copies' price is the key's)
        const way = [0, 0, 0, 0, 0, 0];
        way[WASTE] = waste;
        way[FRAGMENTS] = preserve ? frag : 0;
        way[COST] = spent + waste;
        if (seen && !better(way, seen)) return true;
        if (!seen) {
          memoBytes += 2 * key.length + ENTRY_BYTES;
          if (memoBytes > MEMO_BYTES) forget();
        }
        memo.set(key, way);
        return false;
      };

      // Merges at the end: the best split of copies over the segments.
      const subsets = new Map();
      const leastCopies = (left, need) => {
        const key = `${left.join()}|${need}`;
        if (!subsets.has(key)) {
          const res = stacks.map((s, i) => ({ xp: s.xp + 1, count: left[i], i }));
          subsets.set(key, subset(res, need, false));
        }
        return subsets.get(key);
      };
      // Merges at the end. The segments before a Void-Touched are filled in order, each with
      // copies that land it in its band; the last one takes every upgraded copy left and the
      // least total of unchanged copies that reaches the best rank in reach. Copies of one
      // kind (upgraded from one stack to one XP, or unchanged from one stack) are
      // interchangeable, so a segment takes a number of each kind, and the best way to place
      // what is left after segment j is worked out once per remainder. Only the copies'
      // rank, copySpent and end XP vary here: everything else of the route is fixed.
      const finish = () => {
        const kinds = []; // upgraded copies by stack and XP: { s, xp, ids }
        bins.forEach((b, id) => {
          let kind = kinds.find((x) => x.s === b.s && x.xp === b.xp);
          if (!kind) kinds.push((kind = { s: b.s, xp: b.xp, ids: [] }));
          kind.ids.push(id);
        });
        const N = kinds.length;
        const have = [...kinds.map((x) => x.ids.length), ...stacks.map((s, i) => s.count - opened[i])];
        const worth = [...kinds.map((x) => x.xp + 1), ...stacks.map((s) => s.xp + 1)];
        let fixed = 0;
        for (const b of bins) fixed += stacks[b.s].xp + 1;

        // A placement: { abs, extra (the XP of the unchanged copies it merges), take, next },
        // ranked as the route it completes.
        const ranked = (p) => figuresOf(cx, { abs: p.abs, waste, voidUsed: k, fragSpent: frag, spent, copySpent: fixed + p.extra });
        // The last segment's placement.
        const last = () => {
          let e = seg[k];
          for (let x = 0; x < N; x++) e += have[x] * worth[x];
          e = min(TOP, e);
          let all = 0;
          for (let s = 0; s < S; s++) all += have[N + s] * worth[N + s];
          const r = min(target, rank(min(TOP, e + all)));
          const take = have.slice(0, N).concat(new Array(S).fill(0));
          let extra = 0;
          if (r > min(target, rank(e))) {
            const sel = leastCopies(have.slice(N), T[r] - e);
            extra = sel.xp;
            for (const p of sel.picks) take[N + p.i] = p.k;
          }
          return { abs: min(TOP, e + extra), extra, take };
        };
        const fitter = (a, b) => !b || better(ranked(a), ranked(b));
        const memo = new Map();
        // The best placement of what is left from segment j on, or null when there is none
        // (or the clock ran out).
        const rest = (j) => {
          if (j === k) return last();
          const key = `${j}|${have.join()}`;
          if (memo.has(key)) return memo.get(key);
          let best = null;
          const take = new Array(N + S).fill(0);
          const choose = (x, sum, xp) => {
            if (stop || tick()) return;
            if (x === N + S) {
              if (sum < lo[j]) return;
              const after = rest(j + 1);
              if (!after) return;
              const mine = { abs: after.abs, extra: after.extra + xp, take: take.slice(), next: after };
              if (fitter(mine, best)) best = mine;
              return;
            }
            const most = min(have[x], floor((hi[j] - sum) / worth[x]));
            for (let c = most; c >= 0 && !stop; c--) {
              have[x] -= c;
              take[x] = c;
              choose(x + 1, sum + c * worth[x], x < N ? xp : xp + c * worth[x]);
              have[x] += c;
              take[x] = 0;
            }
          };
          choose(0, seg[j], 0);
          if (!stop) memo.set(key, best);
          return best;
        };
        const placed = rest(0);
        if (!placed || stop) return;
        const fig = ranked(placed);
        if (!better(fig, inc)) return;
        // Spell the placement out: which segment each upgraded copy goes to, and how many
        // unchanged copies of each stack every segment takes.
        const where = new Array(bins.length).fill(k);
        const unchanged = [];
        const next = kinds.map(() => 0);
        for (let j = 0, at = placed; j <= k; j++, at = at.next) {
          kinds.forEach((kind, x) => {
            for (let c = 0; c < at.take[x]; c++) where[kind.ids[next[x]++]] = j;
          });
          unchanged.push(at.take.slice(N));
        }
        inc.splice(0, inc.length, ...fig);
        if (aiming) stop = true;
        found = { q: q.slice(), path: path.map((d) => ({ ...d, give: d.give && d.give.map((g) => g.slice()) })), bins: bins.map((b) => ({ ...b })), where, unchanged };
      };

      const node = (at) => {
        if (stop || tick()) return;
        if (at === E) return finish();
        if (!bound(at) || remembered(at)) return;
        const ev = events[at];
        const q = ev.t * 10 + ev.i;
        if (!ev.use) {
          let most = floor(pool[q] / 2);
          if (noGainFrom(ev.t, ev.i)) most = min(most, need(at, ev.t, ev.i + 1));
          // A condensing that gains, with no use of its grade still to come, is done in full:
          // a route that left a pair of it undone ranks below the same route with that pair
          // condensed and its unit left over. When only reaching the target counts, the same
          // holds for any condensing with no use of its grade still to come: its loss is no
          // figure there, and the unit made can be left over.
          const least = (ev.L < 0 || firstOnly) && !useLeft[at + 1][q] ? most : 0;
          // Once no route can rank higher than the best known, less waste comes first.
          const fewFirst = ev.L > 0 && inc[RANK] <= -rootRank;
          for (let n = most - least; n >= 0 && !stop; n--) {
            const c = fewFirst ? most - n : least + n;
            pool[q] -= 2 * c;
            pool[q + 1] += c;
            waste += c * ev.L;
            path.push({ at, c });
            node(at + 1);
            path.pop();
            pool[q] += 2 * c;
            pool[q + 1] -= c;
            waste -= c * ev.L;
          }
          return;
        }
        spread(at, ev, q);
      };

      // The units of grade i that the bins could still consume, beyond what is held there.
      const need = (at, t, i) => {
        if (i >= GRADES) return 0;
        const q = t * 10 + i;
        let want = 0;
        if (useLeft[at][q]) {
          const v = V[q];
          for (let j = 0; j <= k; j++) want += unitsFor(seg[j], i, v, j < k ? hi[j] : undefined);
          for (const b of bins) want += unitsFor(b.xp, i, v);
          if (upgrade) for (let s = 0; s < S; s++) want += (stacks[s].count - opened[s]) * unitsFor(stacks[s].xp, i, v);
        }
        if (condLeft[at][q] && can(t, i)) want += 2 * need(at, t, i + 1);
        return max(0, want - pool[q]);
      };

      // Hands the units of one type to the bins: segments, upgraded copies, then new copies.
      const spread = (at, ev, q) => {
        const v = V[q];
        const frags = ev.t === 1;
        const nb = k + 1 + bins.length;
        const xpOf = (id) => (id <= k ? seg[id] : bins[id - k - 1].xp);
        // Members in turn: the segments before a Void-Touched, then the ones that are alike
        // but for their XP (the copies, and without a Void-Touched the kept item too), by XP.
        const order = [];
        for (let j = 0; j < k; j++) order.push(j);
        if (k) order.push(k);
        const alike = bins.map((_, b) => k + 1 + b);
        if (!k) alike.push(0);
        alike.sort((a, b) => xpOf(a) - xpOf(b) || a - b);
        const firstAlike = order.length;
        order.push(...alike);
        const was = order.map(xpOf);
        const amount = new Array(nb).fill(0);
        const taken = new Uint8Array(nb);
        const give = [];
        const gift = (c, on) => {
          pool[q] -= c;
          spent += c * v;
          if (frags) frag += c * v;
          if (c) give.push(on);
        };
        const ungift = (c) => {
          pool[q] += c;
          spent -= c * v;
          if (frags) frag -= c * v;
          if (c) give.pop();
        };
        // Each member's share is decided in turn, and the position so far (this type still
        // open to the members after n) is bounded like any other, so a hopeless start is not
        // spread any further. Fragments to be saved are tried sparingly first and Motes
        // generously, to spare them; otherwise units go generously, for the rank, until no
        // route can rank higher than the best known: then every figure left asks for less.
        // Where only reaching the target counts, always generously.
        const sparing = !firstOnly && (preserve ? frags : inc[RANK] <= -rootRank);
        const over = (n) => {
          if (stop || tick()) return;
          if (n > 0) {
            done = taken;
            doneQ = q;
            const hope = bound(at);
            done = null;
            doneQ = -1;
            if (!hope) return;
          }
          if (n === nb) return fresh(0, Infinity);
          const id = order[n];
          const isSeg = id <= k;
          const x = xpOf(id);
          let most = min(pool[q], unitsFor(x, ev.i, v, isSeg && id < k ? hi[id] : undefined));
          // members alike and level take units in falling amounts
          if (n > firstAlike && was[n - 1] === was[n]) most = min(most, amount[n - 1]);
          taken[id] = 1;
          for (let u = 0; u <= most && !stop; u++) {
            const c = sparing ? u : most - u;
            amount[n] = c;
            gift(c, [id, c]);
            if (isSeg) seg[id] = min(TOP, x + c * v);
            else bins[id - k - 1].xp = min(TOP, x + c * v);
            over(n + 1);
            if (isSeg) seg[id] = x;
            else bins[id - k - 1].xp = x;
            ungift(c);
          }
          taken[id] = 0;
          amount[n] = 0;
        };
        // New copies of stack s, each taking at least one unit, in falling amounts.
        const fresh = (s, cap) => {
          if (stop) return;
          if (s === S || !upgrade || !pool[q]) return descend(at, give);
          const st = stacks[s];
          let most = min(pool[q], cap, opened[s] < st.count ? unitsFor(st.xp, ev.i, v) : 0);
          if (most && bins.length >= binLimit) {
            if (binLimit === MAX_BINS) cut = true;
            else capped = true;
            most = 0;
          }
          if (sparing) fresh(s + 1, Infinity);
          for (let n = 0; n < most && !stop; n++) {
            const c = sparing ? n + 1 : most - n;
            bins.push({ s, xp: min(TOP, st.xp + c * v) });
            opened[s]++;
            gift(c, [k + bins.length, c]);
            fresh(s, c);
            ungift(c);
            opened[s]--;
            bins.pop();
          }
          if (!sparing) fresh(s + 1, Infinity);
        };
        over(0);
      };

      // Aimed walks, in the full pass, before the walk itself. Where the root's bound on the
      // Fragment XP (or, tying there, on the cost) lies below the best route known, a walk
      // that takes only routes meeting that bound is pruned far harder and often finds one at
      // once; a walk that finds none shows the bound one higher, and is tried again, and one
      // that meets its limit of positions ends the aiming. These
      // walks only look for a good route: the walk after them covers everything (afresh, as
      // its positions were pruned against other figures), so nothing they cut is lost.
      const aim = () => {
        if (binLimit !== MAX_BINS) return;
        for (let tries = 0; tries < AIMS && !stop; tries++) {
          let i = -1;
          if (rootLow[FRAGMENTS] < inc[FRAGMENTS]) i = FRAGMENTS;
          else if (rootLow[FRAGMENTS] === inc[FRAGMENTS] && rootLow[COST] < inc[COST]) i = COST;
          if (i < 0) return;
          const best = inc.slice();
          const goal = rootLow[i];
          for (let j = i + 1; j < inc.length; j++) inc[j] = -Infinity;
          inc[i] = goal + 1;
          const had = found;
          forget();
          passEnd = explored + AIM_NODES;
          aiming = true;
          node(0);
          aiming = firstOnly;
          passEnd = Infinity;
          forget();
          // An aimed walk that met its own limit shows nothing and ends the aiming, but not
          // the search; the clock does.
          const limited = stop && !expired && found === had;
          stop = expired;
          // The route found meets the aim: bound the root again with it, which may leave
          // the next figure to aim at (or prove the plan at once).
          if (found !== had) {
            const low = rootLow.slice();
            if (stop || tick() || !bound(0)) return;
            // What an aimed walk that failed showed still holds while the figures before
            // its own are the same.
            for (let j = 0; j < low.length; j++) {
              if (low[j] !== undefined && inc.slice(0, j).every((x, m) => x === best[m])) rootLow[j] = max(rootLow[j], low[j]);
            }
            continue;
          }
          inc.splice(0, inc.length, ...best);
          if (limited || stop) return;
          rootLow[i] = goal + 1;
        }
      };

      const descend = (at, give) => {
        path.push({ at, give: give.map((g) => g.slice()) });
        node(at + 1);
        path.pop();
      };

      if (tick() || !bound(0)) return;
      const rootRank = rankBound;
      if (item && !gainful[0] && !view(rankBound)) return;
      aim();
      node(0);
    };

    // Every plan of landing ranks: fewer Void-Touched first.
    const first = rank(start) + 1;
    const plans = [[]];
    const grow = (q, from, left) => {
      if (!left) return;
      for (let r = from; r <= target; r++) {
        const next = [...q, r];
        plans.push(next);
        grow(next, r + 1, left - 1);
      }
    };
    grow([], first, cx.ownedVoid);
    plans.sort((a, b) => a.length - b.length);
    // Passes that upgrade fewer copies, each given a few nodes, come first: they are
    // quick, and the best route they find lets the full pass cut more. A pass that never
    // met its limits covered everything.
    for (const limit of PASSES) {
      binLimit = limit;
      passEnd = limit < MAX_BINS ? explored + PASS_NODES : Infinity;
      capped = false;
      for (const q of plans) {
        if (stop) break;
        plan(q);
      }
      if (expired || (firstOnly && found)) break;
      if (stop) {
        stop = false;
        capped = true;
      }
      if (!capped) break;
    }
    return { found, exhaustive: !stop && !cut, cut, explored, events, stacks, figures: inc };
  };

  // Plays the route the walk found on a ledger of its own, in the order a player carries it
  // out: all condensing first, then segment by segment the uses on the kept item, each
  // upgraded copy's uses and its merge, the unchanged merges and the Void-Touched.
  const build = (cx, w, standard) => {
    const { found, events, stacks } = w;
    const { item, values, target } = cx;
    const k = found.q.length;
    const label = item ? KEPT : SPELL_TARGET;
    const can = (t, i) => cx.cond && mayCondense(cx, t, i);
    const condensed = { m: z(), f: z() };
    const segUnits = Array.from({ length: k + 1 }, () => []);
    const binUnits = found.bins.map(() => []);
    for (const d of found.path) {
      const ev = events[d.at];
      const t = FAMILIES[ev.t];
      if (!ev.use) condensed[t][ev.i] += d.c;
      else for (const [b, c] of d.give) (b <= k ? segUnits[b] : binUnits[b - k - 1]).push([t, ev.i, c]);
    }

    const p = ledger(cx);
    const wrong = (what) => {
      throw new Error(`route search: ${what}`);
    };
    // c units of one type in a row on a thing holding x XP; returns its new XP.
    const use = (t, i, c, x, on) => {
      const v = values[t][i];
      if (p[t][i] < c || (item && (rank(x) > i || rank(x + (c - 1) * v) > i))) wrong(`illegal use of ${title(t, i)}`);
      p[t][i] -= c;
      p.used[t][i] += c;
      p.spent += c * v;
      if (t === "f") p.fragSpent += c * v;
      step(p, useText(t, i, on), c);
      return min(TOP, x + c * v);
    };
    const merge = (s, xp) => {
      const from = stacks[s].from.find((j) => p.copyLeft[j] > 0);
      if (from === undefined) wrong("no copy left to merge");
      p.copyLeft[from]--;
      p.copySpent += stacks[s].xp + 1;
      p.abs = min(TOP, p.abs + xp + 1);
      step(p, mergeText(xp));
    };

    // A condensing whose unit is left over at no loss only adds a step: undo it, top down.
    const loss = (t, i) => condenseLoss(values[t], i);
    for (const t of FAMILIES) {
      const spend = z();
      for (const units of [...segUnits, ...binUnits]) for (const [u, i, c] of units) if (u === t) spend[i] += c;
      const left = z().map((_, i) => cx.orig[t][i] + (i ? condensed[t][i - 1] : 0) - 2 * condensed[t][i] - spend[i]);
      for (let i = GRADES - 2; i >= 0; i--) {
        if (loss(t, i) < 0) continue;
        const undo = min(condensed[t][i], left[i + 1]);
        condensed[t][i] -= undo;
        left[i + 1] -= undo;
        left[i] += 2 * undo;
      }
    }
    for (const t of FAMILIES) {
      for (let i = 0; i < GRADES - 1; i++) {
        const c = condensed[t][i];
        if (!c) continue;
        if (p[t][i] < 2 * c || !can(t, i)) wrong(`illegal condensing of ${title(t, i)}`);
        p[t][i] -= 2 * c;
        p[t][i + 1] += c;
        p.waste += c * loss(t, i);
        step(p, condenseText(t, i), c);
      }
    }
    for (let j = 0; j <= k; j++) {
      for (const [t, i, c] of segUnits[j]) p.abs = use(t, i, c, p.abs, label);
      found.bins.forEach((b, id) => {
        if (found.where[id] !== j) return;
        const from = stacks[b.s].xp;
        let x = from;
        for (const [t, i, c] of binUnits[id]) x = use(t, i, c, x, spareLabel(from));
        merge(b.s, x);
      });
      found.unchanged[j].forEach((c, s) => {
        for (let u = 0; u < c; u++) merge(s, stacks[s].xp);
      });
      if (j < k) {
        if (p.abs >= T[target] || p.voidUsed >= cx.ownedVoid) wrong("illegal Void-Touched");
        p.abs = T[rank(p.abs) + 1];
        p.voidUsed++;
        step(p, VOID_STEP);
      }
    }
    if (better(w.figures, figuresOf(cx, p))) wrong("the route plays out below its ranking");
    return {
      ...p,
      rank: rank(p.abs),
      directRank: standard.directRank,
      condensedRank: standard.condensedRank,
      goal: target,
      method: w.exhaustive ? EXACT : PARTIAL,
      ignoredF: standard.ignoredF,
    };
  };

  // The answer: `plan`, the best route found that ranks above the engine's plan (a plan
  // record like the engine's, whose method says whether it is proven), or null;
  // `exhaustive`, whether every order was covered within budgetMs of clock(), so that this
  // route (or, with none, the engine's own plan) is the best possible; `explored`, the
  // positions walked. When the budget runs out the answer comes all the same, a few
  // milliseconds later, with the best route found so far.
  const best = (record, options = {}) => {
    const budgetMs = options.budgetMs ?? 3000;
    const clock = options.clock ?? Date.now;
    const began = clock();
    const timeUp = () => clock() - began >= budgetMs;
    const standard = engine.plan(record);
    const rec = read(record);
    // Spells are never condensed and have no copies to upgrade.
    const cx = { ...rec, cond: rec.item && rec.condense, upgrade: rec.item && rec.upgradeCopies };
    const w = walk(cx, figuresOf(cx, standard), timeUp);
    return { plan: w.found ? build(cx, w, standard) : null, exhaustive: w.exhaustive, explored: w.explored };
  };

  // Whether a legal route reaches the target of `record` (a record as the engine reads it,
  // such as recordOf makes), decided as cheaply as it can be. Nothing but reaching counts
  // here, so: when the engine's own plan reaches the target, so does a route, at once.
  // Otherwise the walk, told to beat a route half a rank short of the target (so that its
  // bounds cut on the rank alone, and every route that reaches the target beats it) and to
  // stop at the first route it finds (see "Reaching only" at the top). Each of its
  // reductions keeps a route's rank, so when it covers everything without finding one, no
  // route reaches the target.
  //
  // The answer: `reached`, true, false, or null when the clock (timeUp) ran out first or
  // the walk met its limit of upgraded copies (then `cut`); with a route, its counts, for
  // spareUnits: per family and grade what it `held` at the start, `used` and had `left` at
  // the end, the Void-Touched it used (`voids`) and the spare copies at 0 XP it left
  // unmerged (`zeroLeft`).
  const reaches = (record, timeUp) => {
    const rec = read(record);
    const standard = engine.plan(record);
    if (min(rec.target, standard.rank) >= rec.target) {
      const zeroLeft = sum(rec.copies.map((c, k) => (c.xp === 0 ? standard.copyLeft[k] : 0)));
      return { reached: true, held: rec.orig, used: standard.used, left: { m: standard.m, f: standard.f }, voids: standard.voidUsed, zeroLeft };
    }
    const cx = { ...rec, cond: rec.item && rec.condense, upgrade: rec.item && rec.upgradeCopies };
    const w = walk(cx, [0.5 - rec.target, -Infinity, -Infinity, -Infinity, -Infinity, -Infinity], timeUp, true);
    if (!w.found) return { reached: w.exhaustive ? false : null, cut: w.cut };
    const used = { m: z(), f: z() };
    const condensed = { m: z(), f: z() };
    for (const d of w.found.path) {
      const ev = w.events[d.at];
      const t = FAMILIES[ev.t];
      if (!ev.use) condensed[t][ev.i] += d.c;
      else for (const [, c] of d.give) used[t][ev.i] += c;
    }
    const left = {};
    for (const t of FAMILIES) left[t] = rec.orig[t].map((h, i) => h + (i ? condensed[t][i - 1] : 0) - 2 * condensed[t][i] - used[t][i]);
    let zeroLeft = 0;
    w.stacks.forEach((st, s) => {
      if (st.xp !== 0) return;
      zeroLeft = st.count - w.found.bins.filter((b) => b.s === s).length;
      for (const u of w.found.unchanged) zeroLeft -= u[s];
    });
    return { reached: true, held: rec.orig, used, left, voids: w.found.q.length, zeroLeft };
  };
  // The units of grade i of one family that a route could have done without, given per grade
  // what it held at the start, used and had left at the end: what is left of grade i once
  // every condensing whose unit is left over is undone, from the top down. Undoing one takes
  // a unit off the grade above, which held it to the end, and gives two back below.
  const spareUnits = (i, held, used, left) => {
    const condensed = z();
    for (let g = 0; g < GRADES - 1; g++) condensed[g] = (held[g] + (g ? condensed[g - 1] : 0) - used[g] - left[g]) / 2;
    const rest = left.slice();
    for (let g = GRADES - 1; g > i; g--) {
      const undo = min(condensed[g - 1], rest[g]);
      rest[g] -= undo;
      rest[g - 1] += 2 * undo;
    }
    return rest[i];
  };

  // What you still need: for a record whose target no legal route reaches, the fewest units
  // of each kind that, added alone to what is held, let one reach it.
  //
  // Contract. `routes.shortfall(record, { budgetMs, clock })`, on a record as `best` takes
  // it (the page's worker asks it after `best`; a queue entry is asked on the record that
  // planQueue gives it, which holds what the entries before it leave). Within budgetMs of
  // clock() (Date.now by default) it answers `{ needs, exhaustive }`:
  // - `needs`, in this order: Motes of grades 0 to 9, Fragments of grades 0 to 9 (none in
  //   mote-only mode, which sets Fragments aside), Void-Touched, spare copies at 0 XP (item
  //   mode only), each `{ t, i, count }` (`t` "m", "f", "v" or "c", `i` the grade or null).
  //   A kind is listed when some number of its units, added alone, lets a legal route reach
  //   the target within its cap (999,999 held of a grade, 3 Void-Touched held, a new stack
  //   of up to 1,023 copies at 0 XP); `count` is the fewest: a route reaches the target with
  //   it, and none with one fewer.
  // - `needs` is empty when a route reaches the target with what is held already (or, with
  //   `exhaustive` false, when not even that was settled in time).
  // - `exhaustive`: whether every kind was settled. When the budget runs out first (or a
  //   walk meets its limit of upgraded copies), a kind still open is left out and
  //   `exhaustive` is false: every entry listed still holds, since a count whose lower side
  //   is not proven may not be the fewest, and the list only claims fewest counts.
  //
  // Exactness. For one kind, let F(x) say that a legal route reaches the target with x
  // units added. F is monotone: a route stays legal with more units held, leaving the
  // extra ones unused (a copy not merged, a Void-Touched not used). So the fewest count is
  // the least x with F(x), found by bisection on the decision `reaches`, which is exact by
  // the walk's own reductions: F(count) by a route found, not F(count - 1) by a walk that
  // covered everything (or by the record itself when count is 1). Besides its decisions
  // the bisection takes these, each proven:
  // - A route that reaches the target with x units added and ends with u of them left over
  //   (spareUnits) shows F(x - u): with those units never held, every step stays legal
  //   (done with its condensing first, a grade never holds less than at its end).
  // - F for grade i + 1 at a, where grade i may condense, shows F for grade i at 2a: first
  //   condense a pairs of the new units.
  // - Where no thing could ever take grade i (an item above rank i, its spare copies above
  //   it too or not upgraded), its units are only ever condensed. A route that condenses p
  //   pairs of grade i, with x units added, h held and m condensed into it, is one with
  //   ceil(x / 2) more of grade i + 1 that condenses min(p, floor((h + m) / 2)) itself,
  //   since floor((h + m + x) / 2) <= floor((h + m) / 2) + ceil(x / 2). So with a the fewest
  //   of grade i + 1, 2a - 2 of grade i fall short and 2a are enough: one probe is left.
  //   Where nothing is ever condensed into grade i (m = 0), x units do just what
  //   floor((h + x) / 2) - floor(h / 2) of grade i + 1 do, both ways, and the count is
  //   2a - h mod 2. Where grade i + 1 gets there with none within its cap, neither does
  //   grade i (the ceil(x / 2) asked for staying within that cap). Where grade i may not
  //   condense either, its units do nothing.
  //
  // Order. Void-Touched and copies first, which take few probes; then each family from its
  // highest grade down, so that the grade above is settled first. A kind starts from a count known to be enough (the grade above's, doubled, or
  // else what a route at the cap leaves over) and probes one fewer, then two, four and so
  // on fewer, each route found lowering it further, until a count falls short; then it
  // bisects between the two. Every probe of a round is given a slice of the budget, the
  // slices growing round by round, so that a kind whose proofs are long leaves time for
  // the others; what a kind has learnt stays for the next round.
  const SLICES = [25, Infinity];
  const shortfall = (record, options = {}) => {
    const budgetMs = options.budgetMs ?? 2000;
    const clock = options.clock ?? Date.now;
    const began = clock();
    const spent = () => clock() - began >= budgetMs;
    let until = Infinity; // the end of the current probe's slice
    const timeUp = () => spent() || clock() >= until;
    const rec = read(record);
    const base = recordOf(rec);
    const held = reaches(base, timeUp);
    if (held.reached !== false) return { needs: [], exhaustive: held.reached === true };

    const upgrade = rec.item && rec.upgradeCopies;
    const D = (i) => (rec.item ? T[i + 1] : TOP + 1);
    // The units of each grade there could ever be, with what condensing could bring.
    const pot = {};
    for (const t of FAMILIES) {
      pot[t] = rec.orig[t].slice();
      for (let i = 1; i < GRADES; i++) if (rec.item && rec.condense && mayCondense(rec, t, i - 1)) pot[t][i] += floor(pot[t][i - 1] / 2);
    }
    const kinds = [];
    const of = {};
    const kind = (t, i, cap) => {
      const k = { t, i, cap, lo: 0, hi: null, step: 1, bisect: false, settled: cap <= 0, count: null };
      kinds.push(k);
      of[t + (i ?? "")] = k;
    };
    kind("v", null, MAX_VOID - rec.ownedVoid);
    if (rec.item) kind("c", null, MAX_COPIES);
    for (const t of FAMILIES) {
      if (t === "f" && rec.legacy) continue;
      for (let i = GRADES - 1; i >= 0; i--) kind(t, i, MAX_COUNT - rec.orig[t][i]);
    }

    const settle = (k, count) => {
      k.settled = true;
      k.count = count;
    };
    // The record with x units of kind k added, and whether a route reaches its target:
    // { reached, enough (the fewest units a route found shows enough), cut }.
    const probe = (k, x) => {
      const r = { ...base, m: base.m.slice(), f: base.f.slice(), copies: base.copies.slice() };
      if (k.t === "v") r.v += x;
      else if (k.t === "c") r.copies.push({ xp: 0, count: x });
      else r[k.t][k.i] += x;
      const a = reaches(r, timeUp);
      if (!a.reached) return a;
      let spare;
      if (k.t === "v") spare = r.v - a.voids;
      else if (k.t === "c") spare = a.zeroLeft;
      else spare = spareUnits(k.i, a.held[k.t], a.used[k.t], a.left[k.t]);
      return { reached: true, enough: x - min(x, spare) };
    };
    // Works on kind k until it is settled or a probe runs out of its slice.
    const advance = (k) => {
      if (k.t === "m" || k.t === "f") {
        const i = k.i;
        const h = rec.orig[k.t][i];
        const condenses = rec.item && rec.condense && mayCondense(rec, k.t, i);
        const above = of[k.t + (i + 1)];
        if (rec.item && rec.start >= D(i) && !(upgrade && rec.copies.some((c) => c.count > 0 && c.xp < D(i)))) {
          if (!condenses) return settle(k, null);
          if (!above.settled) return;
          if (above.count === null && ceil(k.cap / 2) <= above.cap) return settle(k, null);
          if (above.count) {
            const a = above.count;
            // (with nothing ever condensed into grade i, its units pair as they are held)
            if (!(i > 0 && mayCondense(rec, k.t, i - 1) && pot[k.t][i - 1] >= 2)) return settle(k, 2 * a - (h % 2) <= k.cap ? 2 * a - (h % 2) : null);
            k.lo = max(k.lo, 2 * a - 2);
          }
        }
        // (a count known from the grade above is likely close: galloping starts afresh there)
        if (condenses && above?.count && 2 * above.count <= k.cap && !(k.hi <= 2 * above.count)) {
          k.hi = 2 * above.count;
          k.step = 1;
        }
      }
      while (!k.settled) {
        if (k.hi !== null && k.hi - k.lo <= 1) return settle(k, k.hi);
        const x = k.hi === null ? k.cap : k.bisect ? floor((k.lo + k.hi) / 2) : max(k.lo + 1, k.hi - k.step);
        const a = probe(k, x);
        if (a.reached === null) {
          if (a.cut) settle(k, undefined);
          return;
        }
        if (!a.reached) {
          if (k.hi === null) return settle(k, null);
          k.lo = x;
          k.bisect = true;
        } else {
          k.hi = a.enough;
          k.step *= 2;
        }
      }
    };
    for (const slice of SLICES) {
      for (const k of kinds) {
        if (k.settled) continue;
        until = clock() + slice;
        advance(k);
        if (spent()) break;
      }
      if (spent() || kinds.every((k) => k.settled)) break;
    }

    const needs = [];
    let exhaustive = true;
    const list = (k) => {
      if (!k) return;
      if (!k.settled || k.count === undefined) exhaustive = false;
      else if (k.count !== null) needs.push({ t: k.t, i: k.i, count: k.count });
    };
    for (const t of FAMILIES) for (let i = 0; i < GRADES; i++) list(of[t + i]);
    list(of.v);
    list(of.c);
    return { needs, exhaustive };
  };

  // The record as read, in the fields plan reads, so that units can be added to its counts
  // (mote-only mode: its Fragments are zeros already, and no Fragment kind is asked for).
  const recordOf = (rec) => ({
    mode: rec.item ? "item" : "spell",
    abs: rec.start,
    goal: rec.target,
    m: rec.orig.m.slice(),
    f: rec.orig.f.slice(),
    v: rec.ownedVoid,
    preserve: rec.preserve,
    condense: rec.condense,
    upgradeCopies: rec.upgradeCopies,
    fmax: rec.fmax,
    noFCondense: rec.noFCondense,
    fxp: rec.values.f.slice(),
    copies: rec.copies.map((c) => ({ ...c })),
  });

  return Object.freeze({ best, shortfall });
})();
