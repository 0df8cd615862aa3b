import test from "node:test";
import assert from "node:assert/strict";
import vm from "node:vm";
import { engineSource, loadEngineContext } from "./load.mjs";
import { engine, plain } from "./harness.mjs";

test("the engine script declares engine and nothing else, with its members in order", () => {
  const { engine: e, context } = loadEngineContext();
  assert.deepEqual(Object.keys(e), [
    "names", "threshold", "rank", "base", "spell", "title", "parse", "subset", "plan", "readQueue", "planQueue", "n",
    "limits", "texts", "read", "ledger", "step", "mayCondense",
  ]);
  assert.deepEqual(Object.getOwnPropertyNames(context), [], "a global property was created");
  // Top-level let/const/class would still be visible to later scripts of the page.
  for (const name of ["z", "sum", "make", "step", "take", "use", "fill", "merge", "cmp", "policies", "NAMES", "context"]) {
    assert.equal(vm.runInContext(`typeof ${name}`, context), "undefined", name);
  }
  // A top-level const, so the page's second script sees it.
  assert.equal(vm.runInContext("typeof engine.plan", context), "function");
});

test("the engine reaches for no document, window, network or timer", () => {
  const src = engineSource();
  for (const word of ["document", "window", "fetch", "XMLHttpRequest", "localStorage", "setTimeout", "Date", "Math.random"]) {
    assert.ok(!src.includes(word), word);
  }
  assert.match(src.trimStart(), /^const engine = \(\(\) => \{\s*"use strict";/);
});

test("constant tables", () => {
  assert.deepEqual(plain(engine.names), ["Infinitesimal", "Minor", "Lesser", "Potential", "Major", "Greater", "Superior", "Grand", "Ascendant", "Infinite"]);
  assert.deepEqual(plain(engine.threshold), [0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023]);
  assert.deepEqual(plain(engine.base), { m: [1, 1, 2, 4, 5, 6, 7, 8, 9, 10], f: [2, 3, 4, 6, 8, 11, 16, 22, 32, 45] });
  assert.deepEqual(plain(engine.spell), {
    m: [1, 2, 4, 8, 16, 32, 64, 128, 256, 512],
    f: [2, 4, 8, 16, 32, 64, 128, 256, 512, 1024],
  });
});

test("the tables cannot be changed from outside, so no caller can alter later plans", () => {
  const e = loadEngineContext().engine;
  assert.throws(() => { e.base.f[0] = 99; });
  assert.throws(() => { e.threshold.push(2047); });
  assert.throws(() => { e.plan = null; });
  assert.throws(() => { e.limits.MAX_XP = 2047; });
  assert.throws(() => { e.texts.KEPT = "x"; });
  assert.equal(e.base.f[0], 2);
  // What read hands out is the caller's own: changing it changes no later plan.
  const record = { mode: "item", abs: 0, goal: 1, m: [1] };
  const before = plain(e.plan(record));
  for (const mode of ["item", "spell"]) {
    const cx = e.read({ mode });
    cx.values.m.fill(500);
    cx.values.f.fill(500);
  }
  assert.deepEqual(plain(e.plan(record)), before);
  assert.deepEqual(plain(e.plan({ ...record, mode: "spell" })).abs, 1);
});

test("n clamps any value to a whole number from 0 to max", () => {
  const cases = [
    ["12.9", undefined, 12], [" 42 ", undefined, 42], ["1e3", undefined, 1000], [-3, undefined, 0],
    ["abc", undefined, 0], ["1,234", undefined, 0], ["12abc", undefined, 0], ["", undefined, 0], ["   ", undefined, 0],
    [undefined, undefined, 0], [null, undefined, 0], [true, undefined, 1], [false, undefined, 0],
    [1e9, undefined, 999999], ["Infinity", undefined, 999999], ["-Infinity", undefined, 0], [Infinity, undefined, 999999],
    [-Infinity, undefined, 0], [NaN, undefined, 0], [15, 10, 10], [7.99, 10, 7], [-0.5, 10, 0],
    ["0x1F", undefined, 31], ["0o17", undefined, 15], ["0b101", undefined, 5], ["-0x10", undefined, 0],
    ["+7", undefined, 7], [".5", undefined, 0], ["2.", undefined, 2], ["\t8\n", 1023, 8], [2000, 1023, 1023],
    [{}, undefined, 0], [Symbol("x"), undefined, 0], [5n, undefined, 5],
  ];
  for (const [x, max, want] of cases) {
    const got = max === undefined ? engine.n(x) : engine.n(x, max);
    assert.ok(Object.is(got, want), `n(${String(x)}, ${max}) gave ${got}, wanted ${want}`);
  }
});

test("rank of absolute XP", () => {
  const cases = [[0, 0], [1, 1], [2, 1], [3, 2], [6, 2], [7, 3], [14, 3], [15, 4], [30, 4], [31, 5], [126, 6], [127, 7],
    [510, 8], [511, 9], [1022, 9], [1023, 10], [5000, 10], [-7, 0], [Infinity, 10], [2 ** 40, 10]];
  for (const [x, want] of cases) assert.equal(engine.rank(x), want, `rank(${x})`);
  // Every XP lands in the rank whose threshold it has reached and the next one it has not.
  for (let x = 0; x <= 1100; x++) {
    const r = engine.rank(x);
    assert.ok(engine.threshold[r] <= x && (r === 10 || x < engine.threshold[r + 1]), `rank(${x}) = ${r}`);
    assert.equal(r, Math.min(10, Math.floor(Math.log2(x + 1))));
  }
});

test("material titles", () => {
  const cases = [
    ["m", 3, "Mote of Potential"], ["f", 3, "Fragment of Potential"], ["f", 0, "Fragment of Infinitesimal Potential"],
    ["f", 9, "Fragment of Infinite Potential"], ["m", 0, "Mote of Infinitesimal Potential"], ["m", 7, "Mote of Grand Potential"],
    ["v", 4, "Fragment of Major Potential"],
  ];
  for (const [t, i, want] of cases) assert.equal(engine.title(t, i), want);
});
