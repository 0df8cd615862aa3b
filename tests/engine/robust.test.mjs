// Seeded property tests with hostile input: records and export texts of every wrong kind.
// plan never throws and parse throws only its one documented error; every figure stays
// in range, and every plan replays legally to its own figures.
import test from "node:test";
import assert from "node:assert/strict";
import { inspect } from "node:util";
import { engine, form, plain, rng, ITEM_FXP } from "./harness.mjs";
import { replay, rankOf, startOf } from "./replay.mjs";

const NOT_EXPORT = "Not an inventory export: Location, Name and Count columns are required.";
const SPELL = "exact bounded XP subset; Void last";
const ITEM = "best of bounded legal routes (not exhaustive)";
const FIELDS = ["abs", "m", "f", "used", "waste", "spent", "fragSpent", "steps", "voidUsed", "copyLeft", "copySpent",
  "rank", "directRank", "condensedRank", "goal", "method", "ignoredF"];
const RECORD_FIELDS = ["mode", "abs", "goal", "m", "f", "v", "legacy", "preserve", "condense", "upgradeCopies", "fmax",
  "noFCondense", "fxp", "copies", "bank"];

// Values of every kind a stored or hand-made record might hold instead of a count.
function hostile(r, depth = 0) {
  switch (r.int(0, depth > 1 ? 7 : 10)) {
    case 0: return r.pick([NaN, Infinity, -Infinity, -0, 1e308, -1e308, 2 ** 53 + 1, 5e-324, 0.5, -3.7, 1e21, 1023.9999]);
    case 1: return r.pick(["NaN", "Infinity", "-Infinity", "1e3", "0x1f", "0b101", "0o17", " 42 ", "12abc", "1,234", "", "  ",
      "-5", "1e400", "9".repeat(400), "\u00a07\u2028", "item", "null", "true", "[]", "{}"]);
    case 2: return r.int(-5000, 5000);
    case 3: return r.pick([true, false, null, undefined]);
    case 4: return r.next() * 4e6 - 2e6;
    case 5: return r.pick([999999, 1000000, 1023, 1024, 3, 4, 10, 11, 8, 9]);
    case 6: return r.pick(["item", "spell", "ITEM", " item", "discipline"]);
    case 7: return r.pick([{}, [], [[]], { xp: 5 }, { valueOf: () => 7 }, { toString: () => "8" }]);
    case 8: return Array.from({ length: r.int(0, 14) }, () => hostile(r, depth + 1));
    case 9: return { xp: hostile(r, depth + 1), count: hostile(r, depth + 1) };
    default: return Array.from({ length: r.int(0, 8) }, () => r.chance(0.7) ? { xp: hostile(r, depth + 1), count: hostile(r, depth + 1) } : hostile(r, depth + 1));
  }
}

// Values no JSON can hold, which a caller of the engine might still pass.
const exotic = (r) => r.pick([Symbol("x"), 10n, -3n, 2n ** 80n, () => 5, new Date(0), { valueOf() { throw new Error("no"); } }, Object.create(null)]);

function hostileRecord(r) {
  const rec = r.chance(0.5) ? form({
    mode: r.pick(["item", "spell"]),
    abs: r.int(0, 1023),
    goal: r.int(0, 10),
    m: Array.from({ length: 10 }, () => r.pick([0, 1, 3, r.int(0, 100), 999999])),
    f: Array.from({ length: 10 }, () => r.pick([0, 1, 3, r.int(0, 100), 999999])),
    v: r.int(0, 3),
    copies: Array.from({ length: r.int(0, 4) }, () => ({ xp: r.int(0, 1023), count: r.int(0, 40) })),
  }) : {};
  for (const field of RECORD_FIELDS) {
    if (r.chance(0.35)) rec[field] = hostile(r);
    else if (r.chance(0.1)) delete rec[field];
  }
  // Lists with hostile entries in place of some counts.
  for (const field of ["m", "f", "fxp"]) {
    if (Array.isArray(rec[field]) && r.chance(0.3)) rec[field] = rec[field].map((x) => (r.chance(0.3) ? hostile(r, 2) : x));
  }
  if (r.chance(0.2)) rec.mode = "item";
  if (r.chance(0.05)) rec.junk = hostile(r);
  return rec;
}

// Number(x) that counts a refusal as 0, summed as the plan's ignoredF is defined.
const numberOr0 = (x) => {
  try {
    return Number(x) || 0;
  } catch {
    return 0;
  }
};
const flagOn = (x) => !(x === false || x === 0 || x === "" || x === null || x === undefined);
const grades = (list, lo, hi) => Array.isArray(list) && list.length === 10 && list.every((x) => Number.isInteger(x) && x >= lo && x <= hi);

// Plans a record and checks the whole plan record; returns the problems found.
function problemsOf(record) {
  const shown = inspect(record, { depth: null });
  let p;
  try {
    p = engine.plan(record);
  } catch (e) {
    return [`threw ${e}`];
  }
  const problems = [];
  const check = (ok, what) => ok || problems.push(what);
  const s = startOf(record);
  check(inspect(record, { depth: null }) === shown, "the record was changed");
  check(JSON.stringify(Object.keys(p)) === JSON.stringify(FIELDS), `fields ${Object.keys(p)}`);
  check(Number.isInteger(p.abs) && p.abs >= s.abs && p.abs <= 1023, `abs ${p.abs}`);
  check(p.rank === rankOf(p.abs), `rank ${p.rank}`);
  check(p.goal === s.goalRank, `goal ${p.goal}`);
  for (const r of ["directRank", "condensedRank"]) {
    check(Number.isInteger(p[r]) && p[r] >= 0 && p[r] <= 10 && Math.min(p.goal, p[r]) <= Math.min(p.goal, p.rank), `${r} ${p[r]}`);
  }
  check(grades(p.m, 0, 999999) && grades(p.f, 0, 999999), "counts left");
  check(grades(p.used.m, 0, 4e6) && grades(p.used.f, 0, 4e6), "counts used");
  check(Number.isInteger(p.waste) && Number.isInteger(p.spent) && p.spent >= 0, `waste ${p.waste}, spent ${p.spent}`);
  check(Number.isInteger(p.fragSpent) && p.fragSpent >= 0 && p.fragSpent <= p.spent, `fragSpent ${p.fragSpent}`);
  check(Number.isInteger(p.voidUsed) && p.voidUsed >= 0 && p.voidUsed <= s.voids, `voidUsed ${p.voidUsed}`);
  check(Number.isInteger(p.copySpent) && p.copySpent >= 0, `copySpent ${p.copySpent}`);
  check(p.copyLeft.length === s.copies.length, `copyLeft ${p.copyLeft}`);
  check(p.method === (s.item ? ITEM : SPELL), `method ${p.method}`);
  check(p.steps.every((st) => typeof st.text === "string" && Number.isInteger(st.count) && st.count >= 1), "steps");
  const ignored = flagOn(record?.legacy) && Array.isArray(record.f) ? record.f.reduce((a, x) => a + numberOr0(x), 0) : 0;
  check(Object.is(p.ignoredF, ignored), `ignoredF ${p.ignoredF}, not ${ignored}`);
  problems.push(...replay(record, plain(p)).problems);
  check(inspect(engine.plan(record), { depth: null }) === inspect(p, { depth: null }), "a second plan differs");
  return problems;
}

test("hostile records: plan never throws, every figure is in range and every plan replays legally", () => {
  const r = rng(1212);
  for (let k = 0; k < 1500; k++) {
    const rec = hostileRecord(r);
    if (r.chance(0.05)) rec[r.pick(RECORD_FIELDS)] = exotic(r);
    for (const field of ["m", "f"]) if (r.chance(0.05) && Array.isArray(rec[field])) rec[field][r.int(0, 9)] = exotic(r);
    if (r.chance(0.05) && Array.isArray(rec.copies) && rec.copies.length) rec.copies[0] = exotic(r);
    const problems = problemsOf(rec);
    assert.deepEqual(problems, [], `record ${k}: ${inspect(rec, { depth: null, breakLength: Infinity }).slice(0, 600)}`);
  }
});

test("anything that is no record plans as an empty one", () => {
  const empty = plain(engine.plan({}));
  for (const input of [undefined, null, 0, 7, NaN, "item", "", [], [1, 2], true, () => 1, Symbol("s"), 5n]) {
    assert.deepEqual(plain(engine.plan(input)), empty, String(typeof input === "symbol" ? "symbol" : input));
  }
});

test("long lists: extra entries, hundreds of duplicate stacks", () => {
  const r = rng(77);
  const copies = Array.from({ length: 300 }, () => ({ xp: r.int(0, 1023), count: r.pick([1, 2, r.int(1, 1023)]) }));
  const records = [
    form({ abs: 0, goal: 10, m: new Array(5000).fill(999999), f: new Array(5000).fill("1e9"), v: 3 }),
    form({ abs: 3, goal: 10, m: [2, 0, 1], f: [0, 1], copies, fxp: new Array(500).fill(1) }),
    form({ abs: 0, goal: 10, legacy: true, f: new Array(20000).fill("12.5"), copies: copies.slice(0, 40) }),
  ];
  for (const rec of records) assert.deepEqual(problemsOf(rec), [], inspect(rec).slice(0, 200));
});

// Export texts. A line of the header and lines of cells, each cell drawn from what exports
// hold and from what they must not trip over.
const MATERIALS = [...engine.names.flatMap((_, i) => [engine.title("m", i), engine.title("f", i)])];
const KIND = new Map(MATERIALS.map((name, k) => [name.toLowerCase(), { t: k % 2 ? "f" : "m", i: k >> 1 }]));
const VOIDS = ["Void-Touched Potential", "Void Touched", "mote of void-touched", "MOTE OF VOID TOUCHED POTENTIAL"];
const NOT_NAMES = ["Motes of Minor Potential", "Void-Touched Mote", "Void  Touched", "Rusty Sword", "", "Mote of", "Fragment of Potential Potential"];
const COUNTS = ["1", "7", " 12 ", "12.9", "0", "-3", "abc", "NaN", "Infinity", "-Infinity", "1e400", "9".repeat(300), "0x10", "1e5", "999999", "1000000", "", "1,234"];
const LOCATIONS = ["General1-Slot3", "Bank4", " bank ", "SharedBank1", "Shared  Bank2", "SHARED\tBANK", "Sharedbnk", "My Bank", "", "Worn"];

const cellOf = (r, list) => {
  const x = r.pick(list);
  return r.chance(0.2) ? ` ${x.toUpperCase()} ` : r.chance(0.2) ? x.toLowerCase() : x;
};

function exportOf(r) {
  const cols = ["Location", "Name", "ID", "Count", "Slots"].filter(() => r.chance(0.93));
  for (let k = cols.length - 1; k > 0; k--) {
    const j = r.int(0, k);
    [cols[k], cols[j]] = [cols[j], cols[k]];
  }
  const header = cols.map((c) => (r.chance(0.2) ? ` ${c.toUpperCase()} ` : c)).join("\t");
  const lines = [header];
  for (let k = r.int(0, 40); k > 0; k--) {
    const cells = cols.map((c) => {
      if (c === "Name") return cellOf(r, r.chance(0.5) ? MATERIALS : r.chance(0.5) ? VOIDS : NOT_NAMES);
      if (c === "Count") return r.pick(COUNTS);
      if (c === "Location") return r.pick(LOCATIONS);
      return String(r.int(0, 99999));
    });
    if (r.chance(0.1)) cells.length = r.int(0, cells.length); // a short line
    if (r.chance(0.05)) cells.push("\u0000\uFFFD\uD800 odd \u202E");
    lines.push(cells.join("\t"));
  }
  if (r.chance(0.1)) lines.push("x".repeat(r.int(1, 200000)));
  const ends = ["\n", "\r\n", "\r", "\n\r"];
  let text = lines.map((l) => l + (r.chance(0.7) ? "\n" : r.pick(ends))).join("");
  if (r.chance(0.3)) text = text.slice(0, r.int(0, text.length)); // a file cut short
  return (r.chance(0.2) ? "\uFEFF" : "") + text;
}

// The text's lines and header cells, read independently of parse.
const linesOf = (text) => text.replace(/^\uFEFF/, "").split("\n").map((l) => l.replace(/\r$/, ""));
const columnsOf = (text) => linesOf(text)[0].split("\t").map((c) => c.trim().toLowerCase());
const isExport = (text) => ["location", "name", "count"].every((c) => columnsOf(text).includes(c));
const isMaterial = (name) => KIND.has(name.toLowerCase()) || /^(?:mote of )?void[- ]touched(?: potential)?$/i.test(name);
// The stacks an export holds: lines whose Name cell, trimmed, is a material and whose Count
// cell reads as at least 1.
const stacksIn = (text) => {
  const cols = columnsOf(text);
  return linesOf(text).slice(1).map((l) => l.split("\t")).filter((cells) =>
    isMaterial((cells[cols.indexOf("name")] ?? "").trim()) && engine.n(cells[cols.indexOf("count")]) >= 1).length;
};
const isBank = (loc) => /^(?:bank|shared\s*bank)/i.test(loc);

function parseProblems(text, filename, bank) {
  let got;
  try {
    got = plain(engine.parse(text, filename, bank));
  } catch (e) {
    return isExport(String(text)) || e?.message !== NOT_EXPORT ? [`threw ${e}`] : [];
  }
  const problems = [];
  const check = (ok, what) => ok || problems.push(what);
  check(isExport(String(text)), "an export without the three columns was read");
  check(got.filename === (filename === undefined ? "" : filename), "filename");
  const rowOk = (row) => typeof row.name === "string" && row.name === row.name.trim() && typeof row.loc === "string" && row.loc === row.loc.trim()
    && Number.isInteger(row.count) && row.count >= 1 && row.count <= 999999;
  check(got.found.every(rowOk) && got.excluded.every(rowOk), "a row out of range");
  check(got.excluded.every((row) => !bank && isBank(row.loc)), "a stack excluded that is not in the bank, or with the bank flag on");
  check(got.found.every((row) => bank || !isBank(row.loc)), "a bank stack counted with the bank flag off");
  const totals = { m: new Array(10).fill(0), f: new Array(10).fill(0), v: 0 };
  check([...got.found, ...got.excluded].every((row) => isMaterial(row.name)), "a stack that is no material");
  check(got.found.length + got.excluded.length === stacksIn(String(text)), "stacks left out");
  for (const row of got.found) {
    const kind = KIND.get(row.name.toLowerCase());
    if (kind) totals[kind.t][kind.i] += row.count;
    else totals.v += row.count;
  }
  check(JSON.stringify([got.m, got.f, got.v]) === JSON.stringify([totals.m, totals.f, totals.v]), "totals are not the sums of the stacks counted");
  return problems;
}

test("hostile export texts: parse throws only its documented error; totals are the sums of the stacks it reports", () => {
  const r = rng(4711);
  let read = 0;
  for (let k = 0; k < 1500; k++) {
    const text = exportOf(r);
    const args = [text, r.pick([undefined, "", "Kael_Tunare-Inventory.txt"]), r.chance(0.5)];
    assert.deepEqual(parseProblems(...args), [], JSON.stringify(text.slice(0, 400)));
    if (isExport(text)) read++;
  }
  assert.ok(read > 900, `only ${read} texts were exports`);
  for (const odd of [undefined, null, 12, {}, [], ["Location\tName\tCount"], "\uFEFF", "\uFEFF\uFEFFLocation\tName\tCount"]) {
    assert.deepEqual(parseProblems(odd), [], String(odd));
  }
});

test("very long lines and a 20 MiB export", () => {
  const header = "Location\tName\tID\tCount\tSlots";
  const long = [header, "General1\t" + "Mote of Minor Potential ".repeat(200000) + "\t1\t5\t1", "\t".repeat(300000),
    "General2\tMote of Minor Potential\t1\t" + "9".repeat(1 << 20) + "\t1", "General3\tmote of minor potential\t1\t4\t1"].join("\r\n");
  const got = plain(engine.parse(long));
  assert.deepEqual(got.found.map((row) => row.count), [999999, 4]);
  assert.equal(got.m[1], 1000003);

  // About 20 MiB: mostly other items, every material and the Void-Touched forms among them,
  // some stacks in the bank; the totals are kept as the text is made.
  const names = [...MATERIALS, ...VOIDS];
  const want = { m: new Array(10).fill(0), f: new Array(10).fill(0), v: 0 };
  const bankWant = structuredClone(want);
  const rows = [header];
  let size = header.length;
  for (let k = 0; size < 20 * 1024 * 1024; k++) {
    const material = k % 7 === 0 ? names[(k / 7) % names.length] : null;
    const inBank = k % 11 === 0;
    const count = 1 + (k % 50);
    const row = `${inBank ? `Bank${k % 24}` : `General${1 + (k % 10)}-Slot${k % 40}`}\t${material ?? `Rusty Item Number ${k}`}\t${100000 + k}\t${count}\t0`;
    rows.push(row);
    size += row.length + 2;
    if (material) {
      const kind = KIND.get(material.toLowerCase());
      for (const w of inBank ? [bankWant] : [want, bankWant]) {
        if (kind) w[kind.t][kind.i] += count;
        else w.v += count;
      }
    }
  }
  const text = rows.join("\r\n") + "\r\n";
  assert.ok(text.length >= 20 * 1024 * 1024);
  for (const [bank, w] of [[false, want], [true, bankWant]]) {
    const big = engine.parse(text, "Big_Server-Inventory.txt", bank);
    assert.deepEqual(plain([big.m, big.f, big.v]), [w.m, w.f, w.v], `bank ${bank}`);
    assert.equal(big.found.length + big.excluded.length, Math.ceil(rows.length / 7 - 1 / 7));
  }
});
