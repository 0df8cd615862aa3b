// An independent check of a plan: replays its steps on the starting inventory with the
// game's rules and reports where a step is illegal or where the plan's record disagrees
// with what the steps actually do. It shares no code with the engine on purpose.

const GRADE_NAMES = ["Infinitesimal", "Minor", "Lesser", "Potential", "Major", "Greater", "Superior", "Grand", "Ascendant", "Infinite"];
const ITEM_MOTE = [1, 1, 2, 4, 5, 6, 7, 8, 9, 10];
const ITEM_FRAGMENT = [2, 3, 4, 6, 8, 11, 16, 22, 32, 45];
const TOP = 1023;
const VOID_TEXT = "Use Void-Touched Potential on kept item/spell";

export const rankOf = (xp) => {
  let r = 0;
  while (r < 10 && 2 ** (r + 1) - 1 <= xp) r++;
  return r;
};

const materialByTitle = new Map();
GRADE_NAMES.forEach((name, i) => {
  const suffix = i === 3 ? "" : " Potential";
  materialByTitle.set(`Mote of ${name}${suffix}`, { kind: "m", grade: i });
  materialByTitle.set(`Fragment of ${name}${suffix}`, { kind: "f", grade: i });
});

// A value that refuses to be a number (a symbol, an object whose valueOf throws) counts as 0.
const number = (x) => {
  try {
    return Number(x ?? 0);
  } catch {
    return 0;
  }
};
const int = (x, hi) => Math.min(hi, Math.max(0, Math.floor(number(x)) || 0));
const on = (x) => !(x === false || x === 0 || x === "" || x === null || x === undefined);
// Anything but a list holds no entries.
const entries = (x) => (Array.isArray(x) ? x : []);

// The starting position a record describes, read the way the form writes it; a field of
// the wrong kind reads as missing.
export function startOf(record) {
  const r = record ?? {};
  const item = r.mode === "item";
  const abs = int(r.abs, TOP);
  const goalRank = Math.max(r.goal == null ? 10 : int(r.goal, 10), rankOf(abs));
  const counts = (list) => Array.from({ length: 10 }, (_, i) => int(entries(list)[i], 999999));
  const fxp = ITEM_FRAGMENT.map((v, i) => Math.max(1, int(entries(r.fxp)[i] ?? v, TOP)));
  return {
    item,
    abs,
    goalRank,
    goalXp: 2 ** goalRank - 1,
    m: counts(r.m),
    f: on(r.legacy) ? new Array(10).fill(0) : counts(r.f),
    voids: int(r.v, 3),
    condense: item && on(r.condense),
    fmax: r.fmax == null ? 7 : int(r.fmax, 8),
    noFCondense: on(r.noFCondense),
    value: item ? { m: ITEM_MOTE, f: fxp } : { m: ITEM_MOTE.map((_, i) => 2 ** i), f: ITEM_MOTE.map((_, i) => 2 ** (i + 1)) },
    copies: item ? entries(r.copies).map((c) => ({ xp: int(c?.xp, TOP), count: int(c?.count, 1023) })) : [],
  };
}

// Replays plan.steps from the record's starting position. Returns the list of problems
// found (empty when the plan is sound) and the position the steps lead to.
export function replay(record, plan) {
  const s = startOf(record);
  const problems = [];
  const held = { m: s.m.slice(), f: s.f.slice() };
  const used = { m: new Array(10).fill(0), f: new Array(10).fill(0) };
  const left = s.copies.map((c) => c.count);
  let abs = s.abs;
  let voids = 0;
  let waste = 0;
  let spent = 0;
  let fragSpent = 0;
  let copySpent = 0;
  let copy = null; // spare copy being raised: { start, xp }

  const takeCopy = (xp) => s.copies.findIndex((c, j) => c.xp === xp && left[j] > 0);

  // Carries out `times` steps in a row with one text. A condensing repeats the same checks
  // on the same counts, so its repeats are done at once; every other step one at a time.
  const act = (text, where, times) => {
    const fail = (why) => problems.push(`${where} "${text}": ${why}`);
    let m;
    if ((m = /^Condense 2 (.+) \u2192 1 (.+)$/.exec(text))) {
      const from = materialByTitle.get(m[1]);
      const to = materialByTitle.get(m[2]);
      const refuse = (why) => {
        for (let c = 0; c < times; c++) fail(why);
      };
      if (!from || !to || from.kind !== to.kind || to.grade !== from.grade + 1) return refuse("not a condensing of one grade into the next");
      if (!s.condense) return refuse("condensing is not allowed");
      if (from.kind === "m" && from.grade > 7) return refuse("Motes condense from Grand at most");
      if (from.kind === "f" && (s.noFCondense || from.grade > s.fmax)) return refuse("Fragment condensing beyond its limit");
      const done = Math.min(times, Math.floor(held[from.kind][from.grade] / 2));
      held[from.kind][from.grade] -= 2 * done;
      held[to.kind][to.grade] += done;
      waste += done * (2 * s.value[from.kind][from.grade] - s.value[to.kind][to.grade]);
      for (let c = done; c < times; c++) fail("fewer than two units held");
      return;
    }
    for (let c = 0; c < times; c++) once(text, fail);
  };
  const once = (text, fail) => {
    let m;
    if (text === VOID_TEXT) {
      if (copy) return fail("a raised spare copy was never merged");
      if (voids >= s.voids) return fail("no Void-Touched Potential left");
      if (abs >= s.goalXp) return fail("Void-Touched used at or above the goal");
      abs = 2 ** (rankOf(abs) + 1) - 1;
      voids++;
    } else if ((m = /^Use (.+) on (kept item|spell \/ discipline|spare copy \(starts at (\d+) XP\))$/.exec(text))) {
      const mat = materialByTitle.get(m[1]);
      if (!mat) return fail("unknown material");
      if (held[mat.kind][mat.grade] < 1) return fail("no unit held");
      const v = s.value[mat.kind][mat.grade];
      const target = m[2];
      if (target === "spell / discipline") {
        if (s.item) return fail("spell step in item mode");
        abs = Math.min(TOP, abs + v);
      } else if (!s.item) {
        return fail("item step in spell mode");
      } else if (target === "kept item") {
        if (copy) return fail("a raised spare copy was never merged");
        if (rankOf(abs) > mat.grade) return fail(`grade ${mat.grade} used at +${rankOf(abs)}`);
        abs = Math.min(TOP, abs + v);
      } else {
        const start = Number(m[3]);
        if (copy && copy.start !== start) return fail("a different spare copy is still being raised");
        if (!copy) {
          if (takeCopy(start) < 0) return fail("no spare copy with that XP is left");
          copy = { start, xp: start };
        }
        if (rankOf(copy.xp) > mat.grade) return fail(`grade ${mat.grade} used on a copy at +${rankOf(copy.xp)}`);
        copy.xp = Math.min(TOP, copy.xp + v);
      }
      held[mat.kind][mat.grade]--;
      used[mat.kind][mat.grade]++;
      spent += v;
      if (mat.kind === "f") fragSpent += v;
    } else if ((m = /^Merge spare copy holding (\d+) XP \(adds (\d+) XP\)$/.exec(text))) {
      const xp = Number(m[1]);
      if (Number(m[2]) !== xp + 1) return fail("the XP added is not the copy's XP plus 1");
      if (!s.item) return fail("merge in spell mode");
      if (copy && copy.xp !== xp) return fail(`the raised copy holds ${copy.xp} XP`);
      const k = takeCopy(copy ? copy.start : xp);
      if (k < 0) return fail("no such spare copy left");
      left[k]--;
      copySpent += s.copies[k].xp + 1;
      abs = Math.min(TOP, abs + xp + 1);
      copy = null;
    } else {
      fail("not a step the planner makes");
    }
  };

  const steps = plan.steps ?? [];
  steps.forEach((st, n) => {
    if (!Number.isInteger(st.count) || st.count < 1) problems.push(`step ${n + 1}: count ${st.count}`);
    if (n > 0 && steps[n - 1].text === st.text) problems.push(`step ${n + 1}: repeats the step before it`);
    act(st.text, `step ${n + 1}`, st.count > 0 ? Math.ceil(st.count) : 0);
  });
  if (copy) problems.push("a raised spare copy was never merged");

  const expect = (name, mine, theirs) => {
    if (JSON.stringify(mine) !== JSON.stringify(theirs)) problems.push(`${name}: steps give ${JSON.stringify(mine)}, plan says ${JSON.stringify(theirs)}`);
  };
  expect("abs", abs, plan.abs);
  expect("m", held.m, plan.m);
  expect("f", held.f, plan.f);
  expect("used", used, plan.used);
  expect("waste", waste, plan.waste);
  expect("spent", spent, plan.spent);
  expect("fragSpent", fragSpent, plan.fragSpent);
  expect("voidUsed", voids, plan.voidUsed);
  expect("copySpent", copySpent, plan.copySpent);
  // Stacks of equal XP are interchangeable in the game, so copies left are compared per XP.
  const byXp = (counts) => {
    const out = {};
    s.copies.forEach((c, k) => (out[c.xp] = (out[c.xp] ?? 0) + counts[k]));
    return out;
  };
  if (!Array.isArray(plan.copyLeft) || plan.copyLeft.length !== s.copies.length) {
    problems.push(`copyLeft: ${JSON.stringify(plan.copyLeft)} for ${s.copies.length} stacks`);
  } else {
    plan.copyLeft.forEach((c, k) => {
      if (!(c >= 0 && c <= s.copies[k].count)) problems.push(`copyLeft[${k}] ${c} outside 0..${s.copies[k].count}`);
    });
    expect("copyLeft by XP", byXp(left), byXp(plan.copyLeft));
  }
  return { problems, abs, m: held.m, f: held.f, copyLeft: left };
}
