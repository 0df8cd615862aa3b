  // Prices on the units: a bound for the walks where only reaching the target counts.
  //
  // Take the segments that still have to gain (to the start of their band, the last one to
  // the target's rank): together with every copy merged into them they have to add up to
  // the sum of those starts, and each of them ends within its band. Give every type p a
  // price pi(p) >= 0, no more than twice the price of the grade below where that still
  // condenses into it. Then what these things and the copies still gain is at most what
  // each of them gains on its own, every unit it uses costing its price, plus the price of
  // every unit held: a route gains what its units bring, and pays for no more units than
  // are held, since condensing a pair adds the price of one unit and takes that of two. A
  // thing on its own gains at most gainOf's table at its XP (units up to what the type
  // could ever have, each used while the thing's rank allows, ending within its band). Any
  // prices bound it so; these are those of the linear program over ways (one per thing, a
  // way being the units one thing takes in turn) and condensing, worked out once at the
  // plan's root with ways added while some way beats its thing's price (column
  // generation): there the bound is the program's optimum, and on the walk it stays a
  // bound, with the units and things of each position.

  // Prices per plan of landing ranks, { pi, tables }, kept for the latest PRICED_PLANS
  // plans; PRICE_ROUNDS rounds of ways at the most.
  const PRICED_PLANS = 16;
  const PRICE_ROUNDS = 40;

  // The most each segment j may end with: the top of its band, or TOP for the last.
  const capOf = (p, j) => (j < p.k ? p.hi[j] : TOP);

  // gainOf(tb, pi, cap)[at][x]: the most one thing holding x before event `at` and ending at
  // most at cap gains from the types from `at` on, each unit at its value less its price.
  const gainOf = (tb, pi, cap) => {
    const { events, E, V, D, pot } = tb;
    const rows = new Array(E + 1);
    rows[E] = new Float64Array(TOP + 1);
    for (let at = E - 1; at >= 0; at--) {
      const ev = events[at];
      const q = ev.t * 10 + ev.i;
      const after = rows[at + 1];
      if (!ev.use) {
        rows[at] = after;
        continue;
      }
      const v = V[q];
      const each = v - pi[q];
      const row = after.slice();
      for (let x = 0; x < D[ev.i] && x <= cap; x++) {
        const most = min(pot[q], unitsFor(tb, x, ev.i, v, cap < TOP ? cap : undefined));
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
  const wayOf = (tb, rows, pi, x) => {
    const { events, E, V, pot } = tb;
    const units = new Array(20).fill(0);
    for (let at = 0; at < E; at++) {
      const ev = events[at];
      if (!ev.use || rows[at][x] === rows[at + 1][x]) continue;
      const q = ev.t * 10 + ev.i;
      const v = V[q];
      for (let u = 1; u <= pot[q]; u++) {
        if (abs(u * (v - pi[q]) + rows[at + 1][min(TOP, x + u * v)] - rows[at][x]) < 1e-9) {
          units[q] = u;
          x = min(TOP, x + u * v);
          break;
        }
      }
    }
    return units;
  };
  // The prices of plan p, at its root, by column generation.
  const priceRoot = (p) => {
    const { w, tb } = p;
    const { V, pot, orig, stacks, condAt } = tb;
    // the things: the segments that have to gain, then each stack of copies that may be
    // upgraded: [XP, how many, the most each may end with]
    const groups = p.gaining.map((j) => [p.segStart[j], 1, capOf(p, j)]);
    if (tb.upgrade) stacks.forEach((st) => groups.push([st.xp, st.count, TOP]));
    const caps = [...new Set(groups.map((g) => g[2]))];
    const types = [];
    for (let q = 0; q < 20; q++) if (pot[q] > 0) types.push(q);
    const links = types.filter((q) => q % 10 < GRADES - 1 && condAt[q] >= 0);
    const ways = []; // [group, units, gain]
    let pi = new Array(20).fill(0);
    for (let round = 0; round < PRICE_ROUNDS; round++) {
      const tables = new Map(caps.map((cap) => [cap, gainOf(tb, pi, cap)]));
      let added = 0;
      groups.forEach(([x, , cap], g) => {
        const units = wayOf(tb, tables.get(cap), pi, x);
        let gain = 0;
        for (let q = 0; q < 20; q++) gain += units[q] * V[q];
        if (gain > 0 && !ways.some((way) => way[0] === g && way[1].every((u, q) => u === units[q]))) {
          ways.push([g, units, gain]);
          added++;
        }
      });
      if (!added || late(w)) break;
      const A = [];
      const b = [];
      for (const q of types) {
        A.push([...ways.map((way) => way[1][q]), ...links.map((l) => (l === q ? 2 : l === q - 1 && q % 10 ? -1 : 0))]);
        b.push(orig[FAMILIES[floor(q / 10)]][q % 10]);
      }
      groups.forEach(([, count], g) => {
        A.push([...ways.map((way) => (way[0] === g ? 1 : 0)), ...links.map(() => 0)]);
        b.push(count);
      });
      const c = [...ways.map((way) => way[2]), ...links.map(() => 0)];
      const ub = [...ways.map((way) => groups[way[0]][1]), ...links.map((l) => pot[l])];
      const duals = [];
      if (lpMax(A, b, c, ub, () => late(w), duals) === Infinity) break;
      pi = new Array(20).fill(0);
      types.forEach((q, row) => (pi[q] = duals[row]));
      // a price above twice the one below, where that condenses into it, is lowered
      for (const l of links) pi[l + 1] = min(pi[l + 1], 2 * pi[l]);
    }
    return { pi, tables: new Map(caps.map((cap) => [cap, gainOf(tb, pi, cap)])) };
  };
  // Whether the segments that have to gain can still reach their goals, by prices.
  const pricedReach = (p, at) => {
    const { tb, k, seg, bins, opened, pool } = p;
    if (!tb.item) return true; // (a spell's bounds need no help)
    const { stacks, S, unitPrices, useLeft, condLeft } = tb;
    const key = p.lands.join();
    if (!unitPrices.has(key)) {
      // (each plan's tables take some hundred kilobytes: only the latest are kept)
      if (unitPrices.size >= PRICED_PLANS) unitPrices.delete(unitPrices.keys().next().value);
      unitPrices.set(key, priceRoot(p));
    }
    const { pi, tables } = unitPrices.get(key);
    const own = tables.get(TOP);
    const shared = p.doneQ >= 0;
    let most = 0;
    let need = 0;
    for (const j of p.gaining) {
      most += tables.get(capOf(p, j))[shared && p.done[j] ? at + 1 : at][seg[j]];
      need += p.goals[j] - seg[j];
    }
    bins.forEach((b, i) => {
      most += own[shared && p.done[k + 1 + i] ? at + 1 : at][b.xp];
      need -= b.xp + 1;
    });
    for (let s = 0; s < S; s++) {
      const left = stacks[s].count - opened[s];
      if (tb.upgrade) most += left * own[at][stacks[s].xp];
      need -= left * (stacks[s].xp + 1);
    }
    for (let q = 0; q < 20; q++) if (useLeft[at][q] || condLeft[at][q]) most += pi[q] * pool[q];
    return most + 1e-6 >= need;
  };
