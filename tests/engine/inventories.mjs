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

// Inventories as players hold them, for the deeper search's speed goal: up to 100 units of
// a grade, up to 3 Void-Touched, up to two duplicate stacks of up to 5 copies, any start and
// target, options as players set them (mostly the form's defaults).
export const REALISTIC_SEED = 1803;
export const REALISTIC_COUNT = 720;

export function realisticRecord(r, mode = "item") {
  const start = r.int(0, 9);
  const abs = 2 ** start - 1 + r.int(0, 2 ** start - 1);
  const density = r.pick([0.2, 0.4, 0.7, 1]);
  const counts = () => grades().map(() => (r.chance(density) ? r.int(1, 100) : 0));
  const fxp = ITEM_FXP.slice();
  // A player who measured one Fragment's value differently.
  if (r.chance(0.1)) {
    const i = r.int(0, 9);
    fxp[i] = Math.max(1, fxp[i] + r.int(-2, 2));
  }
  const copy = () => ({ xp: r.pick([0, 0, r.int(0, abs), r.int(0, 1023)]), count: r.int(1, 5) });
  return form({
    mode,
    abs,
    goal: r.int(start, 10),
    m: counts(),
    f: counts(),
    v: r.int(0, 3),
    legacy: r.chance(0.05),
    preserve: r.chance(0.3),
    condense: r.chance(0.85),
    upgradeCopies: r.chance(0.85),
    fmax: r.chance(0.8) ? 7 : r.int(0, 8),
    noFCondense: r.chance(0.1),
    fxp,
    copies: mode === "item" ? Array.from({ length: r.pick([0, 0, 1, 2]) }, copy) : [],
  });
}

export function realisticSet(mode = "item", count = REALISTIC_COUNT, seed = REALISTIC_SEED) {
  const r = rng(seed + (mode === "item" ? 0 : 1));
  return Array.from({ length: count }, () => realisticRecord(r, mode));
}

// Realistic items of the shape the search found hardest to prove: Fragments saved, one or
// two stacks of 2 to 5 spare copies, one of them at the rank below the item's, and 20 to
// 80 Motes in each of several grades; the rest as realisticRecord.
export const PRESERVED_SEED = 2828;

export function preservedRecord(r) {
  const start = r.int(1, 9);
  const abs = 2 ** start - 1 + r.int(0, 2 ** start - 1);
  const m = grades();
  for (let n = r.int(2, 5); n > 0; n--) m[r.int(0, 9)] = r.int(20, 80);
  const density = r.pick([0.2, 0.4, 0.7, 1]);
  const f = grades().map(() => (r.chance(density) ? r.int(1, 100) : 0));
  const below = { xp: 2 ** (start - 1) - 1 + r.int(0, 2 ** (start - 1) - 1), count: r.int(2, 5) };
  const other = () => ({ xp: r.pick([0, 0, r.int(0, abs), r.int(0, 1023)]), count: r.int(2, 5) });
  return form({
    abs,
    goal: r.int(start, 10),
    m,
    f,
    v: r.int(0, 3),
    preserve: true,
    condense: r.chance(0.85),
    upgradeCopies: r.chance(0.85),
    fmax: r.chance(0.8) ? 7 : r.int(0, 8),
    noFCondense: r.chance(0.1),
    copies: r.chance(0.5) ? [below] : r.chance(0.5) ? [below, other()] : [other(), below],
  });
}

export function preservedSet(count = REALISTIC_COUNT, seed = PRESERVED_SEED) {
  const r = rng(seed);
  return Array.from({ length: count }, () => preservedRecord(r));
}

// Records far beyond what players hold, for the deeper search's budget: huge counts, many
// copies, every Void-Touched, values under which condensing may gain XP.
export function heavyRecord(r) {
  const big = () => grades().map(() => (r.chance(0.5) ? r.int(0, 999999) : 0));
  const abs = r.int(0, 1023);
  return form({
    mode: r.chance(0.15) ? "spell" : "item",
    abs,
    goal: r.int(0, 10),
    m: big(),
    f: big(),
    v: 3,
    preserve: r.chance(0.5),
    upgradeCopies: r.chance(0.9),
    fmax: r.int(0, 8),
    fxp: r.chance(0.3) ? ITEM_FXP.map(() => r.int(1, 1023)) : ITEM_FXP.slice(),
    copies: Array.from({ length: r.int(0, 10) }, () => ({ xp: r.int(0, 1023), count: r.int(1, 1023) })),
  });
}

export function heavySet(count, seed = 1818) {
  const r = rng(seed);
  return Array.from({ length: count }, () => heavyRecord(r));
}

// Small spells: any grade at any rank, so each search sees a few units of every kind.
export function smallSpell(r) {
  const start = r.int(0, 9);
  const m = grades();
  const f = grades();
  for (let u = r.int(1, 6); u > 0; u--) (r.chance(0.5) ? m : f)[r.int(Math.max(0, start - 4), 9)]++;
  return form({
    mode: "spell",
    abs: 2 ** start - 1 + r.int(0, 2 ** start - 1),
    goal: Math.min(10, start + r.int(0, 2)),
    m,
    f,
    v: r.pick([0, 0, 1, 2, 3]),
    preserve: r.chance(0.5),
    legacy: r.chance(0.05),
  });
}

export function smallSpells(count = 400, seed = 1919) {
  const r = rng(seed);
  return Array.from({ length: count }, () => smallSpell(r));
}

// Small items with two duplicate stacks and Void-Touched: the copies' placement and
// upgrades are where the deeper search does most of its work.
export function smallCopies(count = 150, seed = 2020) {
  const r = rng(seed);
  return Array.from({ length: count }, () => {
    const record = smallRecord(r);
    const copy = () => ({ xp: r.pick([0, 0, 1, 2, r.int(0, 40)]), count: r.int(1, 2) });
    return { ...record, mode: "item", v: r.pick([0, 1, 2, 3]), copies: [copy(), copy()] };
  });
}

// Small records shaped like the realistic ones the search found hardest: Fragments saved,
// duplicate stacks to upgrade and spread units over, Void-Touched, a Fragment value entered
// off the published one (so that a condensing may gain), a few units of several grades.
export function smallHard(count = 60, seed = 2121) {
  const r = rng(seed);
  return Array.from({ length: count }, () => {
    const start = r.int(1, 4);
    const abs = 2 ** start - 1 + r.int(0, 2 ** start - 1);
    const m = grades();
    const f = grades();
    for (let u = r.int(3, 7); u > 0; u--) (r.chance(0.55) ? m : f)[Math.max(0, Math.min(9, start + r.int(-2, 2)))]++;
    const fxp = ITEM_FXP.slice();
    if (r.chance(0.35)) {
      const i = r.int(0, 4);
      fxp[i] = Math.max(1, fxp[i] + r.int(-2, 2));
    }
    const copy = () => ({ xp: r.pick([0, 0, 1, r.int(0, abs)]), count: r.int(1, 2) });
    return form({
      abs,
      goal: Math.min(10, start + r.int(1, 2)),
      m,
      f,
      v: r.pick([0, 0, 1, 2]),
      preserve: r.chance(0.6),
      upgradeCopies: r.chance(0.9),
      fmax: r.chance(0.8) ? 7 : r.int(0, 8),
      fxp,
      copies: Array.from({ length: r.pick([1, 1, 2]) }, copy),
    });
  });
}

// Small items whose Fragment values, as a user may enter them, make a condensing that loses
// next to one that gains: lossy below gainful, gainful below lossy, and chains of both, with
// a few units of the grades around them. Loss of a pair from grade i: 2 v(i) - v(i + 1); each
// loss or gain is often twice the one below, so that two pairs below and one above even out.
export const GAIN_SHAPES = [[1, -1], [-1, 1], [1, 1, -1], [1, -1, 1], [-1, 1, -1], [1, -1, 1, -1]];

export function smallGains(count = 200, seed = 2323) {
  const r = rng(seed);
  return Array.from({ length: count }, () => {
    const shape = r.pick(GAIN_SHAPES);
    const g = r.int(0, 5);
    const fxp = ITEM_FXP.slice();
    fxp[g] = r.int(2, 8);
    let size = r.pick([1, 2]);
    shape.forEach((sign, j) => {
      fxp[g + j + 1] = Math.max(1, 2 * fxp[g + j] - sign * size);
      size = r.chance(0.6) ? 2 * size : r.pick([1, 2, 4]);
    });
    const start = Math.max(0, g - r.int(0, 1));
    const abs = 2 ** start - 1 + r.int(0, 2 ** start - 1);
    const m = grades();
    const f = grades();
    f[g] = r.pick([3, 4, 4, 4, 5, 8]);
    for (let u = r.int(0, 3); u > 0; u--) f[Math.min(9, g + r.int(1, shape.length))]++;
    for (let u = r.int(0, 2); u > 0; u--) m[Math.min(9, g + r.int(0, 2))]++;
    return form({
      abs,
      goal: Math.min(10, start + r.int(1, 3)),
      m,
      f,
      v: r.pick([0, 0, 1]),
      preserve: r.chance(0.3),
      fxp,
      copies: r.chance(0.15) ? [{ xp: r.pick([0, 1, abs]), count: 1 }] : [],
    });
  });
}

// Small records of the third realistic set's shape, for the brute force: Fragments saved in
// every one, one or two stacks of 2 or 3 spare copies, one at the rank below the item's,
// Motes in a few grades and a few Fragments.
export function smallPreserved(count = 40, seed = 2424) {
  const r = rng(seed);
  return Array.from({ length: count }, () => {
    const start = r.int(1, 4);
    const abs = 2 ** start - 1 + r.int(0, 2 ** start - 1);
    const m = grades();
    for (let n = r.int(1, 3); n > 0; n--) m[r.int(0, start + 1)] = r.int(1, 3);
    const f = grades().map((_, i) => (i <= start + 1 && r.chance(0.4) ? r.int(1, 2) : 0));
    const below = { xp: 2 ** (start - 1) - 1 + r.int(0, 2 ** (start - 1) - 1), count: r.int(2, 3) };
    const other = () => ({ xp: r.pick([0, r.int(0, abs)]), count: 2 });
    return form({
      abs,
      goal: Math.min(10, start + r.int(1, 2)),
      m,
      f,
      v: r.pick([0, 0, 1]),
      preserve: true,
      upgradeCopies: r.chance(0.9),
      copies: r.chance(0.6) ? [below] : [below, other()],
    });
  });
}
