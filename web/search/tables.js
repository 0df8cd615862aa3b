  // The order of the walk, and the tables of one record.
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
  // One order per bin. A unit of grade g may be used while the bin holds less than D(g), the
  // start of rank g + 1, so after it the bin holds less than K = D(g) + value. Two units used
  // one after the other can always be swapped into rising K: if X then Y is legal and
  // K(Y) < K(X), then Y first is legal (it starts lower) and X after it starts at
  // P + value(Y) < D(X), since P + value(X) < D(Y); both orders end at the same XP. Merges
  // have no limit, so they move behind the units of their segment the same way. K depends
  // on the type alone, so every bin can take its units in one global order of types (rising
  // K, Motes first and lower grades first on ties), which is the order of the walk: its
  // events, one per type used.
  //
  // Condensing in that order. The pairs condensed from grade i into i + 1 are decided just
  // before the first type that needs them (grade i + 1's uses, or the condensing above it);
  // with the published values that is right after grade i's own uses, so only the leftover
  // of one grade per family is open.
  //
  // Types are indexed t * 10 + i, Motes (t = 0) first. The record built here, `tb`, is read
  // by every part of the walk and never changed by it, but for the tables made when first
  // asked for, which it keeps.

  // Copies of equal XP are one stack here; `from` lists the record's stacks behind it.
  const stacksOf = (copies) => {
    const stacks = [];
    copies.forEach((c, k) => {
      if (!c.count) return;
      let s = stacks.find((x) => x.xp === c.xp);
      if (!s) stacks.push((s = { xp: c.xp, count: 0, from: [] }));
      s.count += c.count;
      s.from.push(k);
    });
    return stacks;
  };

  // The events in walk order: uses in rising K, each condensing just before the first event
  // that needs it. Returns { events, useAt, condAt } (the event of each type's use and of
  // its condensing, -1 for none).
  const eventsOf = (tb) => {
    const { V, D, pot, can } = tb;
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
        if (!can[t * 10 + i] || pot[t * 10 + i] < 2) continue;
        const above = condAt[t * 10 + i + 1];
        condAt[t * 10 + i] = above >= 0 ? min(useAt[t * 10 + i + 1], above) : useAt[t * 10 + i + 1];
      }
    }
    const events = [];
    uses.forEach((e, at) => {
      for (let t = 0; t < 2; t++) {
        for (let i = 0; i < GRADES - 1; i++) if (condAt[t * 10 + i] === at) events.push({ use: false, t, i, L: tb.loss[t * 10 + i] });
      }
      events.push(e);
    });
    return { events, useAt, condAt };
  };

  // Per event index: which uses and condensings are still to come, which pools are open
  // (touched and not settled, so part of a position), whether a gainful condensing remains.
  const progressOf = (tb) => {
    const { events, E, useAt, condAt } = tb;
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
    return { useLeft, condLeft, open, isOpen, gainful };
  };

  // worth[at][p]: what a unit of type p could still gain by condensing (see mostGain).
  const worthOf = (tb) => {
    const worth = [];
    for (let at = 0; at <= tb.E; at++) {
      const w = new Array(20).fill(0);
      for (let t = 0; t < 2; t++) {
        for (let i = GRADES - 2; i >= 0; i--) {
          const p = t * 10 + i;
          if (tb.condLeft[at][p] && tb.can[p]) w[p] = max(0, (w[p + 1] - tb.loss[p]) / 2);
        }
      }
      worth.push(w);
    }
    return worth;
  };

  // Whether a route with no waste to spare (see the bounds) may still condense from grade
  // i of family t at event `at`: where that loses nothing, or makes units still worth
  // something. (Worth only falls as the walk goes on, so the root's admits more.)
  const mayTie = (tb, at, t, i) => tb.loss[t * 10 + i] <= 0 || tb.worth[at][t * 10 + i + 1] > 0;

  // Whether no condensing of family t from grade i up gains XP.
  const noGainFrom = (tb, t, i) => {
    for (let g = i; g < GRADES - 1; g++) if (tb.can[t * 10 + g] && tb.loss[t * 10 + g] < 0) return false;
    return true;
  };

  // How many units of grade i, value v, a bin at x may take while its rank allows (and
  // without passing cap, where given).
  const unitsFor = (tb, x, i, v, cap) => {
    const d = tb.D[i];
    if (x >= d) return 0;
    const most = ceil((d - x) / v);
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
  // With prices `lam` on the types, the same walk gives the most of (V - lam) a thing can
  // take from x on instead (see pricedRows).
  const reachOf = (tb, most, takes = () => true, lam = null) => {
    const { events, E, V, D } = tb;
    const rows = new Array(E + 1);
    rows[E] = lam ? new Float64Array(TOP + 1) : Int16Array.from({ length: TOP + 1 }, (_, x) => x);
    for (let at = E - 1; at >= 0; at--) {
      const ev = events[at];
      const after = rows[at + 1];
      const q = ev.t * 10 + ev.i;
      const c = ev.use && takes(ev) ? most[q] : 0;
      if (!c) {
        rows[at] = after;
        continue;
      }
      rows[at] = windowed(after, V[q], D[ev.i], c, lam ? V[q] - lam[q] : 0);
    }
    return rows;
  };
  // The row before a use of value v taken below d, at most c units, from the row `after`
  // it: at x, the largest of after[x + u v] + u price over the units u a thing at x may
  // take (price 0: the most XP). Along a residue class r + j v that is the largest of
  // after[r + j' v] + j' price over a window of j' sliding down the class, less j price.
  const windowed = (after, v, d, c, price) => {
    const row = after.slice();
    const of = (r, j) => after[min(TOP, r + j * v)] + j * price;
    for (let r = 0; r < v && r < d; r++) {
      const J = ceil((d - r) / v); // the first step of the class at or above d
      let head = 0;
      let tail = 0;
      for (let j = J; j >= 0; j--) {
        const here = of(r, j);
        while (tail > head && of(r, slide[tail - 1]) <= here) tail--;
        slide[tail++] = j;
        while (slide[head] > j + c) head++;
        if (j < J) row[r + j * v] = of(r, slide[head]) - j * price;
      }
    }
    return row;
  };
  // Levels of a reachOf table: levels[g][at][x] is the most XP a bin at x gets from the
  // units below grade g alone (Motes alone for a table of Motes). Any legal sequence of
  // uses on a bin stays legal with its units of grade g and up left out, since every other
  // unit then comes at lower XP; so no route gives a bin more than this from those units.
  const levelsOf = (tb, rows, most, motes) => {
    let out = tb.leveled.get(rows);
    if (!out) {
      out = [null];
      // (where no unit of grade g - 1 is taken, the table for g is the one for g - 1)
      const taken = (ev, g) => ev.use && ev.i < g && (!motes || ev.t === 0) && most[ev.t * 10 + ev.i] > 0;
      for (let g = 1; g < GRADES; g++) {
        const same = g > 1 && !tb.events.some((ev) => ev.i === g - 1 && taken(ev, g));
        out.push(same ? out[g - 1] : reachOf(tb, most, (ev) => taken(ev, g)));
      }
      tb.leveled.set(rows, out);
    }
    return out;
  };

  // XP comes in whole units. A sum table holds, for every event index `at`, as bits, each
  // total that some of the units of the events from `at` on (those that `takes` admits, at
  // most `most` of each type) and some of the items `extra` ([value, count]) could make, and
  // the largest total; totals from SUMS up are not kept. Whatever a route still adds up is
  // one of these totals, legal or not.
  const SUMS = 4096;
  const WORDS = SUMS >>> 5;
  // bits |= from << shift, over `words` words of each, from the top down, so
  // that bits and from may be one array (from at offset f, bits at offset b)
  const orShifted = (bits, b, from, f, words, shift) => {
    const w = shift >>> 5;
    const r = shift & 31;
    for (let x = words - 1; x >= w; x--) {
      const lo = x - w;
      bits[b + x] |= r ? (from[f + lo] << r) | (lo > 0 ? from[f + lo - 1] >>> (32 - r) : 0) : from[f + lo];
    }
  };
  const addUnits = (bits, v, count, words = WORDS) => {
    // any number of units up to the count, as chunks of 1, 2, 4, ... and the rest
    for (let b = 1, left = min(count, ceil((words * 32) / v)); left > 0; b *= 2) {
      const c = min(b, left);
      left -= c;
      const shift = c * v;
      if (shift >= words * 32) break;
      orShifted(bits, 0, bits, 0, words, shift);
    }
  };
  const sumsOf = (tb, most, takes, extra = []) => {
    const { events, E, V } = tb;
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
  // Legal totals. legal.rows[at] holds, for every XP x, as bits (legal.words words from
  // x * legal.words), each total of unit values that one thing at x before event `at` can
  // take in a legal sequence of the types from `at` on, at most pot of each type (Motes
  // alone when `motes`); legal.runs[at] where each thing's totals run without a gap up to
  // the largest, { from, to }.
  //
  // Proof that whatever a thing still takes is one of these totals, by induction from the
  // last event down. After the last event it takes nothing: 0. At a use of grade i, value
  // v, a thing at x takes u units, each while it holds less than D(i) (one order per bin),
  // so u <= unitsFor(x), and u <= pot, as no more of the type ever exists; it adds u * v
  // to its total (units count in full, though the XP stops at TOP) and goes on from
  // min(TOP, x + u * v) at the next event, whose row holds the rest by induction. A
  // condensing event gives no thing anything. A segment's band only narrows what it takes,
  // and with Motes alone, a thing's Fragments left out of its sequence leave every Mote at
  // lower XP, still legal (as for levelsOf). Every unit comes while the thing holds less
  // than D(i) <= TOP, so before its last it has taken less than TOP: every total is below
  // TOP plus the largest value, and the rows are that wide, so none is left out.
  // The rows are worked out entry by entry, as the bounds ask for them: the entry of a
  // thing at x before event `at` from those of the event after it (legalAt), each once.
  const legalOf = (tb, motes = false) => {
    const key = motes ? 1 : 0;
    if (tb.legal[key]) return tb.legal[key];
    const { events, E, V, pot } = tb;
    const taken = (q) => pot[q] && !(motes && q >= 10);
    const words = ((TOP + max(0, ...V.filter((_, q) => taken(q)))) >>> 5) + 1;
    const rows = new Array(E + 1);
    const has = new Array(E + 1);
    const runs = new Array(E + 1);
    const of = new Array(E + 1); // the event whose row it is: the next use taken
    rows[E] = new Uint32Array((TOP + 1) * words);
    for (let x = 0; x <= TOP; x++) rows[E][x * words] = 1;
    has[E] = new Uint8Array(TOP + 1).fill(1);
    runs[E] = { from: new Int16Array(TOP + 1), to: new Int16Array(TOP + 1) };
    of[E] = E;
    for (let at = E - 1; at >= 0; at--) {
      const ev = events[at];
      if (!ev.use || !taken(ev.t * 10 + ev.i)) {
        [rows[at], has[at], runs[at], of[at]] = [rows[at + 1], has[at + 1], runs[at + 1], of[at + 1]];
        continue;
      }
      rows[at] = new Uint32Array((TOP + 1) * words);
      has[at] = new Uint8Array(TOP + 1);
      runs[at] = { from: new Int16Array(TOP + 1), to: new Int16Array(TOP + 1) };
      of[at] = at;
    }
    return (tb.legal[key] = { tb, rows, has, runs, of, words });
  };
  // The entry of a thing at x before event `at`, worked out if it is not yet: the row.
  const legalAt = (legal, at, x) => {
    const { tb, rows, has, runs, of, words } = legal;
    const a = of[at];
    if (has[a][x]) return rows[a];
    const { V, D, pot } = tb;
    const ev = tb.events[a];
    const q = ev.t * 10 + ev.i;
    const v = V[q];
    const row = rows[a];
    const settle = (y) => {
      const [from, to] = runOf(row, y * words, words);
      runs[a].from[y] = from;
      runs[a].to[y] = to;
      has[a][y] = 1;
    };
    const after = (y) => legalAt(legal, a + 1, y);
    const copy = (y) => row.set(after(y).subarray(y * words, (y + 1) * words), y * words);
    if (x >= D[ev.i]) {
      copy(x);
      settle(x);
    } else if (pot[q] >= unitsFor(tb, 0, ev.i, v)) {
      // no thing could take more than there are: a thing at x takes none, or one and goes
      // on as a thing at x + v, worked out first
      let top = x;
      while (top + v < D[ev.i] && !has[a][top + v]) top += v;
      legalAt(legal, a, min(TOP, top + v));
      for (let y = top; y >= x; y -= v) {
        copy(y);
        orShifted(row, y * words, row, min(TOP, y + v) * words, words, v);
        settle(y);
      }
    } else {
      copy(x);
      const c = min(pot[q], unitsFor(tb, x, ev.i, v));
      for (let u = 1, y = x + v; u <= c; u++, y += v) orShifted(row, x * words, after(min(TOP, y)), min(TOP, y) * words, words, u * v);
      settle(x);
    }
    return row;
  };
  // Where one thing's totals (bits from offset f) run without a gap up to the largest:
  // [from, to].
  const runOf = (row, f, words) => {
    let wd = words - 1;
    while (wd > 0 && !row[f + wd]) wd--;
    const word = row[f + wd];
    const high = wd * 32 + 31 - Math.clz32(word);
    // the ones from the top bit down, then whole words of ones
    const below = ~word & (high % 32 === 31 ? -1 : (1 << ((high % 32) + 1)) - 1);
    if (below) return [wd * 32 + 32 - Math.clz32(below), high];
    let low = wd * 32;
    for (wd--; wd >= 0 && row[f + wd] === 0xffffffff; wd--) low -= 32;
    if (wd >= 0) low = wd * 32 + 32 - Math.clz32(~row[f + wd]);
    return [low, high];
  };

  // Sum tables, made when first asked for: the Fragments of grade g and up (grade: g, no
  // family), or all units (family: -1) or Motes alone (family: 0) with the unchanged copies
  // beside them.
  const sumsFor = (tb, most, grade, family) => {
    let tables = tb.sumTables.get(most);
    if (!tables) tb.sumTables.set(most, (tables = new Map()));
    // (family -1, 0 or 1, or none)
    const key = grade * 4 + (family === undefined ? 0 : family + 2);
    let table = tables.get(key);
    if (!table) {
      const copies = [];
      tb.cx.copies.forEach((c) => c.count && copies.push([c.xp + 1, c.count]));
      table = family === undefined
        ? sumsOf(tb, most, (ev) => ev.t === 1 && ev.i >= grade)
        : sumsOf(tb, most, (ev) => family < 0 || ev.t === family, copies);
      tables.set(key, table);
    }
    return table;
  };

  // The tables of one record, as the walk reads them (cx: the record as read, with `cond`
  // and `upgrade`).
  const tablesOf = (cx) => {
    const { item, orig, values } = cx;
    const tb = {
      cx,
      item,
      start: cx.start,
      target: cx.target,
      orig,
      preserve: cx.preserve,
      upgrade: cx.upgrade,
      V: [...values.m, ...values.f], // by type
      D: z().map((_, i) => (item ? T[i + 1] : TOP + 1)), // bins below D(i) may take grade i
      can: [], // whether a type may be condensed into the next grade
      loss: [], // the XP a pair of a type loses condensed into one of the next grade
      stacks: stacksOf(cx.copies),
      // made when first asked for
      leveled: new Map(),
      sumTables: new Map(),
      prices: [],
      views: [],
      viewless: false,
      brings: new Map(),
      joints: new Map(),
      jointBounds: new Map(),
      unitPrices: new Map(),
      legal: [],
      madeLosses: new Map(),
      heldKept: new Map(),
      rootPrices: new Map(),
    };
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) {
        tb.can.push(cx.cond && mayCondense(cx, FAMILIES[t], i));
        tb.loss.push(condenseLoss(values[FAMILIES[t]], i));
      }
    }
    tb.S = tb.stacks.length;
    // Units each type could ever have: what is held plus what condensing could bring.
    const pot = new Array(20).fill(0);
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) {
        const own = orig[FAMILIES[t]][i];
        pot[t * 10 + i] = own + (i > 0 && tb.can[t * 10 + i - 1] ? floor(pot[t * 10 + i - 1] / 2) : 0);
      }
    }
    tb.pot = pot;
    Object.assign(tb, eventsOf(tb));
    tb.E = tb.events.length;
    Object.assign(tb, progressOf(tb));
    tb.worth = worthOf(tb);
    const potFree = new Array(20).fill(0);
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) {
        const up = i > 0 && tb.can[t * 10 + i - 1] && mayTie(tb, 0, t, i - 1) ? floor(potFree[t * 10 + i - 1] / 2) : 0;
        potFree[t * 10 + i] = orig[FAMILIES[t]][i] + up;
      }
    }
    tb.potFree = potFree;
    // Each type as far as it is held; a type not held, as far as condensing could make it.
    tb.held = pot.map((c, p) => orig[FAMILIES[floor(p / 10)]][p % 10] || c);
    tb.reach = item ? reachOf(tb, pot) : null;
    tb.reachFree = item ? reachOf(tb, potFree) : null;
    // The same for Motes alone, which bounds what Fragments must bring.
    const onlyMotes = (most) => most.map((c, q) => (q < 10 ? c : 0));
    tb.motesReach = item && cx.preserve ? reachOf(tb, onlyMotes(pot)) : null;
    tb.motesReachFree = item && cx.preserve ? reachOf(tb, onlyMotes(potFree)) : null;
    Object.assign(tb, epochsOf(tb));
    return tb;
  };
