// Printout: where the plan starts and which route the panel holds, printed above the plan
const ROUTE_STANDARD = "This printout holds the standard plan.";
const ROUTE_STANDARD_PROVEN = "This printout holds the standard plan, the best possible.";
const ROUTE_PROVEN = "This printout holds the best route, the best possible.";
const ROUTE_PARTIAL = "This printout holds the best route found in the time allowed; not every order was checked.";
const START_MODE = "Upgrade";
const START_RANK = "Current rank";
const START_GOAL = "Target rank";
const START_HELD = "Materials held";
const START_OPTIONS = "Options";
const NOTHING_HELD = "None";
const DEFAULT_OPTIONS = "Defaults";
const OPTION_OFF = (label) => `${label}: off`;
const OPTION_VALUE = (label, value) => `${label}: ${value}`;

// A control's label as the form shows it, without the control.
const labelText = (id) =>
  [...$(id).closest("label").childNodes]
    .filter((x) => x.nodeType === Node.TEXT_NODE)
    .map((x) => x.textContent)
    .join("")
    .trim();

const heldText = (s) => {
  const held = ["m", "f"].flatMap((t) => names.flatMap((_, i) => (s[t][i] ? [`${s[t][i]} × ${title(t, i)}`] : [])));
  if (s.v) held.push(`${s.v} × ${VOID_NAME}`);
  if (s.mode === "item") for (const c of s.copies) if (c.count) held.push(`${c.count} × ${spareName(c)}`);
  return held.join(", ") || NOTHING_HELD;
};

// The options set away from their defaults that bear on a plan of this mode: spells read
// only the first two, and mote-only mode reads no Fragment rule.
const optionsText = (s) => {
  const set = [];
  if (s.legacy) set.push(labelText("legacy"));
  if (s.preserve) set.push(labelText("preserve"));
  if (s.mode === "item") {
    if (!s.condense) set.push(OPTION_OFF(labelText("condense")));
    else if (!s.legacy && s.noFCondense) set.push(labelText("noFCondense"));
    else if (!s.legacy && s.fmax !== DEFAULT_FMAX) set.push(OPTION_VALUE(labelText("fmax"), names[s.fmax]));
    if (!s.upgradeCopies) set.push(OPTION_OFF(labelText("upgradeCopies")));
    names.forEach((_, i) => {
      if (!s.legacy && s.fxp[i] !== base.f[i]) set.push(OPTION_VALUE(labelText(`fx${i}`), s.fxp[i]));
    });
  }
  return set.join("; ") || DEFAULT_OPTIONS;
};

// Written with every plan the panel shows, so any way of printing finds it current.
const paintStart = (s, route) => {
  const r = rank(s.abs);
  const body = $("planStart");
  body.replaceChildren();
  textRow(body, [START_MODE, $(s.mode).textContent]);
  textRow(body, [START_RANK, `+${r} with ${s.abs - threshold[r]} XP`]);
  textRow(body, [START_GOAL, `+${s.goal}`]);
  textRow(body, [START_HELD, heldText(s)]);
  textRow(body, [START_OPTIONS, optionsText(s)]);
  const { proven } = route;
  $("planRoute").textContent =
    route.p === route.better ? (proven ? ROUTE_PROVEN : ROUTE_PARTIAL) : proven ? ROUTE_STANDARD_PROVEN : ROUTE_STANDARD;
};
