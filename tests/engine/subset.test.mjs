import test from "node:test";
import assert from "node:assert/strict";
import { engine, plain, rng } from "./harness.mjs";

const stack = (type, i, xp, count) => ({ type, i, xp, count });
const run = (resources, need, preserve) => plain(engine.subset(resources, need, preserve));
// The units taken from each stack, by position in the list.
const taken = (resources, result) => resources.map((r) => result.picks.filter((p) => p.i === r.i && p.type === r.type).reduce((a, p) => a + p.k, 0));

test("selection cases", () => {
  const m = (i, xp, count) => stack("m", i, xp, count);
  const f = (i, xp, count) => stack("f", i, xp, count);
  const cases = [
    ["need 0", [m(0, 1, 5)], 0, false, 0, [0]],
    ["negative need", [m(0, 1, 5)], -4, false, 0, [0]],
    ["empty list", [], 5, false, 0, []],
    ["one of each beats three small ones", [m(0, 1, 3), m(1, 2, 1)], 3, false, 3, [1, 1]],
    ["overshoot when nothing fits exactly", [m(0, 4, 2)], 5, false, 8, [2]],
    ["shortfall: the largest total below the need", [m(0, 4, 1)], 5, false, 4, [1]],
    ["shortfall with several stacks", [m(0, 3, 2), m(1, 5, 1)], 20, false, 11, [2, 1]],
    ["fewest units: the Fragment", [m(1, 2, 2), f(1, 4, 1)], 4, false, 4, [0, 1]],
    ["saving Fragments: the two Motes", [m(1, 2, 2), f(1, 4, 1)], 4, true, 4, [2, 0]],
    ["a Fragment when Motes cannot reach", [m(1, 2, 1), f(1, 4, 1)], 4, true, 4, [0, 1]],
    ["least total comes before saving Fragments", [m(0, 3, 2), f(0, 4, 1)], 4, true, 4, [0, 1]],
    ["equal units: earlier stacks win", [m(0, 1, 1), m(1, 2, 1), f(1, 2, 1)], 3, false, 3, [1, 1, 0]],
    ["equal stacks: the first one", [m(0, 5, 1), m(1, 5, 1)], 5, false, 5, [1, 0]],
    ["a stack of 999999 units considers only what fits", [m(0, 1, 999999)], 10, false, 10, [10]],
    ["an empty stack still widens the bound", [m(0, 3, 4), f(9, 100, 0)], 10, false, 12, [4, 0]],
    // Totals at the edges of 32-bit words, with only empty words between them and the need.
    ["overshoot to the first bit of the next word", [m(0, 96, 1)], 70, false, 96, [1]],
    ["shortfall to the last bit of the word below", [m(0, 31, 1)], 40, false, 31, [1]],
    ["shortfall across two empty words", [m(0, 63, 1)], 100, false, 63, [1]],
  ];
  for (const [name, resources, need, preserve, xp, units] of cases) {
    const got = run(resources, need, preserve);
    assert.equal(got.xp, xp, name);
    assert.deepEqual(taken(resources, got), units, name);
    assert.ok(got.picks.every((p) => p.k > 0), `${name}: a pick of nothing`);
  }
});

test("a stack read back through links is never taken beyond its count", () => {
  // A table that kept only predecessor totals reads the one-unit stack of 2 XP twice here.
  const resources = [stack("c", 0, 1, 2), stack("c", 1, 5, 4), stack("c", 2, 2, 1)];
  const got = run(resources, 4);
  assert.deepEqual([got.xp, taken(resources, got)], [4, [2, 0, 1]]);
  const again = [stack("c", 0, 1, 3), stack("c", 1, 3, 1), stack("c", 2, 5, 1)];
  assert.deepEqual(taken(again, run(again, 10)), [2, 1, 1]);
});

test("picks are copies of the stacks with k added, in list order", () => {
  const resources = [
    { type: "m", i: 4, xp: 5, count: 3, extra: "kept" },
    { type: "f", i: 2, xp: 7, count: 0 },
    { type: "f", i: 6, xp: 16, count: 2, note: { deep: true } },
  ];
  const before = JSON.stringify(resources);
  const got = run(resources, 30);
  assert.deepEqual(got, { xp: 31, picks: [
    { type: "m", i: 4, xp: 5, count: 3, extra: "kept", k: 3 },
    { type: "f", i: 6, xp: 16, count: 2, note: { deep: true }, k: 1 },
  ] });
  assert.equal(JSON.stringify(resources), before, "subset changed its arguments");
});

// What subset has to return, worked out by trying every choice of chunks: the least
// total from need up to the bound (else the largest below), then the least score, then
// the choice whose latest chunk in processing order comes earliest, and so on down.
function reference(resources, need, preserve) {
  if (need <= 0) return { xp: 0, units: resources.map(() => 0) };
  const limit = Math.min(4096, need + Math.max(1, ...resources.map((r) => r.xp)) - 1);
  const chunks = [];
  resources.forEach((r, at) => {
    let left = Math.min(r.count, Math.floor(limit / r.xp));
    for (let b = 1; left > 0; b *= 2) {
      const k = Math.min(b, left);
      chunks.push({ at, k, xp: k * r.xp, score: k * (preserve && r.type === "f" ? 10001 : 1) });
      left -= k;
    }
  });
  const options = [];
  for (let mask = 0; mask < 2 ** chunks.length; mask++) {
    const used = chunks.map((_, c) => c).filter((c) => mask & (1 << c));
    const xp = used.reduce((a, c) => a + chunks[c].xp, 0);
    if (xp <= limit) options.push({ used: used.reverse(), xp, score: used.reduce((a, c) => a + chunks[c].score, 0) });
  }
  const totals = options.map((o) => o.xp);
  const reach = totals.filter((t) => t >= need);
  const xp = reach.length ? Math.min(...reach) : Math.max(...totals);
  const earlier = (a, b) => {
    for (let j = 0; j < a.length && j < b.length; j++) if (a[j] !== b[j]) return a[j] < b[j];
    return false;
  };
  const best = options.filter((o) => o.xp === xp)
    .reduce((b, o) => (!b || o.score < b.score || (o.score === b.score && earlier(o.used, b.used)) ? o : b), null);
  const units = resources.map(() => 0);
  for (const c of best.used) units[chunks[c].at] += chunks[c].k;
  return { xp, units };
}

test("selections agree with trying every choice, on seeded random stacks", () => {
  const r = rng(2024);
  for (let n = 0; n < 400; n++) {
    const resources = Array.from({ length: r.int(0, 4) }, (_, i) => stack(r.pick(["m", "f"]), i, r.int(1, 9), r.pick([0, 1, 2, 3, 5, 8, 999999])));
    const need = r.int(-1, 30);
    const preserve = r.chance(0.5);
    const want = reference(resources, need, preserve);
    const got = run(resources, need, preserve);
    assert.deepEqual({ xp: got.xp, units: taken(resources, got) }, want, JSON.stringify({ resources, need, preserve }));
  }
});
