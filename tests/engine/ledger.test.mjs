// The ledger operations, seen through whole plans: each record below leaves the route
// search only one sensible route, so the steps show what one operation did.
import test from "node:test";
import assert from "node:assert/strict";
import { form, grades, planOf, stepsOf } from "./harness.mjs";

const KEPT = "kept item";
const condense = (from, to) => `Condense 2 ${from} \u2192 1 ${to}`;

test("repeats in a row share one entry; a step between them splits it", () => {
  const joined = planOf({ mode: "item", abs: 15, goal: 5, m: grades(0, 0, 0, 0, 9) });
  assert.deepEqual(stepsOf(joined), [["Use Mote of Major Potential on kept item", 4]]);
  const split = planOf({ mode: "item", condense: true, abs: 1, goal: 2, m: grades(4) });
  assert.deepEqual(stepsOf(split).map(([, c]) => c), [1, 1, 1, 1]);
});

test("condensing happens one unit at a time, when a unit is needed and none is held", () => {
  const p = planOf({ mode: "item", condense: true, abs: 58, goal: 6, m: grades(0, 0, 0, 4) });
  assert.deepEqual(stepsOf(p), [
    [condense("Mote of Potential", "Mote of Major Potential"), 2],
    [condense("Mote of Major Potential", "Mote of Greater Potential"), 1],
    ["Use Mote of Greater Potential on kept item", 1],
  ]);
  assert.deepEqual([p.waste, p.abs, p.m, p.used.m], [10, 64, grades(), grades(0, 0, 0, 0, 0, 1)]);
});

test("held units of the grade below are used before anything further down is condensed", () => {
  // One Mote of Major is held: it and one made from two of Potential become the Greater one.
  const p = planOf({ mode: "item", condense: true, abs: 58, goal: 6, m: grades(0, 0, 0, 2, 1) });
  assert.deepEqual(stepsOf(p), [
    [condense("Mote of Potential", "Mote of Major Potential"), 1],
    [condense("Mote of Major Potential", "Mote of Greater Potential"), 1],
    ["Use Mote of Greater Potential on kept item", 1],
  ]);
  assert.equal(p.waste, 3 + 4);
});

test("grades below the item's rank are never used without condensing", () => {
  const p = planOf({ mode: "item", abs: 15, goal: 5, m: grades(0, 0, 0, 500), f: grades(9, 9, 9, 9) });
  assert.deepEqual([p.rank, p.steps, p.spent], [4, [], 0]);
});

test("a use that crosses into the next rank counts in full, and the grade's turn ends there", () => {
  // A Mote of Major at 30 (+4) gives 35 (+5); the next one can no longer be used.
  const p = planOf({ mode: "item", abs: 30, goal: 6, m: grades(0, 0, 0, 0, 5) });
  assert.deepEqual([p.abs, p.rank, stepsOf(p)], [35, 5, [["Use Mote of Major Potential on kept item", 1]]]);
  assert.equal(p.m[4], 4);
});

test("Void-Touched Potential finishes towards the target, not the route's aim", () => {
  // Materials aim at +5 (35); one Void-Touched then carries the item on to +6. Aiming only
  // at +4 would need two, and fewer Void-Touched ranks first.
  const p = planOf({ mode: "item", abs: 20, goal: 6, v: 3, m: grades(0, 0, 0, 0, 3) });
  assert.deepEqual(stepsOf(p), [["Use Mote of Major Potential on kept item", 3], ["Use Void-Touched Potential on kept item/spell", 1]]);
  assert.deepEqual([p.abs, p.voidUsed, p.spent], [63, 1, 15]);
});

test("unchanged copies: the least total that reaches the aim, then the fewest copies", () => {
  const p = planOf({ mode: "item", abs: 10, goal: 4, copies: [{ xp: 0, count: 3 }, { xp: 6, count: 1 }] });
  assert.deepEqual(stepsOf(p), [["Merge spare copy holding 6 XP (adds 7 XP)", 1]]);
  assert.deepEqual([p.abs, p.copySpent, p.copyLeft], [17, 7, [3, 0]]);
  // Short of the aim, the route is dropped and the copies stay.
  const short = planOf({ mode: "item", abs: 16, goal: 5, copies: [{ xp: 0, count: 3 }, { xp: 6, count: 1 }] });
  assert.deepEqual([short.rank, short.abs, short.copyLeft, short.steps], [4, 16, [3, 1], []]);
});

test("spare copies are upgraded only when allowed and only when unchanged copies fall short", () => {
  const base = { abs: 15, goal: 10, m: grades(6, 0, 1, 3, 27, 2), f: grades(0, 0, 0, 0, 2, 1), copies: [{ xp: 0, count: 2 }] };
  const off = planOf(form({ ...base, upgradeCopies: false }));
  assert.ok(off.steps.every((s) => !s.text.includes("spare copy (")), "a copy was upgraded with upgrades off");
  assert.equal(off.rank, 6);
  // A copy raised from 0 to 40 adds 41; the 40 XP of materials count as spent.
  const on = planOf(form(base));
  assert.ok(on.steps.some((s) => s.text === "Merge spare copy holding 40 XP (adds 41 XP)"));
  assert.equal(on.spent, 110);
});

test("spare copies go lowest XP first, equal XP in the order of the settings", () => {
  // The kept item (+6) cannot take Motes of Major; copies at 1 XP can. One upgraded copy
  // closes the shortfall and the least unchanged copy that covers the rest follows.
  const p = planOf(form({ abs: 100, goal: 7, m: grades(0, 0, 0, 0, 20), copies: [{ xp: 5, count: 1 }, { xp: 1, count: 1 }, { xp: 1, count: 1 }] }));
  assert.deepEqual(stepsOf(p), [
    ["Use Mote of Major Potential on spare copy (starts at 1 XP)", 4],
    ["Merge spare copy holding 21 XP (adds 22 XP)", 1],
    ["Merge spare copy holding 5 XP (adds 6 XP)", 1],
  ]);
  assert.deepEqual([p.abs, p.copyLeft, p.copySpent, p.spent], [128, [0, 0, 1], 2 + 6, 20]);
});
