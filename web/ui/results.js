// Results panel and plan actions
const ASK_APPLY = "Update calculator counts and current rank to the completed plan? This does not change your game inventory.";
// The panel shows the standard plan, or the deeper search's better route; then every
// figure is that route's, and what the route does not carry is labelled as the plan's.
const NOTE_TAIL =
  " It prioritizes full rank, lower exchange waste, fewer Void-Touched, then retained resources. Verify any provisional Fragment rules in game.";
const NOTE_STANDARD = `Item planning compares bounded legal routes, not every possible permutation.${NOTE_TAIL}`;
const NOTE_PROVEN = `This route was checked against every legal order of operations.${NOTE_TAIL}`;
const NOTE_PARTIAL = `This route is the best found in the time allowed; not every order of operations was checked.${NOTE_TAIL}`;
const DIRECT_LABEL = "Without condensing";
const DIRECT_STANDARD = "Standard plan without condensing";
const VOID_NAME = "Void-Touched";

let last = null;

// Setting the status line always takes the manual-copy box away with it.
const showStatus = (text) => {
  $("planStatus").textContent = text;
  $("planCopy").replaceChildren();
};

const unchanged = (s) => last !== null && JSON.stringify(s) === JSON.stringify(last.s);

// What is left of a material: mote-only mode keeps every entered Fragment.
const leftOf = (s, p, t, i) => (t === "f" && s.legacy ? s.f[i] : p[t][i]);
const spareName = (c) => `Spare +${rank(c.xp)} (${c.xp} XP)`;

const render = () => {
  clearTimeout(timer);
  timer = null;
  stale = false;
  const s = inputs();
  updateUI(s);
  store(s);
  const p = engine.plan(s);
  paint(s, p);
  deepen(s, p);
  paintQueue(s);
};

// Stores the record of a calculation, with the upgrade queue when there is one.
const store = (s) => {
  const record = withQueue(s);
  save(KEY, record);
  if (APP) queueSave(record);
};

// Writes a plan into the results panel; the plan actions work on the plan shown. `better`
// is given for the deeper search's route and says whether it was proven the best.
const paint = (s, p, better = null) => {
  last = { s, p };
  paintStart(s, better);

  $("resultRank").textContent = `+${p.rank}`;
  $("resultStatus").textContent = p.rank >= p.goal ? "Goal reached" : `Found route to +${p.rank}`;
  const prog = p.abs - threshold[p.rank];
  const cost = 2 ** p.rank;
  $("resultProgress").textContent =
    p.rank === MAX_RANK ? "Maximum ordinary rank" : `${prog} / ${cost} XP toward +${p.rank + 1}`;
  $("bar").style.width = p.rank === MAX_RANK ? "100%" : `${(100 * prog) / cost}%`;
  // The search keeps the engine's rank without condensing; its route's rank with the
  // selected rules is its own.
  $("direct").textContent = `+${p.directRank}`;
  $("directLabel").textContent = better ? DIRECT_STANDARD : DIRECT_LABEL;
  $("condensed").textContent = `+${better ? p.rank : p.condensedRank}`;
  $("loss").textContent = p.waste;
  $("voidUsed").textContent = p.voidUsed;
  let method = p.method;
  if (s.legacy) method += ` · ${p.ignoredF} Fragments ignored and kept.`;
  if (s.mode === "item" && s.condense && !s.noFCondense) method += " · Fragment maximum exchange grade provisional.";
  $("method").textContent = method;
  $("planNote").textContent = !better ? NOTE_STANDARD : better.exhaustive ? NOTE_PROVEN : NOTE_PARTIAL;

  const table = $("leftovers");
  table.replaceChildren();
  for (const t of ["m", "f"]) {
    names.forEach((_, i) => {
      const left = leftOf(s, p, t, i);
      const used = p.used[t][i];
      if (s[t][i] || left || used) textRow(table, [title(t, i), used, left]);
    });
  }
  if (s.v) textRow(table, [VOID_NAME, p.voidUsed, s.v - p.voidUsed]);
  if (s.mode === "item") {
    s.copies.forEach((c, k) => {
      if (c.count) textRow(table, [spareName(c), c.count - p.copyLeft[k], p.copyLeft[k]]);
    });
  }
  if (!table.rows.length) textRow(table, ["No materials entered", "—", "—"]);

  const steps = $("steps");
  steps.replaceChildren(
    ...p.steps.map((st) => el("li", { textContent: st.count > 1 ? `${st.count} × ${st.text}` : st.text })),
  );
  if (!p.steps.length) steps.append(el("li", { textContent: "No materials need to be spent for this route." }));

  $("apply").disabled = !p.steps.length;
  showStatus("");
};

// The plan shown, or another calculation's pair { s, p }.
const planText = (shown = last) => {
  if (!shown) return "";
  const { s, p } = shown;
  return [
    `Rankwise 1.3 · ${s.mode} · +${rank(s.abs)} → +${p.rank} (${p.abs} XP)`,
    p.method,
    p.steps.map((st) => `${st.count} × ${st.text}`).join("\n"),
    "",
    "Remaining:",
    ...["m", "f"].flatMap((t) => names.map((_, i) => `${title(t, i)}: ${leftOf(s, p, t, i)}`)),
    `${VOID_NAME}: ${s.v - p.voidUsed}`,
  ].join("\n");
};

const copyPlan = () =>
  copyOrOffer(planText(), { done: "Plan copied.", say: showStatus, holder: "planCopy", label: "Plan text" });

const apply = () => {
  if (!last || !confirm(ASK_APPLY)) return;
  const { s, p } = last;
  const copies = s.copies
    .map((c, k) => ({ xp: c.xp, count: p.copyLeft[k] ?? c.count }))
    .filter((c) => c.count !== 0);
  setInputs({ ...s, abs: p.abs, m: p.m, f: s.legacy ? s.f : p.f, v: s.v - p.voidUsed, copies });
  render();
  // A plan with nothing left to spend disables the button, which would drop focus to the page.
  if ($("apply").disabled) $("stepsSummary").focus();
};

const listenPlan = () => {
  $("copyPlan").onclick = copyPlan;
  $("print").onclick = () => print();
  $("apply").onclick = apply;
  $("showDeeper").onclick = toggleDeeper;
  // A printout shows every collapsible section; the screen gets its own state back afterwards.
  let closed = [];
  addEventListener("beforeprint", () => {
    closed = [...document.querySelectorAll("details:not([open])")];
    for (const d of closed) d.open = true;
  });
  addEventListener("afterprint", () => {
    for (const d of closed) d.open = false;
    closed = [];
  });
};
