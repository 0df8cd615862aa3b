  // Whether a route reaches the target, and what you still need.
  //
  // Reaching only. Asked only whether a route reaches the target, the walk beats a route
  // half a rank short of it, so that every bound cuts on the rank alone, and stops at its
  // first route. With no figure but the rank left, it condenses in full wherever no use of
  // the grade is still to come, takes a position as seen where one with the same things
  // and at least as many units open was, and bounds each position by prices on the units
  // (see prices.js). What you still need is then found by bisection on that decision, one
  // kind of unit at a time (see its contract below).

  // Whether a legal route reaches the target of `record` (a record as the engine reads it,
  // such as recordOf makes), decided as cheaply as it can be. Nothing but reaching counts
  // here, so: when the engine's own plan reaches the target, so does a route, at once.
  // Otherwise the walk, told to beat a route half a rank short of the target (so that its
  // bounds cut on the rank alone, and every route that reaches the target beats it) and to
  // stop at the first route it finds (see "Reaching only" above). Each of its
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
