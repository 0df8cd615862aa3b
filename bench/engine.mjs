// Speed of the planning engine as the page ships it: median time of one call after warm-up.
// Run: node bench/engine.mjs
import { loadEngine } from "../tests/engine/load.mjs";

const engine = loadEngine();
const all = (x) => new Array(10).fill(x);

const FULL = all(999999);
const COPIES = [0, 3, 7, 12, 30, 63, 100, 255, 511, 1000].map((xp, i) => ({ xp, count: [1023, 700, 511, 300, 1023, 90, 64, 33, 7, 1][i] }));

const item = {
  mode: "item", abs: 0, goal: 10, m: FULL, f: FULL, v: 0, legacy: false, preserve: false,
  condense: true, upgradeCopies: true, fmax: 8, noFCondense: false, fxp: engine.base.f.slice(),
  copies: COPIES, bank: false,
};

const cases = [
  ["plan item 0 to +10, condensing, spare upgrades, 10 stacks", () => engine.plan(item)],
  ["plan item +3 (7) to +7, condensing, spare upgrades, 10 stacks", () => engine.plan({ ...item, abs: 7, goal: 7 })],
  ["plan spell 0 to +10, v 3", () => engine.plan({ ...item, mode: "spell", v: 3 })],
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

function median(fn, { warm, runs }) {
  for (let i = 0; i < warm; i++) fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    fn();
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

for (const [name, fn] of cases) {
  console.log(`${name}: ${median(fn, { warm: 50, runs: 201 }).toFixed(3)} ms (median of 201)`);
}
const text = exportText(20 * 1024 * 1024);
const mib = (text.length / 1024 / 1024).toFixed(1);
console.log(`parse ${mib} MiB export: ${median(() => engine.parse(text, "Big_Server-Inventory.txt"), { warm: 2, runs: 7 }).toFixed(1)} ms (median of 7)`);
