// The deeper search under the plan: its status line, the better route in the results
// panel, and the worker it runs in, which never holds up the page and ends at every edit.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { confirmations, defaults, harness, items, record, rows, setup, text, visit, zeros } from './lib.mjs';

const env = setup();

const grades = (values) => Object.assign(zeros(), values);
const SEARCHING = 'Checking every order of operations…';
const EXACT = 'every legal order of operations checked';
const PROVISIONAL = ' · Fragment maximum exchange grade provisional.';
const EXAMPLE = { ...defaults(), abs: 15, m: grades({ 0: 6, 2: 1, 3: 3, 4: 27, 5: 2 }), f: grades({ 4: 2, 5: 1 }) };
const FRAGMENT_FIRST = { ...defaults(), abs: 5, goal: 4, m: grades({ 1: 5 }), f: grades({ 3: 1 }) };
// Enough to keep the search busy for its whole budget.
const HEAVY = { ...defaults(), abs: 40, m: grades({ 0: 999999, 1: 999999, 2: 999999 }), f: grades({ 0: 999999, 1: 999999 }) };

const settled = (page) => page.waitForFunction((searching) => {
  const status = document.getElementById('deeperStatus').textContent;
  return status !== '' && status !== searching;
}, SEARCHING);
const deeper = async (page) => ({
  status: await text(page, 'deeperStatus'),
  button: (await page.locator('#showDeeper').isHidden()) ? null : await text(page, 'showDeeper'),
});

// Counts the workers the page starts and the ones it ends.
const watchWorkers = (page) => page.addInitScript(() => {
  window.workers = [];
  const Original = Worker;
  window.Worker = class extends Original {
    constructor(...args) {
      super(...args);
      this.ended = false;
      window.workers.push(this);
    }
    terminate() {
      this.ended = true;
      super.terminate();
    }
  };
});

test('the two routes the plan misses are stated and shown in the panel', async (t) => {
  const cases = [
    ['the Fragment first, then condensing', FRAGMENT_FIRST, 'A better route exists: +4 instead of +3. It is the best possible.',
      { rank: '+4', loss: '0', steps: [
        '2 × Condense 2 Mote of Minor Potential → 1 Mote of Lesser Potential',
        'Condense 2 Mote of Lesser Potential → 1 Mote of Potential',
        'Use Mote of Potential on kept item', 'Use Fragment of Potential on kept item'] }],
    ['the Example without its duplicates', EXAMPLE, 'A better route exists: 4 XP lost to condensing instead of 8. It is the best possible.',
      { rank: '+6', loss: '4', steps: [
        'Condense 2 Mote of Major Potential → 1 Mote of Greater Potential', '4 × Use Mote of Major Potential on kept item',
        '3 × Use Mote of Greater Potential on kept item', 'Use Fragment of Greater Potential on kept item'] }],
  ];
  for (const [name, stored, status, better] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    const standard = { rank: await text(page, 'resultRank'), steps: await items(page, 'steps'), method: await text(page, 'method') };
    await settled(page);
    assert.deepEqual(await deeper(page), { status, button: 'Show better route' }, name);
    await page.click('#showDeeper');
    const shown = { rank: await text(page, 'resultRank'), loss: await text(page, 'loss'), steps: await items(page, 'steps') };
    assert.deepEqual(shown, better, name);
    assert.equal(await text(page, 'method'), EXACT + PROVISIONAL, name);
    assert.deepEqual(await deeper(page), { status, button: 'Show standard plan' }, name);
    await page.click('#showDeeper');
    assert.deepEqual({ rank: await text(page, 'resultRank'), steps: await items(page, 'steps'), method: await text(page, 'method') }, standard, name);
    assert.equal(await text(page, 'showDeeper'), 'Show better route', name);
  }
});

test('the first figure the better route wins by is stated with both values', async (t) => {
  const cases = [
    [{ ...defaults(), abs: 6, goal: 6, v: 2, m: grades({ 4: 1 }), f: grades({ 2: 1, 3: 2, 4: 1 }) },
      'A better route exists: 1 Void-Touched used instead of 2. It is the best possible.'],
    [{ ...defaults(), abs: 4, goal: 5, v: 2, preserve: true, fmax: 3, f: grades({ 2: 1, 3: 1, 4: 1 }) },
      'A better route exists: 12 Fragment XP spent instead of 18. It is the best possible.'],
    [{ ...defaults(), abs: 24, goal: 5, v: 2, upgradeCopies: false, m: grades({ 5: 1 }), f: grades({ 6: 1 }) },
      'A better route exists: cost 16 instead of 22. It is the best possible.'],
  ];
  for (const [stored, status] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    await settled(page);
    assert.deepEqual(await deeper(page), { status, button: 'Show better route' });
  }
});

test('inside the executable the search runs as from a website', async (t) => {
  const r = await harness.start();
  t.after(() => harness.stop(r));
  const posted = await harness.request(r, '/api/settings', { method: 'POST', session: true, body: JSON.stringify(FRAGMENT_FIRST) });
  assert.equal(posted.status, 200);
  const page = await visit(t, env.browser, r.url);
  await settled(page);
  assert.deepEqual(await deeper(page), { status: 'A better route exists: +4 instead of +3. It is the best possible.', button: 'Show better route' });
});

test('a plan that is already the best says so; spell plans show no search', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: { ...EXAMPLE, copies: [{ xp: 0, count: 2 }] } });
  await settled(page);
  assert.deepEqual(await deeper(page), { status: 'This plan is the best possible: every order of operations was checked.', button: null });
  assert.equal(await page.locator('#deeperStatus').getAttribute('role'), 'status');
  await page.click('#spell');
  assert.equal(await page.locator('#deeper').isHidden(), true);
  await page.click('#item');
  assert.equal(await page.locator('#deeper').isHidden(), false);
});

test('the page stays responsive while the search runs, and an edit ends it', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: HEAVY, setup: watchWorkers });
  assert.equal(await text(page, 'deeperStatus'), SEARCHING);
  // The longest pause of the page's own timers over most of a second of searching.
  const longest = await page.evaluate(() => new Promise((done) => {
    let last = performance.now();
    let most = 0;
    const until = last + 800;
    const beat = () => {
      const now = performance.now();
      most = Math.max(most, now - last);
      last = now;
      if (now < until) setTimeout(beat, 10);
      else done(most);
    };
    setTimeout(beat, 10);
  }));
  assert.ok(longest < 250, `the page paused for ${longest} ms`);
  assert.equal(await text(page, 'deeperStatus'), SEARCHING);

  await page.fill('#m3', '1');
  assert.deepEqual(await page.evaluate(() => window.workers.map((w) => w.ended)), [true], 'the edit ends the search');
  await page.waitForFunction(() => window.workers.length === 2);
  assert.equal(await text(page, 'deeperStatus'), SEARCHING);
  await page.click('#spell');
  assert.deepEqual(await page.evaluate(() => window.workers.map((w) => w.ended)), [true, true], 'spell mode ends it too');
});

test('copy and apply act on the better route once it is shown', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: EXAMPLE }, { permissions: ['clipboard-read', 'clipboard-write'] });
  await settled(page);
  await page.click('#showDeeper');
  await page.click('#copyPlan');
  await page.waitForFunction(() => document.getElementById('planStatus').textContent === 'Plan copied.');
  const lines = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
  assert.deepEqual(lines.slice(0, 3), ['Rankwise 1.3 · item · +4 → +6 (64 XP)', EXACT, '1 × Condense 2 Mote of Major Potential → 1 Mote of Greater Potential']);
  assert.deepEqual((await rows(page, 'leftovers')).find((r) => r[0] === 'Mote of Major Potential'), ['Mote of Major Potential', '4', '21']);

  confirmations(page, true);
  await page.click('#apply');
  assert.deepEqual(await record(page), { ...EXAMPLE, abs: 64, m: grades({ 0: 6, 2: 1, 3: 3, 4: 21 }), f: grades({ 4: 2 }) });
  // The counts moved on, so the plan and the search start afresh from them.
  assert.equal(await text(page, 'resultRank'), '+6');
  assert.equal(await page.locator('#showDeeper').isHidden(), true);
});
