// Loads the planning engine exactly as the page ships it: the first <script> of
// web/index.html, run in a context of its own with no document and no network.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

export const pagePath = fileURLToPath(new URL("../../web/index.html", import.meta.url));

// The text of the first <script> element of the page.
export function engineSource(html = readFileSync(pagePath, "utf8")) {
  const open = /<script\b[^>]*>/i.exec(html);
  if (!open) throw new Error("index.html has no script element");
  const from = open.index + open[0].length;
  const to = html.indexOf("</script>", from);
  if (to < 0) throw new Error("the first script element is not closed");
  return html.slice(from, to);
}

// Runs the engine script in a fresh context and returns { engine, context }.
export function loadEngineContext(source = engineSource()) {
  const context = vm.createContext({});
  vm.runInContext(source, context, { filename: "index.html#engine" });
  const engine = vm.runInContext("engine", context);
  return { engine, context };
}

export function loadEngine(source) {
  return loadEngineContext(source).engine;
}

// The text of the page's route search, the element with id "route-search".
export function searchSource(html = readFileSync(pagePath, "utf8")) {
  const open = /<script\b[^>]*\bid="route-search"[^>]*>/i.exec(html);
  if (!open) throw new Error("index.html has no route-search element");
  const from = open.index + open[0].length;
  return html.slice(from, html.indexOf("</script>", from));
}

// The engine followed by the route search, evaluated as one classic script in a fresh
// context, as the page's worker runs them. Returns { engine, routes }.
export function loadRoutes(html = readFileSync(pagePath, "utf8")) {
  const context = vm.createContext({});
  vm.runInContext(`${engineSource(html)}\n${searchSource(html)}`, context, { filename: "index.html#route-search" });
  return { engine: vm.runInContext("engine", context), routes: vm.runInContext("routes", context) };
}

// Values made inside the engine's context carry that context's prototypes;
// this turns them into plain values of this realm for deepStrictEqual.
export const plain = (x) => (x === undefined ? x : JSON.parse(JSON.stringify(x)));
