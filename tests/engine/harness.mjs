// Shared by the engine tests: the shipped engine, and plan() wrapped in the checks that
// every plan a test makes has to pass.
import assert from "node:assert/strict";
import { loadEngine, plain } from "./load.mjs";
import { replay } from "./replay.mjs";

export const engine = loadEngine();
export { plain };

export const ITEM_FXP = [2, 3, 4, 6, 8, 11, 16, 22, 32, 45];

// A record as the form builds it: every field, form defaults, then the given fields.
export const form = (fields = {}) => ({
  mode: "item",
  abs: 0,
  goal: 10,
  m: new Array(10).fill(0),
  f: new Array(10).fill(0),
  v: 0,
  legacy: false,
  preserve: false,
  condense: true,
  upgradeCopies: true,
  fmax: 7,
  noFCondense: false,
  fxp: ITEM_FXP.slice(),
  copies: [],
  bank: false,
  ...fields,
});

// Ten grade counts from a few leading ones: grades(3, 0, 1) is 3, 0, 1, 0, ...
export const grades = (...lead) => [...lead, ...new Array(10 - lead.length).fill(0)];

const deepFreeze = (x) => {
  if (x && typeof x === "object") {
    Object.values(x).forEach(deepFreeze);
    Object.freeze(x);
  }
  return x;
};

// Plans a record and checks the plan: the record is left untouched (it is frozen, and
// the engine runs in strict mode), the steps replay legally to the plan's own figures,
// and planning again gives the same plan.
export function planOf(record) {
  const before = JSON.stringify(record);
  const plan = plain(engine.plan(deepFreeze(record)));
  assert.equal(JSON.stringify(record), before, "plan changed its input");
  const { problems } = replay(record, plan);
  assert.deepEqual(problems, [], `replay of ${before}`);
  assert.deepEqual(plain(engine.plan(record)), plan, "a second plan of the same record differs");
  return plan;
}

// Steps as [text, count] pairs, easier to read in a table of expectations.
export const stepsOf = (plan) => plan.steps.map((s) => [s.text, s.count]);

// A small seeded generator (mulberry32), so random cases are the same on every run.
export function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => list[int(0, list.length - 1)];
  return { next, int, pick, chance: (p) => next() < p };
}
