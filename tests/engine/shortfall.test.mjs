// What you still need, as the page ships it (the engine's script followed by the route
// search): for a target no legal route reaches, the fewest units of each kind that, added
// alone, let one reach it. Checked against the plain brute force over every order of
// operations (brute.mjs) on small records, and against the deeper search where the brute
// force cannot go.
import test from "node:test";
import assert from "node:assert/strict";
import { loadRoutes, plain } from "./load.mjs";
import { form, grades } from "./harness.mjs";
import { smallSet } from "./inventories.mjs";
import { bruteForce } from "./brute.mjs";
import { replay, startOf } from "./replay.mjs";

const { engine, routes } = loadRoutes();
const EXAMPLE = form({ abs: 15, goal: 10, m: grades(6, 0, 1, 3, 27, 2), f: grades(0, 0, 0, 0, 2, 1), copies: [{ xp: 0, count: 2 }] });
// Counts the brute force checks; larger ones (low grades condensed a long way up) it cannot.
const CHECKED = 32;

const reaches = (record) => -bruteForce(record).figures[0] >= startOf(record).goalRank;

// The kinds in the order the answer lists them, each with what it may add.
const kindsOf = (record) => {
  const s = startOf(record);
  const kinds = [];
  for (const t of ["m", "f"]) {
    if (t === "f" && record.legacy) continue;
    for (let i = 0; i < 10; i++) kinds.push({ t, i, cap: 999999 - s[t][i] });
  }
  kinds.push({ t: "v", i: null, cap: 3 - s.voids });
  if (s.item) kinds.push({ t: "c", i: null, cap: 1023 });
  return kinds;
};
const withUnits = (record, { t, i }, count) => {
  const r = structuredClone(record);
  if (t === "v") r.v += count;
  else if (t === "c") r.copies.push({ xp: 0, count });
  else r[t][i] += count;
  return r;
};

const deepFreeze = (x) => {
  if (x && typeof x === "object") Object.values(x).forEach(deepFreeze);
  return Object.freeze(x);
};

// Asks for what the record still needs and checks what holds for every answer: the input
// is left alone, and the entries are well formed, one per kind, in the kinds' order.
function shortfallOf(record, options = { budgetMs: 60000 }) {
  const before = JSON.stringify(record);
  const result = plain(routes.shortfall(deepFreeze(structuredClone(record)), options));
  assert.equal(JSON.stringify(record), before, "shortfall changed its input");
  assert.deepEqual(Object.keys(result), ["needs", "exhaustive"]);
  const order = kindsOf(record).map((k) => `${k.t}${k.i}`);
  const listed = result.needs.map((n) => `${n.t}${n.i}`);
  assert.deepEqual(listed, order.filter((k) => listed.includes(k)), "the kinds' order");
  for (const n of result.needs) assert.ok(Number.isInteger(n.count) && n.count >= 1, `count of ${n.t}${n.i}`);
  return result;
}

// Every listed count against the brute force (up to CHECKED): a route reaches the target
// with it, and none with one fewer; a kind not listed reaches it with no number of units
// the brute force can try.
const againstBrute = (name, record) => {
  assert.equal(reaches(record), false, `${name}: the record misses its target`);
  const { needs, exhaustive } = shortfallOf(record);
  assert.ok(exhaustive, name);
  for (const kind of kindsOf(record)) {
    const entry = needs.find((n) => n.t === kind.t && n.i === kind.i);
    const what = `${name}: ${kind.t}${kind.i ?? ""}`;
    if (!entry) {
      assert.equal(reaches(withUnits(record, kind, Math.min(kind.cap, CHECKED))), false, `${what} is not listed`);
    } else if (entry.count <= CHECKED) {
      assert.ok(reaches(withUnits(record, kind, entry.count)), `${what}: ${entry.count} reach the target`);
      assert.equal(reaches(withUnits(record, kind, entry.count - 1)), false, `${what}: ${entry.count - 1} do not`);
    }
  }
  return needs;
};

test("small records against the brute force: with each count a route reaches the target, with one fewer none does", () => {
  const cases = [
    // Below the item's rank, units only condense: each count is twice the one above.
    ["low grades that only condense", form({ abs: 7, goal: 5, m: grades(0, 0, 2), f: grades(0, 1) })],
    // Three Infinitesimal Fragments condense into a Minor one, which pairs with a new one:
    // five Minor Fragments do what three Lesser ones do.
    ["units condensed into the grade", form({ abs: 7, goal: 4, f: grades(3, 0, 1) })],
    ["a spare copy at 0 XP takes every grade", form({ abs: 3, goal: 4, m: grades(1, 2), copies: [{ xp: 0, count: 1 }] })],
    ["one Void-Touched held", form({ abs: 5, goal: 5, v: 1, m: grades(0, 0, 1, 1) })],
    // Mote-only mode sets Fragments aside: no Fragment is listed.
    ["mote-only", form({ abs: 3, goal: 4, legacy: true, m: grades(0, 1, 1), f: grades(2, 2) })],
    // Fragments below the item's rank can neither be used nor condensed.
    ["no Fragment condensing", form({ abs: 7, goal: 4, noFCondense: true, f: grades(1, 1, 1) })],
    ["no condensing, copies not upgraded", form({ abs: 7, goal: 4, condense: false, upgradeCopies: false, m: grades(3, 3, 3, 1) })],
  ];
  const needs = cases.map(([name, record]) => againstBrute(name, record));
  assert.deepEqual(needs[1].filter((n) => n.t === "f" && n.i < 3).map((n) => n.count), [9, 5, 3]);
  assert.ok(!needs[4].some((n) => n.t === "f"));
});

test("seeded small inventories that miss their target: every count against the brute force", () => {
  let records = 0;
  for (const record of smallSet(300, 31)) {
    if (reaches(record)) continue;
    againstBrute(JSON.stringify(record), record);
    if (++records === 16) break;
  }
});

test("a spell, where every grade counts", () => {
  const spell = form({ mode: "spell", abs: 20, goal: 6, m: grades(0, 2, 1), f: grades(1) });
  const needs = againstBrute("spell", spell);
  assert.equal(needs.filter((n) => n.t === "m" || n.t === "f").length, 20);
});

// The record of the issue: its standard plan reaches +9 with 45 more Fragments of Potential
// but not with 46, so no count can be read off the engine's plan. The search's count is
// checked by the deeper search, both ways, the brute force being too slow for it.
test("a record whose standard plan is not monotone in what is held", () => {
  const record = form({ abs: 31, goal: 9, m: [0, 0, 1, 0, 0, 2, 0, 0, 1, 0], f: [0, 2, 0, 0, 0, 0, 0, 0, 0, 1], v: 1, copies: [{ xp: 6, count: 3 }] });
  const potential = { t: "f", i: 3 };
  assert.equal(engine.plan(withUnits(record, potential, 45)).rank, 9);
  assert.equal(engine.plan(withUnits(record, potential, 46)).rank, 8);
  const { needs, exhaustive } = shortfallOf(record);
  assert.ok(exhaustive);
  const { count } = needs.find((n) => n.t === "f" && n.i === 3);
  assert.equal(count, 37);
  const enough = withUnits(record, potential, count);
  const found = routes.best(enough, { budgetMs: 1e9, clock: () => 0 });
  assert.equal(found.plan.rank, 9);
  assert.deepEqual(replay(enough, plain(found.plan)).problems, []);
  const short = routes.best(withUnits(record, potential, count - 1), { budgetMs: 1e9, clock: () => 0 });
  assert.ok(short.exhaustive);
  assert.ok(!short.plan || short.plan.rank < 9);
});

// The page's Example reaches +7 at exactly 127 XP: three Void-Touched lift it to +10, two
// only to +9, wherever they are used. (Its low-grade Fragments take far longer to settle
// than the page's budget, here read on a clock that moves one millisecond a reading, the
// same on every run.)
test("the Example needs three Void-Touched", () => {
  let now = 0;
  const { needs } = shortfallOf(EXAMPLE, { budgetMs: 2000, clock: () => now++ });
  assert.deepEqual(needs.find((n) => n.t === "v"), { t: "v", i: null, count: 3 });
  assert.equal(engine.plan({ ...EXAMPLE, v: 3 }).rank, 10);
  const two = routes.best({ ...EXAMPLE, v: 2 }, { budgetMs: 1e9, clock: () => 0 });
  assert.ok(two.exhaustive);
  assert.ok(engine.plan({ ...EXAMPLE, v: 2 }).rank < 10 && !two.plan);
});

test("a record whose target a route reaches needs nothing", () => {
  const cases = [
    ["at its target already", form({ abs: 40, goal: 5 })],
    ["the plan reaches it", form({ abs: 0, goal: 3, m: grades(0, 0, 0, 2) })],
    // +2 aiming for +4: the engine's plan stops at +3, a route of the deeper search gets there.
    ["only a deeper route reaches it", form({ abs: 5, goal: 4, m: grades(0, 5), f: grades(0, 0, 0, 1) })],
  ];
  assert.ok(engine.plan(cases[2][1]).rank < 4);
  for (const [name, record] of cases) assert.deepEqual(shortfallOf(record), { needs: [], exhaustive: true }, name);
});

// Wherever the budget cuts it, the answer lists only counts that the full answer has too,
// and claims to be exhaustive only when it is the full answer. The clock moves one
// millisecond a reading, so each budget cuts at one place, the same on every run.
test("an answer cut short by its budget lists only what holds", () => {
  const record = form({ abs: 7, goal: 5, m: grades(0, 0, 2), f: grades(0, 1), copies: [{ xp: 0, count: 1 }] });
  const full = shortfallOf(record, { budgetMs: 1e9, clock: () => 0 });
  assert.ok(full.exhaustive);
  let cut = 0;
  for (const budgetMs of [1, 5, 20, 50, 100, 200, 400, 1000]) {
    let now = 0;
    const { needs, exhaustive } = shortfallOf(record, { budgetMs, clock: () => now++ });
    for (const n of needs) assert.deepEqual(n, full.needs.find((m) => m.t === n.t && m.i === n.i), `budget ${budgetMs}`);
    if (exhaustive) assert.deepEqual(needs, full.needs, `budget ${budgetMs}`);
    else cut++;
  }
  assert.ok(cut >= 2, "some budgets cut the answer short");
});

// Where only reaching counts, the walk stops at its first route, so a probe that has none
// is walked once; aimed at the rank first, it would be walked twice. On a budget of clock
// reads, so that the work done is what is measured, the Example's Fragments are then
// settled from grade 5 up (from grade 6 up when probes are walked twice).
test("a probe that reaches nothing is walked once: the Example's Fragments from grade 5 up on a fixed budget", () => {
  let now = 0;
  const { needs, exhaustive } = routes.shortfall(EXAMPLE, { budgetMs: 25000, clock: () => now++ });
  assert.equal(exhaustive, false);
  assert.deepEqual(plain(needs.filter((n) => n.t === "f")), [155, 78, 43, 27, 19].map((count, n) => ({ t: "f", i: n + 5, count })));
});
