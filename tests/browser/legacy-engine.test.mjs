// The previous version's planning engine, called inside the shipped page:
// number reading, rank arithmetic, the spell subset, the item search, the
// Void-Touched step and the plan that the page shows.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setup } from './lib.mjs';
import { grades, openLegacy } from './legacy.mjs';

const env = setup();

// Sets the page state the engine reads, then calls buildPlan.
const plan = (page, c) => page.evaluate(({ c, m, f }) => {
  mode = c.mode;
  legacyMode = !!c.legacy;
  document.getElementById('allowCondense').checked = c.condense !== false;
  return buildPlan(m, f, c.abs, c.goal ?? null, c.v || 0);
}, { c, m: grades(c.m), f: grades(c.f) });

test('numbers are read the parse-int way, ranks follow from absolute XP', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  const got = await page.evaluate(() => ({
    clamp: [['2.9', 0, 10], ['12abc', 0, 99], ['1e3', 0, 9999], ['  7', 0, 10], ['', 3, 9], ['abc', 1, 10], ['-5', 0, 10],
      ['99999', 0, 9999], [' +4x', 0, 10], [null, 0, 5], [2.5, 0, 10]].map(([v, lo, hi]) => clampInt(v, lo, hi)),
    tier: [-1, 0, 1, 2, 3, 58, 62, 63, 1022, 1023].map(tierFromAbs),
    text: [0, 2, 58, 1022, 1023].map(rankProgressText),
    loss: loss.slice(0, 8),
    wait: [61000, 59001, 60000, 0, -5, 1, 3600000].map(formatWait),
  }));
  assert.deepEqual(got, {
    clamp: [2, 12, 1, 7, 3, 1, 0, 9999, 4, 0, 2],
    tier: [0, 0, 1, 1, 2, 5, 5, 6, 9, 10],
    text: ['+0 (0/1 toward +1)', '+1 (1/2 toward +2)', '+5 (27/32 toward +6)', '+9 (511/512 toward +10)', '+10'],
    loss: [1, 0, 0, 3, 4, 5, 6, 7],
    wait: ['1m 1s', '1m 0s', '1m 0s', '0s', '0s', '1s', '60m 0s'],
  });
});

test('the worked plans for spells and items', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  // Each case: the input, then the fields of the result that matter.
  const cases = [
    ['spell: the smaller total wins over fewer pieces', { mode: 'spell', abs: 0, m: { 0: 3, 2: 2 } },
      { abs: 7, used: grades({ 0: 3, 2: 1 }), left: grades({ 2: 1 }), gained: 7, voidUsed: 0 }],
    ['spell: the Mote found first keeps its place against a Fragment', { mode: 'spell', abs: 1, goal: 2, m: { 0: 2, 1: 1 }, f: { 0: 1 } },
      { abs: 3, used: grades({ 1: 1 }), usedF: grades(), leftF: grades({ 0: 1 }), gained: 2 }],
    ['spell: the XP is capped at 1023, the gain is not', { mode: 'spell', abs: 1022, m: { 1: 1 } }, { abs: 1023, gained: 2 }],
    ['spell: Void-Touched toward the goal only', { mode: 'spell', abs: 0, goal: 3, m: { 0: 1 }, v: 5 }, { abs: 7, voidUsed: 2, gained: 1 }],
    ['spell: a goal below the rank uses nothing', { mode: 'spell', abs: 31, goal: 3, m: { 0: 4 }, v: 2 },
      { abs: 31, used: grades(), voidUsed: 0, gained: 0 }],
    ['spell: no materials and 12 Void-Touched', { mode: 'spell', abs: 0, v: 12 }, { abs: 1023, voidUsed: 10 }],
    ['spell: whole ranks first, then Void-Touched', { mode: 'spell', abs: 0, m: { 0: 5 }, v: 2 },
      { abs: 15, used: grades({ 0: 3 }), left: grades({ 0: 2 }), voidUsed: 2 }],
    ['spell: mote-only ignores Fragments', { mode: 'spell', legacy: true, abs: 0, f: { 9: 3 } },
      { abs: 0, usedF: grades(), leftF: grades(), gained: 0 }],
    ['item: Lesser is not usable at +3 without condensing', { mode: 'item', abs: 7, m: { 2: 6 }, condense: false },
      { abs: 7, used: grades(), left: grades({ 2: 6 }), directAbs: 7, condensedAbs: 7, conversions: new Array(9).fill(0), leftValue: 12 }],
    ['item: 4 Lesser condensed into 2 Potential', { mode: 'item', abs: 7, m: { 2: 6 } },
      { abs: 15, used: grades({ 3: 2 }), left: grades({ 2: 2 }), conversions: [0, 0, 2, 0, 0, 0, 0, 0, 0], waste: 0, leftValue: 4,
        gained: 8, directAbs: 7, condensedAbs: 15 }],
    ['item: one condensed piece beats two applied', { mode: 'item', abs: 1, goal: 2, m: { 1: 2 } },
      { abs: 3, used: grades({ 2: 1 }), conversions: [0, 1, 0, 0, 0, 0, 0, 0, 0], waste: 0, directAbs: 3, condensedAbs: 3 }],
    ['item: one grade-0 piece fits, the cheaper Mote', { mode: 'item', abs: 0, m: { 0: 1 }, f: { 0: 1 } },
      { abs: 1, used: grades({ 0: 1 }), usedF: grades(), leftF: grades({ 0: 1 }), gained: 1 }],
    ['item: partial progress alone is not applied', { mode: 'item', abs: 1, m: { 1: 1 } }, { abs: 1, used: grades(), left: grades({ 1: 1 }) }],
    ['item: skipping grade 0 is tried first', { mode: 'item', abs: 0, goal: 1, m: { 2: 1 }, f: { 0: 1 } },
      { abs: 2, used: grades({ 2: 1 }), usedF: grades() }],
    ['item: condensing twice, then Void-Touched', { mode: 'item', abs: 0, m: { 0: 5 }, v: 2 },
      { abs: 15, used: grades({ 0: 1, 2: 1 }), conversions: [2, 1, 0, 0, 0, 0, 0, 0, 0], waste: 2, voidUsed: 2, directAbs: 1, condensedAbs: 3 }],
    ['item: an Infinite Mote at the ceiling', { mode: 'item', abs: 1022, m: { 9: 1 } }, { abs: 1023, gained: 10 }],
    ['item: a start above the goal', { mode: 'item', abs: 31, goal: 3, m: { 3: 5 }, f: { 4: 2 } },
      { abs: 31, used: grades(), usedF: grades(), gained: 0, waste: 0 }],
    // The direct plan reaches the rank of the condensing plan with no loss,
    // so it is the one chosen; both searches are still reported.
    ['item: the direct plan when it ranks as high with less loss (goal +6)', { mode: 'item', abs: 58, goal: 6, m: { 4: 2, 6: 1 } },
      { abs: 65, used: grades({ 6: 1 }), left: grades({ 4: 2 }), conversions: new Array(9).fill(0), waste: 0, directAbs: 65, condensedAbs: 64 }],
    ['item: the same with no goal', { mode: 'item', abs: 58, m: { 4: 2, 6: 1 } }, { abs: 65, used: grades({ 6: 1 }), waste: 0, condensedAbs: 64 }],
    ['item: a condensing plan that ranks higher keeps its loss', { mode: 'item', abs: 0, m: { 0: 5 } },
      { abs: 3, waste: 2, directAbs: 1, condensedAbs: 3 }],
  ];
  for (const [name, input, want] of cases) {
    const got = await plan(page, input);
    const picked = Object.fromEntries(Object.keys(want).map((k) => [k, got[k]]));
    assert.deepEqual(picked, want, name);
  }
});

test('the item search itself charges the condensing loss afterwards', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  const got = await page.evaluate(() => {
    legacyMode = false;
    const m = [0, 0, 0, 0, 2, 0, 1, 0, 0, 0];
    const p = itemOptimalPlan(m, new Array(10).fill(0), 58, 6, true);
    return { abs: p.abs, waste: p.waste, used: p.used, left: p.left, conversions: p.conversions };
  });
  // The Greater grade takes the condensed Greater (6 XP) over leaving the
  // Superior grade its Mote (7 XP); the 4 XP lost is charged below it.
  assert.deepEqual(got, {
    abs: 64, waste: 4, used: grades({ 5: 1 }), left: grades({ 6: 1 }), conversions: [0, 0, 0, 0, 1, 0, 0, 0, 0],
  });
});

test('the spell subset keeps within its bounds on large stacks', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  const got = await page.evaluate(() => {
    legacyMode = false;
    const all = new Array(10).fill(9999);
    const a = bestSpellSubset(all, all, 1023);
    legacyMode = true;
    const b = bestSpellSubset(all, all, 1000);
    const c = bestSpellSubset([3, 0, 0, 0, 0, 0, 0, 0, 0, 0], new Array(10).fill(0), 10);
    return [a, b, c, bestSpellSubset(all, all, 0)];
  });
  // 1023 = 512 + 256 + ... + 1: ten Motes, or the same with Fragments;
  // the first found with the fewest pieces is kept.
  const [a, b, c, none] = got;
  assert.equal(a.sum, 1023);
  assert.equal(a.usedM.reduce((x, y) => x + y) + a.usedF.reduce((x, y) => x + y), 10);
  assert.deepEqual(b, { usedM: [0, 0, 0, 1, 0, 1, 1, 1, 1, 1], usedF: grades(), sum: 1000 });
  assert.deepEqual(c, { usedM: grades({ 0: 3 }), usedF: grades(), sum: 3 }, 'the whole inventory when it falls short');
  assert.deepEqual(none, { usedM: grades(), usedF: grades(), sum: 0 });
});
