import test from "node:test";
import assert from "node:assert/strict";
import { engine, plain, grades } from "./harness.mjs";

const ERROR = "Not an inventory export: Location, Name and Count columns are required.";
const HEADER = "Location\tName\tID\tCount\tSlots";
const file = (...rows) => [HEADER, ...rows].join("\n") + "\n";
const parse = (...args) => plain(engine.parse(...args));

const SAMPLE = file(
  "General1-Slot1\tMote of Infinitesimal Potential\t1001\t6\t1",
  "General2-Slot4\tFragment of Major Potential\t1002\t2\t1",
  "General3-Slot1\tRusty Sword\t7\t1\t1",
  "General4-Slot2\tMote of Potential\t1003\t3\t1",
  "Bank3\tFragment of Greater Potential\t1004\t9\t1",
  "General5-Slot1\tVoid-Touched Potential\t1005\t1\t1",
);

test("an export gives totals by grade, counted stacks and stacks left in the bank", () => {
  assert.deepEqual(parse(SAMPLE, "Kael_Tunare-Inventory.txt"), {
    m: grades(6, 0, 0, 3),
    f: grades(0, 0, 0, 0, 2),
    v: 1,
    found: [
      { name: "Mote of Infinitesimal Potential", loc: "General1-Slot1", count: 6 },
      { name: "Fragment of Major Potential", loc: "General2-Slot4", count: 2 },
      { name: "Mote of Potential", loc: "General4-Slot2", count: 3 },
      { name: "Void-Touched Potential", loc: "General5-Slot1", count: 1 },
    ],
    excluded: [{ name: "Fragment of Greater Potential", loc: "Bank3", count: 9 }],
    filename: "Kael_Tunare-Inventory.txt",
  });
});

test("byte-order mark and line ends do not change the result", () => {
  const want = parse(SAMPLE);
  const variants = {
    bom: "\uFEFF" + SAMPLE,
    crlf: SAMPLE.replaceAll("\n", "\r\n"),
    "bom and crlf": "\uFEFF" + SAMPLE.replaceAll("\n", "\r\n"),
    mixed: SAMPLE.split("\n").map((l, i) => l + (i % 2 ? "\r\n" : "\n")).join(""),
    "no final line end": SAMPLE.trimEnd(),
  };
  for (const [name, text] of Object.entries(variants)) assert.deepEqual(parse(text), want, name);
});

test("the columns are found by name in the header, in any order and case", () => {
  const row = { name: "Mote of Minor Potential", loc: "General1", count: 4 };
  const cases = [
    [" LOCATION \tname\tID\tCount", "General1\tMote of Minor Potential\t9\t4"],
    ["Count\tLocation\tName", "4\tGeneral1\tMote of Minor Potential"],
    ["ID\tNAME\tcOuNt\tlocation\tExtra", "9\tMote of Minor Potential\t4\tGeneral1\tx"],
    // The first of two equal column names counts.
    ["Location\tName\tCount\tCount", "General1\tMote of Minor Potential\t4\t99"],
  ];
  for (const [header, line] of cases) {
    const got = parse(`${header}\n${line}\n`);
    assert.deepEqual(got.found, [row], header);
    assert.deepEqual(got.m, grades(0, 4), header);
  }
});

test("a text without the three columns is not an export", () => {
  const texts = ["", "\n", "Location\tName\tID\n", "Name\tCount\n", "Location Name Count\n", "Standort\tName\tAnzahl\n",
    "<html>\n", "Mote of Minor Potential\tGeneral1\t4\n"];
  for (const text of texts) {
    assert.throws(() => engine.parse(text), (e) => e.message === ERROR, JSON.stringify(text));
  }
  assert.deepEqual(parse("Location\tName\tCount"), { m: grades(), f: grades(), v: 0, found: [], excluded: [], filename: "" });
  assert.deepEqual(parse(HEADER + "\r\n"), { m: grades(), f: grades(), v: 0, found: [], excluded: [], filename: "" });
});

test("counts are read with the clamp; unusable ones pass the line over", () => {
  const cases = [["12.9", 12], [" 7 ", 7], ["1000000", 999999], ["-3", null], ["abc", null], ["0", null], ["", null], ["1e2", 100]];
  for (const [cell, want] of cases) {
    const got = parse(file(`General1\tMote of Lesser Potential\t1\t${cell}\t1`));
    assert.deepEqual(got.m[2], want ?? 0, cell);
    assert.deepEqual(got.found, want === null ? [] : [{ name: "Mote of Lesser Potential", loc: "General1", count: want }], cell);
  }
  // Short lines have no Count cell.
  assert.deepEqual(parse(file("General1\tMote of Lesser Potential")).found, []);
});

test("stacks of one material add up; each stack keeps its own row", () => {
  const got = parse(file("General1\tMote of Major Potential\t1\t20\t1", "General7\tmote of major potential\t1\t7\t1"));
  assert.equal(got.m[4], 27);
  assert.deepEqual(got.found.map((r) => [r.name, r.count]), [["Mote of Major Potential", 20], ["mote of major potential", 7]]);
});

test("names are matched whole, trimmed and without regard to case", () => {
  const counted = ["  Fragment of Infinite Potential ", "FRAGMENT OF POTENTIAL", "mote of ascendant potential"];
  const ignored = ["Motes of Minor Potential", "Mote of Minor", "Mote of Minor Potential x", "Minor Potential", "Mote of  Minor Potential",
    "Fragment of Potential Potential", "Void-Touched Mote", "Void  Touched", "Void_Touched", "VoidTouched Potential", "Motes of Void-Touched"];
  const got = parse(file(...[...counted, ...ignored].map((name) => `General1\t${name}\t1\t2\t1`)));
  assert.deepEqual(got.found.map((r) => r.name), ["Fragment of Infinite Potential", "FRAGMENT OF POTENTIAL", "mote of ascendant potential"]);
  assert.deepEqual([got.m[8], got.f[3], got.f[9], got.v], [2, 2, 2, 0]);
});

test("all eight forms of Void-Touched Potential count; the limit of 3 is the form's", () => {
  const forms = ["Void-Touched Potential", "Void Touched Potential", "Void-Touched", "Void Touched",
    "Mote of Void-Touched Potential", "Mote of Void Touched Potential", "mote of void-touched", "MOTE OF VOID TOUCHED"];
  const got = parse(file(...forms.map((name, i) => `General${i}\t${name}\t1\t5\t1`)));
  assert.equal(got.v, 40);
  assert.equal(got.found.length, 8);
  assert.deepEqual([got.m, got.f], [grades(), grades()]);
});

test("bank locations are set aside unless the bank flag is on", () => {
  const locations = [
    ["Bank1", true], ["bank", true], ["  BANK-Slot3", true], ["SharedBank2", true], ["Shared Bank 1", true],
    ["shared    bank", true], ["SHAREDBANK", true], ["General1", false], ["Shared", false], ["My Bank", false], ["Sharedbnk", false],
  ];
  for (const [loc, bank] of locations) {
    const text = file(`${loc}\tFragment of Minor Potential\t1\t3\t1`);
    const off = parse(text, "x", false);
    const row = { name: "Fragment of Minor Potential", loc: loc.trim(), count: 3 };
    assert.deepEqual([off.f[1], off.found, off.excluded], bank ? [0, [], [row]] : [3, [row], []], loc);
    const on = parse(text, "x", true);
    assert.deepEqual([on.f[1], on.found, on.excluded], [3, [row], []], loc);
  }
  // The flag is off by default.
  assert.equal(parse(file("SharedBank\tMote of Minor Potential\t1\t3\t1")).m[1], 0);
});

test("totals are plain sums, not held to the form's limits", () => {
  const rows = Array.from({ length: 3 }, (_, i) => `General${i}\tMote of Grand Potential\t1\t999999\t1`);
  assert.equal(parse(file(...rows, "General9\tVoid Touched\t1\t1000000\t1")).m[7], 2999997);
  assert.equal(parse(file("General9\tVoid Touched\t1\t1000000\t1")).v, 999999);
});

test("parse leaves its input alone and keeps no state between calls", () => {
  const a = parse(SAMPLE, "a");
  parse(file("General1\tMote of Grand Potential\t1\t9\t1"), "b", true);
  assert.deepEqual(parse(SAMPLE, "a"), a);
});
