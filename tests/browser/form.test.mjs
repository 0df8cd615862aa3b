// The calculator form: the stored record, its clamps, write-back, debounce,
// mode buttons, the confirmations and the exchange recorder.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  confirmations, countSaves, defaults, ready, record, saves, setup, stored, text, visit, zeros,
} from './lib.mjs';

const env = setup();

const grades = (values) => Object.assign(zeros(), values);
const openAdvanced = (page) => page.click('summary:has-text("Advanced Fragment rules")');

test('the stored record carries all fifteen fields in order, read through the clamps', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  assert.equal(await stored(page), JSON.stringify(defaults()));

  await page.selectOption('#start', '4');
  await page.fill('#progress', '40');
  await page.selectOption('#goal', '2');
  for (const [id, value] of [['m0', '12.9'], ['m1', '-3'], ['m2', '1e3'], ['m3', '5000000'], ['f9', '7'], ['void', '7']]) {
    await page.fill(`#${id}`, value);
  }
  await openAdvanced(page);
  for (const id of ['legacy', 'preserve', 'noFCondense', 'bank']) await page.check(`#${id}`);
  for (const id of ['condense', 'upgradeCopies']) await page.uncheck(`#${id}`);
  await page.selectOption('#fmax', '8');
  for (const [id, value] of [['fx0', ''], ['fx1', '5000'], ['fx2', '0']]) await page.fill(`#${id}`, value);
  await page.click('#addCopy');
  await page.selectOption('.crank', '2');
  await page.fill('.cprogress', '9');
  await page.fill('.ccount', '2000');
  await page.click('#calculate');

  const want = {
    ...defaults(),
    abs: 30,
    goal: 4,
    m: grades({ 0: 12, 2: 1000, 3: 999999 }),
    f: grades({ 9: 7 }),
    v: 3,
    legacy: true,
    preserve: true,
    condense: false,
    upgradeCopies: false,
    fmax: 8,
    noFCondense: true,
    fxp: [1, 1023, 1, 6, 8, 11, 16, 22, 32, 45],
    copies: [{ xp: 6, count: 1023 }],
    bank: true,
  };
  assert.equal(await stored(page), JSON.stringify(want));
  // Partial XP and the target are written back; the other fields keep what was typed.
  const shown = await page.evaluate(() =>
    ['progress', 'goal', 'void', 'fx0', 'm3'].map((id) => document.getElementById(id).value)
      .concat(document.querySelector('.cprogress').value));
  assert.deepEqual(shown, ['15', '4', '7', '', '5000000', '9']);
  assert.equal(await text(page, 'progressHint'), '0–15 XP');
  assert.equal(await page.locator('#f0').isDisabled(), true, 'mote-only mode disables the Fragment fields');
});

test('partial XP follows the current rank', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  for (const [rank, hint, abs, disabled] of [['0', '0–0 XP', 0, false], ['3', '0–7 XP', 14, false], ['10', '0–0 XP', 1023, true]]) {
    await page.selectOption('#start', rank);
    if (!disabled) await page.fill('#progress', '99');
    await page.click('#calculate');
    assert.equal(await text(page, 'progressHint'), hint, `hint at +${rank}`);
    assert.equal((await record(page)).abs, abs, `abs at +${rank}`);
    assert.equal(await page.locator('#progress').isDisabled(), disabled);
    assert.equal(await page.getAttribute('#progress', 'max'), hint.slice(2, -3));
  }
});

test('a stored record is written into the form, tolerant of missing and foreign values', async (t) => {
  const cases = [
    ['an empty object', {}, defaults()],
    ['no stored record', undefined, defaults()],
    ['text that is not JSON', 'not json', defaults()],
    ['JSON null', 'null', defaults()],
    ['an array', '[1,2]', defaults()],
    ['nulls and a false option', { mode: 'spell', goal: null, fmax: null, condense: false },
      { ...defaults(), mode: 'spell', condense: false }],
    ['out-of-range and odd values',
      { abs: 5000, v: 7, goal: 15, m: [-3, '12'], f: 'xyz', fxp: [0, null, 5000], legacy: 1, bank: 'yes',
        copies: [{ xp: 6, count: 3 }, { xp: 2000 }, 5] },
      { ...defaults(), abs: 1023, m: grades({ 1: 12 }), v: 3, legacy: true, fxp: [1, 3, 1023, 6, 8, 11, 16, 22, 32, 45],
        copies: [{ xp: 6, count: 3 }, { xp: 1023, count: 0 }, { xp: 0, count: 0 }], bank: true }],
  ];
  for (const [name, stored, want] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    assert.deepEqual(await record(page), want, name);
    assert.deepEqual(page.errors, [], name);
  }
  // Values are written as they stand and clamped only when read.
  const page = await visit(t, env.browser, env.web.url, { record: { v: 7, fxp: [0], copies: [{ xp: 20, count: 1 }] } });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('void').value, document.getElementById('fx0').value,
    document.querySelector('.crank').value, document.querySelector('.cprogress').value]), ['7', '0', '4', '5']);
});

test('text from storage never becomes markup', async (t) => {
  const bad = '<img src=x onerror="window.hit=1">';
  const page = await visit(t, env.browser, env.web.url, {
    record: { mode: bad, m: [bad], fxp: [bad], v: bad, copies: [{ xp: bad, count: bad }], goal: bad },
  });
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 0);
  assert.equal(await page.evaluate(() => window.hit), undefined);
  assert.equal((await record(page)).mode, 'item');
});

test('without usable storage the page works and remembers nothing', async (t) => {
  const context = await env.browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.addInitScript(() => {
    for (const name of ['getItem', 'setItem']) {
      Storage.prototype[name] = () => { throw new DOMException('denied', 'SecurityError'); };
    }
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(env.web.url);
  await ready(page);
  await page.fill('#m4', '3');
  await page.click('#calculate');
  assert.equal(await text(page, 'resultRank'), '+4');
  assert.deepEqual(errors, []);
});

test('edits recalculate once, 180 ms after the last; Calculate cuts the wait short', async (t) => {
  const context = await env.browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const start = new Date('2026-12-01T12:00:00Z').getTime();
  await page.clock.install({ time: start });
  await countSaves(page);
  await page.goto(env.web.url);
  await ready(page);
  await page.clock.pauseAt(start + 5000);
  assert.equal(await saves(page), 1, 'the start-up calculation');

  for (let i = 1; i <= 5; i++) {
    await page.fill('#m0', String(i));
    if (i < 5) await page.clock.runFor(90);
  }
  assert.equal(await text(page, 'planStatus'), 'Updating…');
  assert.equal(await page.locator('#apply').isDisabled(), true);
  await page.clock.runFor(179);
  assert.equal(await saves(page), 1);
  await page.clock.runFor(1);
  assert.equal(await saves(page), 2);
  assert.deepEqual((await record(page)).m, grades({ 0: 5 }));
  assert.equal(await text(page, 'planStatus'), '');
  assert.equal(await page.locator('#apply').isDisabled(), false);

  await page.fill('#m0', '9');
  await page.click('#calculate');
  assert.equal(await saves(page), 3);
  await page.clock.runFor(1000);
  assert.equal(await saves(page), 3, 'the pending calculation was cancelled');
  assert.deepEqual((await record(page)).m, grades({ 0: 9 }));

  // Adding and removing a duplicate stack go through the same wait.
  await page.click('#addCopy');
  await page.clock.runFor(180);
  await page.click('[aria-label="Remove duplicate stack 1"]');
  assert.equal(await saves(page), 4);
  await page.clock.runFor(180);
  assert.equal(await saves(page), 5);
  assert.deepEqual((await record(page)).copies, []);
});

test('the mode buttons switch at once; item XP overrides change only the form', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  await openAdvanced(page);
  await page.fill('#fx1', '5');
  await page.click('#calculate');
  assert.equal(await text(page, 'meta1'), '1 / 5 XP');

  await page.click('#spell');
  assert.equal((await record(page)).mode, 'spell');
  assert.equal(await text(page, 'planStatus'), '');
  assert.equal(await page.getAttribute('#spell', 'aria-pressed'), 'true');
  assert.equal(await page.getAttribute('#item', 'aria-pressed'), 'false');
  assert.equal(await page.locator('#itemOptions').isHidden(), true);
  assert.equal(await text(page, 'meta1'), '2 / 4 XP');
  assert.equal(await text(page, 'meta9'), '512 / 1024 XP');

  await page.click('#item');
  assert.equal((await record(page)).mode, 'item');
  assert.equal(await page.locator('#itemOptions').isVisible(), true);
  assert.equal(await text(page, 'meta1'), '1 / 5 XP');
  // The reference table keeps the published value.
  assert.equal(await page.locator('#refTable tr:nth-child(2) td:nth-child(3)').textContent(), '3');

  await page.click('#resetRules');
  assert.equal(await page.inputValue('#fx1'), '3');
  assert.deepEqual((await record(page)).fxp, defaults().fxp);
  assert.equal(await text(page, 'meta1'), '1 / 3 XP');
});

test('clear, reset and example ask first and change nothing when declined', async (t) => {
  const start = {
    ...defaults(), mode: 'spell', abs: 20, goal: 8, m: grades({ 0: 4, 5: 2 }), f: grades({ 3: 1 }), v: 2,
    preserve: true, fmax: 3, fxp: [2, 3, 4, 6, 9, 11, 16, 22, 32, 45], copies: [{ xp: 3, count: 2 }], bank: true,
  };
  const example = {
    ...defaults(), abs: 15, m: [6, 0, 1, 3, 27, 2, 0, 0, 0, 0], f: [0, 0, 0, 0, 2, 1, 0, 0, 0, 0],
    copies: [{ xp: 0, count: 2 }],
  };
  const cases = [
    ['clear', 'Clear all material and duplicate counts?', { ...start, m: zeros(), f: zeros(), v: 0, copies: [] }],
    ['reset', 'Reset all calculator settings?', defaults()],
    ['reset', 'Reset all calculator settings and remove the 2 upgrades in the upgrade queue?', defaults(), {
      ...start, standardPlan: true, afterQueue: true, queue: [{ label: 'A', mode: 'item', abs: 3, goal: 4, copies: [], legacy: false,
        preserve: false, condense: true, upgradeCopies: true, fmax: 7, noFCondense: false }, { label: 'B', mode: 'spell', abs: 0, goal: 1,
        copies: [], legacy: false, preserve: false, condense: true, upgradeCopies: true, fmax: 7, noFCondense: false }] }],
    ['example', 'Replace current counts with an example inventory?', example],
  ];
  for (const [button, question, want, from = start] of cases) {
    for (const answer of [false, true]) {
      const page = await visit(t, env.browser, env.web.url, { record: from });
      assert.deepEqual(await record(page), from, 'the starting record is already normalised');
      // The recorder is hidden in spell mode, but its fields stay.
      await page.evaluate(() => { document.getElementById('exchangeSpent').value = '5'; });
      const asked = confirmations(page, answer);
      await page.click(`#${button}`);
      assert.deepEqual(asked, [question]);
      assert.deepEqual(await record(page), answer ? want : from, `${button}, ${answer ? 'accepted' : 'declined'}`);
      assert.equal(await page.inputValue('#exchangeSpent'), '5', 'the exchange recorder is left alone');
    }
  }
});

test('the exchange recorder moves Fragments up a grade, or refuses', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: { f: [5] } });
  await openAdvanced(page);
  const refused = 'Enter valid higher-grade exchange quantities.';
  const cases = [
    ['Lesser to Lesser', '2', '2', '1', '1', refused],
    ['down a grade', '1', '0', '1', '1', refused],
    ['more than owned', '0', '1', '6', '1', refused],
    ['nothing spent', '0', '1', '0', '1', refused],
    ['nothing received', '0', '1', '2', '', refused],
    ['valid', '0', '2', '4', '1', 'Recorded actual exchange in calculator only.'],
  ];
  for (const [name, from, to, spent, received, status] of cases) {
    await page.selectOption('#exchangeFrom', from);
    await page.selectOption('#exchangeTo', to);
    await page.fill('#exchangeSpent', spent);
    await page.fill('#exchangeReceived', received);
    await page.click('#calculate');
    await page.click('#exchange');
    assert.equal(await text(page, 'exchangeStatus'), status, name);
    const f = status === refused ? grades({ 0: 5 }) : grades({ 0: 1, 2: 1 });
    assert.deepEqual((await record(page)).f, f, name);
  }
  assert.equal(await text(page, 'planStatus'), '', 'a valid exchange recalculates at once');
});

test('the form starts with the published defaults in every select', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  const selects = await page.evaluate(() => Object.fromEntries(['start', 'goal', 'fmax', 'exchangeFrom', 'exchangeTo'].map((id) => {
    const s = document.getElementById(id);
    return [id, [s.options.length, s.options[s.selectedIndex].text]];
  })));
  assert.deepEqual(selects, {
    start: [11, '+0'], goal: [11, '+10'], fmax: [9, 'Grand'], exchangeFrom: [10, 'Infinitesimal'], exchangeTo: [10, 'Minor'],
  });
  assert.equal(await page.getAttribute('#m3', 'aria-label'), 'Mote of Potential count');
  assert.equal(await page.getAttribute('#f0', 'aria-label'), 'Fragment of Infinitesimal Potential count');
  assert.equal(await page.locator('label:has(#fx9)').textContent(), 'Infinite item XP');
});

test('removing a duplicate stack hands focus to the next row, or to the add button', async (t) => {
  const page = await visit(t, env.browser, env.web.url, {
    record: { copies: [{ xp: 0, count: 1 }, { xp: 0, count: 2 }, { xp: 0, count: 3 }] },
  });
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    return el.closest('.copy') ? `remove ${el.closest('.copy').querySelector('.ccount').value}` : el.id || el.tagName;
  });
  const remove = (k) => page.locator('.copy .remove').nth(k);
  await remove(1).click();
  assert.equal(await focused(), 'remove 3', 'the row that moved up');
  await remove(1).click();
  assert.equal(await focused(), 'addCopy', 'after the last row');
  await remove(0).focus();
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 'addCopy', 'the only row, by keyboard');
  assert.equal(await page.locator('.copy').count(), 0);
  await page.click('#calculate');
  assert.deepEqual((await record(page)).copies, []);
});

test('each duplicate stack\'s controls are named by its row, and the names follow a removal', async (t) => {
  const page = await visit(t, env.browser, env.web.url, {
    record: { copies: [{ xp: 1, count: 1 }, { xp: 3, count: 2 }, { xp: 7, count: 3 }] },
  });
  // Each row's four controls, found by their exact names, and what they hold.
  const rowsNamed = (k) => Promise.all([
    ['combobox', `Duplicate stack ${k} rank`],
    ['spinbutton', `Duplicate stack ${k} partial XP`],
    ['spinbutton', `Duplicate stack ${k} count`],
    ['button', `Remove duplicate stack ${k}`],
  ].map(async ([role, name]) => {
    const found = page.getByRole(role, { name, exact: true });
    const count = await found.count();
    return count === 1 ? (role === 'button' ? 'button' : found.inputValue()) : count;
  }));
  const look = async (n) => {
    const got = [];
    for (let k = 1; k <= n + 1; k++) got.push(await rowsNamed(k));
    return got;
  };
  assert.deepEqual(await look(3), [
    ['1', '0', '1', 'button'], ['2', '0', '2', 'button'], ['3', '0', '3', 'button'], [0, 0, 0, 0],
  ]);
  assert.equal(await page.getByRole('spinbutton', { name: 'Partial XP', exact: true }).getAttribute('id'), 'progress',
    'only the main field is named Partial XP');

  await page.getByRole('button', { name: 'Remove duplicate stack 1', exact: true }).click();
  assert.deepEqual(await look(2), [['2', '0', '2', 'button'], ['3', '0', '3', 'button'], [0, 0, 0, 0]], 'renumbered');
  await page.click('#addCopy');
  assert.deepEqual(await look(3), [
    ['2', '0', '2', 'button'], ['3', '0', '3', 'button'], ['0', '0', '1', 'button'], [0, 0, 0, 0],
  ]);
});

test('partial XP is named "Partial XP" and described by its hint', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: { abs: 15 } });
  const field = page.getByRole('spinbutton', { name: 'Partial XP', exact: true });
  assert.equal(await field.getAttribute('id'), 'progress');
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#progress' });
  const { nodes: [node] } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
  assert.deepEqual([node.name.value, node.description?.value], ['Partial XP', '0–15 XP']);
  // The label still works as one: a click on its text focuses the field.
  await page.click('text=Partial XP');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'progress');
});

// What a field says it uses: its aria-invalid mark and the text its description names.
const uses = (page, sel) => page.$eval(sel, (field) => [field.getAttribute('aria-invalid'),
  (field.getAttribute('aria-describedby') ?? '').split(' ').map((id) => document.getElementById(id)?.textContent ?? '')
    .filter((x) => x.startsWith('uses')).join()]);

test('a field whose value is clamped or rounded is marked and says what is used', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: { abs: 15, copies: [{ xp: 0, count: 1 }] } });
  await openAdvanced(page);
  await page.selectOption('.crank', '2');
  const cases = [
    ['#void', '7', 'uses 3'],
    ['#m0', '2.7', 'uses 2'],
    ['#m1', '99999999', 'uses 999,999'],
    ['#m2', '-3', 'uses 0'],
    ['#f3', '1e3', ''],
    ['#m3', '', ''],
    ['#m4', '12', ''],
    ['#progress', '2.5', 'uses 2'],
    ['#fx0', '', 'uses 1'],
    ['#fx1', '5000', 'uses 1,023'],
    ['.cprogress', '9', 'uses 3'],
    ['.ccount', '2000', 'uses 1,023'],
  ];
  for (const [sel, typed] of cases) await page.fill(sel, typed);
  await page.click('#calculate');
  for (const [sel, typed, said] of cases) {
    assert.deepEqual(await uses(page, sel), said ? ['true', said] : [null, ''], `${sel} holding "${typed}"`);
    // The field keeps what was typed, and the note stands beside it.
    assert.equal(await page.inputValue(sel), typed, sel);
    if (said) assert.equal(await page.locator(sel).locator('xpath=following-sibling::*[1]').textContent(), said, sel);
  }
  // The names stay the fields' own.
  assert.equal(await page.getByRole('spinbutton', { name: 'Void-Touched Potential (up to 3)', exact: true }).count(), 1);
  assert.equal(await page.locator('label:has(#fx1)').evaluate((l) => l.querySelector('.uses').getAttribute('aria-hidden')), 'true');
  // Partial XP beyond its rank's range is written back, and so uses what it shows.
  await page.fill('#progress', '40');
  await page.click('#calculate');
  assert.deepEqual([await page.inputValue('#progress'), ...(await uses(page, '#progress'))], ['15', null, '']);
  // A value brought in range is no longer marked.
  await page.fill('#void', '2');
  await page.click('#calculate');
  assert.deepEqual(await uses(page, '#void'), [null, '']);
  assert.equal(await page.locator('#void + .uses').isVisible(), false);
});

test('typing into a field that holds only 0 replaces the 0, by mouse or keyboard', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: { copies: [{ xp: 0, count: 1 }] } });
  await page.click('#m3');
  await page.keyboard.type('9');
  await page.focus('#m6');
  await page.keyboard.type('4');
  await page.keyboard.press('Tab');
  await page.keyboard.type('7');
  await page.click('.cprogress');
  await page.keyboard.type('0');
  // A field holding anything else keeps it.
  await page.click('.ccount');
  await page.keyboard.press('End');
  await page.keyboard.type('2');
  assert.deepEqual(await Promise.all(['#m3', '#m6', '#f6', '.cprogress', '.ccount'].map((sel) => page.inputValue(sel))),
    ['9', '4', '7', '0', '12']);
});
