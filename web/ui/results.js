// Results panel and plan actions
const ASK_APPLY = "Update calculator counts and current rank to the completed plan? This does not change your game inventory.";
const PLAN_COPIED = "Plan copied.";
// The panel shows one route, the standard plan or the deeper search's best route: every
// figure is that route's, and what the route does not carry is labelled as the plan's.
const NOTE_ITEM = " It prioritizes full rank, lower exchange waste, fewer Void-Touched, then retained resources. Verify any provisional Fragment rules in game.";
const NOTE_SPELL = " It prioritizes full rank, fewer Void-Touched, then retained resources.";
const NOTE_STANDARD = {
  item: `Item planning compares bounded legal routes, not every possible permutation.${NOTE_ITEM}`,
  spell: `Spell planning picks the materials that reach each rank with the least XP and uses Void-Touched last.${NOTE_SPELL}`,
};
const NOTE_PROVEN = "This route was checked against every legal order of operations.";
const NOTE_PARTIAL = "This route is the best found in the time allowed; not every order of operations was checked.";
// Spells never condense and have no item XP: their metrics say what a spell plan spends.
const METRIC_LABELS = {
  item: { direct: "Without condensing", directBest: "Standard plan without condensing", loss: "Item XP lost to exchanges" },
  spell: { direct: "Standard plan", directBest: "Standard plan", loss: "Spell XP spent" },
};
const SHORT = (xp, r) => `${xp} XP short of +${r}`;
const VOID_NAME = "Void-Touched";
const NONE_CONDENSED = "—";
const signed = (x) => (x > 0 ? `+${x}` : x < 0 ? `\u2212${-x}` : NONE_CONDENSED);

// What a screen reader hears of a calculation, once its route is settled: at most 160
// characters.
const ANNOUNCE = (p, proof) => `+${p.rank} of +${p.goal} reached${proof ? `, ${proof}` : ""}`;
const ANNOUNCE_PROOF = {
  proven: "best route proven",
  partial: "best found in the time allowed",
  standard: "standard plan shown, a better route exists",
  nothing: "nothing to plan yet",
};
const SIGHT_MET = (p) => ` of +${p.goal} · ${p.rank >= p.goal ? "goal reached" : "not met"}`;

let last = null; // the latest calculation: { form, s, p, standard, route }
let calculation = 0; // counts the calculations, so that each is announced once
let announced = -1;

// Setting the status line always takes the manual-copy box away with it.
const showStatus = (text) => {
  $("planStatus").textContent = text;
  $("planCopy").replaceChildren();
};

const unchanged = (form) => last !== null && JSON.stringify(form) === JSON.stringify(last.form);

// What is left of a material: mote-only mode keeps every entered Fragment.
const leftOf = (s, p, t, i) => (t === "f" && s.legacy ? s.f[i] : p[t][i]);
const spareName = (c) => `Spare +${rank(c.xp)} (${c.xp} XP)`;
// What a route takes out of the bag it was planned on; condensed units count at the grade
// they came from, so a grade that condensing filled may take a negative amount.
const usedBy = (s, p) => ({
  m: names.map((_, i) => s.m[i] - leftOf(s, p, "m", i)),
  f: names.map((_, i) => s.f[i] - leftOf(s, p, "f", i)),
  v: p.voidUsed,
});
// The form's counts once the route is done: what it takes comes out of them.
const takeOut = (form, used) => ({
  m: form.m.map((x, i) => Math.max(0, x - used.m[i])),
  f: form.f.map((x, i) => Math.max(0, x - used.f[i])),
  v: Math.max(0, form.v - used.v),
});

const render = () => {
  clearTimeout(timer);
  timer = null;
  stale = false;
  calculation++;
  const form = inputs();
  updateUI(form);
  store(form);
  replan(form, true);
};

// Plans the queue and the form's upgrade with the routes known so far, shows what changed
// and starts the next search. Without `fresh` it follows a search's answer: the panel is
// rewritten only when its route changed, and the plan's status stays.
const replan = (form, fresh = false) => {
  queuePlans = planChain(form);
  const s = plannedRecord(form);
  const standard = last && recordKey(last.s) === recordKey(s) ? last.standard : engine.plan(s);
  const r = routeOf(s, standard);
  const was = last?.route;
  const same = !fresh && was && was.key === r.key && was.p === r.p && was.answer === r.answer;
  const show = () => {
    if (!same) paint(form, r, fresh);
    paintShortfall(r, fresh);
    paintBasis(form);
    return paintQueue();
  };
  // The focus goes back once the view stands, or the browser would scroll to show it.
  const refocus = fresh ? show() : steady(show);
  refocus();
  deepen();
  announce(r);
};

// One summary per calculation, when the search has said what it can of the form's route:
// the route shown then stays as it is.
const announce = (r) => {
  if (announced === calculation || !formSearched()) return;
  announced = calculation;
  const better = r.better !== null;
  const proof = r.answer?.nothing ? "nothing"
    : !r.answer ? null
    : better && r.p !== r.better ? "standard"
    : r.proven ? "proven" : "partial";
  $("resultAnnounce").textContent = ANNOUNCE(r.p, ANNOUNCE_PROOF[proof]);
};

// Stores the record of a calculation, with the upgrade queue when there is one.
const store = (form) => {
  const record = withQueue(form);
  save(KEY, record);
  if (APP) queueSave(record);
};

// Writes a route into the results panel; the plan actions work on the route shown.
const paint = (form, r, fresh = true) => {
  const moved = last?.p !== r.p;
  last = { form, s: r.s, p: r.p, standard: r.standard, route: r };
  const { s, p } = last;
  const best = r.p === r.better;
  paintStart(s, r);

  $("resultRank").textContent = `+${p.rank}`;
  const met = p.rank >= p.goal;
  $("resultStatus").textContent = met ? "Goal reached" : `Found route to +${p.rank}`;
  $("resultStatus").className = met ? "good" : "short";
  const short = [];
  if (!met) short.push(SHORT(threshold[p.rank + 1] - p.abs, p.rank + 1));
  if (!met && p.goal > p.rank + 1) short.push(SHORT(threshold[p.goal] - p.abs, p.goal));
  $("resultShort").textContent = short.join(" · ");
  $("resultShort").hidden = met;
  const prog = p.abs - threshold[p.rank];
  const cost = 2 ** p.rank;
  $("resultProgress").textContent =
    p.rank === MAX_RANK ? "Maximum ordinary rank" : `${prog} / ${cost} XP toward +${p.rank + 1}`;
  $("bar").style.width = p.rank === MAX_RANK ? "100%" : `${(100 * prog) / cost}%`;
  $("summaryText").replaceChildren(el("b", { textContent: `+${p.rank}` }), SIGHT_MET(p));
  paintDeeper(r);
  // The search keeps the engine's rank without condensing; its route's rank with the
  // selected rules is its own.
  const labels = METRIC_LABELS[s.mode];
  $("direct").textContent = `+${p.directRank}`;
  $("directLabel").textContent = best ? labels.directBest : labels.direct;
  $("condensed").textContent = `+${best ? p.rank : p.condensedRank}`;
  $("loss").textContent = s.mode === "item" ? p.waste : p.spent;
  $("lossLabel").textContent = labels.loss;
  $("voidUsed").textContent = p.voidUsed;
  let method = methodOf(r);
  if (s.legacy) method += ` · ${p.ignoredF} Fragments ignored and kept.`;
  if (s.mode === "item" && s.condense && !s.noFCondense) method += " · Fragment maximum exchange grade provisional.";
  $("method").textContent = method;
  const tail = s.mode === "item" ? NOTE_ITEM : NOTE_SPELL;
  const partial = r.answer && !r.answer.exhaustive && !r.answer.nothing && (best || !r.better);
  $("planNote").textContent = r.proven ? NOTE_PROVEN + tail : partial ? NOTE_PARTIAL + tail : NOTE_STANDARD[s.mode];

  paintKeep(s, p);
  $("steps").replaceChildren(...stepItems(s, p));

  $("apply").disabled = !p.steps.length;
  if (fresh) return showStatus("");
  // A late answer leaves the status alone, but nothing may still claim an older route.
  if (moved && $("planStatus").textContent === PLAN_COPIED) $("planStatus").textContent = "";
  const box = $("planCopy").querySelector("textarea");
  if (box && box.value !== planText()) {
    box.value = planText();
    if (box === document.activeElement) box.select();
  }
};

// Held − Use + Condensed = Left in every row: what condensing made of a material less what it
// consumed is whatever the ledger's counts leave over. Spells never condense, and their table
// has no such column.
const keepCondensed = $("keepCondensed");
const paintKeep = (s, p) => {
  const item = s.mode === "item";
  if (item && !keepCondensed.isConnected) $("keepHead").lastElementChild.before(keepCondensed);
  if (!item) keepCondensed.remove();
  const table = $("leftovers");
  table.replaceChildren();
  const row = (name, held, used, condensed, left) => textRow(table, item ? [name, held, used, condensed, left] : [name, held, used, left]);
  for (const t of ["m", "f"]) {
    names.forEach((_, i) => {
      const held = s[t][i];
      const left = leftOf(s, p, t, i);
      const used = p.used[t][i];
      if (held || left || used) row(title(t, i), held, used, signed(left - held + used), left);
    });
  }
  if (s.v) row(VOID_NAME, s.v, p.voidUsed, NONE_CONDENSED, s.v - p.voidUsed);
  if (item) {
    s.copies.forEach((c, k) => {
      if (c.count) row(spareName(c), c.count, c.count - p.copyLeft[k], NONE_CONDENSED, p.copyLeft[k]);
    });
  }
  if (!table.rows.length) row("No materials entered", "—", "—", "—", "—");
};

// The plan shown, or another calculation's pair { s, p }.
const planText = (shown = last) => {
  if (!shown) return "";
  const { s, p } = shown;
  return [
    `Rankwise 1.3 · ${s.mode} · +${rank(s.abs)} → +${p.rank} (${p.abs} XP)`,
    methodOf(shown.route),
    p.steps.map((st) => `${st.count} × ${st.text}`).join("\n"),
    "",
    "Remaining:",
    ...["m", "f"].flatMap((t) => names.map((_, i) => `${title(t, i)}: ${leftOf(s, p, t, i)}`)),
    `${VOID_NAME}: ${s.v - p.voidUsed}`,
  ].join("\n");
};

// The panel's status lines are no live regions: what a copy did is heard through its one.
const heardAs = (status) => (text) => {
  status(text);
  if (text) $("resultAnnounce").textContent = text;
};
const copyPlan = () => copyOrOffer(planText(), { done: PLAN_COPIED, say: heardAs(showStatus), holder: "planCopy", label: "Plan text" });

// The result in sight: on one column the plan stands below the whole form, so a line at the
// foot of the screen carries its headline while the form is in view and the headline is not.
const ONE_COLUMN = "(max-width: 850px)";
const PANEL_TOP = 12; // the panel's sticky distance from the top, as the styles have it
const watchSight = () => {
  const seen = { form: false, head: false };
  const narrow = matchMedia(ONE_COLUMN);
  const show = () => ($("resultSummary").hidden = !(narrow.matches && seen.form && !seen.head));
  const watch = (id, key, rootMargin) =>
    new IntersectionObserver((entries) => {
      seen[key] = entries[entries.length - 1].isIntersecting;
      show();
    }, { rootMargin }).observe($(id));
  watch("form", "form", "0px");
  // The line itself covers the foot of the screen.
  watch("resultRank", "head", "0px 0px -48px 0px");
  narrow.addEventListener("change", show);
  // Beside the form the panel stands the screen's height, less what the end of the form has
  // left when it rises into view: the headline then goes only with the form.
  let asked = false;
  const fit = () => {
    asked = false;
    const panel = $("plan");
    if (narrow.matches) return panel.style.removeProperty("--room");
    const fixed = panel.getBoundingClientRect().height - panel.querySelector(".body").getBoundingClientRect().height;
    const room = $("calculator").getBoundingClientRect().bottom - PANEL_TOP;
    panel.style.setProperty("--room", `${Math.max(fixed, room)}px`);
  };
  const ask = () => {
    if (!asked) requestAnimationFrame(fit);
    asked = true;
  };
  addEventListener("scroll", ask, { passive: true });
  // The form grows and shrinks as folds open and stacks come and go.
  new ResizeObserver(ask).observe($("calculator"));
};

// Planned after the queue, the route's bag is what the queue leaves; what the route takes
// comes out of the form's own counts either way.
const apply = () => {
  if (!last || !confirm(ASK_APPLY)) return;
  const { form, s, p } = last;
  const copies = s.copies
    .map((c, k) => ({ xp: c.xp, count: p.copyLeft[k] ?? c.count }))
    .filter((c) => c.count !== 0);
  setInputs({ ...form, abs: p.abs, ...takeOut(form, usedBy(s, p)), copies });
  render();
  // A plan with nothing left to spend disables the button, which would drop focus to the page.
  if ($("apply").disabled) $("stepsSummary").focus();
};

const listenPlan = () => {
  $("copyPlan").onclick = copyPlan;
  $("print").onclick = () => print();
  $("apply").onclick = apply;
  $("showDeeper").onclick = toggleDeeper;
  $("shortfallCopy").onclick = copyNeeds;
  $("afterQueue").addEventListener("change", render);
  watchSight();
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
