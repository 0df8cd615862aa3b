// The route search's bounds one by one, against a brute force from the very positions the
// walk reaches. At every position the walk bounds (or drops as seen), every completion of it
// is worked out: each legal sequence, in any order, of uses and condensings of the types
// whose turn in the walk is still to come, then every way to merge the copies. What each
// bound claims about every completion is checked there, so that a bound that cuts too much
// shows at the position and the figure where it does, not only as a wrong answer somewhere
// at the end of a search.
import test from "node:test";
import assert from "node:assert/strict";
import { loadInternals } from "./load.mjs";
import { form, grades, rng } from "./harness.mjs";
import { rankOf } from "./replay.mjs";
import { before } from "./brute.mjs";

const { routes, internals: I, watch } = loadInternals(
  ["remembered", "legalTotal", "pricedReach", "pricedWaste", "pricedRows", "made", "mostGain", "legalTop", "scarce", "potential", "reachable", "granular", "sumsFor", "reaches", "gainOf"],
  ["bound", "remembered"],
);

const TOP = 1023;
const T = (r) => 2 ** r - 1;
const FOREVER = { budgetMs: 1, clock: () => 0 };

// A plan's position, copied out of the walk's records: its members (the segments, then the
// upgraded copies; `done` where one has had its share of the type being spread), the
// copies left in each stack, the units held, which uses and condensings are still to come,
// and what the way here added up.
function positionOf(p, at) {
  const { tb, k, seg, bins, opened, pool } = p;
  const done = (id) => p.doneQ >= 0 && Boolean(p.done[id]);
  return {
    k, lo: p.lo, hi: p.hi, target: tb.target, preserve: tb.preserve, upgrade: tb.upgrade,
    V: tb.V, can: tb.can, doneQ: p.doneQ,
    uses: tb.useLeft[at], condenses: tb.condLeft[at],
    members: [...seg.map((x, j) => ({ x, j, done: done(j) })), ...bins.map((b, i) => ({ x: b.xp, j: -1, done: done(k + 1 + i) }))],
    stacks: tb.stacks.map((s, i) => ({ xp: s.xp, left: s.count - opened[i] })),
    pool: pool.slice(),
    waste: p.waste, frag: p.frag, spent: p.spent,
    fixed: bins.reduce((a, b) => a + tb.stacks[b.s].xp + 1, 0),
  };
}

// Every completion of a position (an item's), by plain enumeration: no bound, no order
// but the game's rules and the types still to come. Each is { abs, waste, frag, spent,
// copySpent } in all, and what it still adds: `adds` (unit XP and copies' price) and
// `moteAdds` (the same with Motes alone), `fragAdds` (Fragment XP) and `units` (unit XP).
const ENUMERABLE = 40; // units held, at most
function completions(pos) {
  const { k, lo, hi, V, can, uses, condenses, doneQ, stacks } = pos;
  if (pos.pool.reduce((a, b) => a + b, 0) > ENUMERABLE) throw new Error(`a position too big to enumerate: ${pos.pool}`);
  const D = (i) => T(i + 1);
  const outcomes = new Map();
  const seen = new Set();
  const finish = (xs, left, acc) => {
    // every upgraded copy is merged, into any segment; of the copies left, any number
    const ends = xs.slice(0, k + 1);
    const place = (b, copies) => {
      if (b < xs.length) {
        for (let j = 0; j <= k; j++) {
          ends[j] += xs[b] + 1;
          place(b + 1, copies);
          ends[j] -= xs[b] + 1;
        }
        return;
      }
      const s = copies.findIndex((c) => c > 0);
      if (s >= 0) {
        const rest = copies.slice();
        rest[s]--;
        place(b, rest.map((c, i) => (i === s ? 0 : c)));
        for (let j = 0; j <= k; j++) {
          ends[j] += stacks[s].xp + 1;
          acc.merged += stacks[s].xp + 1;
          place(b, rest);
          acc.merged -= stacks[s].xp + 1;
          ends[j] -= stacks[s].xp + 1;
        }
        return;
      }
      for (let j = 0; j < k; j++) if (ends[j] < lo[j] || ends[j] > hi[j]) return;
      const abs = Math.min(TOP, ends[k]);
      const copySpent = pos.fixed + acc.opened + acc.merged;
      const o = {
        abs, waste: acc.waste, frag: pos.frag + acc.fragAdds, spent: pos.spent + acc.units, copySpent,
        adds: acc.units + acc.opened + acc.merged, moteAdds: acc.units - acc.fragAdds + acc.opened + acc.merged,
        fragAdds: acc.fragAdds, units: acc.units, moteUnits: acc.units - acc.fragAdds,
      };
      outcomes.set(Object.values(o).join(), o);
    };
    place(k + 1, left);
  };
  const go = (xs, done, left, pool, acc) => {
    const key = [xs, done, left, pool, Object.values(acc)].join("|");
    if (seen.has(key)) return;
    seen.add(key);
    finish(xs, left, { ...acc, merged: 0 });
    for (let q = 0; q < 20; q++) {
      const i = q % 10;
      if (uses[q] && pool[q] > 0) {
        const v = V[q];
        const less = pool.slice();
        less[q]--;
        const more = { ...acc, units: acc.units + v, fragAdds: acc.fragAdds + (q >= 10 ? v : 0) };
        xs.forEach((x, m) => {
          if (x >= D(i) || (done[m] && q === doneQ) || (m < k && x + v > hi[m])) return;
          const ys = xs.slice();
          ys[m] = Math.min(TOP, x + v);
          go(ys, done, left, less, more);
        });
        if (pos.upgrade) {
          stacks.forEach((s, n) => {
            if (!left[n] || s.xp >= D(i)) return;
            const l = left.slice();
            l[n]--;
            go([...xs, Math.min(TOP, s.xp + v)], [...done, false], l, less, { ...more, opened: acc.opened + s.xp + 1 });
          });
        }
      }
      if (condenses[q] && can[q] && i < 9 && pool[q] >= 2) {
        const h = pool.slice();
        h[q] -= 2;
        h[q + 1]++;
        go(xs, done, left, h, { ...acc, waste: acc.waste + 2 * V[q] - V[q + 1] });
      }
    }
  };
  go(pos.members.map((m) => m.x), pos.members.map((m) => m.done), stacks.map((s) => s.left), pos.pool,
    { waste: pos.waste, units: 0, fragAdds: 0, opened: 0 });
  return [...outcomes.values()];
}

// The completions of a position, worked out once.
const known = new Map();
const outsOf = (pos) => {
  const key = JSON.stringify(pos);
  if (!known.has(key)) known.set(key, completions(pos));
  return known.get(key);
};

// A completion's figures, in the ranking's order.
const figures = (pos, o) => [-Math.min(pos.target, rankOf(o.abs)), o.waste, pos.k, pos.preserve ? o.frag : 0, o.spent + o.waste + o.copySpent, o.abs];

// Prices for the waste bound by prices: the plan's own where it has made them, and a few
// drawn at random per record, any of which the bound's proof says bound every route.
const drawn = rng(43);
const randomPrices = new WeakMap();
const pricesToTry = (p) => {
  if (!randomPrices.has(p.tb)) {
    randomPrices.set(p.tb, [0.5, 1, 2].map((mu) => {
      const lam = p.tb.V.map((v) => (v * drawn.int(0, 12)) / 10);
      return { lam, mu, rows: I.pricedRows(p.tb, lam) };
    }));
  }
  return p.prices ? [p.prices, ...randomPrices.get(p.tb)] : randomPrices.get(p.tb);
};

// What each bound claims of every completion of a position at event `at`; each returns a
// fault's description, or nothing. `cut`: the answer of the whole bound.
const ranks = (pos) => Array.from({ length: pos.target }, (_, r) => r + 1);
const reaching = (outs, r) => outs.filter((o) => o.abs >= T(r));
const CLAIMS = {
  // no completion that beats the best route known is cut
  bound: (p, at, outs, pos, cut) => {
    const beats = cut ? outs.find((o) => before(figures(pos, o), p.w.inc)) : null;
    return beats && `cut a completion with figures ${figures(pos, beats)}, better than ${p.w.inc}`;
  },
  // units bring no more than potential's XP, Motes no more than its Mote XP
  potential: (p, at, outs) => {
    const [units, motes] = I.potential(p, at, false);
    const o = outs.find((x) => x.units > units || x.moteUnits > motes);
    return o && `[${units}, ${motes}] below a completion's ${o.units}, ${o.moteUnits}`;
  },
  // the last segment ends at most at legalTop and at scarce
  reach: (p, at, outs) => {
    const { tb } = p;
    const top = I.legalTop(p, tb.reach, at);
    const few = I.scarce(p, tb.reach, tb.pot, at, 2, false);
    const o = outs.find((x) => x.abs > top || x.abs > few);
    return o && `legalTop ${top}, scarce ${few}, but a completion ends at ${o.abs}`;
  },
  // at a plan's root, a rank some completion reaches is reachable by the linear program
  reachable: (p, at, outs, pos) => {
    if (at !== 0 || p.doneQ >= 0) return;
    const r = ranks(pos).find((x) => reaching(outs, x).length && !I.reachable(p, at, x));
    return r && `rank ${r} reached, but not by the linear program`;
  },
  // a route that reaches the target is not cut by the prices on the units
  prices: (p, at, outs, pos) => {
    if (reaching(outs, pos.target).length && !I.pricedReach(p, at)) return "the target reached, but not by prices";
  },
  // the waste ends at least at mostGain's, and where no condensing to come gains, what
  // made says condensing must lose to reach a rank is lost, and so is what any prices on
  // the units say (the plan's own, and others drawn at random)
  waste: (p, at, outs, pos) => {
    const gain = I.mostGain(p, at);
    const o = outs.find((x) => x.waste < pos.waste + gain);
    if (o) return `mostGain ${gain}, but a completion ends with waste ${o.waste} from ${pos.waste}`;
    if (p.tb.gainful[at]) return;
    const sets = pricesToTry(p);
    for (const r of ranks(pos)) {
      const must = I.made(p, at, r);
      const x = reaching(outs, r).find((y) => y.waste - pos.waste < must);
      if (x) return `made ${must} for rank ${r}, but a completion loses ${x.waste - pos.waste}`;
      for (const set of sets) {
        const priced = I.pricedWaste(p, at, r, set);
        const y = reaching(outs, r).find((z) => z.waste - pos.waste < priced);
        if (y) return `pricedWaste ${priced} for rank ${r} at prices ${set.lam.map((v) => v.toFixed(2))}, mu ${set.mu}, but a completion loses ${y.waste - pos.waste}`;
      }
    }
  },
  // the Fragment XP a completion spends to reach a rank is at least granular's
  fragments: (p, at, outs, pos) => {
    for (const r of ranks(pos)) {
      const least = I.granular(p, p.tb.reach, p.tb.pot, at, r);
      const x = reaching(outs, r).find((y) => y.fragAdds < least);
      if (x) return `granular ${least} for rank ${r}, but a completion spends ${x.fragAdds}`;
    }
  },
  // whatever a completion still adds, at least `owed`, is at least legalTotal's answer for
  // owed (or its limit, where it reaches that): checked at every total a completion adds
  // and just above every total below it, with no limit and a limit at that total, in all
  // and with Motes alone
  totals: (p, at, outs) => {
    if (p.doneQ >= 0) return;
    const { tb } = p;
    for (const [field, family, motes] of [["adds", -1, false], ["moteAdds", 0, true]]) {
      const sums = I.sumsFor(tb, tb.pot, 0, family);
      const totals = [...new Set(outs.map((o) => o[field]))].sort((a, b) => a - b);
      for (let n = 0; n < totals.length; n++) {
        for (const owed of new Set([totals[n], n ? totals[n - 1] + 1 : 1])) {
          if (owed < 1 || owed > totals[n]) continue;
          for (const limit of [Infinity, totals[n]]) {
            const least = I.legalTotal(p, at, owed, limit, sums, motes);
            if (least > totals[n]) return `legalTotal ${least} for ${owed} owed below ${limit}, but a completion adds ${totals[n]}${motes ? " with Motes alone" : ""}`;
          }
        }
      }
    }
  },
};

// Runs `search` with every bound call and every position dropped as seen checked: each
// claim of CLAIMS at every position bounded, and for a position dropped (where the figures
// count), that one walked before it with the same completions had figures at least as
// good. Returns the faults.
function checked(search) {
  const faults = [];
  // the best figures a walked position could still end with, by what is still to come
  const walked = new Map();
  const futureOf = (pos) => {
    // upgraded copies alike but for their XP, and with no Void-Touched the kept item too
    const alike = pos.members.filter((m) => m.j < 0 || !pos.k).map((m) => m.x).sort((a, b) => a - b);
    return JSON.stringify({ ...pos, members: [...pos.members.filter((m) => m.j >= 0 && pos.k), ...alike],
      pool: pos.pool.map((n, q) => (pos.uses[q] || pos.condenses[q] ? n : 0)), waste: 0, frag: 0, spent: 0, fixed: 0 });
  };
  const bestOf = (pos, outs) => outs.map((o) => figures(pos, o)).reduce((a, b) => (a && !before(b, a) ? a : b), null);
  watch.bound = ([p, at], hope) => {
    if (!p.tb.item || faults.length > 5) return;
    const pos = positionOf(p, at);
    const outs = outsOf(pos);
    for (const name of Object.keys(CLAIMS)) {
      const fault = CLAIMS[name](p, at, outs, pos, !hope);
      if (fault) faults.push(`${name} at event ${at} of [${p.lands}], ${JSON.stringify(pos.members)} holding ${pos.pool}: ${fault}`);
    }
  };
  watch.remembered = ([p, at], drop) => {
    if (!p.tb.item || faults.length > 5) return;
    const pos = positionOf(p, at);
    if (p.w.firstOnly) return; // (see the memo's own test)
    const key = futureOf(pos);
    const here = bestOf(pos, outsOf(pos));
    if (!drop) {
      if (!walked.has(key) || (here && before(here, walked.get(key)))) walked.set(key, here);
      return;
    }
    if (!walked.has(key)) faults.push(`dropped at event ${at}, ${JSON.stringify(pos.members)}, with no such position walked before`);
    else if (here && (!walked.get(key) || before(here, walked.get(key)))) faults.push(`dropped at event ${at}, ${JSON.stringify(pos.members)}, with ${here}, better than the ${walked.get(key)} walked before`);
  };
  try {
    search();
  } finally {
    watch.bound = watch.remembered = undefined;
  }
  return faults;
}

const searchOf = (record) => () => routes.best(record, FOREVER);
// where only reaching counts: whether the target is reached, and what is still needed
const reachOf = (record) => () => {
  I.reaches(record, () => false);
  routes.shortfall(record, FOREVER);
};

// Records as the form builds them, from their leading counts; `fxp` from its leading values.
const FXP = [2, 3, 4, 6, 8, 11, 16, 22, 32, 45];
const item = ({ m = [], f = [], fxp = [], ...rest }) => form({ m: grades(...m), f: grades(...f), fxp: [...fxp, ...FXP.slice(fxp.length)], ...rest });

const assertSound = (cases) => {
  for (const [name, record] of cases) {
    const faults = [...checked(searchOf(record)), ...checked(reachOf(record))];
    assert.deepEqual(faults, [], `${name}: ${JSON.stringify(record)}`);
  }
};

// Condensing that a route cannot do without, or that gains: the units it made, what it
// must lose and what it may gain back are each a bound's to count, not to assume away.
test("where condensing is forced or gains, every bound holds at every position walked", () => {
  assertSound([
    // Fragments of Lesser condensed at a loss, already held as one of Potential: a route
    // that ties on waste holds more than the tables of condensing that loses nothing allow
    ["units made by a condensing done", item({ abs: 5, goal: 4, m: [0, 3, 0, 1], f: [1, 0, 2] })],
    ["units made by a condensing done, with a copy", item({ abs: 10, goal: 5, m: [0, 3, 2], f: [0, 1, 3, 1], preserve: true, copies: [{ xp: 2, count: 1 }] })],
    // at +3 and +4 only condensing carries the Infinitesimal and Minor Motes on, at a loss
    ["the loss of a chain of condensing", item({ abs: 8, goal: 5, m: [2, 3, 1, 2], f: [0, 3, 1], copies: [{ xp: 1, count: 1 }] })],
    // a pair of Lesser Fragments (5 XP each) condensed gains 3, and an odd one out gains
    // too where the Minor ones condense into it
    ["an odd unit out that condensing into it makes even", item({ abs: 8, goal: 5, m: [2, 0, 1], f: [2, 1, 3], preserve: true, fxp: [2, 3, 5, 13, 24] })],
    // Minor Fragments condensed lose 2 a pair, into Lesser ones whose pairs gain 2
    ["a loss gained back a grade above", item({ goal: 4, m: [0, 0, 1], f: [4, 4], fxp: [2, 3, 4, 12, 22], copies: [{ xp: 2, count: 1 }] })],
    ["a grade worth nothing below one that gains", item({ abs: 12, goal: 2, m: [3], f: [0, 2, 2], preserve: true, fxp: [2, 3, 4, 9] })],
  ]);
});

// The cost bound by the totals each thing can still take legally.
test("the legal totals a position can still add bound what every completion adds", () => {
  assertSound([
    // two copies of a stack, one Void-Touched: totals with one copy more or one unit fewer
    ["copies of one stack", item({ goal: 5, m: [2, 2, 1, 1], f: [0, 2, 2], v: 1, preserve: true, copies: [{ xp: 3, count: 2 }] })],
    // totals that run without a gap to their largest
    ["a run of totals", item({ abs: 2, goal: 2, m: [1, 1, 0, 1], f: [1], fxp: [2, 3, 4, 6, 13], copies: [{ xp: 1, count: 1 }] })],
    ["a run of totals, no copy", item({ abs: 1, goal: 2, m: [0, 1], f: [1, 1, 1], fxp: [2, 3, 5, 12] })],
  ]);
});

// The memo, at the positions the walk remembers. Two ways to one position have the same
// completions, so the memo may drop the second only where the first ends at least as well
// whatever follows: each pair of ways below (added waste, Fragment XP and XP spent) is
// tried in both orders on a memo of its own, and a drop is checked against the best
// completion after each way. Where only reaching the target counts, a position may be
// dropped for one seen with as many units of each kind or more: one seen with a unit
// fewer is tried first, and a drop is checked against whether each reaches the target.
test("the memo drops a position only for one seen that ends at least as well", () => {
  const WAYS = [[0, 0, 0], [0, 0, 2], [0, 2, 0], [1, 0, 0], [0, 1, 3], [1, 3, 0]];
  const faults = [];
  let tried = 0;
  let reachTried = 0;
  // the best completion after a way, from the completions after the way here
  const after = (pos, outs, [waste, frag, spent]) => outs
    .map((o) => figures(pos, { ...o, waste: o.waste + waste, frag: o.frag + frag, spent: o.spent + spent }))
    .reduce((a, b) => (a && !before(b, a) ? a : b), null);
  let busy = false;
  // remembers the position of p as it is made by `first`, then asks about it as made by
  // `then`: whether the memo, fresh but for the first, drops it
  const dropped = (p, at, first, then) => {
    const kept = [p.memo, p.memoBytes, p.waste, p.frag, p.spent, p.pool.slice()];
    p.memo = new Map();
    p.memoBytes = 0;
    first();
    I.remembered(p, at);
    [p.waste, p.frag, p.spent] = kept.slice(2, 5);
    kept[5].forEach((n, q) => (p.pool[q] = n));
    then();
    const drop = I.remembered(p, at);
    [p.memo, p.memoBytes, p.waste, p.frag, p.spent] = kept;
    kept[5].forEach((n, q) => (p.pool[q] = n));
    return drop;
  };
  watch.remembered = ([p, at]) => {
    if (busy || !p.tb.item || faults.length > 5) return;
    busy = true;
    const pos = positionOf(p, at);
    const outs = outsOf(pos);
    const shift = (d) => () => {
      p.waste += d[0];
      p.frag += d[1];
      p.spent += d[2];
    };
    if (!p.w.firstOnly) {
      for (const a of WAYS) {
        for (const b of WAYS) {
          tried++;
          if (!dropped(p, at, shift(a), shift(b))) continue;
          const [x, y] = [after(pos, outs, a), after(pos, outs, b)];
          if (y && (!x || before(y, x))) faults.push(`at event ${at}, ${JSON.stringify(pos.members)}: way ${b} (${y}) dropped after way ${a} (${x})`);
        }
      }
    } else if (reaching(outs, pos.target).length) {
      for (const q of p.tb.open[at]) {
        if (!p.pool[q]) continue;
        reachTried++;
        if (!dropped(p, at, () => p.pool[q]--, () => {})) continue;
        const fewer = { ...pos, pool: pos.pool.map((n, i) => (i === q ? n - 1 : n)) };
        if (!reaching(outsOf(fewer), pos.target).length) faults.push(`at event ${at}, ${JSON.stringify(pos.members)} holding ${pos.pool}: dropped after the same with a unit ${q} fewer, which reaches nothing`);
      }
    }
    busy = false;
  };
  const cases = [
    // Fragment values under which condensing gains, saving Fragments or not
    item({ abs: 11, goal: 5, m: [1, 1, 2], f: [2, 3, 2], fxp: [2, 2, 7, 14] }),
    item({ abs: 2, goal: 4, m: [0, 0, 1], f: [3, 1, 3, 1], preserve: true, fxp: [2, 3, 4, 7, 17, 34], copies: [{ xp: 0, count: 1 }] }),
    // Motes and Fragments of several grades, with a Void-Touched and two copies
    item({ abs: 4, goal: 5, m: [3, 3, 1, 1], f: [2, 3, 3, 1], preserve: true }),
    item({ goal: 5, m: [2, 2, 1, 1], f: [0, 2, 2], v: 1, preserve: true, copies: [{ xp: 3, count: 2 }] }),
  ];
  // with targets out of reach: the walks for what they still need
  const shortOf = [item({ abs: 5, goal: 5, m: [0, 5], f: [0, 0, 0, 1] }), item({ abs: 3, goal: 4, m: [2, 2], f: [1], copies: [{ xp: 1, count: 1 }] })];
  try {
    for (const record of [...cases, ...shortOf]) {
      searchOf(record)();
      reachOf(record)();
    }
  } finally {
    watch.remembered = undefined;
  }
  assert.deepEqual(faults, []);
  assert.ok(tried > 100 && reachTried > 10, `only ${tried} pairs of ways and ${reachTried} of units tried`);
});

// The bound by prices on the units claims to hold for any prices of at least 0 where none
// is above twice the price of the grade below that still condenses into it. So at every
// position walked, prices drawn under that rule never cut one from which the target is
// reached, and the plan's own prices keep to the rule exactly. Prices that break it (one
// grade priced above twice the one below) do cut such positions here: the records are
// ones where condensing carries units up, as the rule is there for.
test("prices on the units cut no position that reaches the target", () => {
  const r = rng(29);
  const faults = [];
  let broken = 0;
  let reached = 0;
  // the types that condense into the next (the links of the rule), and prices that keep it
  const linksOf = (tb) => tb.pot.map((n, q) => q).filter((q) => tb.pot[q] > 0 && q % 10 < 9 && tb.condAt[q] >= 0);
  const keeping = (tb) => {
    const links = new Set(linksOf(tb));
    const pi = new Array(20).fill(0);
    for (let q = 0; q < 20; q++) pi[q] = q % 10 && links.has(q - 1) ? (r.int(0, 4) / 2) * pi[q - 1] : r.int(0, 2 * tb.V[q]);
    return pi;
  };
  const breaking = (tb, l) => tb.V.map((v, q) => (q === l + 1 ? v : 0));
  const pricedAs = (p, at, pi) => {
    const { tb } = p;
    const key = p.lands.join();
    const own = tb.unitPrices.get(key);
    const caps = new Set([1023, ...p.gaining.map((j) => (j < p.k ? p.hi[j] : 1023))]);
    tb.unitPrices.set(key, { pi, tables: new Map([...caps].map((cap) => [cap, I.gainOf(tb, pi, cap)])) });
    const hope = I.pricedReach(p, at);
    tb.unitPrices.set(key, own);
    return hope;
  };
  watch.bound = ([p, at]) => {
    if (!p.tb.item || faults.length > 5) return;
    const { tb } = p;
    I.pricedReach(p, at);
    const { pi } = tb.unitPrices.get(p.lands.join());
    const over = linksOf(tb).find((l) => pi[l + 1] > 2 * pi[l]);
    if (over !== undefined) faults.push(`the plan's price of type ${over + 1}, ${pi[over + 1]}, above twice ${pi[over]}`);
    const pos = positionOf(p, at);
    if (!reaching(outsOf(pos), pos.target).length) return;
    reached++;
    for (let n = 0; n < 3; n++) {
      const drawn = keeping(tb);
      if (!pricedAs(p, at, drawn)) faults.push(`at event ${at}, ${JSON.stringify(pos.members)} holding ${pos.pool}: cut at prices ${drawn}`);
    }
    for (const l of linksOf(tb)) if (!pricedAs(p, at, breaking(tb, l))) broken++;
  };
  const cases = [
    // five Infinitesimal Motes carry the item to +2 only as pairs condensed into Minor ones
    item({ goal: 2, m: [5] }),
    item({ abs: 5, goal: 4, m: [0, 5], f: [0, 0, 0, 1] }),
    item({ abs: 3, goal: 4, m: [4, 3], f: [3, 1], v: 1 }),
    item({ abs: 1, goal: 4, m: [3, 2, 2], f: [2, 2], copies: [{ xp: 0, count: 2 }] }),
  ];
  try {
    for (const record of cases) {
      searchOf(record)();
      reachOf(record)();
    }
    // a walk where the linear program's own prices lie a hair above twice the one below
    I.reaches(item({ goal: 4, m: [1, 1, 2], f: [1, 1, 2] }), () => false);
  } finally {
    watch.bound = undefined;
  }
  assert.deepEqual(faults, []);
  assert.ok(reached > 20 && broken > 0, `${reached} positions that reach the target, ${broken} cut at prices that break the rule`);
});
