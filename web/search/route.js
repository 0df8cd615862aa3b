  // The route found, played out on a ledger of its own.
  //
  // The walk describes a route by its decisions: per event the units each bin takes or the
  // pairs condensed, the copies opened and where each is merged. build plays it in the
  // order a player carries it out: all condensing first, then segment by segment the uses
  // on the kept item, each upgraded copy's uses and its merge, the unchanged merges and
  // the Void-Touched. Done with its condensing first, a route keeps every step legal (see
  // tables.js), and the ledger checks each one all the same: a step it refuses, or figures
  // that rank below the walk's, is a fault of the search and throws. A condensing whose
  // unit is left over at no loss is dropped here, which changes no figure.

  // The plan record of the route the walk `walked` found (standard: the engine's plan).
  const build = (cx, walked, standard) => {
    const { found, events, stacks } = walked;
    const { item, values, target } = cx;
    const k = found.q.length;
    const label = item ? KEPT : SPELL_TARGET;
    const can = (t, i) => cx.cond && mayCondense(cx, t, i);
    const condensed = { m: z(), f: z() };
    const segUnits = Array.from({ length: k + 1 }, () => []);
    const binUnits = found.bins.map(() => []);
    for (const d of found.path) {
      const ev = events[d.at];
      const t = FAMILIES[ev.t];
      if (!ev.use) condensed[t][ev.i] += d.c;
      else for (const [b, c] of d.give) (b <= k ? segUnits[b] : binUnits[b - k - 1]).push([t, ev.i, c]);
    }

    const p = ledger(cx);
    const wrong = (what) => {
      throw new Error(`route search: ${what}`);
    };
    // c units of one type in a row on a thing holding x XP; returns its new XP.
    const use = (t, i, c, x, on) => {
      const v = values[t][i];
      if (p[t][i] < c || (item && (rank(x) > i || rank(x + (c - 1) * v) > i))) wrong(`illegal use of ${title(t, i)}`);
      p[t][i] -= c;
      p.used[t][i] += c;
      p.spent += c * v;
      if (t === "f") p.fragSpent += c * v;
      step(p, useText(t, i, on), c);
      return min(TOP, x + c * v);
    };
    const merge = (s, xp) => {
      const from = stacks[s].from.find((j) => p.copyLeft[j] > 0);
      if (from === undefined) wrong("no copy left to merge");
      p.copyLeft[from]--;
      p.copySpent += stacks[s].xp + 1;
      p.abs = min(TOP, p.abs + xp + 1);
      step(p, mergeText(xp));
    };

    // A condensing whose unit is left over at no loss only adds a step: undo it, top down.
    const loss = (t, i) => condenseLoss(values[t], i);
    for (const t of FAMILIES) {
      const spend = z();
      for (const units of [...segUnits, ...binUnits]) for (const [u, i, c] of units) if (u === t) spend[i] += c;
      const left = z().map((_, i) => cx.orig[t][i] + (i ? condensed[t][i - 1] : 0) - 2 * condensed[t][i] - spend[i]);
      for (let i = GRADES - 2; i >= 0; i--) {
        if (loss(t, i) < 0) continue;
        const undo = min(condensed[t][i], left[i + 1]);
        condensed[t][i] -= undo;
        left[i + 1] -= undo;
        left[i] += 2 * undo;
      }
    }
    for (const t of FAMILIES) {
      for (let i = 0; i < GRADES - 1; i++) {
        const c = condensed[t][i];
        if (!c) continue;
        if (p[t][i] < 2 * c || !can(t, i)) wrong(`illegal condensing of ${title(t, i)}`);
        p[t][i] -= 2 * c;
        p[t][i + 1] += c;
        p.waste += c * loss(t, i);
        step(p, condenseText(t, i), c);
      }
    }
    for (let j = 0; j <= k; j++) {
      for (const [t, i, c] of segUnits[j]) p.abs = use(t, i, c, p.abs, label);
      found.bins.forEach((b, id) => {
        if (found.where[id] !== j) return;
        const from = stacks[b.s].xp;
        let x = from;
        for (const [t, i, c] of binUnits[id]) x = use(t, i, c, x, spareLabel(from));
        merge(b.s, x);
      });
      found.unchanged[j].forEach((c, s) => {
        for (let u = 0; u < c; u++) merge(s, stacks[s].xp);
      });
      if (j < k) {
        if (p.abs >= T[target] || p.voidUsed >= cx.ownedVoid) wrong("illegal Void-Touched");
        p.abs = T[rank(p.abs) + 1];
        p.voidUsed++;
        step(p, VOID_STEP);
      }
    }
    if (better(walked.figures, figuresOf(cx, p))) wrong("the route plays out below its ranking");
    return {
      ...p,
      rank: rank(p.abs),
      directRank: standard.directRank,
      condensedRank: standard.condensedRank,
      goal: target,
      method: walked.exhaustive ? EXACT : PARTIAL,
      ignoredF: standard.ignoredF,
    };
  };

