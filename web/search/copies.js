  // Copies: new copies opened as the walk spreads a type, and at its end the placement of
  // every copy over the segments.
  //
  // Merges. At the end every upgraded copy is merged into some segment and unchanged copies
  // fill what is still missing. The segments before a Void-Touched are filled in order,
  // each landing in its band; copies of one kind (upgraded from one stack to one XP, or
  // unchanged from one stack) are interchangeable, so a segment takes a number of each kind,
  // and the best placement of what is left is worked out once per remainder. The last
  // segment takes the upgraded copies left and the least total of unchanged copies that
  // reaches the best rank in reach (the engine's exact subset selection). Only the copies'
  // rank, copySpent and end XP vary there: everything else of the route is fixed.

  // New copies of stack s in the spread sp (see spread), each taking at least one unit, in
  // falling amounts (cap: the most the copy opened before it took). Past the plan's limit of
  // upgraded copies no copy is opened: in a short pass that leaves the pass incomplete
  // (capped), in the full walk the answer not exhaustive (cut).
  const fresh = (p, sp, s, cap) => {
    const { w, tb, k, bins, opened } = p;
    if (w.stop) return;
    if (s === tb.S || !tb.upgrade || !p.pool[sp.q]) return descend(p, sp.at, sp.give);
    const st = tb.stacks[s];
    const { v } = sp;
    let most = min(p.pool[sp.q], cap, opened[s] < st.count ? unitsFor(tb, st.xp, sp.ev.i, v) : 0);
    if (most && bins.length >= w.binLimit) {
      if (w.binLimit === MAX_BINS) w.cut = true;
      else w.capped = true;
      most = 0;
    }
    if (sp.sparing) fresh(p, sp, s + 1, Infinity);
    for (let n = 0; n < most && !w.stop; n++) {
      const c = sp.sparing ? n + 1 : most - n;
      bins.push({ s, xp: min(TOP, st.xp + c * v) });
      opened[s]++;
      gift(p, sp, c, [k + bins.length, c]);
      sp.taken[k + bins.length] = 1;
      // bounded like a member's share: this copy and those before it have had theirs, and
      // the copies of this stack still to be opened take at most c each
      if (partBound(p, sp, s, c)) fresh(p, sp, s, c);
      sp.taken[k + bins.length] = 0;
      ungift(p, sp, c);
      opened[s]--;
      bins.pop();
    }
    if (!sp.sparing) fresh(p, sp, s + 1, Infinity);
  };

  // The least total of unchanged copies, `left` of each stack, that adds at least `need`.
  const leastCopies = (p, left, need) => {
    const key = `${left.join()}|${need}`;
    if (!p.subsets.has(key)) {
      const res = p.tb.stacks.map((s, i) => ({ xp: s.xp + 1, count: left[i], i }));
      p.subsets.set(key, subset(res, need, false));
    }
    return p.subsets.get(key);
  };

  // A placement: { abs, extra (the XP of the unchanged copies it merges), take, next },
  // ranked as the route it completes.
  const ranked = (pl, x) => {
    const { p } = pl;
    return figuresOf(p.tb.cx, { abs: x.abs, waste: p.waste, voidUsed: p.k, fragSpent: p.frag, spent: p.spent, copySpent: pl.fixed + x.extra });
  };
  // The last segment's placement: every upgraded copy left, and the least total of
  // unchanged copies that reaches the best rank in reach.
  const lastPlacement = (pl) => {
    const { p, N, have, worth } = pl;
    const { k, seg } = p;
    const { S, target } = p.tb;
    let e = seg[k];
    for (let x = 0; x < N; x++) e += have[x] * worth[x];
    e = min(TOP, e);
    let all = 0;
    for (let s = 0; s < S; s++) all += have[N + s] * worth[N + s];
    const r = min(target, rank(min(TOP, e + all)));
    const take = have.slice(0, N).concat(new Array(S).fill(0));
    let extra = 0;
    if (r > min(target, rank(e))) {
      const sel = leastCopies(p, have.slice(N), T[r] - e);
      extra = sel.xp;
      for (const c of sel.picks) take[N + c.i] = c.k;
    }
    return { abs: min(TOP, e + extra), extra, take };
  };
  // The best placement of what is left from segment j on, or null when there is none
  // (or the clock ran out).
  const placeFrom = (pl, j) => {
    const { p } = pl;
    if (j === p.k) return lastPlacement(pl);
    const key = `${j}|${pl.have.join()}`;
    if (pl.memo.has(key)) return pl.memo.get(key);
    const st = { j, best: null, take: new Array(pl.N + p.tb.S).fill(0) };
    choose(pl, st, 0, p.seg[j], 0);
    if (!p.w.stop) pl.memo.set(key, st.best);
    return st.best;
  };
  // Segment st.j takes c of kind x and on (sum: the XP it holds so far, xp: that of the
  // unchanged copies it takes).
  const choose = (pl, st, x, sum, xp) => {
    const { p, N, have, worth } = pl;
    const { w } = p;
    const { j, take } = st;
    if (w.stop || tick(w)) return;
    if (x === N + p.tb.S) {
      if (sum < p.lo[j]) return;
      const after = placeFrom(pl, j + 1);
      if (!after) return;
      const mine = { abs: after.abs, extra: after.extra + xp, take: take.slice(), next: after };
      if (!st.best || better(ranked(pl, mine), ranked(pl, st.best))) st.best = mine;
      return;
    }
    const most = min(have[x], floor((p.hi[j] - sum) / worth[x]));
    for (let c = most; c >= 0 && !w.stop; c--) {
      have[x] -= c;
      take[x] = c;
      choose(pl, st, x + 1, sum + c * worth[x], x < N ? xp : xp + c * worth[x]);
      have[x] += c;
      take[x] = 0;
    }
  };

  // The end of a walk of plan p: the best placement of its copies, which becomes the best
  // route when it beats the best known.
  const finish = (p) => {
    const { w, tb, k, bins, opened } = p;
    const { stacks } = tb;
    const kinds = []; // upgraded copies by stack and XP: { s, xp, ids }
    bins.forEach((b, id) => {
      let kind = kinds.find((x) => x.s === b.s && x.xp === b.xp);
      if (!kind) kinds.push((kind = { s: b.s, xp: b.xp, ids: [] }));
      kind.ids.push(id);
    });
    const N = kinds.length;
    let fixed = 0;
    for (const b of bins) fixed += stacks[b.s].xp + 1;
    const pl = {
      p, kinds, N, fixed,
      have: [...kinds.map((x) => x.ids.length), ...stacks.map((s, i) => s.count - opened[i])],
      worth: [...kinds.map((x) => x.xp + 1), ...stacks.map((s) => s.xp + 1)],
      memo: new Map(),
    };
    const placed = placeFrom(pl, 0);
    if (!placed || w.stop) return;
    const fig = ranked(pl, placed);
    if (!better(fig, w.inc)) return;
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
    w.inc.splice(0, w.inc.length, ...fig);
    if (w.aiming) w.stop = true;
    w.found = {
      q: p.lands.slice(),
      path: p.path.map((d) => ({ ...d, give: d.give && d.give.map((g) => g.slice()) })),
      bins: bins.map((b) => ({ ...b })),
      where,
      unchanged,
    };
  };
