// Speed of the planning engine as the page ships it: median time of one call after warm-up,
// a queue of 20 upgrades against its goal, and the worst case of plan against the previous
// version's buildPlan on the same records.
// Run: node bench/engine.mjs [other-index.html | other-engine.js]
// With another assembled page or engine source named, its engine is timed beside this one
// in the same run, case by case in turns, and the two worst cases of plan are compared (to
// measure a change before and after).
import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { engineSource, loadEngine } from "../tests/engine/load.mjs";
import { median, medians } from "./timing.mjs";

const engine = loadEngine();
const otherText = process.argv[2] ? readFileSync(process.argv[2], "utf8") : null;
const other = otherText === null ? null : loadEngine(process.argv[2].endsWith(".js") ? otherText : engineSource(otherText));
const all = (x) => new Array(10).fill(x);
const lead = (...counts) => [...counts, ...new Array(10 - counts.length).fill(0)];

const FULL = all(999999);
const COPIES = [0, 3, 7, 12, 30, 63, 100, 255, 511, 1000].map((xp, i) => ({ xp, count: [1023, 700, 511, 300, 1023, 90, 64, 33, 7, 1][i] }));

const item = {
  mode: "item", abs: 0, goal: 10, m: FULL, f: FULL, v: 0, legacy: false, preserve: false,
  condense: true, upgradeCopies: true, fmax: 8, noFCondense: false, fxp: engine.base.f.slice(),
  copies: COPIES, bank: false,
};
// Only the lowest grade held: every unit above it is condensed, thousands of steps.
const lowest = { ...item, m: lead(999999), f: lead(999999), copies: [{ xp: 0, count: 1 }, { xp: 5, count: 2 }] };

const cases = [
  ["plan item 0 to +10, condensing, spare upgrades, 10 stacks", item],
  ["plan item +3 (7) to +7, condensing, spare upgrades, 10 stacks", { ...item, abs: 7, goal: 7 }],
  ["plan spell 0 to +10, v 3", { ...item, mode: "spell", v: 3 }],
  ["plan spell 0 to +10, v 3, saving Fragments", { ...item, mode: "spell", v: 3, preserve: true }],
  ["plan item 0 to +10, condensing, only the lowest grade held, 2 stacks", lowest],
];

// A generated export of about 20 MiB: mostly other items, some materials, some in the bank.
function exportText(bytes) {
  const rows = ["Location\tName\tID\tCount\tSlots"];
  const names = [...engine.names.flatMap((_, i) => [engine.title("m", i), engine.title("f", i)]), "Void-Touched Potential"];
  let size = rows[0].length + 1;
  for (let k = 0; size < bytes; k++) {
    const name = k % 7 === 0 ? names[k % names.length] : `Rusty Item Number ${k}`;
    const loc = k % 11 === 0 ? `Bank${k % 24}` : `General${1 + (k % 10)}-Slot${k % 40}`;
    const row = `${loc}\t${name}\t${100000 + k}\t${1 + (k % 50)}\t0`;
    rows.push(row);
    size += row.length + 2;
  }
  return rows.join("\r\n") + "\r\n";
}

const RUNS = { warm: 50, runs: 201 };
// The slowest case's median, engine by engine: this one's and, beside it, the other's.
const slowest = [[0, ""], [0, ""]];
for (const [name, record] of cases) {
  const times = medians(other ? [() => engine.plan(record), () => other.plan(record)] : [() => engine.plan(record)], RUNS);
  times.forEach((ms, k) => {
    if (ms > slowest[k][0]) slowest[k] = [ms, name];
  });
  const beside = other ? `; ${process.argv[2]}: ${times[1].toFixed(3)} ms` : "";
  console.log(`${name}: ${times[0].toFixed(3)} ms (median of ${RUNS.runs})${beside}`);
}
if (other) {
  const [[mine, where], [theirs, whereTheirs]] = slowest.map(([ms, name]) => [ms, name.replace(/^plan /, "")]);
  console.log(`plan worst case ${mine.toFixed(3)} ms (${where}); ${process.argv[2]}: ${theirs.toFixed(3)} ms (${whereTheirs}); ` +
    `side by side in this run: ratio ${(mine / theirs).toFixed(2)}`);
}
// The upgrade queue at its most, 20 entries, against its goal of 50 ms. Each entry is
// planned on what the ones before it leave, so on plenty every entry plans as much as a
// single plan does, and on only the lowest grade every item entry condenses throughout.
const QUEUE_GOAL_MS = 50;
const upgrades = (copies) => Array.from({ length: engine.limits.MAX_QUEUE }, (_, k) => ({
  label: `Entry ${k + 1}`, mode: k % 4 === 3 ? "spell" : "item", abs: 0, goal: 10, copies, fmax: 8,
}));
const queues = [
  ["queue of 20 items and spells 0 to +10, 999999 of every grade, 10 stacks each", { ...item, v: 3, queue: upgrades(COPIES) }],
  ["queue of 20 items and spells 0 to +10, only the lowest grade held, 2 stacks each", { ...lowest, queue: upgrades(lowest.copies) }],
  ["queue of 20 items and spells from +4 on the Example's inventory, 1 stack each", {
    ...item, abs: 15, m: lead(6, 0, 1, 3, 27, 2), f: lead(0, 0, 0, 0, 2, 1), copies: [{ xp: 0, count: 2 }],
    queue: upgrades([{ xp: 0, count: 2 }]).map((e) => ({ ...e, abs: 15 })),
  }],
];
for (const [name, record] of queues) {
  if (other?.planQueue) other.planQueue(record);
  const mine = median(() => engine.planQueue(record), { warm: 5, runs: 31 });
  const beside = other?.planQueue ? `; ${process.argv[2]}: ${median(() => other.planQueue(record), { warm: 5, runs: 31 }).toFixed(1)} ms` : "";
  console.log(`${name}: ${mine.toFixed(1)} ms (median of 31; goal under ${QUEUE_GOAL_MS} ms)${beside}`);
}

const text = exportText(20 * 1024 * 1024);
const mib = (text.length / 1024 / 1024).toFixed(1);
console.log(`parse ${mib} MiB export: ${median(() => engine.parse(text, "Big_Server-Inventory.txt"), { warm: 2, runs: 7 }).toFixed(1)} ms (median of 7)`);

// The previous version's engine: the part of legacy.html's script before its calculator,
// which reads the calculator mode, the mote-only flag and the condensing checkbox from the
// page; it is given those and nothing else. It runs as a function of this realm, as
// bench/legacy.mjs runs it: its names are globals of its script, and the global lookups of
// a vm context would slow it down many times over. (This engine keeps its names inside one
// function and runs as fast in a vm context as here.)
const legacyPath = fileURLToPath(new URL("../web/legacy.html", import.meta.url));
const CALCULATOR = "// ---- Calculator";
function loadBuildPlan() {
  if (!existsSync(legacyPath)) return null;
  const script = [...readFileSync(legacyPath, "utf8").matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/gi)]
    .map((m) => m[1]).find((s) => s.includes("function buildPlan(") && s.includes(CALCULATOR));
  if (!script) return null;
  const condense = { checked: true };
  const page = { getElementById: (id) => (id === "allowCondense" ? condense : null) };
  const legacy = new Function("document", `${script.slice(0, script.indexOf(CALCULATOR))}
    return { set: (m) => { mode = m; legacyMode = false; }, buildPlan };`)(page);
  return (mode, m, f, abs, goal, v) => {
    legacy.set(mode);
    return legacy.buildPlan(m, f, abs, goal, v);
  };
}

// Records both engines can plan: no spare copies, the published Fragment values, Motes the
// only grade condensed (the previous version's rule), at most 9999 per grade (its limit).
const comparable = [
  ["item 0 to +10, 9999 of every grade", "item", all(9999), all(9999), 0, 10, 0],
  ["item +3 (7) to +7, 9999 of every grade", "item", all(9999), all(9999), 7, 7, 0],
  ["item 0 to +10, 9999 of the lowest grade", "item", lead(9999), lead(9999), 0, 10, 0],
  ["spell 0 to +10, 9999 of every grade, v 3", "spell", all(9999), all(9999), 0, 10, 3],
];
const buildPlan = loadBuildPlan();
if (!buildPlan) {
  console.log("plan against the previous version: no buildPlan in web/legacy.html, nothing compared");
} else {
  const worst = { plan: [0, ""], buildPlan: [0, ""] };
  for (const [name, mode, m, f, abs, goal, v] of comparable) {
    const record = { mode, abs, goal, m, f, v, condense: true, noFCondense: true, upgradeCopies: false, copies: [] };
    const mine = median(() => engine.plan(record), RUNS);
    // The previous search takes up to a tenth of a second a call: fewer runs.
    const theirs = median(() => buildPlan(mode, m, f, abs, goal, v), { warm: 5, runs: 31 });
    if (mine > worst.plan[0]) worst.plan = [mine, name];
    if (theirs > worst.buildPlan[0]) worst.buildPlan = [theirs, name];
  }
  const [mine, theirs] = [worst.plan[0], worst.buildPlan[0]];
  console.log(`plan worst case ${mine.toFixed(3)} ms (${worst.plan[1]}) against the previous version's buildPlan worst case ` +
    `${theirs.toFixed(2)} ms (${worst.buildPlan[1]}), on ${comparable.length} records: ratio ${(mine / theirs).toPrecision(2)}`);
}
