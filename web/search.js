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
  // and undoing one such condensing loses nothing.
  //
  // Dominance. Two ways to the same position have the same futures, and the ranking adds
  // waste, Fragment XP and cost along the way, so the way with the lower figures (in the
  // ranking's order) is at least as good whatever follows: positions are remembered with
  // the best figures seen and a way that is not strictly better stops. Copies of equal XP
  // are interchangeable, so a position lists them sorted and equal copies take units in
  // falling amounts.
  //
  // Bounds. A walk stops where even an optimistic finish cannot beat the best route known,
  // starting from the engine's own plan. The last segment at most gains every copy still
  // unmerged and every unit still held, each at its own value while the bins have room for
  // its grade (a bin's room only shrinks as it fills) and otherwise at the best value that
  // condensing could give it, less what the earlier segments still need. Waste and Fragment
  // XP never fall (unless a condensing gains XP; then waste is not bounded), so with no waste
  // to spare a better route condenses only where nothing is lost, and what Motes and copies
  // cannot bring must come from Fragments. Reaching rank R costs at least the XP still
  // missing to the start of R in every segment.
  //
  // Merges. At the end every upgraded copy is merged into some segment and unchanged copies
  // fill what is still missing: with no Void-Touched, the least total of unchanged copies
  // that reaches the best rank in reach (the engine's exact subset selection); otherwise
  // every split over the segments is tried.
  //
  // Limits. The walk checks the clock every few hundred positions and follows at most
  // MAX_BINS upgraded copies; when either cuts a branch the answer is the best route seen and
  // is not exhaustive. The route found is written out with its condensing first; a
  // condensing whose unit is left over at no loss is dropped there, which changes no figure.

  // The engine owns the rules, limits, texts and ledger; the search reads the record as the
  // planner does and writes its steps with the planner's own texts.
  const { names, threshold: T, rank, title, subset, read, ledger, step, mayCondense } = engine;
  const { MAX_XP: TOP } = engine.limits;
  const { KEPT, SPELL_TARGET, VOID_STEP, useText, condenseText, mergeText, spareLabel } = engine.texts;
  const GRADES = names.length;
  const MEMO_LIMIT = 1 << 20;
  const CHECK_EVERY = 256;
  // Upgraded copies followed one by one; a walk that would upgrade more is not exhaustive.
  const MAX_BINS = 32;
  const FAMILIES = ["m", "f"];

  const EXACT = "every legal order of operations checked";
  const PARTIAL = "best order found in the time allowed (not exhaustive)";

  const { min, max, ceil, floor } = Math;
  const z = () => new Array(GRADES).fill(0);

  // A route's figures in the ranking's order, each lower-is-better.
  const figuresOf = (cx, r) => [
    -min(cx.target, rank(r.abs)),
    r.waste,
    r.voidUsed,
    cx.preserve ? r.fragSpent : 0,
    r.spent + r.waste + r.copySpent,
    r.abs,
  ];
  const better = (a, b) => {
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] < b[i];
    return false;
  };

  // The walk for one record. Returns the best route strictly better than `incumbent` (as a
  // description of its decisions), or null, and whether every void plan was finished.
  const walk = (cx, incumbent, timeUp) => {
    const { item, start, target, orig, values, preserve, cond, upgrade } = cx;
    const V = [...values.m, ...values.f]; // by pool index t * 10 + i
    const D = z().map((_, i) => (item ? T[i + 1] : TOP + 1)); // bins below D(i) may take grade i
    const can = (t, i) => cond && mayCondense(cx, FAMILIES[t], i);
    const loss = (t, i) => 2 * V[t * 10 + i] - V[t * 10 + i + 1];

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
      gainful.push(events.slice(at).some((e) => !e.use && e.L < 0));
    }
    // Whether no condensing of family t from grade i up gains XP.
    const noGainFrom = (t, i) => {
      for (let g = i; g < GRADES - 1; g++) if (can(t, g) && loss(t, g) < 0) return false;
      return true;
    };

    const inc = incumbent.slice();
    let found = null;
    let explored = 0;
    let stop = false;
    let cut = false;
    const tick = () => {
      if (++explored % CHECK_EVERY === 0 && timeUp()) stop = true;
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

      const unitsFor = (x, i, v, cap) => {
        if (x >= D[i]) return 0;
        const most = ceil((D[i] - x) / v);
        return cap === undefined ? most : min(most, floor((cap - x) / v));
      };

      // How many units of grade i, value v, the bins could still take.
      const room = (i, v) => {
        let most = 0;
        for (let j = 0; j <= k; j++) most += unitsFor(seg[j], i, v, j < k ? hi[j] : undefined);
        for (const b of bins) most += unitsFor(b.xp, i, v);
        if (upgrade) for (let s = 0; s < S; s++) most += (stacks[s].count - opened[s]) * unitsFor(stacks[s].xp, i, v);
        return most;
      };

      // The most XP the units still held could bring, in all and from Motes alone: each used
      // as it is while the bins have room for its grade, the rest at the best value that
      // condensing could give a unit (only loss-free condensing when `free`).
      const potential = (at, free) => {
        let units = 0;
        let motes = 0;
        for (let t = 0; t < 2; t++) {
          let up = 0;
          for (let i = GRADES - 1; i >= 0; i--) {
            const q = t * 10 + i;
            const held = pool[q];
            const via = condLeft[at][q] && !(free && loss(t, i) > 0) ? up / 2 : 0;
            const direct = useLeft[at][q] ? V[q] : 0;
            const space = direct > via ? room(i, V[q]) : 0;
            units += held * via + min(held, space) * (direct - via);
            up = max(via, space ? direct : 0);
          }
          if (t === 0) motes = units;
        }
        return [units, motes];
      };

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
        const top = min(TOP, seg[k] + units + merges - early);
        const r = min(target, rank(top));
        if (-r !== inc[0]) return -r < inc[0];
        const w = gainful[at] ? -Infinity : waste;
        if (w !== inc[1]) return w < inc[1];
        // No waste to spare: a better route condenses only where nothing is lost.
        [units, motes] = potential(at, true);
        if (units + merges < early || min(target, rank(min(TOP, seg[k] + units + merges - early))) < r) return false;
        if (k !== inc[2]) return k < inc[2];
        const needed = early + max(0, T[r] - seg[k]);
        // What Motes and copies cannot bring has to come from Fragments.
        const fr = preserve ? frag + max(0, needed - motes - merges) : 0;
        if (fr !== inc[3]) return fr < inc[3];
        const cost = spent + w + max(fixed, needed - gain);
        if (cost !== inc[4]) return cost < inc[4];
        return max(seg[k], T[r]) < inc[5];
      };

      const remembered = (at) => {
        let key = `${at}|${seg.join()}`;
        for (let s = 0; s < S; s++) {
          const xs = [];
          for (const b of bins) if (b.s === s) xs.push(b.xp);
          key += `|${xs.sort((a, b) => b - a).join()}`;
        }
        for (const q of open[at]) key += `|${pool[q]}`;
        const seen = memo.get(key);
        const fr = preserve ? frag : 0;
        if (seen && !(waste < seen[0] || (waste === seen[0] && (fr < seen[1] || (fr === seen[1] && spent < seen[2]))))) return true;
        if (memo.size >= MEMO_LIMIT) memo.clear();
        memo.set(key, [waste, fr, spent]);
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
      const finish = () => {
        const left = stacks.map((s, i) => s.count - opened[i]);
        const into = new Array(k + 1).fill(0); // XP merged into each segment
        const where = new Array(bins.length).fill(k);
        const unchanged = Array.from({ length: k + 1 }, () => new Array(S).fill(0));
        let fixed = 0;
        for (const b of bins) fixed += stacks[b.s].xp + 1;
        let bestFig = null;
        let bestWay = null;
        const last = () => {
          const e = min(TOP, seg[k] + into[k]);
          const all = left.reduce((a, c, s) => a + c * (stacks[s].xp + 1), 0);
          const r = min(target, rank(min(TOP, e + all)));
          let extra = 0;
          let picks = [];
          if (r > min(target, rank(e))) {
            const sel = leastCopies(left, T[r] - e);
            extra = sel.xp;
            picks = sel.picks;
          }
          let copySpent = fixed + extra;
          for (let j = 0; j < k; j++) for (let s = 0; s < S; s++) copySpent += unchanged[j][s] * (stacks[s].xp + 1);
          const abs = min(TOP, e + extra);
          const fig = figuresOf(cx, { abs, waste, voidUsed: k, fragSpent: frag, spent, copySpent });
          if (!bestFig || better(fig, bestFig)) {
            bestFig = fig;
            const lastPick = new Array(S).fill(0);
            for (const p of picks) lastPick[p.i] = p.k;
            bestWay = { where: where.slice(), unchanged: [...unchanged.slice(0, k).map((u) => u.slice()), lastPick] };
          }
        };
        // Unchanged copies into segment j < k, stack by stack, within its band.
        const fillSeg = (j, s, have) => {
          if (stop || tick()) return;
          if (s === S) {
            if (have >= lo[j]) place(j + 1);
            return;
          }
          const v = stacks[s].xp + 1;
          const most = min(left[s], floor((hi[j] - have) / v));
          for (let c = 0; c <= most; c++) {
            left[s] -= c;
            unchanged[j][s] = c;
            fillSeg(j, s + 1, have + c * v);
            left[s] += c;
            unchanged[j][s] = 0;
          }
        };
        const place = (j) => {
          if (j === k) last();
          else if (seg[j] + into[j] <= hi[j]) fillSeg(j, 0, seg[j] + into[j]);
        };
        const assign = (b) => {
          if (b === bins.length) return place(0);
          for (let j = 0; j <= k; j++) {
            if (j < k && seg[j] + into[j] + bins[b].xp + 1 > hi[j]) continue;
            where[b] = j;
            into[j] += bins[b].xp + 1;
            assign(b + 1);
            into[j] -= bins[b].xp + 1;
          }
        };
        assign(0);
        if (bestFig && better(bestFig, inc)) {
          inc.splice(0, inc.length, ...bestFig);
          found = { q: q.slice(), path: path.map((d) => ({ ...d, give: d.give && d.give.map((g) => g.slice()) })), bins: bins.map((b) => ({ ...b })), ...bestWay };
        }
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
          for (let c = most; c >= 0 && !stop; c--) {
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
        const was = bins.map((b) => b.xp);
        const amount = new Array(nb).fill(0);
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
        const over = (b) => {
          if (stop) return;
          if (b === nb) return fresh(0, Infinity);
          const isSeg = b <= k;
          const c0 = b - k - 1;
          const x = isSeg ? seg[b] : bins[c0].xp;
          let most = min(pool[q], unitsFor(x, ev.i, v, isSeg && b < k ? hi[b] : undefined));
          // equal copies take units in falling amounts
          if (c0 > 0 && bins[c0 - 1].s === bins[c0].s && was[c0 - 1] === was[c0]) most = min(most, amount[b - 1]);
          for (let c = most; c >= 0 && !stop; c--) {
            amount[b] = c;
            gift(c, [b, c]);
            if (isSeg) seg[b] = min(TOP, x + c * v);
            else bins[c0].xp = min(TOP, x + c * v);
            over(b + 1);
            if (isSeg) seg[b] = x;
            else bins[c0].xp = x;
            ungift(c);
          }
          amount[b] = 0;
        };
        // New copies of stack s, each taking at least one unit, in falling amounts.
        const fresh = (s, cap) => {
          if (stop) return;
          if (s === S || !upgrade || !pool[q]) return descend(at, give);
          const st = stacks[s];
          let most = min(pool[q], cap, opened[s] < st.count ? unitsFor(st.xp, ev.i, v) : 0);
          if (most && bins.length >= MAX_BINS) {
            cut = true;
            most = 0;
          }
          for (let c = most; c >= 1 && !stop; c--) {
            bins.push({ s, xp: min(TOP, st.xp + c * v) });
            opened[s]++;
            gift(c, [k + bins.length, c]);
            fresh(s, c);
            ungift(c);
            opened[s]--;
            bins.pop();
          }
          fresh(s + 1, Infinity);
        };
        over(0);
      };

      const descend = (at, give) => {
        path.push({ at, give: give.map((g) => g.slice()) });
        node(at + 1);
        path.pop();
      };

      if (!tick() && bound(0)) node(0);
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
    for (const q of plans) {
      if (stop) break;
      plan(q);
    }
    return { found, exhaustive: !stop && !cut, explored, events, stacks, figures: inc };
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
    const loss = (t, i) => 2 * values[t][i] - values[t][i + 1];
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

  // The best route of every legal order when it ranks above the engine's plan, else null;
  // exhaustive when every order was covered within budgetMs of clock().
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

  return Object.freeze({ best });
})();
