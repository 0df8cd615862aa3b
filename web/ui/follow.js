// Following a plan in the game: each step with where it leaves the thing it acts on, and the
// spare copies named by number where a route upgrades several. The steps are read back through
// the engine's own texts and played again on the record that was planned, as the player does
// them: both the engine's plans and the route search's are made of these texts alone.
const { KEPT, SPELL_TARGET, VOID_STEP, useText, condenseText, mergeText, spareLabel } = engine.texts;
// The kept item, the spell or a spare copy after a step: its rank and absolute XP.
const STATE_XP = (xp) => `→ +${rank(xp)} · ${xp} XP`;
// A condensing acts on the bag: what it leaves is the count of the material it made, set off
// from the text that already holds an arrow.
const STATE_HELD = (held) => `· ${held} held`;
const NO_STEPS = "No materials need to be spent for this route.";

// What each step text does. The uses on a spare copy are added for a starting XP the first
// time a plan has a copy of it.
const stepActions = new Map([[VOID_STEP, { kind: "void" }]]);
const addUses = (label, from) => {
  for (const t of ["m", "f"]) names.forEach((_, i) => stepActions.set(useText(t, i, label), { kind: "use", t, i, from }));
};
addUses(KEPT, null);
addUses(SPELL_TARGET, null);
for (const t of ["m", "f"]) {
  for (let i = 0; i < names.length - 1; i++) stepActions.set(condenseText(t, i), { kind: "condense", t, i });
}
for (let xp = 0; xp <= MAX_XP; xp++) stepActions.set(mergeText(xp), { kind: "merge", xp });
const spareStarts = new Set();

// The steps of plan p, planned on record s, as the page lists them: each { text, count,
// state }, state null where the text is not one the planner writes. Repeats of a merge that
// the plan joined are listed apart where one of them ends a numbered copy.
const followPlan = (s, p) => {
  const cx = engine.read(s);
  for (const c of cx.copies) {
    if (!spareStarts.has(c.xp)) addUses(spareLabel(c.xp), c.xp);
    spareStarts.add(c.xp);
  }
  const bag = { m: cx.orig.m.slice(), f: cx.orig.f.slice() };
  let kept = cx.start;
  let copy = null; // the spare copy being upgraded: { from, xp, k }
  let opened = 0;
  const rows = [];
  for (const st of p.steps) {
    const a = stepActions.get(st.text);
    const c = st.count;
    if (!a) {
      rows.push({ text: st.text, count: c, state: null });
    } else if (a.kind === "use") {
      bag[a.t][a.i] -= c;
      const xp = c * cx.values[a.t][a.i];
      if (a.from === null) {
        kept = Math.min(MAX_XP, kept + xp);
        rows.push({ text: st.text, count: c, state: STATE_XP(kept) });
      } else {
        copy ??= { from: a.from, xp: a.from, k: ++opened };
        copy.xp = Math.min(MAX_XP, copy.xp + xp);
        rows.push({ use: a, copy, count: c, state: STATE_XP(copy.xp) });
      }
    } else if (a.kind === "condense") {
      bag[a.t][a.i] -= 2 * c;
      bag[a.t][a.i + 1] += c;
      rows.push({ text: st.text, count: c, state: STATE_HELD(bag[a.t][a.i + 1]) });
    } else if (a.kind === "merge") {
      let left = c;
      if (copy) {
        kept = Math.min(MAX_XP, kept + a.xp + 1);
        rows.push({ merge: a.xp, copy, count: 1, state: STATE_XP(kept) });
        copy = null;
        left--;
      }
      if (left) {
        kept = Math.min(MAX_XP, kept + left * (a.xp + 1));
        rows.push({ text: st.text, count: left, state: STATE_XP(kept) });
      }
    } else {
      for (let u = 0; u < c; u++) kept = threshold[rank(kept) + 1];
      rows.push({ text: st.text, count: c, state: STATE_XP(kept) });
    }
  }
  // One upgraded copy needs no number, and its merge then joins an equal one after it again.
  const k = (row) => (opened > 1 ? row.copy.k : 0);
  const listed = [];
  for (const row of rows) {
    const text = row.use
      ? useText(row.use.t, row.use.i, spareLabel(row.copy.from, k(row)))
      : row.copy ? mergeText(row.merge, k(row)) : row.text;
    const before = listed[listed.length - 1];
    if (before?.text === text) Object.assign(before, { count: before.count + row.count, state: row.state });
    else listed.push({ text, count: row.count, state: row.state });
  }
  return listed;
};

// The list items of a plan's steps: a step done once has no count.
const stepItems = (s, p) => {
  if (!p.steps.length) return [el("li", { textContent: NO_STEPS })];
  return followPlan(s, p).map((st) =>
    el("li", {}, st.count > 1 ? `${st.count} × ${st.text}` : st.text, ...(st.state ? [" ", el("span", { className: "state" }, st.state)] : [])),
  );
};
