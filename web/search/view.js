  // The XP view: every bin's cheapest path over XP, where counts do not bind.
  //
  // Where every type a bin may use is there in any number, a unit costs the waste of
  // condensing it from the nearest grade held, and the cheapest path of each segment over
  // XP (a table per epoch of condensing decided, per event, per XP) bounds waste, then
  // Fragment XP, then XP spent; a rank no path reaches is out of reach. Valid while no
  // later condensing gains XP; copies may fill a segment from below.
  //
  // A unit is priced at the waste it takes to get: nothing when the type is held or its
  // condensing is already decided (that waste is in the ledger), else the loss of
  // condensing it from the grade below plus twice that grade's price. Every unit a route
  // condenses and uses pays at least this, so the table bounds waste, then Fragment XP,
  // then XP spent, in that order, for every bin at once (when no later condensing gains
  // XP). Where counts do not bind, the cheapest path is also a route, and the best one.
  //
  // The two views together. At the start of every plan of landing ranks the XP view is
  // worked out whole (rootView): the early segments on their own, the last one by the kept
  // item's exact end XP and a knapsack over what every copy can bring, raised along its
  // own cheapest path. That is a bound on the whole plan; and its cheapest way, when it
  // takes no more units than are held, is a route that pays exactly that bound: the best of
  // the plan, at once. (A grade none of is held, priced at nothing because every condensing
  // into it loses nothing, is made by condensing all the same.) This is what proves
  // plentiful inventories, where counts never bind. Otherwise the same is tried with each
  // bin kept to the units held, for a good route to cut with, and the walk goes on.

  // Figures are packed into one number, waste * 2^32 + Fragment XP * 2^16 + XP spent: a bin
  // spends less than 2^11 XP on units and a copy less than 2^10 more, so the sums of the
  // twenty bins a view adds up (four segments, COPIES_VIEWED copies) stay within their
  // fields. Waste has 21 bits: a table where some way needs more than WASTE_VIEWED of it
  // (only with values entered far from the published ones) turns the view off.
  const PACK_W = 2 ** 32;
  const PACK_F = 2 ** 16;
  const WASTE_VIEWED = 2 ** 16;
  // Copies the XP view plans for; with more, the search works without that view.
  const COPIES_VIEWED = 16;
  const guard = (tb, row) => {
    for (let x = 0; x <= TOP; x++) if (row[x] < Infinity && row[x] >= WASTE_VIEWED * PACK_W) tb.viewless = true;
    return row;
  };
  const wasteOf = (h) => floor(h / PACK_W);
  const fragOf = (h) => floor(h / PACK_F) % PACK_F;
  const spentOf = (h) => h % PACK_F;

  // The epochs of condensing: the condensing event of each type (condEv), the epoch before
  // each event (epochAt: the condensings decided before it) and the first event of each
  // epoch (epochStart).
  const epochsOf = (tb) => {
    const condEv = new Array(20).fill(-1);
    const epochAt = [];
    let epochs = 0;
    const epochStart = [0];
    tb.events.forEach((ev, at) => {
      epochAt.push(epochs);
      if (ev.use) return;
      condEv[ev.t * 10 + ev.i] = at;
      epochStart.push(at + 1);
      epochs++;
    });
    epochAt.push(epochs);
    return { condEv, epochAt, epochStart };
  };
  // Each type's price in one epoch, Infinity where it cannot be had.
  const pricesOf = (tb, epoch) => {
    const { pot, orig, can, loss, condEv } = tb;
    const from = tb.epochStart[epoch];
    const price = new Array(20).fill(Infinity);
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) {
        const q = t * 10 + i;
        if (!pot[q]) continue;
        if (orig[FAMILIES[t]][i] > 0 || (i > 0 && condEv[q - 1] >= 0 && condEv[q - 1] < from)) price[q] = 0;
        else if (i > 0 && can[q - 1] && price[q - 1] < Infinity) price[q] = loss[q - 1] + 2 * price[q - 1];
      }
    }
    return price;
  };
  // rows[at][x], what one bin must at least spend from XP x before event `at` to end between
  // ranks a and b, for one epoch of prices.
  const viewOf = (w, epoch, a, b) => {
    const { tb } = w;
    const { events, E, V, D, pot, preserve, views, prices } = tb;
    const key = (epoch * 11 + a) * 11 + b;
    let rows = views[key];
    if (rows) return rows;
    const price = (prices[epoch] ??= pricesOf(tb, epoch));
    rows = new Array(E + 1);
    const end = new Float64Array(TOP + 1).fill(Infinity);
    end.fill(0, T[a], b >= MAX_RANK ? TOP + 1 : T[b + 1]);
    rows[E] = end;
    for (let at = E - 1; at >= tb.epochStart[epoch]; at--) {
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
        const c = min(pot[q], unitsFor(tb, x, ev.i, v));
        for (let u = 1, y = x + v, h = unit; u <= c; u++, y += v, h += unit) if (h + after[min(TOP, y)] < row[x]) row[x] = h + after[min(TOP, y)];
      }
      rows[at] = guard(tb, row);
    }
    views[key] = rows;
    late(w);
    return rows;
  };
  // The price of one unit of event `at`'s type in the first epoch, packed.
  const unitPrice = (tb, at) => {
    const ev = tb.events[at];
    const v = tb.V[ev.t * 10 + ev.i];
    return tb.prices[0][ev.t * 10 + ev.i] * PACK_W + (tb.preserve && ev.t === 1 ? v * PACK_F : 0) + v;
  };
  // The same view forwards, for a bin holding x0 at the start: layers[at][y] is the least
  // price of holding exactly y before event `at`.
  const forwardOf = (w, x0, most = w.tb.pot) => {
    const { tb } = w;
    const { events, E, V, D } = tb;
    const price = (tb.prices[0] ??= pricesOf(tb, 0));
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
      const unit = unitPrice(tb, at);
      const next = now.slice();
      for (let x = 0; x < D[ev.i]; x++) {
        if (now[x] === Infinity) continue;
        const c = min(most[ev.t * 10 + ev.i], unitsFor(tb, x, ev.i, v));
        for (let u = 1, y = x + v, h = now[x] + unit; u <= c; u++, y += v, h += unit) if (h < next[min(TOP, y)]) next[min(TOP, y)] = h;
      }
      layers.push((now = guard(tb, next)));
    }
    late(w);
    return layers;
  };
  // The units of each event that take a bin from `layers`' start to y at the end, found
  // backwards through the layers: [at, units] for each event that gives some.
  const pathTo = (tb, layers, y, most = tb.pot) => {
    const { events, E, V } = tb;
    const out = [];
    for (let at = E - 1; at >= 0; at--) {
      const want = layers[at + 1][y];
      if (layers[at][y] === want) continue;
      const ev = events[at];
      const v = V[ev.t * 10 + ev.i];
      const unit = unitPrice(tb, at);
      let x = -1;
      for (let u = 1; x < 0; u++) {
        if (u > TOP) throw new Error("route search: no way back through the XP view");
        const to = y === TOP ? TOP - 1 : y - u * v;
        for (let c = y === TOP ? max(0, TOP - u * v) : to; c >= 0 && c <= to; c++) {
          if (unitsFor(tb, c, ev.i, v) >= u && most[ev.t * 10 + ev.i] >= u && layers[at][c] + u * unit === want) {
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
  // Each stack's ways in the XP view, for bringsOf: y (the XP a copy ends with) rising with
  // its price h, and from each way on the cheapest of the rest (all of which land on TOP
  // past some point).
  const copyWays = (tb, paths) => tb.stacks.map((st, s) => {
    const last = paths[s] && paths[s][tb.E];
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
  // What the copies can bring in the XP view, worked out once: every copy merged unchanged
  // or raised along its cheapest path. less[i][d] is the least price (copySpent counted as
  // XP spent) of merging, among the first i copies, copies that add d XP in all (d up to
  // TOP); on that way copy i ends with end[i][d] XP (-1: not merged), the copies before it
  // adding before[i][d]. Beyond COPIES_VIEWED copies it is not worked out (false).
  const bringsOf = (w, most = w.tb.pot) => {
    const { tb } = w;
    const { stacks, brings } = tb;
    if (brings.has(most)) return brings.get(most);
    const list = [];
    stacks.forEach((st, s) => list.push(...new Array(st.count).fill(s)));
    if (list.length > COPIES_VIEWED) return brings.set(most, false).get(most);
    const paths = stacks.map((st) => (tb.upgrade ? forwardOf(w, st.xp, most) : null));
    const options = copyWays(tb, paths);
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
      if (late(w)) return brings.set(most, false).get(most);
    }
    return brings.set(most, { list, less, end, before, paths }).get(most);
  };

  // The XP view's row for segment j < k of plan p, whose band the copies may fill from
  // below, and for the last segment, to reach rank r.
  const bandView = (p, epoch, j, extra) => viewOf(p.w, epoch, rank(max(0, p.lo[j] - extra)), p.lands[j] - 1);
  const lastView = (p, epoch, r, extra) => viewOf(p.w, epoch, rank(max(0, T[r] - extra)), MAX_RANK);

  // At the start of a plan, the XP view as a whole: the segments before a Void-Touched
  // priced on their own (copies may fill them from below), the last one by the kept item's
  // exact end plus what the copies bring. Returns false when even that cannot beat the
  // best route known, so the plan has nothing better. Otherwise the view's cheapest way,
  // with copies only in the last segment, is taken as the best route when it is better and
  // takes no more units than are held: then it pays exactly its price.
  const rootView = (p, r) => {
    const { w, tb, k, seg } = p;
    const { S, E } = tb;
    const copies = S ? bringsOf(w) : null;
    if (S && !copies) return true;
    const extra = brought(p, tb.reach[0]);
    let h = 0;
    for (let j = 0; j < k; j++) h += bandView(p, 0, j, extra)[0][seg[j]];
    const keptLayers = forwardOf(w, seg[k]);
    const last = lastOf(p, r, keptLayers[E], copies);
    h += last.price;
    if (tb.viewless) return true;
    // (No way to rank r is the end of the plan only when it is the rank to beat.)
    if (h === Infinity) return -r !== w.inc[RANK];
    const fig = [];
    fig[RANK] = -r;
    fig[WASTE] = wasteOf(h);
    fig[VOIDS] = k;
    fig[FRAGMENTS] = tb.preserve ? fragOf(h) : 0;
    fig[COST] = wasteOf(h) + spentOf(h);
    fig[END] = last.end;
    if (!better(fig, w.inc)) return false;
    // Where the cheapest way takes more units than are held, each thing's way is asked
    // to keep to what is held of each type before it is given up.
    if (routeOf(p, r, keptLayers, copies, last, tb.pot, fig)) return true;
    const layers = forwardOf(w, seg[k], tb.held);
    const kept = S ? bringsOf(w, tb.held) : null;
    if (S && !kept) return true;
    routeOf(p, r, layers, kept, lastOf(p, r, layers[E], kept), tb.held, fig);
    return true;
  };
  // The last segment's cheapest end: the kept item at y0 and the copies bringing the
  // rest, { price, end (the XP it ends at), y0, bring (what the copies bring) }.
  const lastOf = (p, r, kept, copies) => {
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
    for (let y = p.seg[p.k]; y <= TOP; y++) {
      const need = max(0, T[r] - y);
      const c = kept[y] + fromCost[need];
      const e = min(TOP, y + fromXp[need]);
      if (c < price || (c === price && e < end)) [price, end, y0] = [c, e, y];
    }
    return { price, end, y0, bring: y0 < 0 ? 0 : fromXp[max(0, T[r] - y0)] };
  };
  // The units the view's way gives, event by event: the early segments' cheapest paths,
  // the kept item's, the copies'. Returns { gives, used, raised, lastPick, copySpent }, or
  // null where an early segment has no way.
  const viewWay = (p, keptLayers, copies, last, most) => {
    const { tb, k } = p;
    const { events, E, V, stacks, S } = tb;
    const gives = events.map(() => []);
    const used = new Array(20).fill(0);
    const give = (b, steps) => {
      for (const [at, u] of steps) {
        gives[at].push([b, u]);
        used[events[at].t * 10 + events[at].i] += u;
      }
    };
    for (let j = 0; j < k; j++) {
      const rows = bandView(p, 0, j, 0);
      let x = p.segStart[j];
      if (rows[0][x] === Infinity) return null;
      const steps = [];
      for (let at = 0; at < E; at++) {
        const after = rows[at + 1];
        const want = rows[at][x];
        if (!events[at].use || after[x] === want) continue;
        const v = V[events[at].t * 10 + events[at].i];
        const unit = unitPrice(tb, at);
        let u = 1;
        while (u * unit + after[min(TOP, x + u * v)] !== want) u++;
        steps.push([at, u]);
        x = min(TOP, x + u * v);
      }
      give(j, steps);
    }
    give(k, pathTo(tb, keptLayers, last.y0, most));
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
      raised.forEach((b, id) => give(k + 1 + id, pathTo(tb, copies.paths[b.s], b.xp, most)));
    }
    return { gives, used, raised, lastPick, copySpent };
  };
  // The view's way as a route, with what a grade lacks condensed from the grade below. It
  // becomes the best when it beats the best known; true when it pays exactly the view's
  // price `fig` (then it is the plan's best), as it does when it takes no more units than
  // are held.
  const routeOf = (p, r, keptLayers, copies, last, most, fig) => {
    if (last.y0 < 0) return false;
    const { w, tb, k } = p;
    const { events, V, orig, can, loss, stacks, S } = tb;
    const way = viewWay(p, keptLayers, copies, last, most);
    if (!way) return false;
    const { gives, used, raised, lastPick, copySpent } = way;
    // What condensing has to make, grade by grade from the top: what a grade must give
    // beyond what is held of it. (A grade that is not held may still cost nothing, where
    // every condensing into it loses nothing.)
    const made = new Array(20).fill(0);
    for (let t = 0; t < 2; t++) {
      for (let i = GRADES - 1, up = 0; i >= 0; i--) {
        const q = t * 10 + i;
        const rest = max(0, used[q] + up - orig[FAMILIES[t]][i]);
        if (rest && (!i || !can[q - 1])) return false;
        made[q] = rest;
        up = 2 * rest;
      }
    }
    let wasted = 0;
    let fr = 0;
    let sp = 0;
    for (let q = 0; q < 20; q++) {
      if (q % 10) wasted += made[q] * loss[q - 1];
      sp += used[q] * V[q];
      if (q >= 10) fr += used[q] * V[q];
    }
    let end = min(TOP, last.y0 + copySpent);
    for (const b of raised) end = min(TOP, end + b.xp - stacks[b.s].xp);
    const mine = figuresOf(tb.cx, { abs: end, waste: wasted, voidUsed: k, fragSpent: fr, spent: sp, copySpent });
    if (better(mine, w.inc)) {
      w.inc.splice(0, w.inc.length, ...mine);
      const path = events.map((ev, at) => (ev.use ? { at, give: gives[at] } : { at, c: made[ev.t * 10 + ev.i + 1] }));
      const unchanged = p.segStart.map((_, j) => (j < k ? new Array(S).fill(0) : lastPick));
      w.found = { q: p.lands.slice(), path, bins: raised, where: raised.map(() => k), unchanged };
      if (w.aiming) w.stop = true;
    }
    return !better(fig, mine);
  };
