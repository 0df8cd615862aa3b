  // The bounds on a position of one plan's walk, one function each.
  //
  // A walk stops where even an optimistic finish cannot beat the best route known, starting
  // from the engine's own plan; each bound here is a figure that no finish from the
  // position can better, so nothing it cuts could have won. Each reads the plan's state
  // `p` (its bins, the units held, what it has spent) and the event `at` the position is
  // at, and changes nothing. The things a bound adds up are the plan's segments, its
  // upgraded copies (bins) and the copies still unopened; while one type is being spread
  // over them (p.doneQ), the members marked in p.done have had their share of it, and are
  // read from the event after it.

  // How many units of grade i, value v, the bins could still take.
  const roomFor = (p, i, v, q) => {
    const { tb, k, seg, hi, bins, opened } = p;
    const { stacks, S } = tb;
    const skip = q === p.doneQ ? p.done : null;
    let most = 0;
    for (let j = 0; j <= k; j++) if (!skip || !skip[j]) most += unitsFor(tb, seg[j], i, v, j < k ? hi[j] : undefined);
    for (let b = 0; b < bins.length; b++) if (!skip || !skip[k + 1 + b]) most += unitsFor(tb, bins[b].xp, i, v);
    if (tb.upgrade) for (let s = 0; s < S; s++) most += (stacks[s].count - opened[s]) * unitsFor(tb, stacks[s].xp, i, v);
    return most;
  };

  // Reach: all bins together get no more than the units hold, each at its own value while
  // the bins have room for its grade and otherwise at the best value condensing could give
  // it. potential returns that most XP, in all and from Motes alone (only the condensing
  // that mayTie admits when `free`).
  const potential = (p, at, free) => {
    const { tb, pool } = p;
    const { V, useLeft, condLeft } = tb;
    let units = 0;
    let motes = 0;
    for (let t = 0; t < 2; t++) {
      let up = 0;
      for (let i = GRADES - 1; i >= 0; i--) {
        const q = t * 10 + i;
        const held = pool[q];
        const via = condLeft[at][q] && !(free && !mayTie(tb, at, t, i)) ? up / 2 : 0;
        const direct = useLeft[at][q] ? V[q] : 0;
        const space = direct > via ? roomFor(p, i, V[q], q) : 0;
        const used = min(held, space);
        let most = used * direct + (held - used) * via;
        // Condensed in pairs: with no condensing into the grade still to come, no more of
        // it ever exists, and an odd unit left over goes up with none; it is used, where a
        // bin has room for it, or one fewer is used and it goes up.
        if (via && (held - used) % 2 && !(i > 0 && condLeft[at][q - 1])) {
          most -= via;
          if (direct && used < (space || roomFor(p, i, V[q], q))) most += direct;
          if (used) most = max(most, (used - 1) * direct + (held - used + 1) * via);
        }
        units += most;
        up = max(via, space ? direct : 0);
      }
      if (t === 0) motes = units;
    }
    return [units, motes];
  };

  // The most XP the copies could still bring to the kept item, each merged at its reach
  // (R: a row of a reachOf table).
  const brought = (p, R) => {
    const { stacks, S, upgrade } = p.tb;
    let most = 0;
    for (const b of p.bins) most += R[b.xp] + 1;
    for (let s = 0; s < S; s++) most += (stacks[s].count - p.opened[s]) * ((upgrade ? R[stacks[s].xp] : stacks[s].xp) + 1);
    return most;
  };

  // Reach, bin by bin: no bin ends above the XP it could reach within its ranks if every
  // later type were its alone (the table `rows` of reachOf). So the most the last segment
  // can end with is its own reach, plus every copy merged at its reach, less what the
  // earlier segments cannot reach on their own; -1 when they cannot be filled.
  const legalTop = (p, rows, at) => {
    if (!rows) return TOP;
    const { k, seg, lo } = p;
    const R = rows[at];
    let extra = brought(p, R);
    for (let j = 0; j < k; j++) extra -= max(0, lo[j] - R[seg[j]]);
    return extra < 0 ? -1 : R[seg[k]] + extra;
  };

  // The things the bounds below add up, into p's lists: every thing's XP (xs), the most it
  // can reach (caps), how many are alike and the event from which its tables are read (the
  // next one for a member that has had its share of the type being spread). Returns how
  // many things there are.
  const gather = (p, rows, at) => {
    const { tb, k, seg, hi, bins, opened, xs, caps, alike, from } = p;
    const { stacks, S, upgrade } = tb;
    let n = 0;
    const thing = (x, id, count, band) => {
      const a = id >= 0 && p.doneQ >= 0 && p.done[id] ? at + 1 : at;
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
  const fixedOf = (p, n) => {
    const { stacks, S } = p.tb;
    let fixed = p.bins.length;
    for (let s = 0; s < S; s++) fixed += stacks[s].count - p.opened[s];
    for (let b = 0; b < n; b++) fixed += p.alike[b] * p.xs[b];
    for (let j = 0; j < p.k; j++) fixed -= p.lo[j];
    return fixed;
  };
  // Levels: leave out the units of grade g and up from a legal sequence of uses on a bin and
  // the rest stays legal, since each of them then comes at lower XP. So what a bin gets from
  // the units below grade g is at most what those alone can give it, exactly, unit by unit
  // (its level table for g, levelsOf). levelSum is the most the n things gathered get from
  // the units below grade g: their level sum.
  const levelSum = (p, levels, g, n) => {
    const { xs, caps, alike, from } = p;
    const Lg = levels[g];
    let low = 0;
    for (let b = 0; b < n; b++) low += alike[b] * (min(caps[b], Lg[from[b]][xs[b]]) - xs[b]);
    return low;
  };

  // Scarcity: high grades are scarce. A thing gets from the units below grade g no more
  // than its level table for g says (at most the start of rank g less one, plus the unit
  // that carries it over), and all things together get no more of the units of grade g and
  // up than are left. That bounds what all the segments and copies add up to (and no more
  // than the units below grade g hold), and the last segment is that less what the earlier
  // ones need. (rows: a reachOf table; most: the units each type could have; families: 2,
  // or 1 for Motes alone: a route's Motes alone still keep every rank's limits, so the last
  // segment gets no more than this plus the Fragment XP it spends; the same for Motes alone
  // bounds what Fragments must bring.)
  const scarce = (p, rows, most, at, families, free) => {
    if (!rows) return TOP;
    const { tb, pool, xs, caps, alike } = p;
    const { V, useLeft, condLeft, isOpen } = tb;
    const levels = levelsOf(tb, rows, most, families === 1);
    const n = gather(p, rows, at);
    const fixed = fixedOf(p, n);
    let room = 0;
    for (let b = 0; b < n; b++) room += alike[b] * (caps[b] - xs[b]);
    const L = useLeft[at];
    const C = condLeft[at];
    let best = TOP;
    let high = 0; // XP of the units of grade g and up still to come
    for (let g = GRADES - 1; g >= 1; g--) {
      for (let t = 0; t < families; t++) {
        const q = t * 10 + g;
        if (L[q]) high += (isOpen[at][q] ? pool[q] : most[q]) * V[q];
      }
      // Below grade g the things take at most what the units below grade g alone could
      // give each of them, and no more than those units hold (each used or condensed, at
      // the better of the two values, while condensing stays below grade g).
      let low = levelSum(p, levels, g, n);
      let held = 0;
      for (let t = 0; t < families && held < low; t++) {
        for (let i = g - 1, up = 0; i >= 0; i--) {
          const q = t * 10 + i;
          const via = C[q] && i + 1 < g && !(free && !mayTie(tb, at, t, i)) ? up / 2 : 0;
          up = L[q] && V[q] > via ? V[q] : via;
          held += pool[q] * up;
        }
      }
      if (held < low) low = held;
      best = min(best, fixed + low + min(high, room - low));
    }
    return best;
  };

  // Whole units: what a route still adds is a total its remaining units (and unchanged
  // copies) can make, legal or not, so bits of every such total (a sum table) round its
  // bounds up. What the bins must still gain, less the level sum for g and the Motes of
  // grade g and up, is Fragments of grade g and up: the least total of those that covers
  // it bounds the Fragment XP. granular returns that bound, for the things to add up to the
  // start of rank r.
  const granular = (p, rows, most, at, r) => {
    const { tb, pool } = p;
    const { V, useLeft, isOpen } = tb;
    const levels = levelsOf(tb, rows, most, false);
    const n = gather(p, rows, at);
    const need = T[r] - fixedOf(p, n);
    const L = useLeft[at];
    let least = 0;
    let motes = 0; // XP of the Motes of grade g and up still to come
    for (let g = GRADES - 1; g >= 1; g--) {
      if (L[g]) motes += (isOpen[at][g] ? pool[g] : most[g]) * V[g];
      least = max(least, atLeast(sumsFor(tb, most, g), at, need - levelSum(p, levels, g, n) - motes));
    }
    return least;
  };

  // Motes and Fragments below g together: at a plan's root with no Void-Touched, a bin's
  // units below grade g are a legal sequence of their own (leaving units out only lowers
  // the XP the later ones come at), so the Mote XP among them is at most the most that any
  // legal sequence of units below g, with the same Fragment XP below g, holds in Motes.
  // jointOf gives that table for one thing at x: for every such Fragment XP, the most Mote
  // XP below g one thing can take with it (-Infinity: no way); null where the table would
  // grow too big (JOINT_XP), or the clock ran out while it was made.
  const JOINT_XP = 320;
  const jointOf = (w, x, g, most) => {
    const { tb } = w;
    const { events, V, D, pot, joints } = tb;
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
      if (late(w)) return null;
      const v = V[q];
      const dv = ev.t === 1 ? v : 0;
      const next = now.slice();
      for (let y = x; y < min(Y, D[ev.i]); y++) {
        const c = min(most[q], unitsFor(tb, y, ev.i, v));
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
  const maxPlus = (w, a, b, n) => {
    if (late(w)) return null;
    const sum = new Float64Array(min(n, a.length + b.length - 1)).fill(-Infinity);
    for (let i = 0; i < a.length && i < sum.length; i++) {
      if (a[i] === -Infinity) continue;
      for (let j = 0; j < b.length && i + j < sum.length; j++) if (a[i] + b[j] > sum[i + j]) sum[i + j] = a[i] + b[j];
    }
    return sum;
  };
  // Adding the things' tables up, for every total F of Fragment XP below g, bounds the Motes
  // below g that go with it; the Motes of grade g and up bring no more than they hold, and
  // the rest of what the bins must gain (`gains`) is Fragments of grade g and up, a total
  // they can make. The least F plus that total, over every F, bounds the Fragment XP.
  // Each grade's bound is whole or left out: the largest of those worked out is a bound
  // however many there are, and it is kept only when the clock left every grade whole.
  const joint = (p, most, gains) => {
    if (gains <= 0) return 0;
    const { w, tb } = p;
    const { V, pot, stacks, S, jointBounds } = tb;
    const key = `${most === pot}|${gains}`;
    if (jointBounds.has(key)) return jointBounds.get(key);
    const things = [[p.seg[0], 1]];
    if (tb.upgrade) for (let s = 0; s < S; s++) things.push([stacks[s].xp, stacks[s].count]);
    let least = 0;
    const answer = () => {
      if (!w.expired) jointBounds.set(key, least);
      return least;
    };
    for (let g = 1; g < GRADES; g++) {
      let motes = 0; // XP of the Motes of grade g and up
      for (let i = g; i < GRADES; i++) motes += most[i] * V[i];
      // best[F]: the most Mote XP below g the things take with F Fragment XP below g; a
      // stack's copies are alike, so its table is raised to their number by squaring
      let best = [0];
      for (const [x, count] of things) {
        let J = jointOf(w, x, g, most);
        if (!J) return answer();
        for (let n = count; ; ) {
          if (n & 1) best = maxPlus(w, best, J, gains + 1);
          n >>= 1;
          if (!n || !best) break;
          J = maxPlus(w, J, J, gains + 1);
          if (!J) break;
        }
        if (w.expired) return answer();
      }
      const sums = sumsFor(tb, most, g);
      let low = Infinity;
      for (let F = 0; F < best.length && F < low; F++) if (best[F] > -Infinity) low = min(low, F + atLeast(sums, 0, gains - F - best[F] - motes));
      // (a total of Fragments below g beyond `gains` is no less than `gains` itself)
      least = max(least, min(low, gains));
    }
    return answer();
  };

  // Made by condensing: what condensing must still lose for the things to add up to the
  // start of rank r, when no condensing still to come gains. Below grade g they get no more
  // than their level tables allow, so the units of grade g and up must bring the rest; what
  // those held cannot (at their own value, condensed or not), condensing has to make from
  // below grade g, as whole units of a usable grade j >= g, each made by a chain of
  // condensing still open from a grade i < g: worth V(j) and losing the chain's loss (see
  // madeLoss).
  const made = (p, at, r) => {
    const { tb, pool } = p;
    const { V, useLeft, condLeft, reach, pot } = tb;
    const levels = levelsOf(tb, reach, pot, false);
    const n = gather(p, reach, at);
    const need = T[r] - fixedOf(p, n);
    const L = useLeft[at];
    const C = condLeft[at];
    let most = 0;
    let high = 0; // XP of the units held from grade g up
    for (let g = GRADES - 1; g >= 1; g--) {
      for (let t = 0; t < 2; t++) {
        const q = t * 10 + g;
        if (L[q] || C[q]) high += pool[q] * V[q];
      }
      const short = need - levelSum(p, levels, g, n) - high;
      if (short > 0) most = max(most, madeLoss(tb, at, g, short));
    }
    return most;
  };
  // The least loss of units made across grade g that are worth at least `short` in all:
  // whole units, any number of each chain (none gains, so none loses less than nothing), by
  // the least loss of every total worth, worked out per event and grade as far as asked.
  // Past TOP, by the least loss per XP alone.
  const madeLoss = (tb, at, g, short) => {
    const key = at * GRADES + g;
    let table = tb.madeLosses.get(key);
    if (!table) {
      const { V, can, loss, useLeft, condLeft } = tb;
      const chains = new Map(); // worth -> the least loss of a unit of that worth
      for (let t = 0; t < 2; t++) {
        for (let j = g; j < GRADES; j++) {
          if (!useLeft[at][t * 10 + j]) continue;
          for (let i = j - 1, w = 0, pairs = 1; i >= 0; i--, pairs *= 2) {
            if (!condLeft[at][t * 10 + i] || !can[t * 10 + i]) break;
            w += pairs * loss[t * 10 + i]; // 2^(j - 1 - i) condensings from grade i
            const v = V[t * 10 + j];
            if (i < g && !(chains.get(v) <= w)) chains.set(v, w);
          }
        }
      }
      table = { chains: [...chains], least: new Float64Array(TOP + 1).fill(Infinity), done: 0, lost: 1, xp: 0 };
      table.least[0] = 0;
      // the least loss per XP, lost / xp
      for (const [v, w] of table.chains) if (w * table.xp < table.lost * v) [table.lost, table.xp] = [w, v];
      tb.madeLosses.set(key, table);
    }
    if (short > TOP) return table.xp ? floor((short * table.lost + table.xp - 1) / table.xp) : Infinity;
    const { least, chains } = table;
    for (let x = table.done + 1; x <= short; x++) for (const [v, w] of chains) least[x] = min(least[x], w + least[max(0, x - v)]);
    table.done = max(table.done, short);
    return least[short];
  };

  // Where the units end up: whether the things can still add up to the start of rank r, as
  // a linear program over the units held: each unit of type (t, i) goes, whole or split, to
  // a grade j from i up that its condensing still open reaches, worth V(t, j) / 2^(j - i)
  // there, as many as are held; and for every g, what goes to grades below g is no more
  // than the level sum for g (the sum of the full reach tables for g = 10). Every route is
  // such a choice, each unit it uses or condenses counted where it ends up, so what the
  // program cannot reach, no route reaches; its answer is read off a dual solution, which
  // bounds it whatever the rounding of the pivots.
  const reachable = (p, at, r) => {
    const { w, tb, pool, xs, caps, alike } = p;
    const { V, can, useLeft, condLeft, reach, pot } = tb;
    const levels = levelsOf(tb, reach, pot, false);
    const n = gather(p, reach, at);
    const need = T[r] - fixedOf(p, n);
    if (need <= 0) return true;
    const L = useLeft[at];
    const C = condLeft[at];
    const cols = []; // [type, grade j, worth]
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) {
        const q = t * 10 + i;
        if (!pool[q]) continue;
        for (let j = i, part = 1; j < GRADES; j++, part /= 2) {
          if (j > i && (!C[t * 10 + j - 1] || !can[t * 10 + j - 1])) break;
          if (L[t * 10 + j]) cols.push([q, j, V[t * 10 + j] * part]);
        }
      }
    }
    const A = [];
    const b = [];
    for (let q = 0; q < 20; q++) {
      if (!pool[q]) continue;
      A.push(cols.map(([c]) => (c === q ? 1 : 0)));
      b.push(pool[q]);
    }
    for (let g = 1; g <= GRADES; g++) {
      let cap = 0;
      if (g < GRADES) cap = levelSum(p, levels, g, n);
      else for (let x = 0; x < n; x++) cap += alike[x] * (caps[x] - xs[x]);
      A.push(cols.map(([, j, worth]) => (j < g ? worth : 0)));
      b.push(cap);
    }
    const most = lpMax(A, b, cols.map(([, , worth]) => worth), cols.map(([c]) => pool[c]), () => late(w));
    return most + 1e-6 >= need;
  };

  // Priced units: the waste the condensing still to come must lose, thing by thing, where
  // none of it gains. Price every type q at lam[q] >= 0 and the waste at mu >= 0. A route
  // from the position that loses W more and reaches rank r uses n(b, q) units of q on each
  // thing b (a segment, an upgraded copy, a copy not yet opened), no more in all than the
  // supply of q: every unit held of type (t, i) ends up used at a grade j of its family
  // that condensing still open reaches from i (a share 2^(i - j) of a unit there, which
  // loses V(t, i) - V(t, j) 2^(i - j) on the way), or not at all; and as no loss to come is
  // below 0, what those shares lose is at most W. So the XP the route adds, A, the sum of
  // V(q) n(b, q), is at most A + the sum of lam[q] (supply - use of q) + mu (W - what the
  // shares lose), which is
  //   the sum over things of (V(q) - lam[q]) n(b, q)
  //   + the sum over units held of (lam at its end) * (its share) - mu * (what it loses)
  //   + mu W.
  // Each thing's part is at most its priced row at its XP and event: the most of V - lam it
  // can take along a legal sequence of uses (one order per bin: the walk's order holds every
  // route's), at most pot of a type. Each unit's part is at most the best of its ends, or 0
  // where it is left. A reaches `need` (as in reachable: the things add up to the start of
  // rank r), so W >= (need - the things' parts - the units' parts) / mu. Any prices give a
  // bound, whatever rounding made them; those made at a plan's root are kept, and read at
  // every position after it.
  const pricedRows = (tb, lam) => reachOf(tb, tb.pot, undefined, lam);

  // The units' part for prices `set` at event `at`: each unit held at its best end, and
  // with `ends`, how many units go to each type and what their shares lose there.
  const pricedUnits = (p, at, set, ends) => {
    const { tb, pool } = p;
    const { V, can } = tb;
    const L = tb.useLeft[at];
    const C = tb.condLeft[at];
    const { lam, mu } = set;
    let most = 0;
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < GRADES; i++) {
        const q = t * 10 + i;
        if (!pool[q]) continue;
        let best = 0;
        let end = -1;
        let part = 1;
        for (let j = i, share = 1; j < GRADES; j++, share /= 2) {
          if (j > i && (!C[t * 10 + j - 1] || !can[t * 10 + j - 1])) break;
          const d = t * 10 + j;
          const worth = lam[d] * share - mu * (V[q] - V[d] * share);
          if (L[d] && worth > best) [best, end, part] = [worth, d, share];
        }
        most += pool[q] * best;
        if (ends && end >= 0) {
          ends.supply[end] += pool[q] * part;
          ends.lost += pool[q] * (V[q] - V[end] * part);
        }
      }
    }
    return most;
  };
  // The things' part: the sum of their rows, each from its XP and event (0 for one that
  // can gain nothing: a copy left as it is, a segment at the top of its band, a thing at
  // its reach); with `ends`, the units each takes along its best sequence, as demand.
  const pricedThings = (p, at, set, ends) => {
    const { tb, xs, caps, alike, from } = p;
    const n = gather(p, tb.reach, at);
    const { rows, lam } = set;
    let most = 0;
    for (let b = 0; b < n; b++) {
      if (caps[b] <= xs[b]) continue;
      most += alike[b] * rows[from[b]][xs[b]];
      if (!ends) continue;
      for (let e = from[b], x = xs[b]; e < tb.E; e++) {
        const ev = tb.events[e];
        const q = ev.t * 10 + ev.i;
        if (rows[e] === rows[e + 1]) continue;
        const v = tb.V[q];
        const c = min(tb.pot[q], unitsFor(tb, x, ev.i, v));
        let u = 0;
        for (let k = 1; k <= c; k++) if (k * (v - lam[q]) + rows[e + 1][min(TOP, x + k * v)] > u * (v - lam[q]) + rows[e + 1][min(TOP, x + u * v)]) u = k;
        ends.demand[q] += alike[b] * u;
        x = min(TOP, x + u * v);
      }
    }
    return { most, n };
  };
  // The waste bound of one set of prices at a position, for rank r (0 where it has none).
  const pricedWaste = (p, at, r, set) => {
    const { most: things, n } = pricedThings(p, at, set, null);
    const over = T[r] - fixedOf(p, n) - things - pricedUnits(p, at, set, null);
    return over <= 0 || set.mu <= 0 ? 0 : ceil(over / set.mu - 1e-6);
  };
  // Prices for a plan's root, for routes that lose at most `spare`: subgradient steps
  // towards the least bound on the XP they add (each step moves every price by how far the
  // supply of its type exceeds the demand at the prices before, and the waste's by how far
  // `spare` exceeds what the units lose; Polyak's step length, aimed just below `need`).
  // Which prices they end at only decides how strong the bound is, never whether it holds.
  const PRICE_STEPS = 200;
  const pricesFor = (p, r, spare) => {
    const { w, tb } = p;
    const lam = tb.V.map((v) => 0.8 * v);
    let set = { lam, mu: 1, rows: pricedRows(tb, lam) };
    let best = set;
    let most = -Infinity;
    for (let step = 0; step < PRICE_STEPS && !(step % 16 === 15 && late(w)); step++) {
      const ends = { supply: new Array(20).fill(0), demand: new Array(20).fill(0), lost: 0 };
      const { most: things, n } = pricedThings(p, 0, set, ends);
      const units = pricedUnits(p, 0, set, ends);
      const need = T[r] - fixedOf(p, n);
      const bound = set.mu > 0 ? (need - things - units) / set.mu : -Infinity;
      if (bound > most) [best, most] = [set, bound];
      if (most > spare) break;
      const g = ends.supply.map((x, q) => x - ends.demand[q]);
      const gm = spare - ends.lost;
      let norm = gm * gm;
      for (const x of g) norm += x * x;
      if (!norm) break;
      const len = (1.5 * max(things + units + set.mu * spare - need + 1, 1)) / norm;
      const next = set.lam.map((x, q) => max(0, x - len * g[q]));
      set = { lam: next, mu: max(0, set.mu - len * gm), rows: pricedRows(tb, next) };
    }
    return best;
  };
  // The prices of a plan's root, made again only where the best route's waste or the rank
  // has changed and those made before no longer bound the waste as far as the best's.
  const rootPrices = (p, r) => {
    const { w, tb } = p;
    const plan = p.lands.join();
    const had = tb.rootPrices.get(plan);
    if (had && ((had.waste === w.inc[WASTE] && had.r === r) || pricedWaste(p, 0, r, had.set) >= w.inc[WASTE])) return had.set;
    if (w.expired) return had?.set ?? null;
    const set = pricesFor(p, r, w.inc[WASTE] - 1);
    if (!w.expired) tb.rootPrices.set(plan, { waste: w.inc[WASTE], r, set });
    return set;
  };

  // Where condensing gains: a unit of grade i is worth w(i) = max(0, (gain of a pair from
  // i + w(i + 1)) / 2) while that condensing is still to come, else 0; and an odd unit out
  // is worth nothing unless a condensing into its grade is still to come that loses less
  // than two such units are worth. Waste less the worth of all units never falls: a use only
  // drops worth; c pairs condensed from i add c times their loss to the waste and at most
  // c * (w(i + 1) - 2 w(i)) to the worth, which is no more than the gain, or, from a grade
  // below an odd unit out, at most (c + 1) w(i + 1) - 2c w(i), which a loss of at least
  // 2 w(i + 1) outweighs. So the waste a route ends with is at least its waste now less
  // that worth, which mostGain returns (as a negative number).
  const mostGain = (p, at) => {
    const { tb, pool } = p;
    const { can, loss } = tb;
    const w = tb.worth[at];
    const C = tb.condLeft[at];
    let gain = 0;
    for (let q = 0; q < 20; q++) {
      if (!w[q]) continue;
      const inflow = q % 10 > 0 && C[q - 1] && can[q - 1] && loss[q - 1] < 2 * w[q];
      gain += (inflow ? pool[q] : pool[q] & ~1) * w[q];
    }
    return -floor(gain);
  };

  // The cost by legal totals: the least total at least `owed` (and below `limit`, else
  // `limit`) that the things of p can still add up, each one of its own legal totals, and
  // that the sum table `sums` holds too.
  //
  // Proof that a route from the position adds at least that. What it still adds (`adds`
  // in costHope) is the units it still uses, on every thing, and XP + 1 for every copy not
  // yet opened that it merges. Each segment and upgraded copy takes one of its legal totals
  // (legalOf), read from the event after this one where it has had its share of the type
  // being spread. A copy not yet opened is left alone (0) or merged, adding its XP + 1 and,
  // where copies are upgraded, one legal total of its own. Copies of a stack that the spread
  // has passed take none of the type (read from the next event), and those of the stack it
  // is opening take at most the cap (p.doneCap), since it opens them in falling amounts. So
  // `adds` is one of the sums acc collects, one total a thing; and it is a total of the units
  // left and the unchanged copies, which the sum table holds. Adding a thing never loses a
  // sum (every thing may add 0), so once the sum table's least is among them, no total is
  // lower; a stack's next copy that adds no sum adds none after it either (the same step
  // again). Sums are followed up to `top` only: one below it is there or not exactly, and
  // none in [least, top) means adds >= top.
  const WINDOW = 256;
  // The totals of one thing as addTotals reads them: bits from offset f, and the run of
  // totals without a gap [run, to] at their top.
  const totalsOf = (legal, row, x) => {
    const bits = legalAt(legal, row, x);
    const { from, to } = legal.runs[legal.of[row]];
    return { bits, f: x * legal.words, run: from[x], to: to[x] };
  };
  // Those of a copy of a stack at xp not yet opened that takes at most `cap` units of the
  // type being spread (event `at`), then goes on from the event after it.
  const cappedTotals = (p, legal, at, xp, cap) => {
    const { tb } = p;
    if (legal.rows[at] === legal.rows[at + 1]) return totalsOf(legal, at + 1, xp);
    const ev = tb.events[at];
    const v = tb.V[ev.t * 10 + ev.i];
    const { words } = legal;
    const bits = legalAt(legal, at + 1, xp).slice(xp * words, (xp + 1) * words);
    const c = min(cap, p.pool[ev.t * 10 + ev.i], unitsFor(tb, xp, ev.i, v));
    for (let u = 1; u <= c; u++) {
      const y = min(TOP, xp + u * v);
      orShifted(bits, 0, legalAt(legal, at + 1, y), y * words, words, u * v);
    }
    const [run, to] = runOf(bits, 0, words);
    return { bits, f: 0, run, to };
  };
  // acc, the totals of the things so far, with one more thing's added (th, see totalsOf),
  // and `plus` besides, over `words` words. The run at the top is added at once, by
  // doubling: the span covered doubles, each shift at most the span so far.
  const addTotals = (acc, words, th, plus) => {
    const { bits, f, run, to } = th;
    const next = new Uint32Array(words);
    for (let wd = 0; wd <= run >>> 5; wd++) {
      let word = bits[f + wd];
      while (word) {
        const bit = word & -word;
        const g = wd * 32 + 31 - Math.clz32(bit);
        word ^= bit;
        if (g >= run || g + plus >= words * 32) break;
        orShifted(next, 0, acc, 0, words, g + plus);
      }
    }
    if (run + plus < words * 32) {
      const spread = new Uint32Array(words);
      orShifted(spread, 0, acc, 0, words, run + plus);
      const len = to - run + 1;
      for (let span = 1; span < len; ) {
        const step = min(span, len - span);
        orShifted(spread, 0, spread, 0, words, step);
        span += step;
      }
      for (let wd = 0; wd < words; wd++) next[wd] |= spread[wd];
    }
    return next;
  };
  // The totals below words * 32 that the units held can still make, as bits: all of them
  // and the copies not yet opened (kind -1), Motes and those copies (0) or Fragments alone
  // (1), as in sumsFor. Family by family, grade by grade, from each count of units that
  // condensing brings up into a grade: of what that grade then holds, a route uses some (if
  // its use is still to come) and condenses pairs of the rest up (if that condensing is
  // still to come), one count each; with no waste to spare (`free`), only the condensing
  // that mayTie admits from this event on (worth only falls, see wasteHope). Every route
  // from the position is one such choice, or leaves units besides, which is the choice that
  // condenses them up and leaves them there: what it still uses adds up to one of these
  // totals (with the copies it merges, one of their totals too). Where that
  // takes shifts of more than CHAIN_WORDS words in all, a family's grades count apart
  // instead: each at most what it holds and one for every pair the grade below could
  // condense (its units counted for both: more totals, never fewer).
  const CHAIN_WORDS = 1 << 14;
  const bitAt = (bits, t) => (bits[t >>> 5] >>> (t & 31)) & 1;
  // They depend on the units held and the copies opened alone, which many positions share
  // (the members of a spread that differ only in who took what): the latest are kept.
  const HELD_KEPT = 4096;
  const heldTotals = (p, at, kind, words, free, exact) => {
    const { tb, pool, opened } = p;
    const key = `${at}|${kind}|${words}|${free}|${exact}|${pool.join()}|${opened.join()}`;
    const kept = tb.heldKept;
    if (kept.has(key)) return kept.get(key);
    if (kept.size >= HELD_KEPT) kept.clear();
    const bits = heldOf(p, at, kind, words, free, exact);
    kept.set(key, bits);
    return bits;
  };
  const heldOf = (p, at, kind, words, free, exact) => {
    const { tb, opened } = p;
    const { stacks, S } = tb;
    let bits = new Uint32Array(words);
    bits[0] = 1;
    let chained = false;
    for (let t = kind === 1 ? 1 : 0; t < (kind === 0 ? 1 : 2); t++) {
      const chain = exact ? chainTotals(p, at, t, bits, words, free) : null;
      if (chain) chained = true;
      bits = chain ?? apartTotals(p, at, t, bits, words, free);
    }
    if (exact && !chained) return null;
    if (kind === 1) return bits;
    for (let s = 0; s < S; s++) if (stacks[s].count > opened[s]) addUnits(bits, stacks[s].xp + 1, stacks[s].count - opened[s], words);
    return bits;
  };
  // The least total of heldTotals at least y and below top, else top, with those totals;
  // with `row` (a sum table's), one that row holds too. The grades counted apart come
  // first, being quicker, and chained only where they leave a total below top.
  const leastHeld = (p, at, kind, y, top, free, row) => {
    const words = (top >>> 5) + 1;
    const find = (held, from) => {
      for (let t = from; t < top; t++) if (bitAt(held, t) && (!row || t >= SUMS || bitAt(row, t))) return t;
      return top;
    };
    let held = heldTotals(p, at, kind, words, free, false);
    let t = find(held, max(0, y));
    const exact = t < top ? heldTotals(p, at, kind, words, free, true) : null;
    if (exact) [held, t] = [exact, find(exact, t)];
    return { t, held };
  };
  const heldAtLeast = (p, at, kind, y, limit, free) => (y <= 0 ? 0 : y >= limit ? y : leastHeld(p, at, kind, y, limit, free).t);
  // Whether a family's grade i may still be condensed up by a route from event `at`.
  const condensable = (tb, at, t, i, free) => tb.condLeft[at][t * 10 + i] && tb.can[t * 10 + i] && !(free && !mayTie(tb, at, t, i));
  const chainTotals = (p, at, t, bits, words, free) => {
    const { tb, pool } = p;
    // at most (the most brought up + 1) counts a grade, each used in up to all it holds
    let steps = 0;
    for (let i = 0, most = 0; i < GRADES && steps * words <= CHAIN_WORDS; i++) {
      const have = pool[t * 10 + i] + most;
      steps += (most + 1) * (have + 1);
      most = condensable(tb, at, t, i, free) ? have >> 1 : 0;
    }
    if (steps * words > CHAIN_WORDS) return null;
    let states = new Map([[0, bits]]); // units brought up into the grade -> totals so far
    for (let i = 0; i < GRADES; i++) {
      const q = t * 10 + i;
      const v = tb.V[q];
      const use = tb.useLeft[at][q];
      const up = condensable(tb, at, t, i, free);
      const next = new Map();
      for (const [c, from] of states) {
        const have = pool[q] + c;
        for (let u = use ? have : 0; u >= 0; u--) {
          if (u * v >= words * 32) continue;
          const carry = up ? (have - u) >> 1 : 0;
          let into = next.get(carry);
          if (!into) next.set(carry, (into = new Uint32Array(words)));
          orShifted(into, 0, from, 0, words, u * v);
        }
      }
      states = next;
    }
    const out = new Uint32Array(words);
    for (const from of states.values()) for (let wd = 0; wd < words; wd++) out[wd] |= from[wd];
    return out;
  };
  const apartTotals = (p, at, t, bits, words, free) => {
    const { tb, pool } = p;
    let up = 0;
    for (let i = 0; i < GRADES; i++) {
      const q = t * 10 + i;
      const have = pool[q] + up;
      if (tb.useLeft[at][q] && have) addUnits(bits, tb.V[q], have, words);
      up = condensable(tb, at, t, i, free) ? floor(have / 2) : 0;
    }
    return bits;
  };
  const legalTotal = (p, at, owed, limit, sums, motes, free) => {
    if (owed <= 0) return 0;
    const least = atLeast(sums, at, owed);
    if (least >= limit) return least;
    const top = min(limit, owed + WINDOW);
    const words = (top >>> 5) + 1;
    // a total the units held make, which the sum table holds too
    const row = sums.rows[at];
    const { t: first, held } = leastHeld(p, at, motes ? 0 : -1, least, top, free, row);
    if (first >= top) return top;
    const made = (t) => bitAt(held, t) && (t >= SUMS || bitAt(row, t));
    const { tb, k, seg, bins, opened } = p;
    const { stacks, S } = tb;
    const legal = legalOf(tb, motes);
    let acc = new Uint32Array(words);
    acc[0] = 1;
    const shared = p.doneQ >= 0;
    const from = (id) => (shared && p.done[id] ? at + 1 : at);
    const done = () => bitAt(acc, first);
    for (let j = 0; j <= k; j++) acc = addTotals(acc, words, totalsOf(legal, from(j), seg[j]), 0);
    for (let b = 0; b < bins.length && !done(); b++) acc = addTotals(acc, words, totalsOf(legal, from(k + 1 + b), bins[b].xp), 0);
    for (let s = 0; s < S && !done(); s++) {
      const { xp } = stacks[s];
      const th = !tb.upgrade ? null
        : !shared || s > p.doneStack ? totalsOf(legal, at, xp)
        : s < p.doneStack ? totalsOf(legal, at + 1, xp)
        : cappedTotals(p, legal, at, xp, p.doneCap);
      for (let n = stacks[s].count - opened[s]; n > 0 && !done(); n--) {
        let merged;
        if (th) merged = addTotals(acc, words, th, xp + 1);
        else {
          merged = new Uint32Array(words);
          orShifted(merged, 0, acc, 0, words, xp + 1);
        }
        let same = true;
        for (let wd = 0; wd < words; wd++) {
          const x = acc[wd] | merged[wd];
          if (x !== acc[wd]) same = false;
          merged[wd] = x;
        }
        acc = merged;
        if (same) break;
      }
    }
    for (let t = first; t < top; t++) if (bitAt(acc, t) && made(t)) return t;
    return top;
  };
