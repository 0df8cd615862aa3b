// Recorded outcomes: records and selections with the full plan records and results the
// engine gave them when these files were made. Speed work on the engine must not change a
// single field, step texts and counts included; a change that does fails here, and the
// fixture is to be remade only for a change of behaviour that is meant.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { engine, plain } from "./harness.mjs";

const recorded = (name) => JSON.parse(readFileSync(new URL(name, import.meta.url), "utf8"));

test("plans are the recorded ones, field for field", () => {
  const cases = recorded("./recorded-plans.json");
  assert.ok(cases.length >= 80);
  cases.forEach(({ record, plan }, k) => {
    const got = plain(engine.plan(record));
    assert.deepEqual(got, plan, `case ${k}: ${JSON.stringify(record).slice(0, 300)}`);
    // deepEqual ignores the order of members, which the page shows and copies.
    assert.deepEqual(Object.keys(got), Object.keys(plan), `case ${k}: order of fields`);
  });
});

test("selections are the recorded ones", () => {
  recorded("./recorded-selections.json").forEach(({ args, result }, k) => {
    assert.deepEqual(plain(engine.subset(...args)), result, `selection ${k}: need ${args[1]}`);
  });
});
