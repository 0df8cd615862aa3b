const engine = (() => {
  "use strict";

  const GRADES = 10;
  const MAX_COUNT = 999999;
  const MAX_XP = 1023;
  const MAX_RANK = 10;
  const MAX_VOID = 3;
  const MAX_COPIES = 1023;
  const MAX_FMAX = 8;
  const DEFAULT_FMAX = 7;
  const MAX_QUEUE = 20;
  const MAX_LABEL = 60;
  const MMAX = 7;
  const SUBSET_CAP = 4096;
  // Outweighs any difference in unit counts, since no selection holds more than SUBSET_CAP units.
  const FRAGMENT_WEIGHT = 10001;

  const NAMES = ["Infinitesimal", "Minor", "Lesser", "Potential", "Major", "Greater", "Superior", "Grand", "Ascendant", "Infinite"];
  const ITEM_M = [1, 1, 2, 4, 5, 6, 7, 8, 9, 10];
  const ITEM_F = [2, 3, 4, 6, 8, 11, 16, 22, 32, 45];
  const SPELL_M = NAMES.map((_, i) => 2 ** i);
  const SPELL_F = NAMES.map((_, i) => 2 ** (i + 1));
  const THRESHOLD = Array.from({ length: MAX_RANK + 1 }, (_, r) => 2 ** r - 1);

  const KEPT = "kept item";
  const SPELL_TARGET = "spell / discipline";
  const VOID_TITLE = "Void-Touched Potential";
  const VOID_STEP = `Use ${VOID_TITLE} on kept item/spell`;
  const SPELL_METHOD = "exact bounded XP subset; Void last";
  const ITEM_METHOD = "best of bounded legal routes (not exhaustive)";
  const NOT_EXPORT = "Not an inventory export: Location, Name and Count columns are required.";
  const VOID_NAME = /^(?:mote of )?void[- ]touched(?: potential)?$/;
  const BANK = /^(?:bank|shared\s*bank)/;

  // Tried in this order; among equally good routes the earlier policy wins. Every policy
  // has all three fields (no reserve is 0, no skip is null), so that the hot loops read
  // records of one shape.
  const policies = [
    { order: "m", reserve: 0, skip: null },
    { order: "f", reserve: 0, skip: null },
    { order: "m", reserve: 0.5, skip: null },
    { order: "f", reserve: 0.5, skip: null },
    { order: "m", reserve: 0.15, skip: null },
    { order: "f", reserve: 0.15, skip: null },
    { order: "m", reserve: 0, skip: "f" },
    { order: "f", reserve: 0, skip: "m" },
  ];

  const { min, max, floor, ceil, round, clz32 } = Math;

  const z = () => [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]; // one per grade
  const sum = (list) => list.reduce((a, b) => a + b, 0);

  const toNumber = (x) => {
    if (typeof x === "number") return x;
    if (typeof x === "string") return +x; // trims; "" is 0; 0x, 0o and 0b prefixes; Infinity
    if (typeof x === "boolean") return x ? 1 : 0;
    if (x === undefined || x === null) return 0;
    try {
      return Number(x);
    } catch {
      return 0; // symbols and objects that refuse conversion
    }
  };

  const n = (x, max = MAX_COUNT) => {
    const v = floor(toNumber(x));
    return v > 0 ? min(v, max) : 0; // not a number, negative or minus infinity: 0
  };

  // Exact for every real x: rank r covers [2^r - 1, 2^(r+1) - 1).
  const rank = (x) => (x >= MAX_XP ? MAX_RANK : x > 0 ? 31 - clz32(x + 1) : 0);

  const title = (t, i) => `${t === "m" ? "Mote" : "Fragment"} of ${NAMES[i]}${i === 3 ? "" : " Potential"}`;
  const TITLES = { m: NAMES.map((_, i) => title("m", i)), f: NAMES.map((_, i) => title("f", i)) };

  // The texts of the ledger's steps, which the route search writes with too.
  const useText = (t, i, label) => `Use ${TITLES[t][i]} on ${label}`;
  // Two of grade i into one of grade i + 1.
  const condenseText = (t, i) => `Condense 2 ${TITLES[t][i]} \u2192 1 ${TITLES[t][i + 1]}`;
  // The page names the copies of a route by number, k from 1, where the route upgrades
  // several; the plans themselves never do.
  const copyName = (k) => (k ? `spare copy ${k}` : "spare copy");
  const mergeText = (xp, k) => `Merge ${copyName(k)} holding ${xp} XP (adds ${xp + 1} XP)`;
  const spareLabel = (xp, k) => `${copyName(k)} (starts at ${xp} XP)`;
  // CONDENSE[t][i]: two of grade i - 1 into one of grade i.
  const CONDENSE = {
    m: TITLES.m.map((_, i) => i && condenseText("m", i - 1)),
    f: TITLES.f.map((_, i) => i && condenseText("f", i - 1)),
  };
  const FAMILY_ORDER = { m: ["m", "f"], f: ["f", "m"] };

  // Lower-cased export name of each material title, mapped to its family and grade.
  const MATERIALS = new Map();
  for (const t of ["m", "f"]) TITLES[t].forEach((name, i) => MATERIALS.set(name.toLowerCase(), { t, i }));

  const parse = (text, filename = "", bank = false) => {
    const src = String(text);
    const body = src.charCodeAt(0) === 0xfeff ? src.slice(1) : src;
    let at = 0;
    // Lines are cut one at a time so a large export is never held twice.
    const next = () => {
      const end = body.indexOf("\n", at);
      let line = end < 0 ? body.slice(at) : body.slice(at, end);
      at = end < 0 ? -1 : end + 1;
      if (line.endsWith("\r")) line = line.slice(0, -1);
      return line;
    };
    const header = next().split("\t").map((c) => c.trim().toLowerCase());
    const nameAt = header.indexOf("name");
    const countAt = header.indexOf("count");
    const locAt = header.indexOf("location");
    if (nameAt < 0 || countAt < 0 || locAt < 0) throw new Error(NOT_EXPORT);

    const out = { m: z(), f: z(), v: 0, found: [], excluded: [], filename };
    while (at >= 0) {
      const cells = next().split("\t");
      const count = n(cells[countAt]);
      if (count === 0) continue;
      const name = (cells[nameAt] ?? "").trim();
      const key = name.toLowerCase();
      const kind = MATERIALS.get(key) ?? (VOID_NAME.test(key) ? { t: "v" } : null);
      if (!kind) continue;
      const loc = (cells[locAt] ?? "").trim();
      const row = { name, loc, count };
      if (!bank && BANK.test(loc.toLowerCase())) {
        out.excluded.push(row);
        continue;
      }
      out.found.push(row);
      if (kind.t === "v") out.v += count;
      else out[kind.t][kind.i] += count;
    }
    return out;
  };

  const largestOf = (resources) => resources.reduce((big, r) => max(big, r.xp), 1);

  // The units of a stack that a selection up to limit considers: units that would not fit
  // under limit never are.
  const usable = (r, limit) => (r.xp >= 1 ? min(r.count, floor(limit / r.xp)) : 0);

  // Every stack's usable units in chunks of 1, 2, 4, ... and the rest, so that any number
  // of units from 0 to the usable count is the sum of some of its chunks: the XP value of
  // each chunk, stacks in list order, each stack's chunks from the first.
  const chunksOf = (resources, limit) => {
    const values = [];
    for (const r of resources) {
      for (let b = 1, left = usable(r, limit); left > 0; b *= 2) {
        const k = min(b, left);
        left -= k;
        values.push(k * r.xp);
      }
    }
    return values;
  };

  // Bit s of the result is set when some choice of the chunks adds up to s, for s up to
  // limit (bits above limit are never read). A chunk of value v ORs in the bits shifted up
  // by v, word by word from the top, so every word read still holds the totals from before
  // that chunk. Which totals up to a bound can be reached does not depend on how a larger
  // limit chunks the stacks.
  const reachOf = (chunks, limit) => {
    const words = (limit >>> 5) + 1;
    const bits = new Uint32Array(words);
    bits[0] = 1;
    let most = 0; // the sum of the chunks so far: no total above it is reached yet
    for (const v of chunks) {
      const q = v >>> 5;
      const r = v & 31;
      most = min(limit, most + v);
      for (let w = most >>> 5; w >= q; w--) {
        const from = w - q;
        bits[w] |= r ? (bits[from] << r) | (from > 0 ? bits[from - 1] >>> (32 - r) : 0) : bits[from];
      }
    }
    return bits;
  };
  const reached = (bits, s) => (bits[s >>> 5] >>> (s & 31)) & 1;

  // The total a selection ends at: the least reachable total from need up to limit, or,
  // when none reaches need, the largest below it (0 is always reachable). A word with no
  // total in it is passed over whole: resources that fall far short of a need leave most
  // words below it empty.
  const closest = (reach, need, limit) => {
    for (let x = need; x <= limit; x++) {
      if (reach[x >>> 5] === 0) x |= 31;
      else if (reached(reach, x)) return x;
    }
    for (let x = min(limit, need - 1); ; x--) {
      if (reach[x >>> 5] === 0) x &= ~31;
      else if (reached(reach, x)) return x;
    }
  };

  // Scores are whole numbers below 4096 * FRAGMENT_WEIGHT, so this stands for "no selection"
  // in an Int32Array: anything added to it still scores above every real selection.
  const NONE = 0x3fffffff;

  // Bounded knapsack over total XP: the least total at or above need, then the least score,
  // then the first in processing order.
  //
  // The choice is the one a table over the chunks makes, working through them in order
  // (stacks in list order, each stack's chunks from the first) and letting a new state
  // displace an entry only with a strictly lower score. For each total that table ends with
  // the selection of least score and, among those, of least sum of 2^c over the chunks c it
  // takes: each chunk outweighs all the chunks before it, and when chunk c is worked
  // through, the best selection with it is weighed against the best one without it. In that
  // sum the last stack's chunks weigh most. Within one stack, units made of the powers of two
  // alone weigh less than any that need the rest chunk, and either way fewer units weigh
  // less. So the selection is: least score, then the fewest units from the last stack, then
  // the fewest from the stack before it, and so on.
  //
  // That selection is found stack by stack instead of chunk by chunk: row j holds for every
  // total up to x the least score with which the first j stacks make it, and reading back
  // from the last stack, each stack takes the fewest units that keep the least score of the
  // total still to make. A stack with units enough for every total up to x is added in one
  // pass upwards (any number of units); any other in one pass downwards per chunk, each chunk
  // used at most once, which allows every number of units up to its usable count and no more.
  //
  // reach, when given, holds the totals reachable up to some limit ({ limit, bits }); the
  // plan passes what it worked out already, which serves when that limit is this call's.
  const selection = (resources, need, preserve, reach) => {
    if (!(need > 0)) return { xp: 0, picks: [] };
    const limit = min(SUBSET_CAP, need + largestOf(resources) - 1);

    // A selection only ever extends selections of lower totals, so totals above the one
    // chosen cannot change the answer and are not worked out.
    const x = closest(reach && reach.limit === limit ? reach.bits : reachOf(chunksOf(resources, limit), limit), need, limit);
    const width = x + 1;
    const stacks = [];
    resources.forEach((r, i) => {
      const left = usable(r, limit);
      if (left > 0) stacks.push({ i, xp: r.xp, left, weight: preserve && r.type === "f" ? FRAGMENT_WEIGHT : 1 });
    });

    // The last stack's row is needed at x alone, which reading back works out by itself.
    // Row j is written only up to tops[j]: no total above it is made by the stacks before j.
    const last = stacks.length - 1;
    const rows = new Int32Array(max(1, stacks.length) * width);
    const tops = [0];
    const scoreOf = (j, s) => (s <= tops[j] ? rows[j * width + s] : NONE);
    for (let j = 0; j < last; j++) {
      const { xp, left, weight } = stacks[j];
      const from = j * width;
      const row = from + width;
      const top = min(x, tops[j] + left * xp);
      tops.push(top);
      rows.copyWithin(row, from, from + tops[j] + 1);
      rows.fill(NONE, row + tops[j] + 1, row + top + 1);
      if (left >= floor(x / xp)) {
        for (let s = xp; s <= top; s++) {
          const score = rows[row + s - xp] + weight;
          if (score < rows[row + s]) rows[row + s] = score;
        }
        continue;
      }
      for (let b = 1, rest = left; rest > 0; b *= 2) {
        const k = min(b, rest);
        rest -= k;
        for (let s = top; s >= k * xp; s--) {
          const score = rows[row + s - k * xp] + k * weight;
          if (score < rows[row + s]) rows[row + s] = score;
        }
      }
    }

    const tally = new Int32Array(resources.length); // units taken, by position in the list
    for (let j = last, s = x; j >= 0 && s > 0; j--) {
      const { i, xp, left, weight } = stacks[j];
      let want = j < last ? scoreOf(j + 1, s) : NONE;
      if (j === last) {
        for (let u = 0; u <= left && u * xp <= s; u++) want = min(want, scoreOf(j, s - u * xp) + u * weight);
      }
      let u = 0;
      while (scoreOf(j, s - u * xp) + u * weight !== want) u++;
      tally[i] += u;
      s -= u * xp;
    }
    const picks = [];
    tally.forEach((k, i) => {
      if (k > 0) picks.push({ ...resources[i], k });
    });
    return { xp: x, picks };
  };
  const subset = (resources, need, preserve = false) => selection(resources, need, preserve);
  const flag = (x) => !(x === false || x === 0 || x === "" || x === null || x === undefined);
  const list = (x) => (Array.isArray(x) ? x : []);
  const counts = (x) => {
    const src = list(x);
    return z().map((_, i) => n(src[i]));
  };

  // The plan context: everything every route of one plan reads.
  const context = (input) => {
    const rec = input ?? {};
    const item = rec.mode === "item";
    const legacy = flag(rec.legacy);
    const start = n(rec.abs, MAX_XP);
    const target = max(rec.goal == null ? MAX_RANK : n(rec.goal, MAX_RANK), rank(start));
    const fxp = list(rec.fxp);
    return {
      item,
      start,
      target,
      goal: THRESHOLD[target],
      orig: { m: counts(rec.m), f: legacy ? z() : counts(rec.f) },
      ownedVoid: n(rec.v, MAX_VOID),
      values: item
        ? { m: ITEM_M, f: ITEM_F.map((v, i) => max(1, n(fxp[i] == null ? v : fxp[i], MAX_XP))) }
        : { m: SPELL_M, f: SPELL_F },
      fmax: rec.fmax == null ? DEFAULT_FMAX : n(rec.fmax, MAX_FMAX),
      mmax: MMAX,
      copies: item ? list(rec.copies).map((c) => ({ xp: n(c?.xp, MAX_XP), count: n(c?.count, MAX_COPIES) })) : [],
      legacy,
      preserve: flag(rec.preserve),
      condense: flag(rec.condense),
      noFCondense: flag(rec.noFCondense),
      upgradeCopies: flag(rec.upgradeCopies),
      // Unclamped, as the form's values already are; read like Number, without its throws.
      ignoredF: legacy ? sum(list(rec.f).map((x) => toNumber(x) || 0)) : 0,
    };
  };

  // The ranking of routes: its figures in order, each lower-is-better, and the first figure
  // in which two routes differ decides. The planner's choice between routes, the route
  // search's bounds and the page's account of a better route all take the order from here.
  // cx is the plan context (or what `read` returns): the target rank caps the rank, and the
  // Fragment XP counts only when Fragments are to be saved.
  const FIGURES = Object.freeze(["rank", "waste", "voidUsed", "fragSpent", "cost", "abs"]);
  // One function for every figure, not one each: the planner compares routes figure by
  // figure in a loop, and one call site with one target is inlined where six are not.
  const figure = (cx, p, name) => {
    switch (name) {
      case "rank":
        return -min(cx.target, rank(p.abs));
      case "waste":
        return p.waste;
      case "voidUsed":
        return p.voidUsed;
      case "fragSpent":
        return cx.preserve ? p.fragSpent : 0;
      case "cost":
        return p.spent + p.waste + p.copySpent;
      case "abs":
        return p.abs;
    }
    throw new Error(`no figure ${name}`);
  };
  const FRAGMENT_FIGURE = FIGURES.indexOf("fragSpent");
  const figures = (cx, p) => FIGURES.map((name) => figure(cx, p, name));
  // The index of the figure that decides between figure lists fa and fb, or -1 on a tie.
  const decides = (fa, fb) => {
    for (let i = 0; i < fa.length; i++) if (fa[i] !== fb[i]) return i;
    return -1;
  };
  // Whether figure list fa ranks strictly above fb.
  const before = (fa, fb) => {
    const i = decides(fa, fb);
    return i >= 0 && fa[i] < fb[i];
  };
  // How routes a and b compare on the ranking's first upto figures: above 0 when a ranks
  // above b there, below 0 when below it, 0 on a tie. The planner compares its routes this
  // way, each figure worked out only when the ones before it tie, and no lists made.
  const rankOrder = (cx, a, b, upto) => {
    for (let i = 0; i < upto; i++) {
      const fa = figure(cx, a, FIGURES[i]);
      const fb = figure(cx, b, FIGURES[i]);
      if (fa !== fb) return fb - fa;
    }
    return 0;
  };

  // What condensing two units of grade i into one of grade i + 1 loses, with the family's
  // value list v in force (a gain when negative).
  const condenseLoss = (v, i) => 2 * v[i] - v[i + 1];

  // Whether the record's rules let grade i of family t be condensed into grade i + 1.
  const mayCondense = (cx, t, i) => i < GRADES - 1 && (t === "m" ? i <= cx.mmax : !cx.noFCondense && i <= cx.fmax);

  // The ledger of one route, before its first step. A route played out only to be ranked
  // (full off) keeps no steps.
  const ledger = (cx, full = true) => ({
    abs: cx.start,
    m: cx.orig.m.slice(),
    f: cx.orig.f.slice(),
    used: { m: z(), f: z() },
    waste: 0,
    spent: 0,
    fragSpent: 0,
    steps: full ? [] : null,
    voidUsed: 0,
    copyLeft: cx.copies.map((c) => c.count),
    copySpent: 0,
  });

  // Records a step done count times in a row; repeats in a row make one step.
  const step = (p, text, count = 1) => {
    if (!p.steps) return;
    const last = p.steps[p.steps.length - 1];
    if (last && last.text === text) last.count += count;
    else p.steps.push({ text, count });
  };

  const plan = (input) => {
    const cx = context(input);
    const { start, target, goal, orig, values, copies, preserve } = cx;

    // subset is pure and many routes of one plan ask it the same question: each is answered
    // once. Answers are kept per resource list (the spell stacks, or the copies still left,
    // named by a key); stacks() makes the list only when an answer is not known yet.
    const lists = new Map();
    const known = (key) => {
      let list = lists.get(key);
      if (!list) lists.set(key, (list = { selections: new Map(), reach: null, largest: 1 }));
      return list;
    };
    const select = (key, stacks, need, keep) => {
      const list = known(key);
      const id = 2 * need + (keep ? 1 : 0);
      let sel = list.selections.get(id);
      if (!sel) list.selections.set(id, (sel = selection(stacks(), need, keep, list.reach)));
      return sel;
    };
    // The xp that subset would return, without working out the selection. A need is at
    // most MAX_XP, so the totals reachable up to that need's bound serve every need.
    const total = (key, stacks, need) => {
      if (!(need > 0)) return 0;
      const list = known(key);
      if (!list.reach) {
        const resources = stacks();
        list.largest = largestOf(resources);
        const bound = min(SUBSET_CAP, MAX_XP + list.largest - 1);
        list.reach = { limit: bound, bits: reachOf(chunksOf(resources, bound), bound) };
      }
      return closest(list.reach.bits, need, min(SUBSET_CAP, need + list.largest - 1));
    };

    const make = (full = true) => ledger(cx, full);
    // Routes that are only ranked are all played on one state of their search, reset in
    // place for the next route (it then holds exactly what make gives); what ranks a route
    // is copied out of it (outcome, below).
    const reset = (p) => {
      p.abs = start;
      for (let i = 0; i < GRADES; i++) {
        p.m[i] = orig.m[i];
        p.f[i] = orig.f[i];
        p.used.m[i] = 0;
        p.used.f[i] = 0;
      }
      p.waste = 0;
      p.spent = 0;
      p.fragSpent = 0;
      p.voidUsed = 0;
      for (let k = 0; k < copies.length; k++) p.copyLeft[k] = copies[k].count;
      p.copySpent = 0;
      return p;
    };

    // A family's lists picked by a test, not looked up with the code as a key: these are
    // read in the innermost loops.
    const heldOf = (p, t) => (t === "m" ? p.m : p.f);
    const usedOf = (p, t) => (t === "m" ? p.used.m : p.used.f);
    const valuesOf = (t) => (t === "m" ? values.m : values.f);

    // Limits apply to the source grade i - 1. Read in the innermost loops, so the rule is
    // looked up once per plan.
    const into = (t) => z().map((_, i) => i >= 1 && mayCondense(cx, t, i - 1));
    const intoM = into("m");
    const intoF = into("f");
    const condensable = (t, i, cond) => cond && (t === "m" ? intoM[i] : intoF[i]);

    // Units held, plus half of what the grade below could supply when it may condense into
    // this one. The limits are on the source grade, so when grade i may be condensed into,
    // every grade below it may be too, and the count builds up from grade 0.
    const available = (p, t, i, cond) => {
      const held = heldOf(p, t);
      if (!condensable(t, i, cond)) return held[i];
      let a = held[0];
      for (let g = 1; g <= i; g++) a = held[g] + floor(a / 2);
      return a;
    };

    // Condenses only when a unit is needed and none is held, nearest grade first.
    const take = (p, t, i, cond) => {
      const held = heldOf(p, t);
      if (held[i] > 0) {
        held[i]--;
        return true;
      }
      if (!condensable(t, i, cond) || available(p, t, i - 1, cond) < 2) return false;
      condense(p, t, i);
      return true;
    };
    // What condensing into each grade loses (a gain when negative).
    const loss = {
      m: values.m.map((_, i) => (i ? condenseLoss(values.m, i - 1) : 0)),
      f: values.f.map((_, i) => (i ? condenseLoss(values.f, i - 1) : 0)),
    };
    // Makes one unit of grade i from two of grade i - 1, each taken as take would, and takes
    // it at once. The caller has counted that the grades below can supply it, so no take
    // down here can fail and none needs counting again.
    //
    // When the grades between i and the highest grade j held below it are all empty and j
    // holds enough, this is a whole tree of condensing from j: 2^(i-j) units of j go, each
    // grade g above j is made 2^(i-g) times, and the steps come in the same order every
    // time, so they are worked out once per plan and then written in one go.
    const condense = (p, t, i) => {
      const held = heldOf(p, t);
      let j = i - 1;
      while (held[j] === 0) j--;
      if (held[j] >= 2 ** (i - j)) {
        held[j] -= 2 ** (i - j);
        const whole = tree(t, j, i);
        p.waste += whole.waste;
        // Only the first may join the step before; the others differ from theirs already.
        step(p, whole.steps[0].text, whole.steps[0].count);
        for (let k = 1; k < whole.steps.length; k++) p.steps.push({ text: whole.steps[k].text, count: whole.steps[k].count });
        return;
      }
      for (let two = 0; two < 2; two++) {
        if (held[i - 1] > 0) held[i - 1]--;
        else condense(p, t, i - 1);
      }
      p.waste += loss[t][i];
      step(p, CONDENSE[t][i]);
    };
    // The steps (text and count, repeats in a row joined) and waste of one whole tree of
    // condensing from grade j to grade i.
    const trees = new Map();
    const tree = (t, j, i) => {
      const key = `${t}${j}${i}`;
      if (!trees.has(key)) {
        let whole = { steps: [{ text: CONDENSE[t][i], count: 1 }], waste: loss[t][i] };
        if (i > j + 1) {
          const half = tree(t, j, i - 1);
          const steps = half.steps.map((e) => ({ text: e.text, count: e.count }));
          for (const e of half.steps) {
            const last = steps[steps.length - 1];
            if (last.text === e.text) last.count += e.count;
            else steps.push({ text: e.text, count: e.count });
          }
          steps.push({ text: CONDENSE[t][i], count: 1 });
          whole = { steps, waste: 2 * half.waste + loss[t][i] };
        }
        trees.set(key, whole);
      }
      return trees.get(key);
    };
    // What q takes of grade i in a row do to the counts and the waste, worked out at once for
    // a route that keeps no steps: each take uses a unit held when there is one, and every
    // unit that a grade lacks is condensed from two of the grade below, which again uses what
    // it holds first. Only the order of the condensing steps is left out. q must not exceed
    // what available counts.
    const takeMany = (p, t, i, q) => {
      const held = heldOf(p, t);
      const losses = t === "m" ? loss.m : loss.f;
      for (let g = i, want = q; want > 0; g--) {
        const own = min(held[g], want);
        held[g] -= own;
        want -= own; // units of grade g that condensing makes
        if (want > 0) p.waste += want * losses[g];
        want *= 2;
      }
    };

    // The use texts of each label, made once per plan: equal steps then share one string.
    const useTexts = new Map();
    const usedOn = (t, i, label) => {
      if (!useTexts.has(label)) {
        const on = (t) => TITLES[t].map((_, i) => useText(t, i, label));
        useTexts.set(label, { m: on("m"), f: on("f") });
      }
      return useTexts.get(label)[t][i];
    };

    const use = (p, t, i, cond, label, abs) => {
      if (!take(p, t, i, cond)) return abs;
      const v = valuesOf(t)[i];
      usedOf(p, t)[i]++;
      p.spent += v;
      if (t === "f") p.fragSpent += v;
      if (p.steps) step(p, usedOn(t, i, label));
      return min(MAX_XP, abs + v);
    };

    // u uses of one material in a row, as u calls of use. The units held go first and, being
    // alike, are counted in one go: one joined step, their XP added at once (the cap of 1023
    // cuts the sum where it would cut the last of the single additions). Only units that have
    // to be condensed are taken one by one, each with its condensing steps just before its
    // use; a route that keeps no steps takes those in one go as well.
    const spend = (p, t, i, cond, label, abs, u) => {
      if (!(u > 0)) return abs;
      let direct = u;
      if (p.steps) {
        const held = heldOf(p, t);
        direct = min(held[i], u);
        held[i] -= direct;
      } else {
        takeMany(p, t, i, u);
      }
      const xp = direct * valuesOf(t)[i];
      usedOf(p, t)[i] += direct;
      p.spent += xp;
      if (t === "f") p.fragSpent += xp;
      if (direct > 0 && p.steps) step(p, usedOn(t, i, label), direct);
      abs = min(MAX_XP, abs + xp);
      for (let k = direct; k < u; k++) abs = use(p, t, i, cond, label, abs);
      return abs;
    };

    // Whole percentages keep the rounding exact.
    const reserved = (lim, reserve) => ceil((lim * round(reserve * 100)) / 100);

    // Many item routes repeat one another: a reserve that never holds back more than a turn
    // needs, a skipped family that would not have been used, condensing that is never called
    // on. A variant is a policy together with the condensing switch. While a route is ranked,
    // watch.same holds the variants of its family order that would so far have taken the
    // same number of units at every turn (a grade and a family) from the same ledger. Equal
    // numbers leave equal ledgers, since units held are always used before any is condensed,
    // and nothing else in a route depends on the policy or the switch; so a variant still in
    // watch.same at the end would play the very same route, to the last field.
    const variantBit = (pi, cond) => 1 << (2 * pi + (cond ? 1 : 0));
    const variants = { m: [], f: [] };
    policies.forEach((policy, pi) => {
      for (const cond of cx.condense ? [false, true] : [false]) {
        variants[policy.order === "f" ? "f" : "m"].push({ bit: variantBit(pi, cond), policy, cond });
      }
    });
    let watch = null; // { same, own }: own is the bit of the route being ranked
    let condensing = 0; // the bits of all variants with condensing
    for (const v of [...variants.m, ...variants.f]) if (v.cond) condensing |= v.bit;

    // The units a turn under policy takes, lim being what the ledger could supply.
    const turn = (policy, t, i, aimRank, lim, most) => {
      if (policy.skip === t && i < aimRank) return 0;
      return min(policy.reserve && i < aimRank - 1 ? reserved(lim, policy.reserve) : lim, most);
    };

    // Drops from watch the variants that would take other than u units at this turn. A
    // variant with condensing, in a route without, would be supplied at least lim; when lim
    // already lets it take most, the most a turn takes, more supply changes nothing and
    // need not be counted.
    const compare = (p, t, i, cond, aimRank, lim, most, u, order) => {
      let other = -1; // what the ledger could supply under the other switch
      for (const v of variants[order]) {
        if (!(watch.same & v.bit) || v.bit === watch.own) continue;
        let units = turn(v.policy, t, i, aimRank, lim, most);
        if (v.cond !== cond && !(v.cond && units === most)) {
          if (other < 0) other = available(p, t, i, v.cond);
          units = turn(v.policy, t, i, aimRank, other, most);
        }
        if (units !== u) watch.same &= ~v.bit;
      }
    };

    // At each grade a family's turn uses units one at a time, up to lim, while abs is below
    // the aim and the thing's rank is at most the grade, that is while abs is below the
    // smaller of the aim and the next rank's threshold. Every unit adds its full value, so
    // the number of units that turn takes is known before it starts.
    const fill = (p, abs, aim, cond, policy, label) => {
      const aimRank = rank(aim);
      const order = policy.order === "f" ? "f" : "m";
      // Without condensing no turn above the highest grade held takes anything, and the
      // variants without condensing take nothing there either. Only a watched variant with
      // condensing still has to be compared there.
      let highest = GRADES - 1;
      if (!cond) while (highest >= 0 && p.m[highest] === 0 && p.f[highest] === 0) highest--;
      for (let i = 0; i < GRADES && abs < aim; i++) {
        if (i > highest && !(watch && watch.same & condensing)) break;
        if (rank(abs) > i) continue; // above this grade's maximum starting rank
        const bound = min(aim, THRESHOLD[i + 1]);
        for (const t of FAMILY_ORDER[order]) {
          if (abs >= bound) break;
          const most = ceil((bound - abs) / valuesOf(t)[i]);
          if (watch) {
            const lim = available(p, t, i, cond);
            const u = turn(policy, t, i, aimRank, lim, most);
            if (watch.same !== watch.own) compare(p, t, i, cond, aimRank, lim, most, u, order);
            abs = spend(p, t, i, cond, label, abs, u);
          } else if (!(policy.skip === t && i < aimRank)) {
            abs = spend(p, t, i, cond, label, abs, turn(policy, t, i, aimRank, available(p, t, i, cond), most));
          }
        }
      }
      return abs;
    };

    const merge = (p, k, upgraded) => {
      p.copyLeft[k]--;
      p.copySpent += copies[k].xp + 1;
      p.abs = min(MAX_XP, p.abs + upgraded + 1);
      step(p, mergeText(upgraded));
    };

    // With full off the copies are only added up, not merged: every copy selected is merged
    // (a smaller part of the selection that reached the aim would be a smaller total), so
    // abs and copySpent come out as in a full merge and only copyLeft and steps are left out.
    // Before any merge (copySpent 0) the copies left are the settings' counts.
    const mergeBase = (p, aim) => {
      if (!copies.length || p.abs >= aim) return;
      const key = p.copySpent === 0 ? "all" : p.copyLeft.join();
      // Records of the same shape as the spell stacks, and a list made the same way, so that
      // the selection sees one kind of each.
      const stacks = () => {
        const list = [];
        copies.forEach((c, i) => list.push({ type: "c", i, count: p.copyLeft[i], xp: c.xp + 1 }));
        return list;
      };
      if (!p.steps) {
        const x = total(key, stacks, aim - p.abs);
        p.abs = min(MAX_XP, p.abs + x);
        p.copySpent += x;
        return;
      }
      for (const pick of select(key, stacks, aim - p.abs, false).picks) {
        for (let j = 0; j < pick.k && p.abs < aim; j++) merge(p, pick.i, copies[pick.i].xp);
      }
    };

    // Spare copies are upgraded lowest XP first; equal XP keeps the order of the settings.
    const spareOrder = copies.map((_, k) => k).sort((a, b) => copies[a].xp - copies[b].xp);
    const spareLabels = copies.map((c) => spareLabel(c.xp));

    const spare = (p, aim, policy, cond) => {
      if (!cx.upgradeCopies || p.abs >= aim) return;
      let baseRemaining = 0;
      for (let k = 0; k < copies.length; k++) baseRemaining += p.copyLeft[k] * (copies[k].xp + 1);
      for (const k of spareOrder) {
        while (p.copyLeft[k] > 0 && p.abs < aim && p.abs + baseRemaining < aim) {
          const extra = aim - p.abs - baseRemaining;
          const old = copies[k].xp;
          const upgraded = fill(p, old, min(MAX_XP, old + extra), cond, policy, spareLabels[k]);
          if (upgraded === old) break;
          baseRemaining -= old + 1;
          merge(p, k, upgraded);
        }
        if (p.abs >= aim) break;
      }
    };

    // Void-Touched carries on towards the target even when the route aimed lower.
    const finish = (p, voidLimit) => {
      while (p.voidUsed < voidLimit && p.abs < goal) {
        p.abs = THRESHOLD[rank(p.abs) + 1];
        p.voidUsed++;
        step(p, VOID_STEP);
      }
      return p;
    };

    // How a and b compare on the ranking's figures before the Fragment XP: above 0 when a
    // is better there, 0 when they tie.
    const ahead = (a, b) => rankOrder(cx, a, b, FRAGMENT_FIGURE);

    const cmp = (a, b) => !b || rankOrder(cx, a, b, FIGURES.length) > 0;

    // The fields a route is ranked by, kept after its state is reset for the next route.
    const outcome = (p) => p && {
      abs: p.abs, waste: p.waste, voidUsed: p.voidUsed, fragSpent: p.fragSpent, spent: p.spent, copySpent: p.copySpent,
    };

    // A route is first played out with full off, which is enough to rank it; only the plan
    // chosen in the end is played out again in full, on a new state. Routes are
    // deterministic, so it comes out the same. Each search returns its best route as ranked
    // and how to play it out.

    const spellStacks = [];
    for (const type of ["m", "f"]) {
      for (let i = 0; i < GRADES; i++) spellStacks.push({ type, i, count: orig[type][i], xp: values[type][i] });
    }

    // Materials up to rank r, then at most v Void-Touched, on state p; null when r is out of
    // reach. A route that is only ranked needs the selection's total, not its picks played
    // out, and its total is known without the selection (it does not depend on preserve).
    const spellRoute = (v, r, p) => {
      const aim = THRESHOLD[r];
      const need = max(0, aim - start);
      if (p.steps) {
        const sel = select("spell", () => spellStacks, need, preserve);
        if (start + sel.xp < aim) return null;
        for (const pick of sel.picks) p.abs = spend(p, pick.type, pick.i, false, SPELL_TARGET, p.abs, pick.k);
      } else {
        const x = total("spell", () => spellStacks, need);
        if (start + x < aim) return null;
        p.abs = min(MAX_XP, start + x);
        p.spent = x;
      }
      return finish(p, v);
    };
    // The Fragment XP of the selection for rank r, which ranks routes only under preserve.
    const spellFragments = (r) => {
      let xp = 0;
      for (const pick of select("spell", () => spellStacks, max(0, THRESHOLD[r] - start), preserve).picks) {
        if (pick.type === "f") xp += pick.k * pick.xp;
      }
      return xp;
    };

    // Under preserve a selection is the costly part of a route, and its Fragment XP decides
    // only between routes that tie on every ranking step before it. So all routes are first
    // ranked on those steps; then only the routes that tie with the best there get their
    // selections and are ranked in full, in the order they were tried. Every other route is
    // below them already, so the first best among them is the one a full ranking of all
    // routes in that order keeps. A selection depends on the need alone, not on the number
    // of Void-Touched, so each is made once.
    const spellPlan = () => {
      const routes = [];
      const p = make(false);
      for (let v = 0; v <= cx.ownedVoid; v++) {
        for (let r = rank(start); r <= target; r++) {
          if (spellRoute(v, r, reset(p))) routes.push({ v, r, got: outcome(p) });
        }
      }
      let lead = null;
      for (const { got } of routes) if (!lead || ahead(got, lead) > 0) lead = got;
      let best = null;
      let winner = null;
      for (const route of routes) {
        const { got } = route;
        if (preserve) {
          if (ahead(got, lead) !== 0) continue;
          got.fragSpent = spellFragments(route.r);
        }
        if (cmp(got, best)) {
          best = got;
          winner = route;
        }
      }
      return { best, full: () => spellRoute(winner.v, winner.r, make(true)) };
    };

    // One item route towards rank r, on state p; null when it misses its aim or repeats a
    // route already tried, which cannot rank above itself.
    const itemRoute = (kind, policy, r, cond, p) => {
      const aim = THRESHOLD[r];
      if (idle(aim)) {
        // Spare has nothing to do from the start, so nothing after the fill either: the
        // spare-first route is the main one again, and copies alone are the same route
        // under every policy.
        if (kind === "spare" || (kind === "copies" && policy !== policies[0])) return null;
      }
      if (kind === "main") {
        p.abs = fill(p, p.abs, aim, cond, policy, KEPT);
        spare(p, aim, policy, cond);
      } else if (kind === "spare") {
        spare(p, aim, policy, cond);
        p.abs = fill(p, p.abs, aim, cond, policy, KEPT);
      } else {
        spare(p, aim, policy, cond);
      }
      mergeBase(p, aim);
      if (p.abs < aim) return null;
      return finish(p, cx.ownedVoid);
    };

    const copyXp = sum(copies.map((c) => c.count * (c.xp + 1))); // every copy merged unchanged
    // Whether spare does nothing on a fresh route towards aim.
    const idle = (aim) => !cx.upgradeCopies || start + copyXp >= aim;
    // main, spare-first, copies-only
    const kinds = copies.length ? ["main", "spare", "copies"] : ["main"];

    // What each ranked route came to, per aim rank and kind, for both searches: the
    // variants that are the same route (its own among them) and its ranking fields, null
    // for a route that missed its aim. A variant found there is not played out again. In
    // the search of its own switch a variant of an earlier policy is then the same route,
    // which was tried already and cannot rank above itself; otherwise it is ranked by the
    // fields found.
    const ranked = [];
    const itemPlan = (cond) => {
      let best = null;
      let winner = null;
      const p = make(false);
      let tried = 0; // the variants of this switch for the policies before the current one
      policies.forEach((policy, pi) => {
        for (let r = rank(start); r <= target; r++) {
          kinds.forEach((kind, ki) => {
            const aim = THRESHOLD[r];
            if (idle(aim) && (kind === "spare" || (kind === "copies" && policy !== policies[0]))) return;
            const runs = (ranked[r * kinds.length + ki] ??= []);
            const me = variantBit(pi, cond);
            let run = runs.find((x) => x.same & me);
            if (run && run.same & tried) return;
            if (!run) {
              watch = { same: 0, own: me };
              for (const v of variants[policy.order === "f" ? "f" : "m"]) watch.same |= v.bit;
              const got = outcome(itemRoute(kind, policy, r, cond, reset(p)));
              runs.push((run = { same: watch.same, got }));
              watch = null;
            }
            if (run.got && cmp(run.got, best)) {
              best = run.got;
              winner = [kind, policy, r];
            }
          });
        }
        tried |= variantBit(pi, cond);
      });
      return { best, full: () => itemRoute(...winner, cond, make(true)) };
    };

    const direct = cx.item ? itemPlan(false) : spellPlan();
    const condensed = cx.item && cx.condense ? itemPlan(true) : direct;
    const chosen = (cmp(condensed.best, direct.best) ? condensed : direct).full();
    return {
      ...chosen,
      rank: rank(chosen.abs),
      directRank: rank(direct.best.abs),
      condensedRank: rank(condensed.best.abs),
      goal: target,
      method: cx.item ? ITEM_METHOD : SPELL_METHOD,
      ignoredF: cx.ignoredF,
    };
  };

  // A queued upgrade as the page keeps it: the upgrade's own settings and a label, clamped as
  // the form clamps them; anything but an object is no entry at all.
  const queueEntry = (x) => {
    if (x === null || typeof x !== "object" || Array.isArray(x)) return null;
    const abs = n(x.abs, MAX_XP);
    return {
      label: typeof x.label === "string" ? x.label.slice(0, MAX_LABEL) : "",
      mode: x.mode === "spell" ? "spell" : "item",
      abs,
      goal: max(x.goal == null ? MAX_RANK : n(x.goal, MAX_RANK), rank(abs)),
      copies: list(x.copies).map((c) => ({ xp: n(c?.xp, MAX_XP), count: n(c?.count, MAX_COPIES) })),
      legacy: !!x.legacy,
      preserve: !!x.preserve,
      condense: x.condense !== false,
      upgradeCopies: x.upgradeCopies !== false,
      fmax: x.fmax == null ? DEFAULT_FMAX : n(x.fmax, MAX_FMAX),
      noFCondense: !!x.noFCondense,
    };
  };
  const readQueue = (x) => list(x).map(queueEntry).filter((e) => e !== null).slice(0, MAX_QUEUE);

  // The record's queue planned in order: the first entry on the record's inventory, each
  // later one on what the entries before it leave, Void-Touched included. Each entry gets
  // the record the form would hold with that upgrade and that inventory, and its plan.
  const planQueue = (input) => {
    const rec = input ?? {};
    const fxp = list(rec.fxp);
    const values = ITEM_F.map((v, i) => max(1, n(fxp[i] == null ? v : fxp[i], MAX_XP)));
    let left = { m: counts(rec.m), f: counts(rec.f), v: n(rec.v, MAX_VOID) };
    const planned = readQueue(rec.queue).map((entry) => {
      const s = {
        mode: entry.mode,
        abs: entry.abs,
        goal: entry.goal,
        m: left.m,
        f: left.f,
        v: left.v,
        legacy: entry.legacy,
        preserve: entry.preserve,
        condense: entry.condense,
        upgradeCopies: entry.upgradeCopies,
        fmax: entry.fmax,
        noFCondense: entry.noFCondense,
        fxp: values.slice(),
        copies: entry.copies.map((c) => ({ ...c })),
        bank: !!rec.bank,
      };
      const p = plan(s);
      // Mote-only plans set every Fragment aside.
      left = { m: p.m.slice(), f: entry.legacy ? left.f.slice() : p.f.slice(), v: left.v - p.voidUsed };
      return { entry, s, p };
    });
    return { entries: planned, left };
  };

  const deepFreeze = (x) => {
    Object.values(x).forEach((v) => typeof v === "object" && deepFreeze(v));
    return Object.freeze(x);
  };

  return deepFreeze({
    names: NAMES.slice(),
    threshold: THRESHOLD.slice(),
    rank,
    base: { m: ITEM_M.slice(), f: ITEM_F.slice() },
    spell: { m: SPELL_M.slice(), f: SPELL_F.slice() },
    title,
    parse,
    subset,
    plan,
    readQueue,
    planQueue,
    n,
    // What the route search shares with the planner, so that neither keeps its own copy.
    limits: { MAX_COUNT, MAX_XP, MAX_RANK, MAX_VOID, MAX_COPIES, MAX_FMAX, DEFAULT_FMAX, MAX_QUEUE, MAX_LABEL },
    texts: { KEPT, SPELL_TARGET, VOID_TITLE, VOID_STEP, useText, condenseText, mergeText, copyName, spareLabel },
    // The record as plan reads it; its tables are copies, as the members above are.
    read: (input) => {
      const cx = context(input);
      return { ...cx, values: { m: cx.values.m.slice(), f: cx.values.f.slice() } };
    },
    ledger,
    step,
    mayCondense,
    condenseLoss,
    ranking: { names: FIGURES, figures, decides, before },
  });
})();
