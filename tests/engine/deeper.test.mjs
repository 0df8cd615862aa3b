// The deeper route search as the page ships it: the engine's script followed by the
// route-search element, run as one script. Checked against a plain brute force over every
// order of operations (brute.mjs) and against the replay of its steps.
import test from "node:test";
import assert from "node:assert/strict";
import { loadRoutes, plain } from "./load.mjs";
import { form, grades, rng, stepsOf } from "./harness.mjs";
import { smallSet, smallSpells, smallCopies, smallHard, smallGains, smallPreserved, heavySet } from "./inventories.mjs";
import { replay, rankOf } from "./replay.mjs";
import { bruteForce, figuresOf, before } from "./brute.mjs";

const { engine, routes } = loadRoutes();
const EXACT = "every legal order of operations checked";
const PARTIAL = "best order found in the time allowed (not exhaustive)";
const EXAMPLE = form({ abs: 15, goal: 10, m: grades(6, 0, 1, 3, 27, 2), f: grades(0, 0, 0, 0, 2, 1), copies: [{ xp: 0, count: 2 }] });

const deepFreeze = (x) => {
  if (x && typeof x === "object") Object.values(x).forEach(deepFreeze);
  return Object.freeze(x);
};

// Runs the search and checks what holds for every answer: the input is left alone, a plan
// is strictly better than the engine's, replays legally to its own figures and carries the
// engine's fields where it should.
function bestOf(record, options = { budgetMs: 10000 }) {
  const before_ = JSON.stringify(record);
  const frozen = deepFreeze(structuredClone(record));
  const began = Date.now();
  const result = routes.best(frozen, options);
  const took = Date.now() - began;
  assert.equal(JSON.stringify(record), before_, "best changed its input");
  assert.equal(typeof result.exhaustive, "boolean");
  assert.ok(Number.isInteger(result.explored) && result.explored >= 1, "explored");
  if (!result.plan) return { ...result, plan: null, took };
  const plan = plain(result.plan);
  const standard = plain(engine.plan(record));
  assert.deepEqual(Object.keys(plan), Object.keys(standard), "the plan's fields");
  assert.ok(before(figuresOf(record, plan), figuresOf(record, standard)), `not better than the engine's plan: ${before_}`);
  const { problems } = replay(record, plan);
  assert.deepEqual(problems, [], `replay of ${before_}`);
  assert.equal(plan.rank, rankOf(plan.abs));
  assert.equal(plan.method, result.exhaustive ? EXACT : PARTIAL);
  for (const key of ["directRank", "condensedRank", "goal", "ignoredF"]) assert.equal(plan[key], standard[key], key);
  return { ...result, plan, took };
}

test("the two routes the engine misses, found and proven best", () => {
  const cases = [
    [
      "+2 aiming for +4 with five Minor Motes and one Fragment of Potential",
      form({ abs: 5, goal: 4, m: grades(0, 5), f: grades(0, 0, 0, 1) }),
      { rank: 4, abs: 15, waste: 0, spent: 10 },
      [
        ["Condense 2 Mote of Minor Potential \u2192 1 Mote of Lesser Potential", 2],
        ["Condense 2 Mote of Lesser Potential \u2192 1 Mote of Potential", 1],
        ["Use Mote of Potential on kept item", 1],
        ["Use Fragment of Potential on kept item", 1],
      ],
    ],
    [
      "the Example without its duplicate stack",
      { ...EXAMPLE, copies: [] },
      { rank: 6, abs: 64, waste: 4, spent: 49 },
      [
        ["Condense 2 Mote of Major Potential \u2192 1 Mote of Greater Potential", 1],
        ["Use Mote of Major Potential on kept item", 4],
        ["Use Mote of Greater Potential on kept item", 3],
        ["Use Fragment of Greater Potential on kept item", 1],
      ],
    ],
  ];
  for (const [name, record, figures, steps] of cases) {
    const { plan, exhaustive } = bestOf(record);
    assert.ok(exhaustive, name);
    assert.deepEqual({ rank: plan.rank, abs: plan.abs, waste: plan.waste, spent: plan.spent }, figures, name);
    assert.deepEqual(stepsOf(plan), steps, name);
  }
  // The engine's own figures for them, which the search beats.
  assert.equal(engine.plan(cases[0][1]).rank, 3);
  assert.equal(engine.plan(cases[1][1]).waste, 8);
});

test("the Example's plan is proven the best possible", () => {
  const result = bestOf(EXAMPLE);
  assert.deepEqual([result.plan, result.exhaustive], [null, true]);
  // Also when Fragments are to be saved, where the engine's plan spends more of them.
  const saving = bestOf({ ...EXAMPLE, preserve: true });
  assert.ok(saving.exhaustive);
  assert.ok(saving.plan.fragSpent < engine.plan({ ...EXAMPLE, preserve: true }).fragSpent);
});

test("seeded small inventories: the search's answer is the brute force's optimum", (t) => {
  const sets = [
    // items near their rank, a few spells, sometimes one duplicate stack
    ["small", smallSet(), 10],
    // spells and disciplines, every grade at every rank
    ["spells", smallSpells(), 10],
    // two duplicate stacks and up to three Void-Touched
    ["copies", smallCopies(), 5],
    // shaped like the realistic records that were hardest to prove
    ["hard-shaped", smallHard(), 8],
    // Fragment values entered so that a condensing that loses lies next to one that gains
    ["gains next to losses", smallGains(), 60],
    // Fragments saved, spare copies at the rank below: the third realistic set's shape
    ["preserved-shaped", smallPreserved(), 5],
  ];
  for (const [set, records, least] of sets) {
    let worse = 0;
    for (const record of records) {
      const optimum = bruteForce(record).figures;
      const standard = figuresOf(record, engine.plan(record));
      const { plan, exhaustive } = bestOf(record);
      const name = `${set}: ${JSON.stringify(record)}`;
      assert.ok(exhaustive, `not finished: ${name}`);
      assert.deepEqual(plan ? figuresOf(record, plan) : standard, optimum, name);
      if (before(optimum, standard)) {
        worse++;
        assert.ok(plan, `missed a better route: ${name}`);
      }
    }
    assert.ok(worse >= least, `${set}: the set holds cases where the engine's plan is worse`);
    t.diagnostic(`${set}: the engine's plan is worse in ${worse} of ${records.length}; the search found every one`);
  }
});

test("Void-Touched before materials and merges between them are found", () => {
  const cases = [
    // +2 with 2 partial XP: Void-Touched first loses 2 XP but lets grade 3 carry on to +4.
    ["void first", form({ abs: 5, goal: 4, v: 1, m: grades(0, 0, 0, 2) }), 4],
    // A copy merged before the Void-Touched lifts the rank it lands on.
    ["merge first", form({ abs: 3, goal: 4, v: 1, copies: [{ xp: 3, count: 1 }] }), 4],
  ];
  for (const [name, record, want] of cases) {
    const optimum = bruteForce(record).figures;
    const { plan, exhaustive } = bestOf(record);
    const got = plan ? figuresOf(record, plan) : figuresOf(record, engine.plan(record));
    assert.ok(exhaustive, name);
    assert.deepEqual(got, optimum, name);
    assert.equal(-optimum[0], want, name);
  }
});

// Records where one bound's reasoning once leaked into another's and cut the optimum: a
// waste bound above the XP view's own left the view's Fragment XP and spending in force,
// though a route with more waste may spend less; with the waste at the best's, condensing
// that loses was ruled out, though a condensing above it may gain the loss back.
test("bounds that cut nothing: single records against the brute force", () => {
  const cases = [
    ["waste above the XP view's", form({ abs: 0, goal: 3, m: grades(1), f: grades(4, 0, 1), preserve: true, fmax: 8, fxp: [2, 3, 4, 6, 8, 9, 16, 22, 32, 46] })],
    // 4 Lesser Fragments into 2 of Potential lose 4, which 2 of Potential into a Major gain
    // back: 16 XP spent instead of 18.
    ["a loss gained back above", form({ goal: 4, m: grades(0, 0, 1), f: grades(0, 0, 4), fxp: [2, 3, 4, 6, 16, 11, 16, 22, 32, 45] })],
    // 2 of Potential into a Major lose 2, 2 Majors into a Greater gain 2: +5 with no
    // Void-Touched.
    ["a loss gained back above, no Void-Touched", form({ abs: 3, goal: 5, f: grades(0, 0, 0, 3, 1), v: 1, fxp: [2, 3, 4, 6, 10, 22, 16, 22, 32, 45] })],
    // Seeded records on which the bound on Motes and Fragments below a grade together is
    // above the other Fragment bounds at the root.
    ...[
      { abs: 0, goal: 6, m: grades(1, 1, 1, 0, 3), f: grades(1, 0, 2, 2, 0, 3), copies: [{ xp: 2, count: 3 }] },
      { abs: 2, goal: 4, m: grades(1, 3, 0, 2), f: grades(0, 3, 0, 1) },
      { abs: 2, goal: 6, m: grades(2, 2, 3, 3, 1, 1), f: grades(2, 0, 0, 2) },
      { abs: 1, goal: 4, m: grades(0, 0, 0, 2), f: grades(1, 0, 3, 3), copies: [{ xp: 0, count: 3 }] },
      { abs: 0, goal: 6, m: grades(2, 1, 0, 1, 2), f: grades(3, 1, 3), copies: [{ xp: 1, count: 3 }] },
      { abs: 0, goal: 4, m: grades(2, 1, 0, 1), f: grades(3, 3, 0, 0, 2), copies: [{ xp: 1, count: 1 }] },
    ].map((fields) => ["Motes and Fragments below a grade together", form({ ...fields, preserve: true })]),
    // Fragments entered far above the published values: one thing's units add up to much
    // more than TOP (two of 910 and more), which the legal totals must still hold.
    ["legal totals past TOP", form({ abs: 19, m: grades(0, 0, 0, 3, 0, 0, 0, 3), f: grades(0, 0, 0, 0, 0, 0, 2, 3, 2, 1), condense: false, fxp: [2, 3, 4, 6, 8, 880, 16, 455, 910, 746] })],
    // Three Fragments of a grade whose pair gains: one pair condensed, the odd one used at
    // its own value, which the reach by pairs must not leave out.
    ["an odd unit used at its own value", form({ abs: 13, m: grades(0, 0, 0, 6, 2, 3, 1), f: grades(0, 0, 0, 0, 0, 0, 3), preserve: true, fxp: [2, 3, 4, 6, 8, 11, 16, 949, 32, 893] })],
  ];
  for (const [name, record] of cases) {
    const { plan, exhaustive } = bestOf(record);
    assert.ok(exhaustive, name);
    assert.deepEqual(plan ? figuresOf(record, plan) : figuresOf(record, engine.plan(record)), bruteForce(record).figures, name);
  }
});

const all = (x) => new Array(10).fill(x);
const STACKS = [0, 3, 7, 12, 30, 63, 100, 255, 511, 1000].map((xp, i) => ({ xp, count: [1023, 700, 511, 300, 1023, 90, 64, 33, 7, 1][i] }));
const HEAVY = form({ m: all(999999), f: all(999999), fmax: 8, copies: STACKS });

// The records that overran the budget: the placement of copies over the segments once
// tried every combination and never looked at the clock; the bound on Motes and Fragments
// below a grade together once worked through every copy, grade by grade, unwatched.
const JOINT = form({ f: grades(0, 0, 0, 0, 0, 98, 81), preserve: true, copies: [{ xp: 0, count: 200 }] });
const OVERRUN = [
  form({ f: grades(30), v: 3, copies: [{ xp: 0, count: 20 }] }),
  form({ m: grades(5), f: grades(500), v: 2, copies: [{ xp: 3, count: 20 }] }),
  JOINT,
  { ...JOINT, v: 3, copies: [0, 1, 2, 3, 4].map((xp) => ({ xp, count: 20 })) },
];

test("heavy records keep to the budget, answer with the best route found and never throw", () => {
  const budgetMs = 100;
  const cases = [
    HEAVY,
    { ...HEAVY, v: 3, abs: 100, goal: 9, preserve: true },
    // Values under which condensing gains XP.
    { ...HEAVY, fxp: [5, 1, 9, 2, 30, 3, 70, 11, 200, 5] },
    // Only low grades for an item at +5: far too many ways to condense.
    { ...HEAVY, abs: 40, m: grades(999999, 999999, 999999), f: grades(999999, 999999), copies: STACKS.map((_, i) => ({ xp: 40 + i, count: 1 })) },
    { ...HEAVY, abs: 511, m: grades(999999, 999999, 999999, 999999, 999999, 999999), copies: STACKS.map((_, i) => ({ xp: 500 + i, count: 1 })) },
    { ...HEAVY, mode: "spell", v: 3 },
    ...OVERRUN,
    ...heavySet(6),
  ];
  for (const record of cases) {
    const { took } = bestOf(record, { budgetMs });
    // Generous, for a loaded machine: the benchmark holds the tight figure.
    assert.ok(took < budgetMs + 2000, `took ${took} ms: ${JSON.stringify(record)}`);
  }
});

test("the budget is read through the clock given: a cut-off is reproducible and keeps its route", () => {
  // Huge counts and values under which condensing gains XP: a better route comes early,
  // the proof never.
  const record = heavySet(3)[2];
  const run = () => {
    let now = 0;
    return bestOf(record, { budgetMs: 200, clock: () => now++ });
  };
  const a = run();
  const b = run();
  assert.equal(a.exhaustive, false);
  assert.ok(a.plan, "the better route found before the cut-off");
  assert.equal(a.explored, b.explored);
  assert.deepEqual(a.plan, b.plan);
});

// Wherever the clock runs out, in the walk or inside a bound, what the search answers holds:
// a proof only with the optimum's figures, else a route marked as not exhaustive. The clock
// moves one millisecond a reading, so each budget cuts at one place, the same on every run.
test("a search cut short by its budget claims no proof", () => {
  const record = OVERRUN[3];
  const full = bestOf(record, { budgetMs: 1e9, clock: () => 0 });
  assert.ok(full.exhaustive);
  for (const budgetMs of [1, 10, 50, 100, 200, 300, 1000]) {
    let now = 0;
    const { plan, exhaustive } = bestOf(record, { budgetMs, clock: () => now++ });
    if (exhaustive) assert.deepEqual(plan && figuresOf(record, plan), figuresOf(record, full.plan), `budget ${budgetMs}`);
  }
});

test("plentiful materials, spells and the records that overran: proven, with their figures", () => {
  const cases = [
    // All the condensing first, then Motes from grade 0 up to Ascendant.
    ["12000 Infinitesimal Motes", form({ m: grades(12000) }), { rank: 9, waste: 9554, cost: 10065, abs: 511 },
      (plan) => {
        const texts = plan.steps.map((s) => s.text);
        const firstUse = texts.findIndex((t) => t.startsWith("Use"));
        assert.ok(texts.slice(0, firstUse).every((t) => t.startsWith("Condense")) && texts.slice(firstUse).every((t) => t.startsWith("Use Mote")));
        assert.equal(plan.used.m[8], 28);
      }],
    ["1000 Infinitesimal Motes", form({ m: grades(1000) }), { rank: 7, waste: 700, cost: 827, abs: 127 }],
    ["every count 999999", form({ m: all(999999), f: all(999999), v: 3, copies: [{ xp: 0, count: 1023 }] }), null],
    ["every count 999999, a spell", form({ mode: "spell", m: all(999999), f: all(999999), v: 3 }), null],
    // The plan spends the Fragment: Greater + Superior + Fragment of Minor.
    ["a spell at +8 with 157 XP, saving Fragments",
      form({ mode: "spell", abs: 412, goal: 9, m: grades(0, 0, 0, 0, 0, 3, 2), f: grades(0, 2), preserve: true }),
      { rank: 9, waste: 0, cost: 128, abs: 540 },
      (plan) => assert.deepEqual(stepsOf(plan), [
        ["Use Mote of Greater Potential on spell / discipline", 2],
        ["Use Mote of Superior Potential on spell / discipline", 1],
      ])],
    ["30 Infinitesimal Fragments, 3 Void-Touched, 20 copies", OVERRUN[0], { rank: 9, waste: 1, cost: 64, abs: 511 }],
  ];
  for (const [name, record, figures, more] of cases) {
    const { plan, exhaustive } = bestOf(record);
    assert.ok(exhaustive, name);
    if (!figures) {
      assert.equal(plan, null, name);
      continue;
    }
    assert.deepEqual({ rank: plan.rank, waste: plan.waste, cost: plan.spent + plan.waste + plan.copySpent, abs: plan.abs }, figures, name);
    more?.(plan);
  }
});

// Plentiful Motes of grades 0 to 2 and Fragments of grades 0 and 1: counts never bind, so
// the XP view's cheapest way is the best route, though its Motes of Potential come from
// condensing that loses nothing and none are held. The clock moves one millisecond a
// reading, so a proof that needs a walk runs out. The same shape in small counts, where the
// brute force finishes, checks the routes that view makes.
test("plentiful low grades: the XP view's route is proven at once, and small ones are the optimum", () => {
  const record = form({ abs: 40, m: grades(999999, 999999, 999999), f: grades(999999, 999999) });
  let now = 0;
  const { plan, exhaustive } = bestOf(record, { budgetMs: 100, clock: () => now++ });
  assert.ok(exhaustive);
  assert.deepEqual(figuresOf(record, plan), [-9, 3976, 0, 0, 4448, 512]);
  const r = rng(5);
  for (let n = 0; n < 24; n++) {
    const small = form({ abs: r.int(0, 30), goal: r.int(3, 6), m: grades(r.int(0, 8), r.int(0, 8), r.int(0, 12)), f: grades(r.int(0, 6), r.int(0, 8)),
      preserve: r.chance(0.3) });
    const found = bestOf(small);
    assert.ok(found.exhaustive);
    assert.deepEqual(found.plan ? figuresOf(small, found.plan) : figuresOf(small, engine.plan(small)), bruteForce(small).figures, JSON.stringify(small));
  }
});

// Realistic record 455: +0 to +9 saving Fragments, with four copies. Motes fill every bin to
// 65 XP, after which only Fragments of 16 and 22 XP fit, which make 170 but not 168. The
// clock moves one millisecond a reading: the proof takes about 500 readings, the walk
// without the bound on Motes and Fragments below a grade together over 10,000.
test("Motes and Fragments below a grade together: a realistic record proven", () => {
  const record = form({ goal: 9, preserve: true, m: grades(9, 2, 97, 63, 34, 25, 2), f: grades(0, 44, 0, 22, 39, 85, 2, 63), copies: [{ xp: 0, count: 4 }] });
  let now = 0;
  const { plan, exhaustive } = bestOf(record, { budgetMs: 2000, clock: () => now++ });
  assert.ok(exhaustive);
  assert.deepEqual(figuresOf(record, plan), [-9, 0, 0, 170, 511, 511]);
});

// Realistic records that the search once left unproven at its budget, each for the bound that
// now proves it: the rank by where the units can end up; Fragment XP and cost in whole units;
// waste where condensing gains; waste that condensing must make; an aimed walk, with a
// Void-Touched. Run on a clock that never moves, so that the proof, not the machine's speed,
// is what is checked; the figures are the optimum's (each also met by the root's bound).
test("records once left unproven: proven, with the optimum's figures", () => {
  const never = { budgetMs: 1, clock: () => 0 };
  const FXP = [2, 3, 4, 6, 8, 11, 16, 22, 32, 45];
  const cases = [
    // +9 out of reach: the Grand Motes can either carry the item to +8 or be condensed.
    ["rank", form({ abs: 9, goal: 9, m: grades(0, 0, 0, 0, 0, 0, 0, 61), f: grades(76, 97, 0, 55), upgradeCopies: false }), null],
    ["Fragments and cost in whole units",
      form({ abs: 18, m: grades(0, 0, 0, 0, 72, 93, 0, 0, 11), f: grades(31, 2, 0, 0, 0, 0, 0, 0, 84), v: 1, preserve: true, copies: [{ xp: 0, count: 5 }] }),
      [-10, 0, 0, 544, 1005, 1023]],
    ["waste where condensing gains",
      form({ abs: 59, goal: 6, m: [87, 39, 65, 87, 57, 93, 36, 77, 86, 64], f: [91, 2, 97, 97, 81, 21, 72, 32, 91, 97], v: 2,
        fxp: FXP.map((x, i) => (i === 2 ? 2 : x)), copies: [{ xp: 0, count: 4 }] }),
      [-6, -96, 0, 0, -92, 63]],
    ["waste that condensing must make",
      form({ abs: 4, m: [45, 0, 8, 5, 34, 70, 70, 0, 17, 61], f: grades(83, 10, 75, 0, 87), preserve: true, fmax: 4 }),
      [-10, 96, 0, 0, 1115, 1023]],
    ["an aimed walk, with a Void-Touched",
      form({ abs: 38, m: grades(0, 0, 0, 0, 0, 0, 0, 0, 0, 12), f: grades(0, 0, 0, 75, 0, 4, 41), v: 1, preserve: true, condense: false,
        copies: [{ xp: 15, count: 5 }] }),
      [-10, 0, 1, 273, 473, 1023]],
  ];
  for (const [name, record, figures] of cases) {
    const { plan, exhaustive } = bestOf(record, never);
    assert.ok(exhaustive, name);
    assert.deepEqual(plan && figuresOf(record, plan), figures, name);
  }
});

// Records of the third realistic set's shape that were left unproven, each for the bound
// that now proves it. Every route that saves all Fragments needs Motes and copies of
// exactly 911 XP, which the units each thing could take apart make in many ways and the
// units held in none. The copies have room for a third of the Motes of Potential, the rest
// must be condensed or left, and the bounds that take the room and the units apart allowed
// a loss of 40 where every route loses 66 (the best route known lost 237 and was improved
// a pair at a time). Proven with a budget of clock reads, so that the test is the same on
// any machine.
test("Fragments saved with spare copies: records once unproven, proven with the optimum's figures", () => {
  const cases = [
    ["totals the units held make",
      form({ abs: 112, m: grades(0, 0, 0, 41, 0, 0, 25, 70), f: grades(96, 69, 0, 0, 68, 0, 30, 0, 0, 79), v: 1, preserve: true,
        copies: [{ xp: 0, count: 2 }, { xp: 58, count: 5 }] }),
      [-10, 0, 0, 0, 911, 1023]],
    ["Motes of Potential beyond the copies' room",
      form({ abs: 22, m: grades(0, 0, 0, 78, 0, 0, 55), f: grades(0, 80, 0, 0, 0, 32), preserve: true, copies: [{ xp: 0, count: 4 }, { xp: 9, count: 5 }] }),
      [-10, 66, 0, 352, 1067, 1023]],
  ];
  for (const [name, record, figures] of cases) {
    let now = 0;
    const { plan, exhaustive } = bestOf(record, { budgetMs: 1000, clock: () => now++ });
    assert.ok(exhaustive, name);
    assert.deepEqual(figuresOf(record, plan), figures, name);
  }
});

// Small records where condensing must lose, checked against the brute force: the waste is
// bounded there by prices on the units thing by thing, which must count every copy not yet
// opened and no more loss than a unit's shares make on the way.
test("waste that condensing must lose, by prices on the units: the optimum", () => {
  const cases = [
    form({ abs: 18, goal: 6, m: grades(0, 0, 8, 3), f: grades(0, 0, 2, 0, 2), preserve: true, copies: [{ xp: 2, count: 1 }] }),
    form({ abs: 8, goal: 6, m: grades(4, 0, 4), f: grades(0, 4), copies: [{ xp: 1, count: 2 }] }),
  ];
  for (const record of cases) {
    const { plan, exhaustive } = bestOf(record);
    assert.ok(exhaustive);
    assert.deepEqual(plan ? figuresOf(record, plan) : figuresOf(record, engine.plan(record)), bruteForce(record).figures, JSON.stringify(record));
  }
});
