// The upgrade queue: entries planned in order, each on what the ones before it leave, and
// a stored queue read as tolerantly as the rest of the record.
import test from "node:test";
import assert from "node:assert/strict";
import { engine, form, grades, planOf, plain } from "./harness.mjs";

const { MAX_QUEUE, MAX_LABEL } = engine.limits;

// One entry with every field, as the page stores it.
const entry = (fields = {}) => ({
  label: "", mode: "item", abs: 0, goal: 10, copies: [], legacy: false, preserve: false, condense: true,
  upgradeCopies: true, fmax: 7, noFCondense: false, ...fields,
});

test("a queue of three plans exactly as planning each by hand on what the one before left", () => {
  const inventory = { m: grades(6, 0, 1, 3, 27, 2, 4), f: grades(0, 0, 0, 0, 2, 1, 0, 0, 0, 3), v: 2 };
  const queue = [
    entry({ label: "Boots", abs: 3, goal: 7, legacy: true }),
    entry({ label: "Sword", abs: 15, goal: 9, copies: [{ xp: 0, count: 2 }] }),
    entry({ label: "Heal", mode: "spell", goal: 5 }),
  ];
  const got = plain(engine.planQueue(form({ ...inventory, queue, fxp: [2, 3, 4, 6, 8, 11, 16, 22, 32, 40] })));

  // By hand: the form holds the upgrade and what is left; the plan is applied, and the next
  // upgrade is entered on the counts that are left.
  let left = inventory;
  const byHand = queue.map(({ label, ...upgrade }) => {
    const s = form({ ...upgrade, ...left, fxp: [2, 3, 4, 6, 8, 11, 16, 22, 32, 40] });
    const p = planOf(s);
    left = { m: p.m, f: upgrade.legacy ? left.f : p.f, v: left.v - p.voidUsed };
    return { entry: { label, ...upgrade }, s, p };
  });
  assert.deepEqual(got.entries, byHand);
  assert.deepEqual(got.left, left);

  // The case is worth its name: Void-Touched and Fragments pass from one entry to the next,
  // the mote-only entry keeps its Fragments for the next, and the sword, which the whole
  // inventory would take to its target, falls short on what the boots left.
  const [boots, sword, heal] = got.entries;
  assert.deepEqual([boots.p.voidUsed, sword.s.v, sword.p.voidUsed, heal.s.v], [1, 1, 1, 0]);
  assert.deepEqual(sword.s.f, inventory.f);
  assert.notDeepEqual(heal.s.f, sword.s.f);
  assert.deepEqual([sword.p.rank, planOf({ ...sword.s, ...inventory }).rank], [8, 9]);
});

test("a stored queue is read tolerantly: bad entries dropped, values clamped", () => {
  const many = Array.from({ length: MAX_QUEUE + 5 }, (_, k) => ({ label: `E${k}` }));
  const cases = [
    ["no queue", undefined, []],
    ["not a list", { 0: { abs: 3 } }, []],
    ["entries that are not objects", [null, 7, "Item 1", [], true, {}], [entry()]],
    ["more than the most", many, many.slice(0, MAX_QUEUE).map((e) => entry(e))],
    ["values out of range", [{
      label: "x".repeat(MAX_LABEL + 9), mode: "banana", abs: 5000, goal: -3, fmax: 12, legacy: 1, condense: 0,
      upgradeCopies: null, copies: [{ xp: 2000, count: -1 }, 5, { xp: "7", count: 4.8 }],
    }], [entry({
      label: "x".repeat(MAX_LABEL), abs: 1023, goal: 10, fmax: 8, legacy: true, condense: true,
      copies: [{ xp: 1023, count: 0 }, { xp: 0, count: 0 }, { xp: 7, count: 4 }],
    })]],
    ["a goal below the current rank", [{ mode: "spell", abs: 20, goal: 2, label: 5, condense: false }],
      [entry({ mode: "spell", abs: 20, goal: 4, condense: false })]],
  ];
  for (const [name, queue, want] of cases) {
    assert.deepEqual(plain(engine.readQueue(queue)), want, name);
    // Planning reads the queue the same way, and an empty one leaves the inventory untouched.
    const planned = plain(engine.planQueue(form({ m: grades(1, 2), v: 9, queue })));
    assert.deepEqual(planned.entries.map((e) => e.entry), want, name);
    if (!want.length) assert.deepEqual(planned.left, { m: grades(1, 2), f: grades(), v: 3 }, name);
  }
});
