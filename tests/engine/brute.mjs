// A plain exhaustive search over every legal order of the ledger's operations, for small
// records only: the reference the deeper search is checked against. It shares no code and
// no reasoning with that search: no canonical orders, no bounds, only the game's moves and
// a table of the best figures seen per position so that each position is expanded once per
// improvement.
import { startOf, rankOf } from "./replay.mjs";

const TOP = 1023;
const threshold = (r) => 2 ** r - 1;

// The figures a route is ranked by, in the ranking's order; lower is better everywhere
// (the capped rank is negated).
export function figuresOf(record, route) {
  const s = startOf(record);
  const preserve = !(record.preserve === false || record.preserve === 0 || record.preserve === "" || record.preserve == null);
  return [
    -Math.min(s.goalRank, rankOf(route.abs)),
    route.waste,
    route.voidUsed,
    preserve ? route.fragSpent : 0,
    route.spent + route.waste + route.copySpent,
    route.abs,
  ];
}

export const before = (a, b) => {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] < b[i];
  return false;
};

const on = (x) => !(x === false || x === 0 || x === "" || x === null || x === undefined);

// Returns { figures, visited } for the best route of every legal order. Throws once more
// than `limit` positions were expanded, so a test never hangs on a record too big for it.
export function bruteForce(record, limit = 2e6) {
  const s = startOf(record);
  const upgrade = s.item && on(record.upgradeCopies);
  const preserve = on(record.preserve);
  const can = (t, i) => s.condense && i <= 8 && (t === "m" ? i <= 7 : !s.noFCondense && i <= s.fmax);
  const best = new Map();
  let found = null;
  let visited = 0;

  // acc: waste, fragSpent, spent + copySpent; the position holds everything else.
  const go = (abs, m, f, left, copy, voids, waste, frag, spent, copySpent) => {
    const key = [abs, m, f, left, copy ? `${copy.k}:${copy.xp}` : "-", voids].join("|");
    const acc = [waste, preserve ? frag : 0, spent + copySpent];
    const seen = best.get(key);
    if (seen && !before(acc, seen)) return;
    best.set(key, acc);
    if (++visited > limit) throw new Error("brute force: record too big");
    if (!copy) {
      const figures = figuresOf(record, { abs, waste, voidUsed: voids, fragSpent: frag, spent, copySpent });
      if (!found || before(figures, found)) found = figures;
    }
    const held = { m, f };
    for (const t of ["m", "f"]) {
      for (let i = 0; i < 10; i++) {
        if (held[t][i] < 1) continue;
        const v = s.value[t][i];
        const less = held[t].slice();
        less[i]--;
        const next = (h) => (t === "m" ? [h, f] : [m, h]);
        const fr = t === "f" ? frag + v : frag;
        if (copy) {
          if (rankOf(copy.xp) <= i) go(abs, ...next(less), left, { k: copy.k, xp: Math.min(TOP, copy.xp + v) }, voids, waste, fr, spent + v, copySpent);
          continue;
        }
        if (s.item && rankOf(abs) <= i) go(Math.min(TOP, abs + v), ...next(less), left, null, voids, waste, fr, spent + v, copySpent);
        if (upgrade) {
          s.copies.forEach((c, k) => {
            if (left[k] < 1 || rankOf(c.xp) > i) return;
            const l = left.slice();
            l[k]--;
            go(abs, ...next(less), l, { k, xp: Math.min(TOP, c.xp + v) }, voids, waste, fr, spent + v, copySpent);
          });
        }
        if (!s.item) go(Math.min(TOP, abs + v), ...next(less), left, null, voids, waste, fr, spent + v, copySpent);
      }
      for (let i = 0; i < 9; i++) {
        if (held[t][i] < 2 || !can(t, i)) continue;
        const h = held[t].slice();
        h[i] -= 2;
        h[i + 1]++;
        const w = waste + 2 * s.value[t][i] - s.value[t][i + 1];
        if (t === "m") go(abs, h, f, left, copy, voids, w, frag, spent, copySpent);
        else go(abs, m, h, left, copy, voids, w, frag, spent, copySpent);
      }
    }
    if (copy) {
      go(Math.min(TOP, abs + copy.xp + 1), m, f, left, null, voids, waste, frag, spent, copySpent + s.copies[copy.k].xp + 1);
      return;
    }
    s.copies.forEach((c, k) => {
      if (left[k] < 1) return;
      const l = left.slice();
      l[k]--;
      go(Math.min(TOP, abs + c.xp + 1), m, f, l, null, voids, waste, frag, spent, copySpent + c.xp + 1);
    });
    if (voids < s.voids && abs < s.goalXp) go(threshold(rankOf(abs) + 1), m, f, left, null, voids + 1, waste, frag, spent, copySpent);
  };

  go(s.abs, s.m, s.f, s.copies.map((c) => c.count), null, 0, 0, 0, 0, 0);
  return { figures: found, visited };
}
