  // Every figure of the ranking in turn: whether a position of plan p can still beat the
  // best route known.
  //
  // The ranking compares the figures one by one, so the bound does too: a figure that no
  // finish from the position can bring to the best's decides (true: there is hope, false:
  // the position is cut), and only where it may tie does the next one count, bounded for
  // the routes that tie on the ones before it. Each stage below is one figure, and returns
  // its decision or TIES; the record `b` carries what one stage has worked out to the
  // next. The dearer bounds come only where the cheaper ones leave hope.
  const TIES = null;

  // The rank, by reach and scarcity, at a plan's root also by where the units end up, where
  // only reaching counts also by prices, and then by the XP view. Leaves in b what the
  // units and copies could still bring, the rank bound r and the XP view's figures h (the
  // sum of every segment's cheapest path, or null) and `last` (the last segment's).
  const rankHope = (p, at, b) => {
    const { w, tb, k, seg, lo, bins, opened } = p;
    const { item, target, stacks, S, reach, pot } = tb;
    const { inc } = w;
    [b.units, b.motes] = potential(p, at, false);
    let merges = 0;
    let gain = 0; // XP already on upgraded copies
    let fixed = 0; // copySpent of upgraded copies, due whatever happens
    for (const c of bins) {
      merges += c.xp + 1;
      gain += c.xp - stacks[c.s].xp;
      fixed += stacks[c.s].xp + 1;
    }
    for (let s = 0; s < S; s++) merges += (stacks[s].count - opened[s]) * (stacks[s].xp + 1);
    let early = 0;
    for (let j = 0; j < k; j++) early += max(0, lo[j] - seg[j]);
    Object.assign(b, { merges, gain, fixed, early });
    if (b.units + merges < early) return false;
    let top = min(TOP, seg[k] + b.units + merges - early, legalTop(p, reach, at));
    if (top < 0 || -min(target, rank(top)) > inc[RANK]) return false;
    top = min(top, scarce(p, reach, pot, at, 2, false));
    let r = min(target, rank(top));
    // At the root of a plan, the ranks above the best known also by the linear program.
    if (at === 0 && item) while (-r < inc[RANK] && !reachable(p, at, r)) r--;
    if (-r > inc[RANK]) return false;
    // Where only reaching the target counts, also by prices (see pricedReach).
    if (w.firstOnly && !pricedReach(p, at)) return false;
    // The XP view: no route does better than the cheapest path of every segment, and a
    // rank that no path reaches is out of reach.
    let h = null;
    let last = 0;
    if (item && !tb.gainful[at]) {
      const epoch = tb.epochAt[at];
      const extra = brought(p, reach[at]);
      h = 0;
      for (let j = 0; j < k; j++) h += bandView(p, epoch, j, extra)[at][seg[j]];
      if (h === Infinity) return false;
      while ((last = lastView(p, epoch, r, extra)[at][seg[k]]) === Infinity) r--;
      h += last;
      if (tb.viewless) h = null;
    }
    Object.assign(b, { r, h, last });
    p.rankBound = r;
    if (-r !== inc[RANK]) return -r < inc[RANK];
    return TIES;
  };

  // Waste: where condensing gains, by the worth of the units held (mostGain); else by the
  // XP view, by what condensing must make (made) and by the prices made at the plan's root
  // (pricedWaste, worked out there first). Leaves in b the waste bound w and the units
  // (`most`) and reach tables the later figures are bounded with.
  //
  // No waste to spare: where the waste so far is the best's and so is the waste bound, a
  // route that ties condenses at a loss only into a grade whose units are still worth
  // something. Waste less the worth held never falls, and it ends as the waste, since
  // nothing is worth anything once no condensing is left. Here it is the best's waste less
  // a worth below 1 (no worth at all where no condensing to come gains; else one that the
  // bound rounded down to 0), so over the rest of a route that ties it rises by less than
  // 1. A condensing of c pairs at a loss L >= 1 into a grade worth nothing comes from a
  // grade then worth nothing too (max(0, (0 - L) / 2)), so it moves no worth and raises the
  // waste, and waste less worth, by cL >= 1: no route that ties makes it. One into a grade
  // worth something may well tie: 4 Fragments condensed at a loss of 2 a pair make 2 whose
  // pair gains 4. So the bounds for such routes admit condensing at no loss or into a grade
  // worth something (mayTie; at the root, for the tables made once: worth only falls as
  // the walk goes on), which covers every route that ties. (Condensing already done may
  // hold more than that condensing could bring; then the tables with every condensing
  // stand.)
  const wasteHope = (p, at, b) => {
    const { w, tb, k, seg, pool } = p;
    const { item, target, gainful } = tb;
    const { inc } = w;
    const { r, h, merges, early } = b;
    let wasted = p.waste + (gainful[at] ? mostGain(p, at) : h === null ? 0 : wasteOf(h));
    if (item && !gainful[at] && wasted <= inc[WASTE]) wasted = max(wasted, p.waste + made(p, at, r));
    if (item && !gainful[at] && wasted < inc[WASTE]) {
      if (at === 0 && p.doneQ < 0) p.prices = rootPrices(p, r);
      if (p.prices) wasted = max(wasted, p.waste + pricedWaste(p, at, r, p.prices));
    }
    if (at === 0) p.rootLow[WASTE] = wasted;
    b.w = wasted;
    if (wasted !== inc[WASTE]) return wasted < inc[WASTE];
    const lossless = p.waste === inc[WASTE];
    [b.units, b.motes] = potential(p, at, lossless);
    const asFree = lossless && tb.open[at].every((q) => pool[q] <= tb.potFree[q]);
    const most = asFree ? tb.potFree : tb.pot;
    Object.assign(b, { asFree, most, lossless });
    if (lossless) {
      if (b.units + merges < early) return false;
      const rows = asFree ? tb.reachFree : tb.reach;
      let free = min(TOP, seg[k] + b.units + merges - early, legalTop(p, rows, at));
      if (free < 0 || min(target, rank(free)) < r) return false;
      free = min(free, scarce(p, rows, most, at, 2, asFree));
      if (min(target, rank(free)) < r) return false;
    }
    return TIES;
  };

  // Fragment XP never falls, and reaching rank r costs at least the XP still missing to
  // the start of r in every segment: what Motes and copies cannot bring of that has to
  // come from Fragments. Motes bring at most what they hold and what every bin can take of
  // them within its ranks; then by scarcity and whole units (granular), and at a plan's
  // root by Motes and Fragments below a grade together (joint). Leaves in b what the bins
  // still need and the Fragment XP they must still spend (`short`), and whether the XP
  // view's least waste is the best's (`tight`).
  const fragmentHope = (p, at, b) => {
    const { w, tb, k, seg, hi, bins, opened } = p;
    const { item, preserve, stacks, S } = tb;
    const { inc } = w;
    const { r, h, merges, early, motes, asFree, most } = b;
    const needed = early + max(0, T[r] - seg[k]);
    let short = needed - motes - merges;
    if (preserve && item && short > -TOP) {
      const rows = asFree ? tb.motesReachFree : tb.motesReach;
      const R = rows[at];
      let gain = 0;
      for (let j = 0; j <= k; j++) gain += (j < k ? min(hi[j], R[seg[j]]) : R[seg[k]]) - seg[j];
      for (const c of bins) gain += R[c.xp] - c.xp;
      if (tb.upgrade) for (let s = 0; s < S; s++) gain += (stacks[s].count - opened[s]) * (R[stacks[s].xp] - stacks[s].xp);
      short = max(short, needed - gain - merges);
      if (p.frag + short <= inc[FRAGMENTS]) short = max(short, T[r] - scarce(p, rows, most, at, 1, asFree));
      if (p.frag + short <= inc[FRAGMENTS]) short = max(short, granular(p, asFree ? tb.reachFree : tb.reach, most, at, r));
      if (p.frag + short <= inc[FRAGMENTS] && !at && !k && p.doneQ < 0 && !bins.length) short = max(short, joint(p, most, needed - merges));
      // Whole Fragments: the Fragment XP a route still spends is a total of the Fragments
      // left (at most `most` of each type, which holds for a route that ties, as above),
      // so at least the least such total that is at least `short`.
      if (p.frag + short <= inc[FRAGMENTS]) short = max(short, atLeast(sumsFor(tb, most, 0), at, short));
      // and of the Fragments held (heldTotals), followed up to the best's
      if (p.frag + short <= inc[FRAGMENTS]) short = max(short, heldAtLeast(p, at, 1, short, inc[FRAGMENTS] - p.frag + 1, b.lossless));
    }
    // The XP view's Fragment XP and spending hold for a route that ties only when the
    // waste it may still lose is the view's own, least waste: more waste may buy less.
    const tight = h !== null && p.waste + wasteOf(h) === inc[WASTE];
    const fr = preserve ? p.frag + max(0, short, tight ? fragOf(h) : 0) : 0;
    Object.assign(b, { needed, short, tight });
    if (at === 0) p.rootLow[FRAGMENTS] = fr;
    if (fr !== inc[FRAGMENTS]) return fr < inc[FRAGMENTS];
    return TIES;
  };

  // The cost is what is spent: besides what is paid already, the copies opened and the
  // waste, whatever the route still adds to its segments, which has to make up what they
  // still need, less what the opened copies hold (gain + fixed), and is one of the totals
  // its units and unchanged copies can make (whole units). When the route ties on Fragment
  // XP, exactly the Fragment XP still to the best's is part of it, and Motes and copies make
  // the rest. Then the end XP.
  const costHope = (p, at, b) => {
    const { w, tb, k, seg } = p;
    const { item, preserve, S } = tb;
    const { inc } = w;
    const { r, h, last, gain, fixed, most, needed, short, tight, lossless } = b;
    const owed = needed - gain - fixed;
    let adds = atLeast(sumsFor(tb, most, 0, -1), at, owed);
    if (preserve && item) {
      const fragments = inc[FRAGMENTS] - p.frag;
      adds = max(adds, fragments + atLeast(sumsFor(tb, most, 0, 0), at, owed - fragments));
    }
    if (adds === Infinity) return false;
    // Legal totals: what the route adds is also a sum of one legal total a thing, and, tying
    // on Fragment XP, its Motes and merges one of Motes alone (see legalTotal). Followed only
    // while the cost may still tie, and only up to the best's: a total past it cuts anyway.
    if (item && p.spent + b.w + fixed + adds <= inc[COST]) {
      const limit = inc[COST] - p.spent - b.w - fixed + 1;
      adds = max(adds, legalTotal(p, at, owed, limit, sumsFor(tb, most, 0, -1), false, lossless));
      if (preserve) {
        const fragments = inc[FRAGMENTS] - p.frag;
        adds = max(adds, fragments + legalTotal(p, at, owed - fragments, limit - fragments, sumsFor(tb, most, 0, 0), true, lossless));
      }
    }
    const cost = p.spent + b.w + fixed + adds;
    // With no copies, a route that ties on waste and Fragment XP spends at least what
    // the XP view spends on every segment; then it also ends where that path ends.
    const paths = tight && !S && (!preserve || fragOf(h) >= short);
    const least = paths ? max(cost, p.spent + p.waste + wasteOf(h) + spentOf(h)) : cost;
    if (at === 0) p.rootLow[COST] = least;
    if (least !== inc[COST]) return least < inc[COST];
    return (paths ? min(TOP, seg[k] + spentOf(last)) : max(seg[k], T[r])) < inc[END];
  };

  // Whether a position of plan p at event `at` can still beat the best route known.
  const bound = (p, at) => {
    const b = {};
    let hope = rankHope(p, at, b);
    if (hope !== TIES) return hope;
    hope = wasteHope(p, at, b);
    if (hope !== TIES) return hope;
    // Void-Touched: the plan's own number.
    if (p.k !== p.w.inc[VOIDS]) return p.k < p.w.inc[VOIDS];
    hope = fragmentHope(p, at, b);
    if (hope !== TIES) return hope;
    return costHope(p, at, b);
  };
