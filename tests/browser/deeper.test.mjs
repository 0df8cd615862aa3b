// The deeper search under the headline: its notice, the best route as the plan on screen and
// in print, the player's choice of the standard plan, and the worker it runs in, which never
// holds up the page and ends at every edit.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  PUBLISHED_FXP, SEARCHING, confirmations, defaults, harness, items, record, rewriteAnswers, rows, searched, setup, stored, text, visit, zeros,
} from './lib.mjs';

const env = setup();

const grades = (values) => Object.assign(zeros(), values);
const EXACT = 'every legal order of operations checked';
const PARTIAL = 'best order found in the time allowed (not exhaustive)';
const PROVISIONAL = ' · Fragment maximum exchange grade provisional.';
const NOTE_TAIL = ' It prioritizes full rank, lower exchange waste, fewer Void-Touched, then retained resources. Verify any provisional Fragment rules in game.';
const NOTE_STANDARD = `Item planning compares bounded legal routes, not every possible permutation.${NOTE_TAIL}`;
// A player's record: the plan reaches +6, the better route +7.
const PLAYER = { ...defaults(), abs: 18, goal: 8, preserve: true, m: grades({ 2: 37, 3: 17 }), copies: [{ xp: 0, count: 3 }] };
const PLAYER_FOUND = 'A better route exists: +7 instead of +6. It is the best possible.';
const PLAYER_SHOWN = 'Showing the best route: +7 instead of +6. It is the best possible.';
const EXAMPLE = { ...defaults(), abs: 15, m: grades({ 0: 6, 2: 1, 3: 3, 4: 27, 5: 2 }), f: grades({ 4: 2, 5: 1 }) };
const FRAGMENT_FIRST = { ...defaults(), abs: 5, goal: 4, m: grades({ 1: 5 }), f: grades({ 3: 1 }) };
// Every count 999999 under values where condensing gains XP: the search finds better routes
// early and spends its whole budget on the proof, and so it does with one Mote of Potential.
const LONG = { ...defaults(), m: zeros().fill(999999), f: zeros().fill(999999), fmax: 8, fxp: [5, 1, 9, 2, 30, 3, 70, 11, 200, 5] };

const settled = searched;
const shownFor = (found) => found.replace('A better route exists', 'Showing the best route');
// The section as the player sees it: no status while it is hidden.
const deeper = async (page) => ({
  status: (await page.locator('#deeper').isHidden()) ? null : await text(page, 'deeperStatus'),
  button: (await page.locator('#showDeeper').isHidden()) ? null : await text(page, 'showDeeper'),
});

// The engine's own plan of a record, as the panel shows it.
const standardOf = (page, stored) => page.evaluate((s) => {
  const p = engine.plan(s);
  return {
    rank: `+${p.rank}`, steps: p.steps.map((st) => (st.count > 1 ? `${st.count} × ${st.text}` : st.text)),
    method: p.method + (s.mode === 'item' && s.condense && !s.noFCondense ? ' · Fragment maximum exchange grade provisional.' : ''),
  };
}, stored);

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
    ['the Example without its duplicates', EXAMPLE, 'A better route exists: 4 XP lost to exchanges instead of 8 XP. It is the best possible.',
      { rank: '+6', loss: '4', steps: [
        'Condense 2 Mote of Major Potential → 1 Mote of Greater Potential', '4 × Use Mote of Major Potential on kept item',
        '3 × Use Mote of Greater Potential on kept item', 'Use Fragment of Greater Potential on kept item'] }],
  ];
  for (const [name, stored, status, better] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    await settled(page);
    const shown = { rank: await text(page, 'resultRank'), loss: await text(page, 'loss'), steps: await items(page, 'steps') };
    assert.deepEqual(shown, better, name);
    assert.equal(await text(page, 'method'), EXACT + PROVISIONAL, name);
    assert.deepEqual(await deeper(page), { status: shownFor(status), button: 'Show standard plan' }, name);
    await page.click('#showDeeper');
    assert.deepEqual({ rank: await text(page, 'resultRank'), steps: await items(page, 'steps'), method: await text(page, 'method') },
      await standardOf(page, stored), name);
    assert.deepEqual(await deeper(page), { status, button: 'Show best route' }, name);
  }
});

test('the first figure the better route wins by is stated with both values and their units', async (t) => {
  // A Fragment of Minor worth 45 XP: condensing two of Infinitesimal into one gains 41.
  const gaining = { ...defaults(), goal: 1, fxp: [2, 45, ...PUBLISHED_FXP.slice(2)] };
  const cases = [
    [{ ...defaults(), abs: 6, goal: 6, v: 2, m: grades({ 4: 1 }), f: grades({ 2: 1, 3: 2, 4: 1 }) },
      'A better route exists: 1 Void-Touched used instead of 2. It is the best possible.'],
    [{ ...defaults(), abs: 4, goal: 5, v: 2, preserve: true, fmax: 3, f: grades({ 2: 1, 3: 1, 4: 1 }) },
      'A better route exists: 12 Fragment XP spent instead of 18 XP. It is the best possible.'],
    [{ ...defaults(), abs: 24, goal: 5, v: 2, upgradeCopies: false, m: grades({ 5: 1 }), f: grades({ 6: 1 }) },
      'A better route exists: 16 XP of Motes and Fragments spent instead of 22 XP. It is the best possible.'],
    [{ ...defaults(), abs: 31, goal: 8, m: grades({ 0: 5, 1: 5, 2: 1, 4: 7 }), copies: [{ xp: 0, count: 1 }] },
      'A better route exists: 32 XP of Motes, Fragments and spare copies spent instead of 33 XP. It is the best possible.'],
    [{ ...gaining, m: grades({ 0: 1 }), f: grades({ 0: 2 }) },
      'A better route exists: gains 41 XP by condensing instead of losing none. It is the best possible.'],
    [{ ...gaining, f: grades({ 0: 4 }) },
      'A better route exists: gains 82 XP by condensing instead of gaining 41 XP. It is the best possible.'],
  ];
  for (const [stored, status] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    await settled(page);
    assert.deepEqual(await deeper(page), { status: shownFor(status), button: 'Show standard plan' });
  }
});

test('inside the executable the search runs as from a website', async (t) => {
  const r = await harness.start();
  t.after(() => harness.stop(r));
  const posted = await harness.request(r, '/api/settings', { method: 'POST', session: true, body: JSON.stringify(FRAGMENT_FIRST) });
  assert.equal(posted.status, 200);
  const page = await visit(t, env.browser, r.url);
  await settled(page);
  assert.deepEqual(await deeper(page), { status: 'Showing the best route: +4 instead of +3. It is the best possible.', button: 'Show standard plan' });
});

test('a plan that is already the best says so, for items and spells alike', async (t) => {
  const BEST = 'This plan is the best possible: every order of operations was checked.';
  const page = await visit(t, env.browser, env.web.url, { record: { ...EXAMPLE, copies: [{ xp: 0, count: 2 }] } });
  await settled(page);
  assert.deepEqual(await deeper(page), { status: BEST, button: null });
  await page.click('#spell');
  await settled(page);
  assert.deepEqual(await deeper(page), { status: BEST, button: null });
});

test('a spell plan gets the deeper search too, and shows its better route', async (t) => {
  // +8 with 157 XP to +9: the plan spends a Fragment that two Greater Motes and a Superior Mote spare.
  const stored = { ...defaults(), mode: 'spell', abs: 412, goal: 9, preserve: true, m: grades({ 5: 3, 6: 2 }), f: grades({ 1: 2 }) };
  const page = await visit(t, env.browser, env.web.url, { record: stored });
  await settled(page);
  assert.deepEqual(await deeper(page), {
    status: 'Showing the best route: 0 Fragment XP spent instead of 4 XP. It is the best possible.', button: 'Show standard plan' });
  assert.deepEqual(await items(page, 'steps'), ['2 × Use Mote of Greater Potential on spell / discipline',
    'Use Mote of Superior Potential on spell / discipline']);
  assert.deepEqual([await text(page, 'resultRank'), await text(page, 'method')], ['+9', EXACT]);
  assert.deepEqual((await rows(page, 'leftovers')).find((r) => r[0] === 'Fragment of Minor Potential'), ['Fragment of Minor Potential', '2', '0', '2']);
  await page.click('#showDeeper');
  assert.deepEqual(await items(page, 'steps'), ['Use Mote of Greater Potential on spell / discipline',
    'Use Mote of Superior Potential on spell / discipline', 'Use Fragment of Minor Potential on spell / discipline']);
});

test('the page stays responsive while the search runs, and an edit ends it', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: LONG, setup: watchWorkers });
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
  assert.deepEqual(await page.evaluate(() => window.workers.slice(0, 2).map((w) => w.ended)), [true, true], 'a change of mode ends it too');
});

const CLIPBOARD = { permissions: ['clipboard-read', 'clipboard-write'] };
const copied = async (page) => {
  await page.click('#copyPlan');
  await page.waitForFunction(() => document.getElementById('planStatus').textContent === 'Plan copied.');
  return (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
};

test('Copy, Apply and Add to queue take the route on screen, whichever is chosen', async (t) => {
  const cases = [
    ['the best route', false, {
      text: ['Rankwise 1.3 · item · +4 → +7 (128 XP)', EXACT, '13 × Condense 2 Mote of Lesser Potential → 1 Mote of Potential'],
      entry: ['Target not met: reaches +7 of +8.', 'Uses 36 × Mote of Lesser Potential, 17 × Mote of Potential, 3 × Spare +0 (0 XP).'],
      applied: { abs: 128, m: grades({ 2: 1 }), copies: [] } }],
    ['the standard plan', true, {
      text: ['Rankwise 1.3 · item · +4 → +6 (65 XP)', 'best of bounded legal routes (not exhaustive)',
        '4 × Use Mote of Lesser Potential on spare copy (starts at 0 XP)'],
      entry: ['Target not met: reaches +6 of +8.', 'Uses 12 × Mote of Lesser Potential, 5 × Mote of Potential, 3 × Spare +0 (0 XP).'],
      applied: { abs: 65, m: grades({ 2: 25, 3: 12 }), copies: [], standardPlan: true } }],
  ];
  for (const [name, standard, want] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: PLAYER }, CLIPBOARD);
    await settled(page);
    if (standard) await page.click('#showDeeper');
    assert.deepEqual((await copied(page)).slice(0, 3), want.text, name);
    // The entry's upgrade and bag are the form's, so it takes the route on screen at once.
    await page.click('#queueAdd');
    assert.deepEqual(await page.$$eval('#queue li p', (ps) => ps.slice(0, 2).map((p) => p.textContent)), want.entry, name);
    confirmations(page, true);
    await page.click('#apply');
    const { queue, ...applied } = await record(page);
    assert.deepEqual(applied, { ...PLAYER, ...want.applied }, name);
    assert.equal(queue.length, 1, name);
  }
});

test('the choice of the standard plan is kept across an edit and a reload, and stored only while it stands', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: PLAYER });
  await settled(page);
  assert.equal(await stored(page), JSON.stringify(PLAYER));
  await page.click('#showDeeper');
  assert.deepEqual(await record(page), { ...PLAYER, standardPlan: true });
  // An edit that plans alike: no Infinite Fragment is held.
  const edited = { ...PLAYER, fxp: [...PUBLISHED_FXP.slice(0, 9), 50] };
  await page.click('summary:text("Advanced Fragment rules / exchange")');
  await page.fill('#fx9', '50');
  await page.click('#calculate');
  for (const when of ['after the edit', 'after a reload']) {
    if (when === 'after a reload') await page.reload();
    await settled(page);
    assert.deepEqual(await deeper(page), { status: PLAYER_FOUND, button: 'Show best route' }, when);
    assert.equal(await text(page, 'resultRank'), '+6', when);
    assert.deepEqual(await record(page), { ...edited, standardPlan: true }, when);
  }
  await page.click('#showDeeper');
  assert.equal(await text(page, 'resultRank'), '+7');
  assert.equal(await stored(page), JSON.stringify(edited), 'byte for byte as before');
});

// Holds the search's answers until the page calls release(), as a slow search would.
const holdAnswers = (page) => page.addInitScript(() => {
  window.held = [];
  window.release = () => window.held.splice(0).forEach((deliver) => deliver());
  const Original = Worker;
  window.Worker = class extends Original {
    set onmessage(handler) {
      super.onmessage = (e) => window.held.push(() => handler(e));
    }
  };
});

test('the best route replaces the standard plan in place: no jump, no lost focus, no flicker', async (t) => {
  for (const width of [1280, 390]) {
    const name = `${width} px`;
    // Queued as it stands, so that the entry takes the same route when it arrives.
    const { copies, ...upgrade } = PLAYER;
    const entry = { ...upgrade, copies, label: 'Boots' };
    const page = await visit(t, env.browser, env.web.url, { record: { ...PLAYER, queue: [entry] }, setup: holdAnswers },
      { viewport: { width, height: 800 } });
    await page.waitForFunction(() => window.held.length === 1);
    assert.equal(await text(page, 'resultRank'), '+6', `${name}: the standard plan stands while the search runs`);
    assert.equal(await text(page, 'deeperStatus'), SEARCHING, name);
    const label = page.getByRole('textbox', { name: 'Entry 1 label', exact: true });
    await label.focus();
    await label.evaluate((field) => field.setSelectionRange(1, 3));
    await page.evaluate(() => {
      document.getElementById('queueHeading').scrollIntoView({ behavior: 'instant' });
      scrollBy({ top: -40, behavior: 'instant' });
      window.hidden = [];
      new MutationObserver(() => window.hidden.push(document.getElementById('deeper').hidden))
        .observe(document.getElementById('deeper'), { attributes: true });
    });
    // The browser brings the selection into view in a frame of its own: the view is taken once
    // it stands still.
    const before = await page.evaluate(() => new Promise((done) => {
      const where = () => [scrollY, document.getElementById('queueHeading').getBoundingClientRect().top];
      let seen = where();
      let still = 0;
      const next = () => {
        const now = where();
        still = now[0] === seen[0] && now[1] === seen[1] ? still + 1 : 0;
        seen = now;
        if (still < 5) requestAnimationFrame(next);
        else done(now);
      };
      requestAnimationFrame(next);
    }));
    await page.evaluate(() => window.release());
    await page.waitForFunction(() => document.getElementById('resultRank').textContent === '+7');
    // A few frames on, once the browser has had its say.
    const after = await page.evaluate(() => new Promise((done) => {
      let frames = 5;
      const next = () => (--frames ? requestAnimationFrame(next) : done([scrollY, document.getElementById('queueHeading').getBoundingClientRect().top]));
      requestAnimationFrame(next);
    }));
    // Scrolling goes by whole pixels.
    assert.ok(Math.abs(after[1] - before[1]) < 1, `${name}: what the player looks at stays in place: ${before} → ${after}`);
    assert.deepEqual(await label.evaluate((field) => [field === document.activeElement, field.selectionStart, field.selectionEnd]),
      [true, 1, 3], `${name}: the focus and its selection stay`);
    assert.deepEqual(await page.evaluate(() => window.hidden.filter(Boolean)), [], `${name}: the section never goes away`);
    assert.deepEqual(await page.$$eval('#queue li p', (ps) => ps[0].textContent), 'Target not met: reaches +7 of +8.', name);
    assert.deepEqual(page.errors, [], name);
  }
});

// Everything the results panel shows of one route, labels of the figures included.
const panel = (page) => page.evaluate(() => {
  const text = (sel) => document.querySelector(sel).textContent;
  const all = (sel) => [...document.querySelectorAll(sel)].map((x) => x.textContent);
  return {
    rank: text('#resultRank'), status: text('#resultStatus'), short: text('#resultShort'), progress: text('#resultProgress'),
    metrics: [...document.querySelectorAll('.metrics div')].map((d) => [d.querySelector('b').textContent, d.querySelector('span').textContent]),
    method: text('#method'), note: text('#planNote'),
    rows: [...document.querySelectorAll('#leftovers tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
    steps: [...document.querySelectorAll('#steps li')].map((li) => li.firstChild.textContent),
  };
});

// Where the notice and its button stand, in pixels from the top of the results panel.
const placement = (page) => page.evaluate(() => {
  const box = (sel) => document.querySelector(sel).getBoundingClientRect();
  const top = box('.results').top;
  return {
    below: box('#deeper').top - box('#resultProgress').bottom,
    aboveMetrics: box('.metrics').top - box('#deeper').bottom,
    bottom: Math.max(box('#deeper').bottom, box('#showDeeper').bottom) - top,
    screen: innerHeight,
  };
});

test('the notice stands under the headline in the first screen, and the panel follows the route it shows', async (t) => {
  const standard = {
    rank: '+6', status: 'Found route to +6', short: '62 XP short of +7 · 190 XP short of +8', progress: '2 / 64 XP toward +7',
    metrics: [['+6', 'Without condensing'], ['+6', 'With selected rules'], ['0', 'Item XP lost to exchanges'], ['0', 'Void-Touched used']],
    method: 'best of bounded legal routes (not exhaustive)' + PROVISIONAL, note: NOTE_STANDARD,
    rows: [['Mote of Lesser Potential', '37', '12', '—', '25'], ['Mote of Potential', '17', '5', '—', '12'], ['Spare +0 (0 XP)', '3', '3', '—', '0']],
  };
  // The route upgrades three copies, so the steps name them by number.
  const spare = (k, lesser, potential, major, holding) => [
    `${lesser} × Use Mote of Lesser Potential on spare copy ${k} (starts at 0 XP)`,
    `${potential} × Use Mote of Potential on spare copy ${k} (starts at 0 XP)`,
    `${major} × Use Mote of Major Potential on spare copy ${k} (starts at 0 XP)`,
    `Merge spare copy ${k} holding ${holding} XP (adds ${holding + 1} XP)`,
  ];
  const better = {
    rank: '+7', status: 'Found route to +7', short: '127 XP short of +8', progress: '1 / 128 XP toward +8',
    metrics: [['+6', 'Standard plan without condensing'], ['+7', 'With selected rules'], ['33', 'Item XP lost to exchanges'], ['0', 'Void-Touched used']],
    method: EXACT + PROVISIONAL,
    note: `This route was checked against every legal order of operations.${NOTE_TAIL}`,
    rows: [['Mote of Lesser Potential', '37', '10', '−26', '1'], ['Mote of Potential', '17', '8', '−9', '0'],
      ['Mote of Major Potential', '0', '11', '+11', '0'], ['Spare +0 (0 XP)', '3', '3', '—', '0']],
    steps: [
      '13 × Condense 2 Mote of Lesser Potential → 1 Mote of Potential', '11 × Condense 2 Mote of Potential → 1 Mote of Major Potential',
      '2 × Use Mote of Major Potential on kept item', ...spare(1, 3, 3, 3, 33), ...spare(2, 3, 3, 3, 33), ...spare(3, 4, 2, 3, 31)],
  };
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
    const name = `${viewport.width} px`;
    const page = await visit(t, env.browser, env.web.url, { record: PLAYER }, { viewport, ...CLIPBOARD });
    await settled(page);
    assert.deepEqual(await panel(page), better, name);
    assert.deepEqual(await deeper(page), { status: PLAYER_SHOWN, button: 'Show standard plan' }, name);
    const where = await placement(page);
    assert.ok(where.below >= 0 && where.aboveMetrics >= 0, `${name}: between the headline and the figures: ${JSON.stringify(where)}`);
    assert.ok(where.bottom <= where.screen, `${name}: within the first screen of the panel: ${JSON.stringify(where)}`);

    await page.click('#showDeeper');
    const before = await panel(page);
    assert.deepEqual({ ...before, steps: before.steps.length }, { ...standard, steps: 9 }, name);
    assert.deepEqual(await deeper(page), { status: PLAYER_FOUND, button: 'Show best route' }, name);
    assert.ok((await placement(page)).bottom <= where.screen, `${name}: the way back stands in the same place`);

    await page.click('#showDeeper');
    assert.deepEqual(await panel(page), better, `${name}: back to the best route`);
    assert.deepEqual(await deeper(page), { status: PLAYER_SHOWN, button: 'Show standard plan' }, name);
  }
});

test('an edit clears the deeper texts at once, not when its calculation comes', async (t) => {
  const start = new Date('2026-12-01T12:00:00Z').getTime();
  const page = await visit(t, env.browser, env.web.url, { record: PLAYER, setup: (p) => p.clock.install({ time: start }) });
  await settled(page);
  await page.clock.pauseAt(start + 5000);
  await page.fill('#m5', '1');
  // The debounce cannot end while the clock stands still.
  assert.deepEqual({ ...(await deeper(page)), text: await text(page, 'deeperStatus'), plan: await text(page, 'planStatus') },
    { status: null, button: null, text: '', plan: 'Updating…' });
  await page.clock.runFor(180);
  await settled(page);
  assert.deepEqual(await deeper(page), { status: PLAYER_SHOWN, button: 'Show standard plan' }, 'the search of the new record');
  assert.equal(await text(page, 'resultRank'), '+7');
});

test('a better route found when the time ran out is shown, marked not exhaustive', async (t) => {
  const cases = [
    // Run in the page: the change names no constant of this file.
    ['a better route', (a) => ({ ...a, exhaustive: false, plan: a.plan && { ...a.plan, method: 'best order found in the time allowed (not exhaustive)' } }),
      'Showing the best route: +7 instead of +6. It is the best found in the time allowed; not every order was checked.', 'Show standard plan',
      ['+7', PARTIAL + PROVISIONAL, 'This printout holds the best route found in the time allowed; not every order was checked.']],
    ['none', (a) => ({ ...a, exhaustive: false, plan: null }),
      'This plan is the best found in the time allowed; not every order was checked.', null,
      ['+6', `best of bounded legal routes (not exhaustive)${PROVISIONAL}`, 'This printout holds the standard plan.']],
  ];
  for (const [name, change, status, button, [rank, method, route]] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: PLAYER, setup: (p) => rewriteAnswers(p, change) });
    await settled(page);
    assert.deepEqual(await deeper(page), { status, button }, name);
    assert.deepEqual([await text(page, 'resultRank'), await text(page, 'method'), await text(page, 'planNote'), await text(page, 'planRoute')],
      [rank, method, `This route is the best found in the time allowed; not every order of operations was checked.${NOTE_TAIL}`, route], name);
  }
});

test('a printout begins with the starting point and says which route it holds', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: PLAYER });
  await settled(page);
  const printed = async () => {
    await page.emulateMedia({ media: 'print' });
    const lines = (await page.locator('.results').innerText()).split('\n').filter((line) => line.trim());
    await page.emulateMedia({ media: 'screen' });
    return lines;
  };
  const start = [
    '3. Your upgrade plan', 'Starting point', 'Upgrade\tItem', 'Current rank\t+4 with 3 XP', 'Target rank\t+8',
    'Materials held\t37 × Mote of Lesser Potential, 17 × Mote of Potential, 3 × Spare +0 (0 XP)', 'Options\tPrefer saving Fragments'];
  const cases = [
    ['the best route', 'This printout holds the best route, the best possible.', '+7', PLAYER_SHOWN],
    ['the standard plan', 'This printout holds the standard plan.', '+6', PLAYER_FOUND],
  ];
  for (const [name, route, rank, notice] of cases) {
    if (name === 'the standard plan') await page.click('#showDeeper');
    const lines = await printed();
    assert.deepEqual(lines.slice(0, 9), [...start, route, rank], name);
    assert.ok(lines.includes(notice), name);
    assert.equal(lines.some((line) => line.includes('A better route exists')), name === 'the standard plan', name);
    for (const button of ['Show best route', 'Show standard plan', 'Copy plan', 'Print']) assert.ok(!lines.includes(button), `${name}: ${button}`);
  }
  // The screen never shows the starting point.
  assert.equal(await page.locator('#planStart').isVisible(), false);
});

test('the starting point lists what is held and the options that change the plan', async (t) => {
  const start = (page) => rows(page, 'planStart');
  const cases = [
    ['an empty form', defaults(), [['Upgrade', 'Item'], ['Current rank', '+0 with 0 XP'], ['Target rank', '+10'],
      ['Materials held', 'None'], ['Options', 'Defaults']]],
    ['a spell: no stacks and no item options', { ...defaults(), mode: 'spell', abs: 1023, legacy: true, condense: false, fmax: 2,
      fxp: [5, ...PUBLISHED_FXP.slice(1)], v: 2, m: grades({ 9: 3 }), f: grades({ 0: 4 }), copies: [{ xp: 3, count: 2 }] },
    [['Upgrade', 'Spell / discipline'], ['Current rank', '+10 with 0 XP'], ['Target rank', '+10'],
      ['Materials held', '3 × Mote of Infinite Potential, 4 × Fragment of Infinitesimal Potential, 2 × Void-Touched'],
      ['Options', 'Old mote-only mode']]],
    ['item options switched off', { ...defaults(), abs: 20, goal: 6, condense: false, upgradeCopies: false, fmax: 2,
      fxp: [2, 5, ...PUBLISHED_FXP.slice(2)], copies: [{ xp: 3, count: 2 }, { xp: 0, count: 0 }] },
    [['Upgrade', 'Item'], ['Current rank', '+4 with 5 XP'], ['Target rank', '+6'], ['Materials held', '2 × Spare +2 (3 XP)'],
      ['Options', 'Allow 2:1 condensing: off; Consider upgrading spare copies before merging: off; Minor item XP: 5']]],
    ['Fragment condensing limited', { ...defaults(), preserve: true, fmax: 3 },
      ['Options', 'Prefer saving Fragments; Highest Fragment source grade allowed for 2:1 condensing: Potential']],
    ['Fragment condensing off', { ...defaults(), fmax: 3, noFCondense: true }, ['Options', 'Disable automatic Fragment condensing']],
  ];
  for (const [name, stored, want] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    const got = await start(page);
    assert.deepEqual(Array.isArray(want[0]) ? got : got[4], want, name);
  }
});
