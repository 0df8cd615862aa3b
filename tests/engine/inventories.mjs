// Small seeded inventories for the deeper search: the test checks them against the brute
// force and the benchmark times them. Grades near the item's rank, a few units, random
// options, sometimes a stack of duplicates; a few spells.
import { form, grades, rng, ITEM_FXP } from "./harness.mjs";

export const SMALL_SEED = 1313;
export const SMALL_COUNT = 700;

export function smallRecord(r) {
  const start = r.int(0, 6);
  const abs = 2 ** start - 1 + r.int(0, 2 ** start - 1);
  const m = grades();
  const f = grades();
  for (let u = r.int(1, 6); u > 0; u--) (r.chance(0.6) ? m : f)[Math.max(0, Math.min(9, start + r.int(-3, 2)))]++;
  return form({
    mode: r.chance(0.1) ? "spell" : "item",
    abs,
    goal: Math.min(10, start + r.int(0, 3)),
    m,
    f,
    v: r.pick([0, 0, 0, 1, 2]),
    preserve: r.chance(0.3),
    condense: r.chance(0.8),
    upgradeCopies: r.chance(0.7),
    fmax: r.int(0, 8),
    noFCondense: r.chance(0.15),
    legacy: r.chance(0.05),
    fxp: r.chance(0.2) ? ITEM_FXP.map(() => r.int(1, 40)) : ITEM_FXP.slice(),
    copies: r.chance(0.35) ? [{ xp: r.pick([0, 0, 1, 3, abs]), count: r.int(1, 2) }] : [],
  });
}

export function smallSet(count = SMALL_COUNT, seed = SMALL_SEED) {
  const r = rng(seed);
  return Array.from({ length: count }, () => smallRecord(r));
}
