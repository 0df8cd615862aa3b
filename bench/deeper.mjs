// Speed of the deeper route search as the page ships it: the time to an exhaustive answer
// on the seeded small set and on the page's Example, or how far it got in the 3 s budget.
// Run: node bench/deeper.mjs
import { loadRoutes } from "../tests/engine/load.mjs";
import { smallSet } from "../tests/engine/inventories.mjs";
import { form, grades } from "../tests/engine/harness.mjs";

const { routes } = loadRoutes();
const BUDGET_MS = 3000;

const timed = (record) => {
  const began = process.hrtime.bigint();
  const result = routes.best(record, { budgetMs: BUDGET_MS });
  return { ...result, ms: Number(process.hrtime.bigint() - began) / 1e6 };
};
const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (x) => `${x.toFixed(3)} ms`;

// Warm-up, so the small set is not measured on cold code.
for (const record of smallSet(200, 7)) routes.best(record, { budgetMs: BUDGET_MS });

const small = smallSet().map(timed);
const sorted = small.map((r) => r.ms).sort((a, b) => a - b);
const exhaustive = small.filter((r) => r.exhaustive).length;
const better = small.filter((r) => r.plan).length;
console.log(
  `small set (${small.length} records): median ${ms(median(sorted))}, 99th percentile ${ms(sorted[Math.floor(sorted.length * 0.99)])}, ` +
    `slowest ${ms(sorted[sorted.length - 1])}; ${exhaustive} exhaustive; a better route in ${better} (${((100 * better) / small.length).toFixed(1)}%)`,
);

const EXAMPLE = form({ abs: 15, goal: 10, m: grades(6, 0, 1, 3, 27, 2), f: grades(0, 0, 0, 0, 2, 1), copies: [{ xp: 0, count: 2 }] });
const all = (x) => new Array(10).fill(x);
const STACKS = [0, 3, 7, 12, 30, 63, 100, 255, 511, 1000].map((xp, i) => ({ xp, count: [1023, 700, 511, 300, 1023, 90, 64, 33, 7, 1][i] }));
const cases = [
  ["the Example with its duplicate stack", EXAMPLE, 21],
  ["the Example without its duplicate stack", { ...EXAMPLE, copies: [] }, 21],
  ["the Example, saving Fragments", { ...EXAMPLE, preserve: true }, 5],
  ["every count 999999, ten duplicate stacks", form({ m: all(999999), f: all(999999), fmax: 8, copies: STACKS }), 5],
  ["Motes of grades 0 to 2 and Fragments of grades 0 and 1 at 999999, item at +5", form({ abs: 40, m: grades(999999, 999999, 999999), f: grades(999999, 999999) }), 1],
];
for (const [name, record, runs] of cases) {
  const results = Array.from({ length: runs }, () => timed(record));
  const last = results[results.length - 1];
  const answer = last.exhaustive ? "exhaustive" : "not exhaustive (budget spent)";
  console.log(`${name}: ${ms(median(results.map((r) => r.ms)))} (median of ${runs}), ${answer}, ${last.explored} nodes, ${last.plan ? "a better route" : "no better route"}`);
}
