// Speed of the deeper route search as the page ships it, with the page's 3 s budget: the
// share of realistic inventories (items and spells, two seeds, and items that save Fragments
// with spare copies) proven best, how long a call takes and the positions walked in all;
// the seeded small set; the plentiful-material records and the records that overran their
// budget, some of them at small budgets. Then what those realistic records
// still need, with the 2 s budget the page is to give it: the share settled and how long a
// call takes. Every call runs in a worker thread, the engine and the search evaluated in
// its own global as the page's worker evaluates them (a sandboxed context makes every read
// of a global such as Infinity many times slower), and the thread is ended when it has not
// answered long after its budget, so a search that overruns is reported instead of hanging
// the run.
// Run: node bench/deeper.mjs [realistic count]
import { Worker } from "node:worker_threads";
import { realisticSet, preservedSet, smallSet, smallGains } from "../tests/engine/inventories.mjs";
import { form, grades } from "../tests/engine/harness.mjs";

const BUDGET_MS = 3000;
const SHORTFALL_BUDGET_MS = 2000;
const PROVEN_WITHIN_MS = 1000;
// Past its budget a call may take this long before it is counted as overrunning.
const SLACK_MS = 50;
// A call still running this long after its budget is ended and counted as never answering.
const GIVE_UP_MS = 20000;
const COUNT = Number(process.argv[2] ?? 720);
const SECOND_SEED = 2024;

const WORKER = `
const { parentPort } = require("node:worker_threads");
const vm = require("node:vm");
import(${JSON.stringify(new URL("../tests/engine/load.mjs", import.meta.url).href)}).then(({ engineSource, searchSource }) => {
  const { routes, engine } = vm.runInThisContext(engineSource() + "\\n" + searchSource() + "\\n({ routes, engine })");
  parentPort.on("message", ({ record, budgetMs, runs, shortfall }) => {
    const times = [];
    let result;
    for (let i = 0; i < runs; i++) {
      const began = process.hrtime.bigint();
      result = shortfall ? routes.shortfall(record, { budgetMs }) : routes.best(record, { budgetMs });
      times.push(Number(process.hrtime.bigint() - began) / 1e6);
    }
    if (shortfall) {
      parentPort.postMessage({ times, exhaustive: result.exhaustive, needs: result.needs });
      return;
    }
    const p = result.plan;
    const standard = engine.plan(record);
    const figures = (x) => x && { rank: x.rank, waste: x.waste, voidUsed: x.voidUsed, fragSpent: x.fragSpent, cost: x.spent + x.waste + x.copySpent, abs: x.abs };
    parentPort.postMessage({ times, exhaustive: result.exhaustive, explored: result.explored, plan: figures(p), standard: figures(standard) });
  });
  parentPort.postMessage("ready");
});
`;

let worker = null;
const start = () =>
  new Promise((resolve) => {
    worker = new Worker(WORKER, { eval: true });
    worker.once("message", resolve);
  });

// One record, `runs` times in a row: { times, exhaustive, explored, plan, standard } (for
// what it still needs: { times, exhaustive, needs }), or { hung: true } when the worker had
// to be ended.
const timed = async (record, runs = 1, budgetMs = BUDGET_MS, shortfall = false) => {
  if (!worker) await start();
  const answer = new Promise((resolve) => {
    const timer = setTimeout(async () => {
      worker.removeAllListeners("message");
      await worker.terminate();
      worker = null;
      resolve({ hung: true });
    }, runs * (budgetMs + GIVE_UP_MS));
    worker.once("message", (m) => {
      clearTimeout(timer);
      resolve(m);
    });
  });
  worker.postMessage({ record, budgetMs, runs, shortfall });
  return answer;
};

const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;
const pct = (a, b) => `${((100 * a) / b).toFixed(1)}%`;
const figures = (f) => `rank +${f.rank}, ${f.waste} XP lost to condensing, ${f.voidUsed} Void-Touched, ${f.fragSpent} Fragment XP, cost ${f.cost}, ends at ${f.abs}`;

const summary = async (name, records) => {
  const results = [];
  for (const record of records) results.push(await timed(record));
  const answered = results.filter((r) => !r.hung);
  const times = answered.map((r) => r.times[0]).sort((a, b) => a - b);
  const proven = answered.filter((r) => r.exhaustive);
  const fast = proven.filter((r) => r.times[0] <= PROVEN_WITHIN_MS);
  const over = answered.filter((r) => r.times[0] > BUDGET_MS + SLACK_MS).length;
  const hung = results.length - answered.length;
  const better = answered.filter((r) => r.plan).length;
  const positions = answered.reduce((n, r) => n + r.explored, 0);
  console.log(
    `${name} (${records.length} records): proven ${proven.length} (${pct(proven.length, records.length)}), ` +
      `within ${PROVEN_WITHIN_MS} ms ${fast.length} (${pct(fast.length, records.length)}); ` +
      `median ${ms(median(times))}, slowest ${ms(times[times.length - 1])}; ` +
      `over budget + ${SLACK_MS} ms ${over}, never answered ${hung}; a better route in ${better}; ${positions} positions in all`,
  );
};

// Warm-up, so the sets are not measured on cold code.
for (const record of smallSet(200, 7)) await timed(record);

await summary("realistic items", realisticSet("item", COUNT));
await summary("realistic spells", realisticSet("spell", COUNT));
// A second seed, so that the search is not tuned to one set.
await summary(`realistic items, seed ${SECOND_SEED}`, realisticSet("item", COUNT, SECOND_SEED));
await summary(`realistic spells, seed ${SECOND_SEED}`, realisticSet("spell", COUNT, SECOND_SEED));
// Items that save Fragments, with one or two stacks of spare copies, one at the rank below.
await summary("realistic items saving Fragments, spare copies", preservedSet(COUNT));
await summary("small set", smallSet());
// Fragment values entered so that a condensing that loses lies next to one that gains.
await summary("gains next to losses", smallGains());

const EXAMPLE = form({ abs: 15, goal: 10, m: grades(6, 0, 1, 3, 27, 2), f: grades(0, 0, 0, 0, 2, 1), copies: [{ xp: 0, count: 2 }] });
const all = (x) => new Array(10).fill(x);
const STACKS = [0, 3, 7, 12, 30, 63, 100, 255, 511, 1000].map((xp, i) => ({ xp, count: [1023, 700, 511, 300, 1023, 90, 64, 33, 7, 1][i] }));
const cases = [
  ["the Example with its duplicate stack", EXAMPLE, 21],
  ["the Example without its duplicate stack", { ...EXAMPLE, copies: [] }, 21],
  ["the Example, saving Fragments", { ...EXAMPLE, preserve: true }, 5],
  ["12000 Infinitesimal Motes, +0 to +10", form({ m: grades(12000) }), 1],
  ["1000 Infinitesimal Motes, +0 to +10", form({ m: grades(1000) }), 1],
  ["every count 999999, ten duplicate stacks", form({ m: all(999999), f: all(999999), fmax: 8, copies: STACKS }), 1],
  ["every count 999999, 3 Void-Touched, spell", form({ mode: "spell", m: all(999999), f: all(999999), v: 3 }), 1],
  ["Motes of grades 0 to 2 and Fragments of grades 0 and 1 at 999999, item at +5", form({ abs: 40, m: grades(999999, 999999, 999999), f: grades(999999, 999999) }), 1],
  ["30 Infinitesimal Fragments, 3 Void-Touched, 20 copies at 0 XP", form({ f: grades(30), v: 3, copies: [{ xp: 0, count: 20 }] }), 1],
  ["5 Infinitesimal Motes, 500 Infinitesimal Fragments, 2 Void-Touched, 20 copies at 3 XP", form({ m: grades(5), f: grades(500), v: 2, copies: [{ xp: 3, count: 20 }] }), 1],
  ["spell +8 with 157 XP to +9, Greater Mote 3, Superior 2, Minor Fragment 2, saving Fragments",
    form({ mode: "spell", abs: 412, goal: 9, m: grades(0, 0, 0, 0, 0, 3, 2), f: grades(0, 2), preserve: true }), 5],
];
for (const [name, record, runs] of cases) {
  const r = await timed(record, runs);
  if (r.hung) {
    console.log(`${name}: no answer ${GIVE_UP_MS / 1000} s past its budget`);
    continue;
  }
  const answer = r.exhaustive ? "proven" : "not exhaustive (budget spent)";
  const route = r.plan ? `a better route: ${figures(r.plan)}; the plan: ${figures(r.standard)}` : `no better route than the plan: ${figures(r.standard)}`;
  console.log(`${name}: ${ms(median(r.times))}${runs > 1 ? ` (median of ${runs})` : ""}, ${answer}, ${r.explored} nodes; ${route}`);
}

// Records whose bounds once ran far past small budgets: the bound on Motes and Fragments
// below a grade together, worked out copy by copy with the clock read only at its start.
const JOINT = form({ f: grades(0, 0, 0, 0, 0, 98, 81), preserve: true, copies: [{ xp: 0, count: 200 }] });
const overran = [
  ["98 Greater and 81 Superior Fragments, saving Fragments, 200 copies at 0 XP", JOINT],
  ["the same with 3 Void-Touched and five stacks of 20 copies at 0 to 4 XP", { ...JOINT, v: 3, copies: [0, 1, 2, 3, 4].map((xp) => ({ xp, count: 20 })) }],
];
const RUNS = 5;
for (const [name, record] of overran) {
  for (const budgetMs of [10, 100]) {
    const r = await timed(record, RUNS, budgetMs);
    if (r.hung) {
      console.log(`${name}, ${budgetMs} ms budget: no answer ${GIVE_UP_MS / 1000} s past its budget`);
      continue;
    }
    const over = r.times.filter((t) => t > budgetMs + SLACK_MS).length;
    const answer = r.exhaustive ? "proven" : "not exhaustive";
    console.log(`${name}, ${budgetMs} ms budget: median ${ms(median(r.times))}, slowest ${ms(Math.max(...r.times))} of ${RUNS}, ` +
      `over budget + ${SLACK_MS} ms ${over}; ${answer}, ${r.explored} nodes`);
  }
}
// What the realistic records still need, each record as it is (its target included): most
// reach their target already, and the rest list every kind that gets there.
const needing = async (name, records) => {
  const results = [];
  for (const record of records) results.push(await timed(record, 1, SHORTFALL_BUDGET_MS, true));
  const answered = results.filter((r) => !r.hung);
  const times = answered.map((r) => r.times[0]).sort((a, b) => a - b);
  const settled = answered.filter((r) => r.exhaustive).length;
  const missing = answered.filter((r) => r.needs.length || !r.exhaustive);
  const slow = missing.map((r) => r.times[0]).sort((a, b) => a - b);
  const over = answered.filter((r) => r.times[0] > SHORTFALL_BUDGET_MS + SLACK_MS).length;
  console.log(
    `what you still need, ${name} (${records.length} records, ${SHORTFALL_BUDGET_MS / 1000} s budget): settled ${settled} (${pct(settled, records.length)}); ` +
      `median ${ms(median(times))}, slowest ${ms(times[times.length - 1])}; over budget + ${SLACK_MS} ms ${over}, never answered ${results.length - answered.length}; ` +
      `${missing.length} miss their target, median ${ms(median(slow))} for those`,
  );
};
await needing("realistic items", realisticSet("item", COUNT));
await needing("realistic spells", realisticSet("spell", COUNT));
await needing(`realistic items, seed ${SECOND_SEED}`, realisticSet("item", COUNT, SECOND_SEED));
await needing(`realistic spells, seed ${SECOND_SEED}`, realisticSet("spell", COUNT, SECOND_SEED));
const kinds = (needs) => needs.map((n) => `${n.count} ${n.t}${n.i ?? ""}`).join(", ");
for (const [name, record] of [
  ["the Example", EXAMPLE],
  ["+5 to +9 with a few Motes and Fragments, 1 Void-Touched, 3 copies at 6 XP",
    form({ abs: 31, goal: 9, m: [0, 0, 1, 0, 0, 2, 0, 0, 1, 0], f: [0, 2, 0, 0, 0, 0, 0, 0, 0, 1], v: 1, copies: [{ xp: 6, count: 3 }] })],
]) {
  const r = await timed(record, 1, SHORTFALL_BUDGET_MS, true);
  if (r.hung) console.log(`what you still need, ${name}: no answer ${GIVE_UP_MS / 1000} s past its budget`);
  else console.log(`what you still need, ${name}: ${ms(r.times[0])}, ${r.exhaustive ? "settled" : "not exhaustive"}; ${kinds(r.needs)}`);
}
await worker?.terminate();
