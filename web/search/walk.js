  // The walk over positions: one plan of landing ranks at a time, event by event, with the
  // memo of positions seen and the passes that find a good route early.
  //
  // Segments. A Void-Touched used at rank r leaves the item at exactly the start of r + 1,
  // whatever came before. So a route with k Void-Touched is fixed by the ranks q1 < … < qk
  // that they land on (each at most the target, since a Void-Touched is used only below the
  // goal) and splits into k + 1 segments: segment 0 starts at the item's XP, segment j at the
  // start of rank qj, and every segment but the last must end at rank q(j+1) − 1 exactly.
  // Each plan of landing ranks is searched on its own, so the segments never interact except
  // through the materials they share.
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
  // Passes. Before the full walk, short walks that upgrade no copy, then at most one, then
  // two, each stopped after a few thousand positions, look for a good route quickly; a pass
  // that met neither limit covered everything and ends the search. In the full pass, where
  // the best route known ranks below a plan's root bound on the rank, an aimed walk first
  // looks for a route of that rank; then where the root's bound on the waste lies far below
  // the best route's (it is a third more), or that on the Fragment XP or the cost below,
  // aimed walks take only routes that meet it (or, for the waste, halve the gap), which
  // they find fast when there is one; they only look for a route, and the full walk after
  // them covers everything. An
  // aimed walk stops at the first route it finds: the root, bounded again with it, either
  // proves the plan or leaves the next figure to aim at, while going on would only be the
  // full walk's work done twice.
  //
  // Orders. Units go generously, to reach the highest rank, until the root's rank is that
  // of the best route known; from then on every figure left asks for less, so condensing
  // that loses and units are tried sparingly first. Fragments to be saved are always tried
  // sparingly first, and Motes then generously, to spare them.
  //
  // Limits. The walk checks the clock every few hundred positions, in every loop of the
  // placement, after every table it builds and between the pieces of its longer bounds (a
  // bound the clock cuts short answers with the part worked out whole, or not at all), and
  // follows at most MAX_BINS upgraded copies; when either cuts a branch the answer is the
  // best route seen and is not exhaustive.
  //
  // The walk's record `w`: its tables (tb), the best route's figures (inc) and the route
  // itself (found), the positions explored, and whether the clock or a limit stopped it.
  // One plan's record `p`: its landing ranks and segments, every bin's XP (seg, bins), the
  // units held (pool), the copies opened of each stack, the waste, Fragment XP and XP spent
  // so far, the route's decisions (path) and the memo of positions seen.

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
  // A walk aimed at the cost with every type given sparingly finds its route soon or not
  // at all.
  const AIM_SPARING_NODES = 20000;
  // A walk aimed at the waste is pruned by the waste bounds, which leave little: it finds
  // its route within a few thousand positions or is not worth its positions.
  const AIM_WASTE_NODES = 5000;

  // One more position: true once the walk is to stop.
  const tick = (w) => {
    if (++w.explored % CHECK_EVERY === 0 && w.timeUp()) w.stop = w.expired = true;
    if (w.explored > w.passEnd) w.stop = true;
    return w.stop;
  };

  const forget = (p) => {
    p.memo.clear();
    p.memoBytes = 0;
  };

  // Whether the position of p at event `at` was seen with figures at least as good (and so
  // is not walked again); otherwise it is remembered with the figures of the way here.
  const remembered = (p, at) => {
    const { tb, k, seg, bins, opened, pool, memo } = p;
    const team = bins.map((b) => b.xp);
    if (!k) team.push(seg[0]);
    // joined in one piece: a key added up bit by bit is kept as the tree of its bits,
    // several times the size of its characters
    const parts = [at, k ? seg.join() : "", team.sort((a, b) => a - b).join(), opened.join()];
    if (p.w.firstOnly) {
      // Where only reaching the target counts, the way here adds up to nothing, and a
      // position with the same things and at least as many units open has every future
      // this one has: each key keeps the open units of the positions seen that no other
      // seen there has as many of.
      const key = parts.join("|");
      const units = tb.open[at].map((q) => pool[q]);
      const seen = memo.get(key) ?? [];
      if (seen.some((had) => had.every((x, j) => x >= units[j]))) return true;
      const kept = seen.filter((had) => !had.every((x, j) => x <= units[j]));
      kept.push(units);
      p.memoBytes += (seen.length ? 0 : 2 * key.length + ENTRY_BYTES) + UNITS_BYTES + 8 * units.length;
      if (p.memoBytes > MEMO_BYTES) forget(p);
      memo.set(key, kept);
      return false;
    }
    for (const q of tb.open[at]) parts.push(pool[q]);
    const key = parts.join("|");
    const seen = memo.get(key);
    // what the way here has added up, ranked as the ranking ranks routes (the cost
    // differs from what is spent by the waste alone, and the copies' price is the key's)
    const way = [0, 0, 0, 0, 0, 0];
    way[WASTE] = p.waste;
    way[FRAGMENTS] = tb.preserve ? p.frag : 0;
    way[COST] = p.spent + p.waste;
    if (seen && !better(way, seen)) return true;
    if (!seen) {
      p.memoBytes += 2 * key.length + ENTRY_BYTES;
      if (p.memoBytes > MEMO_BYTES) forget(p);
    }
    memo.set(key, way);
    return false;
  };

  // One position of plan p: before event `at`, every bin as it stands.
  const node = (p, at) => {
    const { w, tb } = p;
    if (w.stop || tick(w)) return;
    if (at === tb.E) return finish(p);
    if (!bound(p, at) || remembered(p, at)) return;
    const ev = tb.events[at];
    const q = ev.t * 10 + ev.i;
    if (ev.use) spread(p, at, ev, q);
    else condense(p, at, ev, q);
  };

  // The units of grade i that the bins could still consume, beyond what is held there.
  const need = (p, at, t, i) => {
    if (i >= GRADES) return 0;
    const { tb, k, seg, hi, bins, opened } = p;
    const { stacks, S } = tb;
    const q = t * 10 + i;
    let want = 0;
    if (tb.useLeft[at][q]) {
      const v = tb.V[q];
      for (let j = 0; j <= k; j++) want += unitsFor(tb, seg[j], i, v, j < k ? hi[j] : undefined);
      for (const b of bins) want += unitsFor(tb, b.xp, i, v);
      if (tb.upgrade) for (let s = 0; s < S; s++) want += (stacks[s].count - opened[s]) * unitsFor(tb, stacks[s].xp, i, v);
    }
    if (tb.condLeft[at][q] && tb.can[q]) want += 2 * need(p, at, t, i + 1);
    return max(0, want - p.pool[q]);
  };

  // A condensing event: how many pairs of type q go up a grade. When no condensing from
  // grade i up gains XP, more pairs than the bins could still consume are never tried: the
  // extra units would stay unused, and undoing one such condensing loses nothing. A
  // condensing that gains XP, with no use of its grade still to come, is done in full: a
  // route that leaves a pair of it undone ranks below the same route with that pair
  // condensed and its unit left over (the pair is unused, so every step stays legal, and
  // only the waste and cost fall). When only reaching the target counts, the same holds
  // for any condensing with no use of its grade still to come: its loss is no figure there,
  // and the unit made can be left over.
  const condense = (p, at, ev, q) => {
    const { w, tb, pool, path } = p;
    let most = floor(pool[q] / 2);
    if (noGainFrom(tb, ev.t, ev.i)) most = min(most, need(p, at, ev.t, ev.i + 1));
    const least = (ev.L < 0 || w.firstOnly) && !tb.useLeft[at + 1][q] ? most : 0;
    // Once no route can rank higher than the best known, less waste comes first.
    const fewFirst = ev.L > 0 && w.inc[RANK] <= -p.rootRank;
    for (let n = most - least; n >= 0 && !w.stop; n--) {
      const c = fewFirst ? most - n : least + n;
      pool[q] -= 2 * c;
      pool[q + 1] += c;
      p.waste += c * ev.L;
      path.push({ at, c });
      node(p, at + 1);
      path.pop();
      pool[q] += 2 * c;
      pool[q + 1] -= c;
      p.waste -= c * ev.L;
    }
  };

  // A use event: hands the units of type q to the bins, segments, upgraded copies, then new
  // copies (fresh). A type is spread over the bins one bin at a time, and each partial
  // spread is bounded like a position, with the type still open to the bins after it. The
  // record `sp` holds the spread: the members in turn, what each has taken and the gifts
  // so far.
  const spread = (p, at, ev, q) => {
    const { w, tb, k, seg, bins } = p;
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
    // Fragments to be saved are tried sparingly first and Motes generously, to spare them;
    // otherwise units go generously, for the rank, until no route can rank higher than the
    // best known: then every figure left asks for less. Some walks aimed at the cost take
    // every type sparingly (see aim). Where only reaching the target counts, always
    // generously.
    const sparing = !w.firstOnly && (w.sparing || (tb.preserve ? ev.t === 1 : w.inc[RANK] <= -p.rootRank));
    const sp = {
      at, ev, q, v: tb.V[q], frags: ev.t === 1, nb, order, firstAlike, sparing,
      was: order.map(xpOf), amount: new Array(nb).fill(0), taken: new Uint8Array(nb + MAX_BINS), give: [],
    };
    over(p, sp, 0);
  };
  const gift = (p, sp, c, on) => {
    p.pool[sp.q] -= c;
    p.spent += c * sp.v;
    if (sp.frags) p.frag += c * sp.v;
    if (c) sp.give.push(on);
  };
  const ungift = (p, sp, c) => {
    p.pool[sp.q] += c;
    p.spent -= c * sp.v;
    if (sp.frags) p.frag -= c * sp.v;
    if (c) sp.give.pop();
  };
  // Whether the spread so far can still beat the best route known: the members marked in
  // sp.taken have had their share of the type, the others may still take it; with `stack`
  // given, new copies are being opened (see fresh): those of the stacks before it take none
  // of the type, and those of `stack` at most `cap` units each.
  const partBound = (p, sp, stack = -1, cap = 0) => {
    p.done = sp.taken;
    p.doneQ = sp.q;
    p.doneStack = stack;
    p.doneCap = cap;
    const hope = bound(p, sp.at);
    p.done = null;
    p.doneQ = -1;
    return hope;
  };
  // Member n of the spread and those after it take their shares. The position so far (the
  // type still open to the members after n) is bounded like any other, so a hopeless start
  // is not spread any further.
  const over = (p, sp, n) => {
    const { w, tb, k, seg, bins, hi } = p;
    if (w.stop || tick(w)) return;
    if (n > 0 && !partBound(p, sp)) return;
    if (n === sp.nb) return fresh(p, sp, 0, Infinity);
    const { ev, v, amount } = sp;
    const id = sp.order[n];
    const isSeg = id <= k;
    const x = isSeg ? seg[id] : bins[id - k - 1].xp;
    let most = min(p.pool[sp.q], unitsFor(tb, x, ev.i, v, isSeg && id < k ? hi[id] : undefined));
    // members alike and level take units in falling amounts
    if (n > sp.firstAlike && sp.was[n - 1] === sp.was[n]) most = min(most, amount[n - 1]);
    sp.taken[id] = 1;
    for (let u = 0; u <= most && !w.stop; u++) {
      const c = sp.sparing ? u : most - u;
      amount[n] = c;
      gift(p, sp, c, [id, c]);
      if (isSeg) seg[id] = min(TOP, x + c * v);
      else bins[id - k - 1].xp = min(TOP, x + c * v);
      over(p, sp, n + 1);
      if (isSeg) seg[id] = x;
      else bins[id - k - 1].xp = x;
      ungift(p, sp, c);
    }
    sp.taken[id] = 0;
    amount[n] = 0;
  };

  // The event's units are given: on to the next event.
  const descend = (p, at, give) => {
    p.path.push({ at, give: give.map((g) => g.slice()) });
    node(p, at + 1);
    p.path.pop();
  };

  // Aimed walks, in the full pass, before the walk itself. Where the root's bound on the
  // Fragment XP (or, tying there, on the cost) lies below the best route known, a walk
  // that takes only routes meeting that bound is pruned far harder and often finds one at
  // once; a walk that finds none shows the bound one higher, and is tried again, and one
  // that meets its limit of positions ends the aiming. These walks only look for a good
  // route: the walk after them covers everything (afresh, as its positions were pruned
  // against other figures), so nothing they cut is lost.
  //
  // One aimed walk of plan p: only routes whose figure i is at most `goal`, the figures
  // before it tying with the best's, at most `limit` positions, with every type given
  // sparingly first when `sparing`. Returns whether it found a route, and whether it met
  // its limit without one.
  const aimedWalk = (p, i, goal, limit, sparing) => {
    const { w } = p;
    const { inc } = w;
    for (let j = i + 1; j < inc.length; j++) inc[j] = -Infinity;
    inc[i] = goal + 1;
    const had = w.found;
    forget(p);
    w.passEnd = w.explored + limit;
    w.aiming = true;
    w.sparing = sparing;
    node(p, 0);
    w.sparing = false;
    w.aiming = w.firstOnly;
    w.passEnd = Infinity;
    forget(p);
    // An aimed walk that met its own limit shows nothing and ends the aiming, but not
    // the search; the clock does.
    const limited = w.stop && !w.expired && w.found === had;
    w.stop = w.expired;
    return { found: w.found !== had, limited };
  };
  // A walk aimed at the cost looks for a route that lands where the bound says: where the
  // usual order, generous with Motes when Fragments are saved, finds none within its
  // limit, units given sparingly, which overshoot less, are tried too. The order changes
  // only which route an aimed walk meets first, never what the full walk covers.
  // The waste is aimed at only while the gap is wide: the walk's own order finds the last
  // few pairs of waste as soon as a walk aimed at them would.
  const aim = (p) => {
    const { w, rootLow } = p;
    const { inc } = w;
    // A walk for reaching alone is aimed already: it stops at its first route, and an
    // aimed walk that finds none would only walk its positions twice.
    if (w.binLimit !== MAX_BINS || w.firstOnly) return;
    // The figures after the rank are aimed at only for routes of the root's rank.
    if (inc[RANK] > -p.rootRank) {
      const best = inc.slice();
      const walked = aimedWalk(p, RANK, -p.rootRank, AIM_NODES, false);
      if (!walked.found) return inc.splice(0, inc.length, ...best);
      if (w.stop || tick(w) || !bound(p, 0)) return;
    }
    for (let tries = 0; tries < AIMS && !w.stop; tries++) {
      let i = -1;
      if (inc[RANK] === -p.rootRank && 2 * inc[WASTE] > 3 * rootLow[WASTE]) i = WASTE;
      else if (rootLow[FRAGMENTS] < inc[FRAGMENTS]) i = FRAGMENTS;
      else if (rootLow[FRAGMENTS] === inc[FRAGMENTS] && rootLow[COST] < inc[COST]) i = COST;
      if (i < 0) return;
      const best = inc.slice();
      const goal = i === WASTE ? (rootLow[i] + inc[i] - 1) >> 1 : rootLow[i];
      let walked = aimedWalk(p, i, goal, i === WASTE ? AIM_WASTE_NODES : AIM_NODES, false);
      if (i === COST && walked.limited && !w.stop) walked = aimedWalk(p, i, goal, AIM_SPARING_NODES, true);
      // The route found meets the aim: bound the root again with it, which may leave
      // the next figure to aim at (or prove the plan at once).
      if (walked.found) {
        const low = rootLow.slice();
        if (w.stop || tick(w) || !bound(p, 0)) return;
        // What an aimed walk that failed showed still holds while the figures before
        // its own are the same.
        for (let j = 0; j < low.length; j++) {
          if (low[j] !== undefined && inc.slice(0, j).every((x, m) => x === best[m])) rootLow[j] = max(rootLow[j], low[j]);
        }
        continue;
      }
      inc.splice(0, inc.length, ...best);
      if (walked.limited || w.stop) return;
      rootLow[i] = goal + 1;
    }
  };

  // One plan of landing ranks `lands`: its record, its root bounded and viewed, its aimed
  // walks and its walk.
  const walkPlan = (w, lands) => {
    const { tb } = w;
    const k = lands.length;
    const segStart = [tb.start, ...lands.map((r) => T[r])];
    const lo = lands.map((r) => T[r - 1]); // segment j < k ends in [lo[j], hi[j]]
    const hi = lands.map((r) => T[r] - 1);
    const pool = new Array(20).fill(0);
    for (let t = 0; t < 2; t++) for (let i = 0; i < GRADES; i++) pool[t * 10 + i] = tb.orig[FAMILIES[t]][i];
    // The segments' goals: the start of the band, or of the target's rank for the last.
    const goals = [...lo, T[tb.target]];
    const p = {
      w, tb, lands, k, segStart, lo, hi, goals,
      gaining: goals.map((_, j) => j).filter((j) => goals[j] > segStart[j]),
      seg: segStart.slice(),
      pool,
      bins: [], // upgraded copies: { s, xp }, in the order they were opened
      opened: new Array(tb.S).fill(0),
      waste: 0,
      frag: 0,
      spent: 0,
      path: [],
      memo: new Map(),
      memoBytes: 0,
      // while type doneQ is being spread, the members marked in `done` have had their share
      done: null,
      doneQ: -1,
      // and then, where new copies are being opened, the stack and the most each may take
      doneStack: -1,
      doneCap: 0,
      // the things the bounds add up (see gather)
      xs: [], caps: [], alike: [], from: [],
      rankBound: 0, // the rank bound of the last call of bound
      rootRank: 0,
      rootLow: [], // the bounds on the waste, the Fragment XP and the cost at the root
      prices: null, // the prices of the root's waste bound (see pricedWaste)
      subsets: new Map(), // least totals of unchanged copies (see leastCopies)
    };
    if (tick(w) || !bound(p, 0)) return;
    p.rootRank = p.rankBound;
    if (tb.item && !tb.gainful[0] && !rootView(p, p.rankBound)) return;
    aim(p);
    node(p, 0);
  };

  // The walk for one record. Returns the best route strictly better than `incumbent` (as a
  // description of its decisions), or null, and whether every void plan was finished. With
  // `firstOnly` it stops at the first such route it finds (then it is not exhaustive).
  const walk = (cx, incumbent, timeUp, firstOnly = false) => {
    const tb = tablesOf(cx);
    const w = {
      tb, timeUp, firstOnly,
      inc: incumbent.slice(),
      found: null,
      explored: 0,
      stop: false,
      expired: false,
      cut: false,
      binLimit: MAX_BINS,
      capped: false,
      passEnd: Infinity,
      aiming: firstOnly, // an aimed walk stops at the first route it finds
      sparing: false, // an aimed walk that gives every type sparingly first
    };
    // Every plan of landing ranks: fewer Void-Touched first.
    const first = rank(tb.start) + 1;
    const plans = [[]];
    const grow = (lands, from, left) => {
      if (!left) return;
      for (let r = from; r <= tb.target; r++) {
        const next = [...lands, r];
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
      w.binLimit = limit;
      w.passEnd = limit < MAX_BINS ? w.explored + PASS_NODES : Infinity;
      w.capped = false;
      for (const lands of plans) {
        if (w.stop) break;
        walkPlan(w, lands);
      }
      if (w.expired || (firstOnly && w.found)) break;
      if (w.stop) {
        w.stop = false;
        w.capped = true;
      }
      if (!w.capped) break;
    }
    const { found, explored, cut, inc } = w;
    return { found, exhaustive: !w.stop && !cut, cut, explored, events: tb.events, stacks: tb.stacks, figures: inc };
  };
