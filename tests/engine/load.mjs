// Loads the planning engine and the route search from their sources, web/engine.js and the
// files of web/search/ in the order page.html includes them, each run in a context of its
// own with no document and no network, as the page runs them.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const web = (name) => fileURLToPath(new URL(`../../web/${name}`, import.meta.url));
export const enginePath = web("engine.js");
const pagePath = web("page.html");

// The text of an assembled page's script element whose opening tag `open` matches. Only
// for comparing with another copy of the page (benchmarks); the tests read the sources.
function fromPage(html, open, what) {
  const tag = open.exec(html);
  if (!tag) throw new Error(`the page has no ${what}`);
  const from = tag.index + tag[0].length;
  const to = html.indexOf("</script>", from);
  if (to < 0) throw new Error(`the page's ${what} is not closed`);
  return html.slice(from, to);
}

// The engine's source; with an assembled page given, the text of its first script.
export function engineSource(html) {
  return html === undefined ? readFileSync(enginePath, "utf8") : fromPage(html, /<script\b[^>]*>/i, "script element");
}

const ROUTE_SEARCH = /<script\b[^>]*\bid="route-search"[^>]*>/i;

// The route search's sources, as paths under web/: the include lines of the template's
// element "route-search", in the template's order, which is the one the page ships.
export function searchPaths() {
  const element = fromPage(readFileSync(pagePath, "utf8"), ROUTE_SEARCH, "route-search element");
  const paths = [...element.matchAll(/^@@(.+)$/gm)].map((m) => m[1]);
  if (!paths.length) throw new Error("page.html's route-search element includes no source");
  return paths;
}

// The route search's source, its files one after the other; with an assembled page given,
// its element "route-search".
export function searchSource(html) {
  return html === undefined
    ? searchPaths().map((name) => readFileSync(web(name), "utf8").replace(/([^\n])$/, "$1\n")).join("")
    : fromPage(html, ROUTE_SEARCH, "route-search element");
}

// Runs the engine script in a fresh context and returns { engine, context }.
export function loadEngineContext(source = engineSource()) {
  const context = vm.createContext({});
  vm.runInContext(source, context, { filename: "engine.js" });
  const engine = vm.runInContext("engine", context);
  return { engine, context };
}

export function loadEngine(source) {
  return loadEngineContext(source).engine;
}

// The engine followed by the route search, evaluated as one classic script in a fresh
// context, as the page's worker runs them. Returns { engine, routes }. With an assembled
// page given, its own two scripts.
export function loadRoutes(html) {
  const context = vm.createContext({});
  vm.runInContext(`${engineSource(html)}\n${searchSource(html)}`, context, { filename: "engine.js+search" });
  return { engine: vm.runInContext("engine", context), routes: vm.runInContext("routes", context) };
}

// Values made inside the engine's context carry that context's prototypes;
// this turns them into plain values of this realm for deepStrictEqual.
export const plain = (x) => (x === undefined ? x : JSON.parse(JSON.stringify(x)));

// For tests only: the route search as loadRoutes loads it, with some of its inner functions
// in reach, the page left as it is. The sources are the same but for two kinds of edit:
// the closing return of best.js also hands out `names` (as `internals`), and each function
// named in `watched`, `const name = (...) => ...`, is wrapped so that `watch[name](args,
// answer)`, when set, sees every call with its answer. Either edit fails loudly where its
// line is not found exactly once. Returns { engine, routes, internals, watch }.
export function loadInternals(names, watched = []) {
  let source = searchSource();
  const once = (text) => {
    if (source.split(text).length !== 2) throw new Error(`the route search holds "${text}" ${source.split(text).length - 1} times, not once`);
  };
  const END = "return Object.freeze({ best, shortfall });";
  once(END);
  source = source.replace(END, `return Object.freeze({ best, shortfall, internals: { ${names.join(", ")} } });`);
  for (const name of watched) {
    const head = `const ${name} = (`;
    once(head);
    source = source.replace(head, `const ${name} = (...a) => { const r = ${name}$(...a); __watch.${name}?.(a, r); return r; };\n  const ${name}$ = (`);
  }
  const watch = {};
  const context = vm.createContext({ __watch: watch });
  vm.runInContext(`${engineSource()}\n${source}`, context, { filename: "engine.js+search (test)" });
  const routes = vm.runInContext("routes", context);
  return { engine: vm.runInContext("engine", context), routes, internals: routes.internals, watch };
}
