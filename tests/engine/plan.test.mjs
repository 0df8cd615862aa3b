import test from "node:test";
import assert from "node:assert/strict";
import { engine, form, grades, planOf, stepsOf } from "./harness.mjs";

const SPELL = "exact bounded XP subset; Void last";
const ITEM = "best of bounded legal routes (not exhaustive)";
const VOID = "Use Void-Touched Potential on kept item/spell";
const useOn = (title, on) => `Use ${title} on ${on}`;

// The page's Example: the acceptance case.
const EXAMPLE = form({
  abs: 15, goal: 10, m: grades(6, 0, 1, 3, 27, 2), f: grades(0, 0, 0, 0, 2, 1), copies: [{ xp: 0, count: 2 }],
});

test("the Example plan, step by step", () => {
  const p = planOf(EXAMPLE);
  const copy = "spare copy (starts at 0 XP)";
  assert.deepEqual(stepsOf(p), [
    [useOn("Fragment of Major Potential", "kept item"), 1],
    [useOn("Mote of Major Potential", "kept item"), 2],
    [useOn("Fragment of Greater Potential", "kept item"), 1],
    [useOn("Mote of Greater Potential", "kept item"), 1],
    [useOn("Mote of Infinitesimal Potential", copy), 1],
    [useOn("Mote of Lesser Potential", copy), 1],
    [useOn("Mote of Potential", copy), 2],
    [useOn("Fragment of Major Potential", copy), 1],
    [useOn("Mote of Major Potential", copy), 3],
    [useOn("Mote of Greater Potential", copy), 1],
    ["Merge spare copy holding 40 XP (adds 41 XP)", 1],
    [useOn("Mote of Infinitesimal Potential", copy), 1],
    [useOn("Mote of Potential", copy), 1],
    [useOn("Mote of Major Potential", copy), 6],
    ["Merge spare copy holding 35 XP (adds 36 XP)", 1],
  ]);
  assert.deepEqual(p, {
    abs: 127,
    m: grades(4, 0, 0, 0, 16),
    f: grades(),
    used: { m: grades(2, 0, 1, 3, 11, 2), f: grades(0, 0, 0, 0, 2, 1) },
    waste: 0,
    spent: 110,
    fragSpent: 27,
    steps: p.steps,
    voidUsed: 0,
    copyLeft: [0],
    copySpent: 2,
    rank: 7,
    directRank: 7,
    condensedRank: 7,
    goal: 10,
    method: ITEM,
    ignoredF: 0,
  });
  assert.deepEqual(Object.keys(p), ["abs", "m", "f", "used", "waste", "spent", "fragSpent", "steps", "voidUsed", "copyLeft",
    "copySpent", "rank", "directRank", "condensedRank", "goal", "method", "ignoredF"]);
});

test("whole plans of the edge cases", () => {
  const M9 = grades(0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  const cases = [
    ["empty record: a spell plan with nothing", {}, { rank: 0, abs: 0, steps: [], directRank: 0, condensedRank: 0, goal: 10, method: SPELL, ignoredF: 0, copyLeft: [], copySpent: 0 }],
    ["Motes and no mode: a spell plan", { m: grades(3) },
      { rank: 2, abs: 3, steps: [[useOn("Mote of Infinitesimal Potential", "spell / discipline"), 3]], method: SPELL }],
    ["item, nothing to spend: the partial XP stays", { mode: "item", abs: 20, goal: 6 }, { rank: 4, abs: 20, steps: [], goal: 6, method: ITEM }],
    ["item, two Void-Touched", { mode: "item", abs: 20, goal: 6, v: 2 }, { rank: 6, abs: 63, steps: [[VOID, 2]], voidUsed: 2 }],
    ["item, a third Void-Touched stays unused", { mode: "item", abs: 20, goal: 6, v: 3 }, { rank: 6, abs: 63, steps: [[VOID, 2]], voidUsed: 2 }],
    ["spell, one Infinite Mote falls short of +10", { abs: 0, goal: 10, m: M9 },
      { rank: 9, abs: 512, steps: [[useOn("Mote of Infinite Potential", "spell / discipline"), 1]] }],
    ["spell, the same Mote for goal +1", { abs: 0, goal: 1, m: M9 }, { rank: 9, abs: 512, goal: 1 }],
    ["spell, the Mote and then one Void-Touched", { abs: 0, goal: 10, m: M9, v: 3 },
      { rank: 10, abs: 1023, voidUsed: 1, steps: [[useOn("Mote of Infinite Potential", "spell / discipline"), 1], [VOID, 1]] }],
    ["spell, Void-Touched drops the partial XP", { abs: 5, goal: 4, v: 1 }, { rank: 3, abs: 7, steps: [[VOID, 1]], goal: 4 }],
    ["spell, Motes then Void-Touched", { abs: 0, goal: 3, v: 1, m: grades(3) },
      { rank: 3, abs: 7, steps: [[useOn("Mote of Infinitesimal Potential", "spell / discipline"), 3], [VOID, 1]] }],
    ["spell, fewest units: the Fragment", { abs: 3, goal: 3, m: grades(0, 2), f: grades(0, 1) },
      { rank: 3, abs: 7, steps: [[useOn("Fragment of Minor Potential", "spell / discipline"), 1]], fragSpent: 4 }],
    ["spell, saving Fragments: the two Motes", { abs: 3, goal: 3, m: grades(0, 2), f: grades(0, 1), preserve: true },
      { rank: 3, abs: 7, steps: [[useOn("Mote of Minor Potential", "spell / discipline"), 2]], fragSpent: 0 }],
    ["spell, equal XP: the Mote comes first", { abs: 3, goal: 3, m: grades(0, 0, 1), f: grades(0, 1) },
      { steps: [[useOn("Mote of Lesser Potential", "spell / discipline"), 1]] }],
    ["item, low Motes need condensing to be usable", { mode: "item", condense: true, abs: 1, goal: 2, m: grades(4) },
      { rank: 2, abs: 3, directRank: 1, condensedRank: 2, waste: 2, steps: [
        ["Condense 2 Mote of Infinitesimal Potential \u2192 1 Mote of Minor Potential", 1], [useOn("Mote of Minor Potential", "kept item"), 1],
        ["Condense 2 Mote of Infinitesimal Potential \u2192 1 Mote of Minor Potential", 1], [useOn("Mote of Minor Potential", "kept item"), 1]] }],
    ["item, the same without condensing", { mode: "item", abs: 1, goal: 2, m: grades(4) }, { rank: 1, abs: 1, directRank: 1, condensedRank: 1, steps: [], m: grades(4) }],
    ["item, Fragments not condensed above fmax", { mode: "item", condense: true, fmax: 0, abs: 3, goal: 3, f: grades(4) }, { rank: 2, abs: 3, steps: [] }],
    ["item, Fragments condensed two grades up", { mode: "item", condense: true, fmax: 1, abs: 3, goal: 3, f: grades(4) },
      { rank: 3, abs: 7, waste: 4, f: grades(), steps: [
        ["Condense 2 Fragment of Infinitesimal Potential \u2192 1 Fragment of Minor Potential", 2],
        ["Condense 2 Fragment of Minor Potential \u2192 1 Fragment of Lesser Potential", 1],
        [useOn("Fragment of Lesser Potential", "kept item"), 1]] }],
    ["item, no Fragment condensing at all", { mode: "item", condense: true, fmax: 1, noFCondense: true, abs: 3, goal: 3, f: grades(4) }, { rank: 2, steps: [] }],
    ["item, overshooting past the goal", { mode: "item", abs: 0, goal: 1, m: M9 },
      { rank: 3, abs: 10, goal: 1, steps: [[useOn("Mote of Infinite Potential", "kept item"), 1]] }],
    ["item, a Mote then Void-Touched", { mode: "item", abs: 0, goal: 3, v: 1, m: grades(1) },
      { rank: 2, abs: 3, steps: [[useOn("Mote of Infinitesimal Potential", "kept item"), 1], [VOID, 1]] }],
    ["item, one spare copy", { mode: "item", abs: 0, goal: 1, copies: [{ xp: 0, count: 1 }] },
      { rank: 1, abs: 1, copyLeft: [0], copySpent: 1, steps: [["Merge spare copy holding 0 XP (adds 1 XP)", 1]] }],
    ["mote-only mode sets Fragments aside", { legacy: true, m: grades(1), f: grades(5, 6) },
      { ignoredF: 11, f: grades(), rank: 1, steps: [[useOn("Mote of Infinitesimal Potential", "spell / discipline"), 1]] }],
    ["mote-only item mode", { mode: "item", legacy: true, abs: 15, goal: 5, f: grades(0, 0, 0, 0, 9) }, { ignoredF: 9, f: grades(), rank: 4, steps: [] }],
    ["at the top already", { mode: "item", abs: 1023, m: grades(5, 5, 5), v: 3 },
      { rank: 10, abs: 1023, steps: [], used: { m: grades(), f: grades() }, spent: 0, voidUsed: 0 }],
    ["Void-Touched from 1022", { mode: "item", abs: 1022, v: 1 }, { rank: 10, abs: 1023, voidUsed: 1 }],
    ["a Mote of Major cannot go on an item at +5", { mode: "item", abs: 31, goal: 6, m: grades(0, 0, 0, 0, 5) }, { rank: 5, abs: 31, steps: [] }],
    ["a spell use stops at 1023", { abs: 1022, m: grades(0, 1) }, { rank: 10, abs: 1023, spent: 2 }],
    ["a spell Fragment of 1024 XP from 0", { abs: 0, f: M9 }, { rank: 10, abs: 1023, spent: 1024, fragSpent: 1024 }],
    ["a goal below the current rank is raised to it", { mode: "item", abs: 100, goal: 2, m: grades(0, 0, 0, 0, 0, 0, 9) }, { goal: 6, rank: 6, abs: 100, steps: [] }],
  ];
  for (const [name, record, want] of cases) {
    const p = planOf(record);
    const got = Object.fromEntries(Object.keys(want).map((k) => [k, k === "steps" ? stepsOf(p) : p[k]]));
    assert.deepEqual(got, want, name);
  }
});

test("ranking: capped rank, then waste, Void-Touched, Fragments saved, cost, overshoot", () => {
  const cases = [
    // Reaching past the target earns nothing: the cheap Mote beats a copy that would reach +6.
    ["capped rank", { mode: "item", abs: 0, goal: 1, m: grades(1), copies: [{ xp: 100, count: 1 }] },
      [[useOn("Mote of Infinitesimal Potential", "kept item"), 1]], { rank: 1, copyLeft: [1] }],
    // Condensing would save the Void-Touched, but waste ranks first.
    ["waste before Void-Touched", { mode: "item", condense: true, abs: 1, goal: 2, v: 1, m: grades(4) },
      [[VOID, 1]], { rank: 2, directRank: 2, condensedRank: 2, waste: 0, m: grades(4) }],
    ["Void-Touched before cost", { abs: 0, goal: 1, v: 1, m: grades(1) },
      [[useOn("Mote of Infinitesimal Potential", "spell / discipline"), 1]], { voidUsed: 0 }],
    ["cost: two Fragments for 16 XP beat four Motes for 20", { mode: "item", abs: 15, goal: 5, m: grades(0, 0, 0, 0, 4), f: grades(0, 0, 0, 0, 2) },
      [[useOn("Fragment of Major Potential", "kept item"), 2]], { abs: 31, spent: 16 }],
    ["saving Fragments ranks before cost", { mode: "item", preserve: true, abs: 15, goal: 5, m: grades(0, 0, 0, 0, 4), f: grades(0, 0, 0, 0, 2) },
      [[useOn("Mote of Major Potential", "kept item"), 4]], { abs: 35, spent: 20, fragSpent: 0 }],
    // Equal on everything: the route tried first (main, before copies-only) stays.
    ["ties keep the first route", { mode: "item", abs: 0, goal: 1, m: grades(1), copies: [{ xp: 0, count: 1 }] },
      [[useOn("Mote of Infinitesimal Potential", "kept item"), 1]], { copyLeft: [1], copySpent: 0 }],
    // Merging unchanged reaches the aim, so the spare copy is not upgraded.
    ["spare copies merged unchanged when that suffices", form({ abs: 0, goal: 2, m: grades(5), copies: [{ xp: 2, count: 1 }] }),
      [["Merge spare copy holding 2 XP (adds 3 XP)", 1]], { abs: 3, copySpent: 3, spent: 0 }],
  ];
  for (const [name, record, steps, want] of cases) {
    const p = planOf(record);
    assert.deepEqual(stepsOf(p), steps, name);
    assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, p[k]])), want, name);
  }
});

test("the ranking's table: which figure decides between two outcomes, and which way", () => {
  const { names, figures, decides, before } = engine.ranking;
  assert.deepEqual([...names], ["rank", "waste", "voidUsed", "fragSpent", "cost", "abs"]);
  const base = { abs: 127, waste: 4, voidUsed: 1, fragSpent: 20, spent: 100, copySpent: 3 };
  const cases = [
    // [what differs in a, settings, the figure that decides (null: a tie), a ranks above b]
    ["a higher rank", { abs: 255 }, { target: 10 }, "rank", true],
    ["past the target a higher rank earns nothing, and ends further over", { abs: 255 }, { target: 7 }, "abs", false],
    ["less waste outweighs a Void-Touched more", { waste: 3, voidUsed: 2 }, {}, "waste", true],
    ["fewer Void-Touched", { voidUsed: 0, spent: 200 }, {}, "voidUsed", true],
    ["Fragment XP counts when Fragments are saved", { fragSpent: 30, spent: 90 }, { preserve: true }, "fragSpent", false],
    ["and not otherwise", { fragSpent: 30, spent: 90 }, {}, "cost", true],
    ["a gain by condensing is a lower waste", { waste: -2 }, {}, "waste", true],
    ["copies count in the cost", { copySpent: 0, spent: 104 }, {}, "cost", false],
    ["a smaller overshoot at equal cost", { abs: 126 }, { target: 6 }, "abs", true],
    ["all equal", {}, {}, null, false],
  ];
  for (const [name, change, settings, figure, wins] of cases) {
    const cx = { target: 10, preserve: false, ...settings };
    const fa = figures(cx, { ...base, ...change });
    const fb = figures(cx, base);
    const i = decides(fa, fb);
    assert.equal(i < 0 ? null : names[i], figure, name);
    assert.equal(before(fa, fb), wins, name);
    assert.equal(before(fb, fa), figure !== null && !wins, name);
  }
});

test("user Fragment values replace the published ones in item mode only", () => {
  const one = (fxp, mode = "item") => planOf({ mode, abs: 0, goal: 1, f: grades(1), fxp });
  const cases = [[[5], 5], [[0], 1], [[""], 1], [[null], 2], [[5000], 1023], [undefined, 2], [[], 2]];
  for (const [fxp, abs] of cases) assert.equal(one(fxp).abs, abs, JSON.stringify(fxp));
  assert.equal(one([30], "spell").abs, 2);
});

test("condensing losses follow the values in force, gains included", () => {
  const top = { mode: "item", condense: true, fmax: 8, abs: 511, goal: 10 };
  // Twelve Infinite Fragments from 24 Ascendant ones, losing 19 each time.
  const published = planOf({ ...top, f: grades(0, 0, 0, 0, 0, 0, 0, 0, 24) });
  assert.deepEqual([published.rank, published.waste, published.spent, published.directRank], [10, 228, 540, 9]);
  assert.equal(published.steps.length, 24);
  // With 30 and 600 the condensing gains 540; the cap cuts the gain but not what was spent.
  const gain = planOf({ ...top, f: grades(0, 0, 0, 0, 0, 0, 0, 0, 2), fxp: [2, 3, 4, 6, 8, 11, 16, 22, 30, 600] });
  assert.deepEqual([gain.rank, gain.abs, gain.waste, gain.spent], [10, 1023, -540, 600]);
  assert.deepEqual(stepsOf(gain), [
    ["Condense 2 Fragment of Ascendant Potential \u2192 1 Fragment of Infinite Potential", 1],
    [useOn("Fragment of Infinite Potential", "kept item"), 1],
  ]);
  // With 30 and 70 each condensing gains 10.
  const seventy = planOf({ ...top, f: grades(0, 0, 0, 0, 0, 0, 0, 0, 16), fxp: [2, 3, 4, 6, 8, 11, 16, 22, 30, 70] });
  assert.deepEqual([seventy.rank, seventy.waste, seventy.spent, seventy.used.f[9]], [10, -80, 560, 8]);
  // Ascendant into Infinite needs fmax 8; Motes never condense from Ascendant.
  assert.equal(planOf({ ...top, fmax: 7, f: grades(0, 0, 0, 0, 0, 0, 0, 0, 24) }).rank, 9);
  assert.equal(planOf({ ...top, m: grades(0, 0, 0, 0, 0, 0, 0, 0, 400) }).rank, 9);
});

test("records the form would never build are read with clamps and defaults", () => {
  const cases = [
    [{ mode: "Item", abs: 7 }, { method: SPELL, rank: 3 }],
    [{ mode: "item", abs: "7", goal: "3", m: ["1"] }, { rank: 3, abs: 7, goal: 3, steps: [] }],
    [{ mode: "item", abs: -5, goal: 99, v: 99 }, { abs: 7, rank: 3, goal: 10, voidUsed: 3 }],
    [{ abs: "abc", goal: null, m: "lots", f: [null, "3", -1, 1e9], v: "2" }, { goal: 10 }],
    [{ mode: "item", copies: [{ xp: 5000, count: -3 }, { xp: "4", count: "2" }], goal: 3 }, { copyLeft: [0, 0], rank: 3 }],
    [{ mode: "item", fmax: null, condense: 1, abs: 127, goal: 8, f: grades(0, 0, 0, 0, 0, 0, 0, 2) }, { rank: 7 }],
  ];
  for (const [record, want] of cases) {
    let p;
    assert.doesNotThrow(() => (p = engine.plan(record)), JSON.stringify(record));
    for (const [k, v] of Object.entries(want)) {
      assert.deepEqual(k === "steps" ? [...p.steps] : p[k], v, `${JSON.stringify(record)}: ${k}`);
    }
  }
  assert.doesNotThrow(() => engine.plan(undefined));
  assert.doesNotThrow(() => engine.plan(null));
});

test("every plan is a new record: changing one does not touch the next", () => {
  const a = engine.plan(EXAMPLE);
  a.steps.length = 0;
  a.m[0] = 99;
  const b = planOf(EXAMPLE);
  assert.equal(b.steps.length, 15);
  assert.equal(b.m[0], 4);
});
