// The results panel and its three actions: copy, print, apply.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { confirmations, defaults, items, record, rows, searched, setup, states, text, visit, zeros } from './lib.mjs';

const env = setup();
const CLIPBOARD = { permissions: ['clipboard-read', 'clipboard-write'] };

const grades = (values) => Object.assign(zeros(), values);
const NAMES = ['Infinitesimal', 'Minor', 'Lesser', 'Potential', 'Major', 'Greater', 'Superior', 'Grand', 'Ascendant', 'Infinite'];
const TITLES = ['Mote', 'Fragment'].flatMap((kind) => NAMES.map((g, i) => `${kind} of ${g}${i === 3 ? '' : ' Potential'}`));
const ITEM = 'best of bounded legal routes (not exhaustive)';
const SPELL = 'exact bounded XP subset; Void last';
// A route proven the best possible, whichever search found it.
const EXACT = 'every legal order of operations checked';
const PROVISIONAL = ' · Fragment maximum exchange grade provisional.';
const NONE = 'No materials need to be spent for this route.';
const EXAMPLE = {
  ...defaults(), abs: 15, m: [6, 0, 1, 3, 27, 2, 0, 0, 0, 0], f: [0, 0, 0, 0, 2, 1, 0, 0, 0, 0], copies: [{ xp: 0, count: 2 }],
};
// Spell mode, +0 to +2 with three Motes of Infinitesimal Potential.
const SPELL_EXAMPLE_TEXT = [
  'Rankwise 1.3 · spell · +0 → +2 (3 XP)',
  EXACT,
  '3 × Use Mote of Infinitesimal Potential on spell / discipline',
  '',
  'Remaining:',
  ...TITLES.map((t) => `${t}: 0`),
  'Void-Touched: 0',
].join('\n');

const panel = async (page) => ({
  rank: await text(page, 'resultRank'),
  status: await text(page, 'resultStatus'),
  progress: await text(page, 'resultProgress'),
  bar: await page.evaluate(() => document.getElementById('bar').style.width),
  metrics: await page.evaluate(() => ['direct', 'condensed', 'loss', 'voidUsed'].map((id) => document.getElementById(id).textContent)),
  method: await text(page, 'method'),
  rows: await rows(page, 'leftovers'),
  steps: await items(page, 'steps'),
  apply: !(await page.locator('#apply').isDisabled()),
});

test('the spell example reads as a finished plan on screen and as plain text', async (t) => {
  const page = await visit(t, env.browser, env.web.url, {}, { permissions: ['clipboard-read', 'clipboard-write'] });
  await page.click('#spell');
  await page.selectOption('#goal', '2');
  await page.fill('#m0', '3');
  await page.click('#calculate');
  await searched(page);
  // A spell plan spends spell XP; it loses none to exchanges, as it never condenses.
  assert.deepEqual(await panel(page), {
    rank: '+2', status: 'Goal reached', progress: '0 / 4 XP toward +3', bar: '0%', metrics: ['+2', '+2', '3', '0'],
    method: EXACT, rows: [['Mote of Infinitesimal Potential', '3', '3', '0']],
    steps: ['3 × Use Mote of Infinitesimal Potential on spell / discipline'], apply: true,
  });
  await page.click('#copyPlan');
  await page.waitForFunction(() => document.getElementById('planStatus').textContent !== '');
  assert.equal(await text(page, 'planStatus'), 'Plan copied.');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied, SPELL_EXAMPLE_TEXT);
  assert.equal(copied.split('\n').length, 26);
});

test('the panel reports every kind of outcome', async (t) => {
  const cases = [
    ['rank +10', { ...defaults(), abs: 1023 }, {
      rank: '+10', status: 'Goal reached', progress: 'Maximum ordinary rank', bar: '100%', metrics: ['+10', '+10', '0', '0'],
      method: ITEM + PROVISIONAL, rows: [['No materials entered', '—', '—', '—', '—']], steps: [NONE], apply: false }],
    ['short of the goal', { ...defaults(), mode: 'spell', abs: 20, goal: 8 }, {
      rank: '+4', status: 'Found route to +4', progress: '5 / 16 XP toward +5', bar: '31.25%', metrics: ['+4', '+4', '0', '0'],
      method: SPELL, rows: [['No materials entered', '—', '—', '—']], steps: [NONE], apply: false }],
    ['condensing', { ...defaults(), abs: 1, goal: 2, m: grades({ 0: 4 }) }, {
      rank: '+2', status: 'Goal reached', progress: '0 / 4 XP toward +3', bar: '0%', metrics: ['+1', '+2', '2', '0'],
      method: EXACT + PROVISIONAL,
      rows: [['Mote of Infinitesimal Potential', '4', '0', '−4', '0'], ['Mote of Minor Potential', '0', '2', '+2', '0']],
      steps: ['Condense 2 Mote of Infinitesimal Potential → 1 Mote of Minor Potential', 'Use Mote of Minor Potential on kept item',
        'Condense 2 Mote of Infinitesimal Potential → 1 Mote of Minor Potential', 'Use Mote of Minor Potential on kept item'],
      apply: true }],
    ['mote-only item', { ...defaults(), legacy: true, goal: 1, m: grades({ 0: 1 }), f: grades({ 0: 5 }) }, {
      rank: '+1', status: 'Goal reached', progress: '0 / 2 XP toward +2', bar: '0%', metrics: ['+1', '+1', '0', '0'],
      method: `${EXACT} · 5 Fragments ignored and kept.${PROVISIONAL}`,
      rows: [['Mote of Infinitesimal Potential', '1', '1', '—', '0'], ['Fragment of Infinitesimal Potential', '5', '0', '—', '5']],
      steps: ['Use Mote of Infinitesimal Potential on kept item'], apply: true }],
    ['mote-only spell with stacks', { ...defaults(), mode: 'spell', legacy: true, goal: 2, m: grades({ 0: 3 }), f: grades({ 0: 5 }),
      copies: [{ xp: 0, count: 1 }] }, {
      rank: '+2', status: 'Goal reached', progress: '0 / 4 XP toward +3', bar: '0%', metrics: ['+2', '+2', '3', '0'],
      method: `${EXACT} · 5 Fragments ignored and kept.`,
      rows: [['Mote of Infinitesimal Potential', '3', '3', '0'], ['Fragment of Infinitesimal Potential', '5', '0', '5']],
      steps: ['3 × Use Mote of Infinitesimal Potential on spell / discipline'], apply: true }],
    ['stacks, one empty, no Fragment condensing', { ...defaults(), noFCondense: true, goal: 1,
      copies: [{ xp: 0, count: 0 }, { xp: 0, count: 1 }] }, {
      rank: '+1', status: 'Goal reached', progress: '0 / 2 XP toward +2', bar: '0%', metrics: ['+1', '+1', '0', '0'],
      method: EXACT, rows: [['Spare +0 (0 XP)', '1', '1', '—', '0']], steps: ['Merge spare copy holding 0 XP (adds 1 XP)'], apply: true }],
    ['Void-Touched', { ...defaults(), abs: 20, goal: 6, v: 3 }, {
      rank: '+6', status: 'Goal reached', progress: '0 / 64 XP toward +7', bar: '0%', metrics: ['+6', '+6', '0', '2'],
      method: EXACT + PROVISIONAL, rows: [['Void-Touched', '3', '2', '—', '1']],
      steps: ['2 × Use Void-Touched Potential on kept item/spell'], apply: true }],
  ];
  for (const [name, stored, want] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    await searched(page);
    assert.deepEqual(await panel(page), want, name);
  }
});

test('the example lists single steps without a count on screen but with one in the text', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: EXAMPLE }, { permissions: ['clipboard-read', 'clipboard-write'] });
  await searched(page);
  const steps = await items(page, 'steps');
  assert.equal(steps.length, 15);
  assert.deepEqual(steps.slice(0, 2), ['Use Fragment of Major Potential on kept item', '2 × Use Mote of Major Potential on kept item']);
  assert.equal(await text(page, 'resultRank'), '+7');
  await page.click('#copyPlan');
  await page.waitForFunction(() => document.getElementById('planStatus').textContent === 'Plan copied.');
  const lines = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
  assert.deepEqual(lines.slice(0, 4), [
    'Rankwise 1.3 · item · +4 → +7 (127 XP)', EXACT,
    '1 × Use Fragment of Major Potential on kept item', '2 × Use Mote of Major Potential on kept item']);
  assert.deepEqual(lines.slice(17), [
    '', 'Remaining:', 'Mote of Infinitesimal Potential: 4', 'Mote of Minor Potential: 0', 'Mote of Lesser Potential: 0',
    'Mote of Potential: 0', 'Mote of Major Potential: 16', ...TITLES.slice(5).map((x) => `${x}: 0`), 'Void-Touched: 0']);
});

test('copy falls back to a selected text box when the clipboard is out of reach', async (t) => {
  const cases = [
    ['no clipboard', () => Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined })],
    ['clipboard refuses', () => {
      Clipboard.prototype.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
    }],
  ];
  const record = { ...defaults(), mode: 'spell', goal: 2, m: grades({ 0: 3 }) };
  for (const [name, script] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record, setup: (p) => p.addInitScript(script) });
    await searched(page);
    await page.click('#copyPlan');
    const box = page.locator('#planCopy textarea');
    await box.waitFor();
    assert.equal(await box.inputValue(), SPELL_EXAMPLE_TEXT, name);
    const selected = await box.evaluate((el) => [el === document.activeElement, el.selectionStart, el.selectionEnd]);
    assert.deepEqual(selected, [true, 0, SPELL_EXAMPLE_TEXT.length], name);
    assert.equal(await text(page, 'planStatus'), '', `${name}: no error text`);
    // Taking focus announces the box; a live region would read it all out again.
    assert.equal(await box.evaluate((el) => el.closest('[aria-live]')), null, `${name}: outside the live region`);
    assert.equal(await page.getByRole('textbox', { name: 'Plan text', exact: true }).count(), 1, name);
    // The printout already holds the plan; the dark box is left out of it.
    await page.emulateMedia({ media: 'print' });
    assert.equal(await box.isVisible(), false, `${name}: not printed`);
    await page.emulateMedia({ media: 'screen' });
    assert.equal(await box.isVisible(), true, name);
    await page.click('#calculate');
    assert.equal(await box.count(), 0, `${name}: the next calculation clears it`);
  }
  // With no steps the empty step block leaves two empty lines before "Remaining:".
  const page = await visit(t, env.browser, env.web.url, { record: defaults(), setup: (p) => p.addInitScript(cases[0][1]) });
  await page.click('#copyPlan');
  const lines = (await page.locator('#planCopy textarea').inputValue()).split('\n');
  assert.deepEqual(lines.slice(0, 5), ['Rankwise 1.3 · item · +0 → +0 (0 XP)', ITEM, '', '', 'Remaining:']);
  assert.equal(lines.length, 26);
});

test('print opens the browser dialogue', async (t) => {
  const page = await visit(t, env.browser, env.web.url, {
    setup: (p) => p.addInitScript(() => { window.print = () => { window.printed = (window.printed || 0) + 1; }; }),
  });
  await page.click('#print');
  assert.equal(await page.evaluate(() => window.printed), 1);
});

test('apply moves the form to the end of the plan, after asking', async (t) => {
  const question = 'Update calculator counts and current rank to the completed plan? This does not change your game inventory.';
  const cases = [
    ['the example', EXAMPLE, { ...EXAMPLE, abs: 127, m: grades({ 0: 4, 4: 16 }), f: zeros(), copies: [] }],
    ['mote-only keeps the Fragments', { ...defaults(), legacy: true, goal: 1, m: grades({ 0: 1 }), f: grades({ 0: 5 }) },
      { ...defaults(), legacy: true, goal: 1, abs: 1, f: grades({ 0: 5 }) }],
    ['a spell plan keeps the stacks', { ...defaults(), mode: 'spell', goal: 2, m: grades({ 0: 3 }), copies: [{ xp: 3, count: 1 }] },
      { ...defaults(), mode: 'spell', goal: 2, abs: 3, copies: [{ xp: 3, count: 1 }] }],
    ['used-up and empty stacks go', { ...defaults(), goal: 1, copies: [{ xp: 0, count: 0 }, { xp: 0, count: 1 }] },
      { ...defaults(), goal: 1, abs: 1 }],
    ['all Void-Touched spent', { ...defaults(), abs: 20, goal: 6, v: 2 }, { ...defaults(), abs: 63, goal: 6 }],
  ];
  for (const [name, start, want] of cases) {
    for (const answer of [false, true]) {
      const page = await visit(t, env.browser, env.web.url, { record: start });
      await searched(page);
      const asked = confirmations(page, answer);
      await page.click('#apply');
      assert.deepEqual(asked, [question], name);
      assert.deepEqual(await record(page), answer ? want : start, `${name}, ${answer ? 'accepted' : 'declined'}`);
    }
  }
  // The form shows the new state: +7 with no partial XP, Void-Touched emptied.
  const page = await visit(t, env.browser, env.web.url, { record: { ...defaults(), abs: 20, goal: 6, v: 2 } });
  confirmations(page, true);
  await page.click('#apply');
  assert.deepEqual([await page.inputValue('#start'), await page.inputValue('#progress'), await page.inputValue('#void')], ['6', '0', '0']);
  assert.deepEqual(await items(page, 'steps'), [NONE]);
});

// Pressing the mouse on an action takes focus from the field just typed in,
// which fires `change` with nothing new to calculate.
test('right after typing, the first click on a plan action acts, and what it shows stays', async (t) => {
  const refuse = () => {
    Clipboard.prototype.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
  };
  const cases = [
    ['Apply plan to counts', 'apply', {}, async (page, asked) => {
      assert.equal(asked.length, 1, 'one click asks');
      assert.deepEqual((await record(page)).m, zeros());
    }],
    ['Copy plan', 'copyPlan', { permissions: ['clipboard-read', 'clipboard-write'] }, async (page) => {
      assert.equal(await text(page, 'planStatus'), 'Plan copied.');
    }],
    ['Copy plan without a clipboard', 'copyPlan', { script: refuse }, async (page) => {
      assert.equal(await page.locator('#planCopy textarea').isVisible(), true);
    }],
  ];
  for (const [name, button, { permissions = [], script }, check] of cases) {
    const start = new Date('2026-12-01T12:00:00Z').getTime();
    const page = await visit(t, env.browser, env.web.url, {
      setup: async (p) => {
        await p.clock.install({ time: start });
        if (script) await p.addInitScript(script);
      },
    }, { permissions });
    const asked = confirmations(page, true);
    await page.clock.pauseAt(start + 5000);
    await page.click('#m4');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('3');
    await page.clock.runFor(180);
    assert.equal(await text(page, 'resultRank'), '+4', name);
    await page.click(`#${button}`);
    // The clock stands still, so the page cannot poll by itself.
    for (let i = 0; i < 40 && !(await page.evaluate(() => document.getElementById('planStatus').textContent
      || document.getElementById('planCopy').children.length || document.getElementById('apply').disabled)); i++) {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    await page.clock.runFor(1000);
    await check(page, asked);
    if (button === 'copyPlan') assert.equal(await page.locator('#apply').isDisabled(), false, name);
    assert.deepEqual(page.errors, [], name);
  }
});

test('after Apply the focus moves to the order of operations, not to the page', async (t) => {
  for (const how of ['mouse', 'keyboard']) {
    const page = await visit(t, env.browser, env.web.url, { record: EXAMPLE });
    confirmations(page, true);
    if (how === 'mouse') await page.click('#apply');
    else {
      await page.focus('#apply');
      await page.keyboard.press('Enter');
    }
    assert.equal(await page.locator('#apply').isDisabled(), true, how);
    const focused = await page.evaluate(() => [document.activeElement.tagName, document.activeElement.textContent]);
    assert.deepEqual(focused, ['SUMMARY', 'Exact order of operations'], how);
  }
});

// Every text of the panel and its note, as one.
const words = (page) => page.evaluate(() => ['plan', 'planNote'].map((id) => document.getElementById(id).textContent).join(' '));

test('the panel\'s words agree with the proof, an empty form claims none, and a spell speaks of no item XP', async (t) => {
  const SPELL_TAIL = ' It prioritizes full rank, fewer Void-Touched, then retained resources.';
  const cases = [
    ['a proven item plan', EXAMPLE, 'This plan is the best possible: every order of operations was checked.', EXACT + PROVISIONAL,
      'This route was checked against every legal order of operations. It prioritizes full rank, lower exchange waste, fewer Void-Touched, then retained resources. Verify any provisional Fragment rules in game.'],
    ['a proven spell plan', { ...defaults(), mode: 'spell', goal: 2, m: grades({ 0: 3 }) },
      'This plan is the best possible: every order of operations was checked.', EXACT,
      `This route was checked against every legal order of operations.${SPELL_TAIL}`],
    ['an empty item form', defaults(), 'Nothing to plan yet: enter Motes, Fragments, Void-Touched or spare copies.', ITEM + PROVISIONAL,
      'Item planning compares bounded legal routes, not every possible permutation. It prioritizes full rank, lower exchange waste, fewer Void-Touched, then retained resources. Verify any provisional Fragment rules in game.'],
    ['an empty spell form, duplicates aside', { ...defaults(), mode: 'spell', copies: [{ xp: 0, count: 2 }] },
      'Nothing to plan yet: enter Motes, Fragments or Void-Touched.', SPELL,
      `Spell planning picks the materials that reach each rank with the least XP and uses Void-Touched last.${SPELL_TAIL}`],
  ];
  for (const [name, stored, status, method, note] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    await searched(page);
    assert.deepEqual([await text(page, 'deeperStatus'), await text(page, 'method'), await text(page, 'planNote')], [status, method, note], name);
    const all = await words(page);
    if (name.startsWith('a proven')) assert.doesNotMatch(all, /not exhaustive|not every possible permutation/, name);
    else assert.doesNotMatch(all, /best possible|checked/, name);
    if (stored.mode === 'spell') assert.doesNotMatch(all, /item XP|condens/i, name);
  }
});

test('a missed target is stated with its shortfall in the caution colour, never the success one', async (t) => {
  for (const width of [1280, 390]) {
    const page = await visit(t, env.browser, env.web.url, { record: EXAMPLE, queue: undefined }, { viewport: { width, height: 900 } });
    await searched(page);
    await page.click('#queueAdd');
    const seen = await page.evaluate(() => {
      const colour = (el) => getComputedStyle(el).color;
      const probe = (cls) => Object.assign(document.body.appendChild(document.createElement('p')), { className: cls });
      return {
        status: document.getElementById('resultStatus').textContent,
        short: document.getElementById('resultShort').textContent,
        colour: colour(document.getElementById('resultStatus')),
        entry: colour(document.querySelector('#queue li p')),
        caution: colour(probe('short')),
        success: colour(probe('good')),
      };
    });
    assert.deepEqual(seen.status, 'Found route to +7', `${width} px`);
    assert.deepEqual(seen.short, '128 XP short of +8 · 896 XP short of +10', `${width} px`);
    assert.equal(seen.colour, seen.caution, `${width} px`);
    assert.equal(seen.entry, seen.caution, `${width} px: as the queue marks it`);
    assert.notEqual(seen.caution, seen.success, `${width} px`);
  }
  // One rank short names that rank alone; a goal reached is a success.
  const page = await visit(t, env.browser, env.web.url, { record: { ...defaults(), mode: 'spell', goal: 3, m: grades({ 0: 3 }) } });
  assert.deepEqual([await text(page, 'resultStatus'), await text(page, 'resultShort'), await page.getAttribute('#resultStatus', 'class')],
    ['Found route to +2', '4 XP short of +3', 'short']);
  await page.fill('#m0', '7');
  await page.click('#calculate');
  assert.deepEqual([await text(page, 'resultStatus'), await page.locator('#resultShort').isHidden(), await page.getAttribute('#resultStatus', 'class')],
    ['Goal reached', true, 'good']);
});

// The player's record whose best route upgrades three spare copies.
const PLAYER = { ...defaults(), abs: 18, goal: 8, preserve: true, m: grades({ 2: 37, 3: 17 }), copies: [{ xp: 0, count: 3 }] };
// A route that condenses Motes and Fragments, uses a Void-Touched and merges a copy: the one
// the search proves, +3 to +6.
const CONDENSING = { ...defaults(), abs: 7, goal: 6, m: grades({ 1: 4, 2: 1, 3: 2 }), f: grades({ 1: 8 }), v: 1, copies: [{ xp: 0, count: 1 }] };

// Each row of the use-and-keep table, and whether Held − Use + Condensed = Left in it.
const keep = (page) => page.$$eval('#leftovers tr', (trs) => trs.map((tr) => {
  const cells = [...tr.cells].map((c) => c.textContent);
  const number = (x) => (x === '—' ? 0 : Number(x.replace('\u2212', '-')));
  const [held, use, condensed, left] = cells.slice(1).map(number);
  return { cells, adds: held - use + condensed === left };
}));

test('the use-and-keep table adds up in every row, condensed units signed, in every mode', async (t) => {
  const cases = [
    ['a route that condenses both, uses Void-Touched and merges', CONDENSING, [
      ['Mote of Minor Potential', '4', '0', '−4', '0'],
      ['Mote of Lesser Potential', '1', '1', '—', '0'],
      ['Mote of Potential', '2', '3', '+1', '0'],
      ['Fragment of Minor Potential', '8', '1', '−4', '3'],
      // Made by condensing and then used.
      ['Fragment of Potential', '0', '1', '+1', '0'],
      ['Void-Touched', '1', '1', '—', '0'],
      ['Spare +0 (0 XP)', '1', '1', '—', '0']]],
    ['mote-only keeps every Fragment', { ...CONDENSING, legacy: true }, null],
    ['the Example', EXAMPLE, null],
  ];
  for (const [name, stored, want] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    await searched(page);
    const table = await keep(page);
    assert.deepEqual(table.filter((r) => !r.adds), [], name);
    if (want) assert.deepEqual(table.map((r) => r.cells), want, name);
    if (stored.legacy) {
      assert.deepEqual(table.filter((r) => r.cells[0].startsWith('Fragment')).map((r) => r.cells),
        [['Fragment of Minor Potential', '8', '0', '—', '8']], name);
    }
  }
});

// Worked out by hand from the record: the kept item's or the copy's XP after each step, the
// count of the material a condensing made.
test('every step says where it leaves the thing it acts on, the last one where the plan ends', async (t) => {
  const cases = [
    ['the Example', EXAMPLE, [
      '→ +4 · 23 XP', '→ +5 · 33 XP', '→ +5 · 44 XP', '→ +5 · 50 XP',
      '→ +1 · 1 XP', '→ +2 · 3 XP', '→ +3 · 11 XP', '→ +4 · 19 XP', '→ +5 · 34 XP', '→ +5 · 40 XP', '→ +6 · 91 XP',
      '→ +1 · 1 XP', '→ +2 · 5 XP', '→ +5 · 35 XP', '→ +7 · 127 XP']],
    ['condensing, a copy and Void-Touched', CONDENSING, [
      '· 3 held', '· 3 held', '· 2 held', '· 1 held', '→ +3 · 13 XP',
      '→ +2 · 3 XP', '→ +2 · 5 XP', '→ +4 · 17 XP', '→ +5 · 31 XP', '→ +6 · 63 XP']],
    ['a spell', { ...defaults(), mode: 'spell', goal: 3, v: 1, m: grades({ 0: 3 }) }, ['→ +2 · 3 XP', '→ +3 · 7 XP']],
    ['three copies upgraded', PLAYER, [
      '· 30 held', '· 11 held', '→ +4 · 28 XP',
      '→ +2 · 6 XP', '→ +4 · 18 XP', '→ +5 · 33 XP', '→ +5 · 62 XP',
      '→ +2 · 6 XP', '→ +4 · 18 XP', '→ +5 · 33 XP', '→ +6 · 96 XP',
      '→ +3 · 8 XP', '→ +4 · 16 XP', '→ +5 · 31 XP', '→ +7 · 128 XP']],
  ];
  for (const [name, stored, want] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored }, CLIPBOARD);
    await searched(page);
    assert.deepEqual(await states(page, 'steps'), want, name);
    // The plan's end as the copied text gives it: "… → +7 (127 XP)".
    await page.click('#copyPlan');
    await page.waitForFunction(() => document.getElementById('planStatus').textContent === 'Plan copied.');
    const [, rank, xp] = (await page.evaluate(() => navigator.clipboard.readText())).match(/→ (\+\d+) \((\d+) XP\)/);
    assert.equal(want.at(-1), `→ ${rank} · ${xp} XP`, name);
  }
});

test('spare copies are numbered in the order the route opens them, where it upgrades several', async (t) => {
  const cases = [
    ['three', PLAYER, ['1', '1', '1', '1', '2', '2', '2', '2', '3', '3', '3', '3']],
    ['one', CONDENSING, []],
  ];
  for (const [name, stored, want] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored });
    await searched(page);
    const steps = await items(page, 'steps');
    assert.deepEqual(steps.flatMap((st) => st.match(/spare copy (\d+)/)?.slice(1) ?? []), want, name);
    // Each merge names the copy whose uses come just before it.
    const merges = steps.filter((st) => st.startsWith('Merge'));
    assert.equal(merges.length, name === 'three' ? 3 : 1, name);
    if (want.length) assert.deepEqual(merges.map((st) => st.split(' ')[3]), ['1', '2', '3'], name);
  }
});

// Scrolls the page so that the form's element `id` stands in the middle of the screen.
const middle = (page, id) => page.evaluate((at) => {
  const box = document.getElementById(at).getBoundingClientRect();
  scrollBy({ top: box.top + box.height / 2 - innerHeight / 2, behavior: 'instant' });
}, id);
// Whether the element `sel` is wholly on screen and uncovered at its centre, once the page
// has answered the scroll (within the time a step may take).
const inSight = (page, sel) => page.waitForFunction((s) => {
  const el = document.querySelector(s);
  const box = el.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return box.height > 0 && box.top >= 0 && box.bottom <= innerHeight && el.contains(hit);
}, sel).then(() => true, () => false);

test('the headline stays in sight wherever the form is scrolled, beside it or in a line below it', async (t) => {
  // The inventory's lower rows, Void-Touched, the duplicates and the form's last button.
  const places = ['m7', 'm9', 'void', 'addCopy', 'calculate'];
  const wide = await visit(t, env.browser, env.web.url, { record: EXAMPLE }, { viewport: { width: 1280, height: 900 } });
  await searched(wide);
  for (const id of places) {
    await middle(wide, id);
    assert.equal(await inSight(wide, '#resultRank'), true, `1280 px, ${id} in the middle`);
    assert.equal(await wide.locator('#resultSummary').isVisible(), false, `1280 px, ${id}: no line needed`);
  }
  // The steps scroll in their own box under the headline, and reach their end there.
  const box = wide.locator('.results > .body');
  await box.evaluate((el) => el.scrollBy({ top: el.scrollHeight, behavior: 'instant' }));
  assert.equal(await inSight(wide, '#resultRank'), true, '1280 px, the panel scrolled to its end');
  assert.equal(await inSight(wide, '#queueCopy'), true, '1280 px, the panel scrolled to its end');

  const narrow = await visit(t, env.browser, env.web.url, { record: EXAMPLE }, { viewport: { width: 390, height: 844 } });
  await searched(narrow);
  const line = narrow.locator('#resultSummary');
  // On one column the form's last part stands right above the headline, which then shows itself.
  for (const id of places.slice(0, 3)) {
    await middle(narrow, id);
    await line.waitFor({ state: 'visible' });
    assert.equal(await inSight(narrow, '#resultSummary a'), true, `390 px, ${id} in the middle`);
  }
  assert.equal(await line.textContent(), '+7 of +10 · not met See your plan');
  assert.ok((await line.boundingBox()).height < 50, 'one line');
  await narrow.evaluate(() => document.getElementById('resultRank').scrollIntoView({ block: 'center', behavior: 'instant' }));
  await line.waitFor({ state: 'hidden' });
  // The link takes the player, and the focus, to the plan.
  await middle(narrow, 'm9');
  await line.waitFor({ state: 'visible' });
  await narrow.click('#resultSummary a');
  await line.waitFor({ state: 'hidden' });
  assert.equal(await narrow.evaluate(() => document.activeElement.id), 'plan');
  await narrow.waitForFunction(() => document.getElementById('resultRank').getBoundingClientRect().top >= 0);
  assert.equal(await inSight(narrow, '#resultRank'), true, '390 px, after the link');
});

test('the printout carries the use-and-keep table and where each step leaves its thing', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: CONDENSING });
  await searched(page);
  await page.emulateMedia({ media: 'print' });
  const lines = (await page.locator('.results').innerText()).split('\n');
  assert.ok(lines.includes('Material\tHeld\tUse\tCondensed\tLeft'), lines.join('\n'));
  assert.ok(lines.includes('Fragment of Potential\t0\t1\t+1\t0'), lines.join('\n'));
  assert.ok(lines.includes('Merge spare copy holding 17 XP (adds 18 XP) → +5 · 31 XP'), lines.join('\n'));
  assert.deepEqual(await page.$$eval('#steps .state', (xs) => [...new Set(xs.map((x) => x.checkVisibility() && getComputedStyle(x).color))]),
    ['rgb(0, 0, 0)']);
});

// Counts the changes of the one live region.
const heard = (page) => page.evaluate(() => {
  window.heard = [];
  new MutationObserver(() => window.heard.push(document.getElementById('resultAnnounce').textContent))
    .observe(document.getElementById('resultAnnounce'), { childList: true, characterData: true, subtree: true });
});

test('a screen reader hears one summary per calculation, not every change of the panel', async (t) => {
  const start = new Date('2026-12-01T12:00:00Z').getTime();
  const page = await visit(t, env.browser, env.web.url, { record: PLAYER, setup: (p) => p.clock.install({ time: start }) }, CLIPBOARD);
  await searched(page);
  assert.equal(await text(page, 'resultAnnounce'), '+7 of +8 reached, best route proven');
  await heard(page);
  // Keystrokes within the pause make one calculation, and one summary once the search has
  // answered for it.
  await page.click('#m4');
  await page.keyboard.type('12', { delay: 20 });
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('3');
  await page.clock.runFor(180);
  await searched(page);
  await page.clock.runFor(1000);
  assert.deepEqual(await page.evaluate(() => window.heard), ['+7 of +8 reached, best route proven']);
  // The player's choice and a copy are heard too; nothing else is.
  await page.click('#showDeeper');
  await page.click('#copyPlan');
  await page.waitForFunction(() => document.getElementById('planStatus').textContent === 'Plan copied.');
  await page.clock.runFor(1000);
  assert.deepEqual(await page.evaluate(() => window.heard), ['+7 of +8 reached, best route proven',
    '+6 of +8 reached, standard plan shown, a better route exists', 'Plan copied.']);
  const cases = [
    [defaults(), '+0 of +10 reached, nothing to plan yet'],
    [EXAMPLE, '+7 of +10 reached, best route proven'],
    [{ ...defaults(), mode: 'spell', goal: 2, m: grades({ 0: 3 }) }, '+2 of +2 reached, best route proven'],
  ];
  for (const [stored, want] of cases) {
    const other = await visit(t, env.browser, env.web.url, { record: stored });
    await searched(other);
    const said = await text(other, 'resultAnnounce');
    assert.equal(said, want);
    assert.ok(said.length <= 160);
  }
});
