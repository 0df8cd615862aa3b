// Speed of the previous version's planner (web/legacy.html) as it ships:
// median time of one buildPlan call, which the page makes on every edit.
// Run: node bench/legacy.mjs [page], the page defaulting to web/legacy.html,
// so that an older copy can be measured side by side.
import { readFileSync } from "node:fs";
import { median } from "./timing.mjs";

// The engine is the part of the page's main script before the calculator's
// own code; it reads only the mode, the mote-only flag and the checkbox.
const html = readFileSync(process.argv[2] || new URL("../web/legacy.html", import.meta.url), "utf8");
const main = html.slice(html.lastIndexOf("<script>") + "<script>".length, html.lastIndexOf("</script>"));
const engine = main.slice(0, main.indexOf("// ---- Calculator"));
// Run as a function of this realm: a vm context's global lookups would
// slow the engine down many times over.
const checkbox = { checked: true };
const context = new Function("document", `${engine}\nreturn { set: (m) => { mode = m; }, buildPlan };`)(
  { getElementById: () => checkbox });

const all = (x) => new Array(10).fill(x);
const cases = [
  ["item +0 to +10, condensing, every count 9999", "item", all(9999), 0, null],
  ["item +0 to +10, condensing, every count 50", "item", all(50), 0, null],
  ["item +6 (63) to +10, condensing, every count 9999", "item", all(9999), 63, null],
  ["item +0 to +10, condensing, 5 of every grade", "item", all(5), 0, null],
  ["spell +0 to +10, every count 9999", "spell", all(9999), 0, null],
];

for (const [name, mode, counts, abs, goal] of cases) {
  context.set(mode);
  const ms = median(() => context.buildPlan(counts, counts, abs, goal, 0), { warm: 5, runs: 31 });
  console.log(`${name}: ${ms.toFixed(2)} ms (median of 31)`);
}
