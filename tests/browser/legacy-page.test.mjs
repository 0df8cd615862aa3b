// The previous version's calculator as a player sees it: the result texts,
// the progress field, mote-only mode, the Fragment exchange recorder, the
// page's frame and guide, and its layout.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OFFLINE, setup, shotPath } from './lib.mjs';
import { fill, openLegacy, results } from './legacy.mjs';

const env = setup();

const ENTER = [['Enter your Mote / Fragment quantities to build a plan.']];
const WIKI_2X = 'Fragment spell values follow the wiki’s 2× pattern.';
const spellPanel = {
  mode: 'Spell / discipline result', label: 'spell points used', compare: null, condense: null,
};
const itemPanel = { mode: 'Item result', label: 'item points used' };

test('the result panel for the cases a player meets', async (t) => {
  const cases = [
    ['at load', {}, {
      ...spellPanel, rank: '+0', goal: 'Best possible with inventory', progress: '0 / 1 toward +1', pct: '0%', bar: '0%',
      usedXp: '0', pieces: '0', voidUsed: '0', left: '0', plan: ENTER, note: WIKI_2X,
    }],
    ['rank +10', { start: 10 }, {
      ...spellPanel, rank: '+10', goal: 'Maximum reached', progress: 'Maximum rank reached', pct: '100%', bar: '100%',
      usedXp: '0', pieces: '0', voidUsed: '0', left: '0', plan: ENTER, note: 'Maximum rank reached.',
    }],
    ['a spell past +10 in points, counted in the locale format', { m: { 9: 2 } }, {
      ...spellPanel, rank: '+10', goal: 'Maximum reached', progress: 'Maximum rank reached', pct: '100%', bar: '100%',
      usedXp: '1,024', pieces: '2', voidUsed: '0', left: '0', plan: [['Mote: Infinite Potential', 'use 2', 'left 0']],
      note: 'Maximum rank reached.',
    }],
    ['a spell with a Fragment whose value is from the wiki', { m: { 0: 1 }, f: { 2: 1 } }, {
      ...spellPanel, rank: '+3', goal: 'Best possible with inventory', progress: '1 / 8 toward +4', pct: '13%', bar: '13%',
      usedXp: '8', pieces: '1', voidUsed: '0', left: '1',
      plan: [['Mote: Infinitesimal Potential', 'use 0', 'left 1'], ['Fragment: Lesser Potential (wiki)', 'use 1', 'left 0']], note: WIKI_2X,
    }],
    ['Void-Touched toward a goal', { goal: 3, m: { 0: 1 }, v: 5 }, {
      ...spellPanel, rank: '+3', goal: 'Goal +3 reached', progress: '0 / 8 toward +4', pct: '0%', bar: '0%',
      usedXp: '1', pieces: '1', voidUsed: '2', left: '3',
      plan: [['Mote: Infinitesimal Potential', 'use 1', 'left 0'], ['Void-Touched', 'use 2', 'left 3']], note: WIKI_2X,
    }],
    ['a goal below the current rank', { start: 5, goal: 3, m: { 4: 2 } }, {
      ...spellPanel, rank: '+5', goal: 'Goal +3 reached', progress: '0 / 32 toward +6', pct: '0%', bar: '0%',
      usedXp: '0', pieces: '0', voidUsed: '0', left: '2', plan: [['Mote: Major Potential', 'use 0', 'left 2']], note: WIKI_2X,
    }],
    ['a goal the inventory cannot reach', { goal: 5, m: { 0: 3 } }, {
      ...spellPanel, rank: '+2', goal: 'Stops at +2', progress: '0 / 4 toward +3', pct: '0%', bar: '0%',
      usedXp: '3', pieces: '3', voidUsed: '0', left: '0', plan: [['Mote: Infinitesimal Potential', 'use 3', 'left 0']], note: WIKI_2X,
    }],
    ['an item from +3 with 6 Lesser Motes, condensing', { mode: 'item', start: 3, m: { 2: 6 } }, {
      ...itemPanel, rank: '+4', goal: 'Best possible with inventory', progress: '0 / 16 toward +5', pct: '0%', bar: '0%',
      usedXp: '8', pieces: '2', voidUsed: '0', left: '2',
      compare: ['+3 (0/8 toward +4)', '+4 (0/16 toward +5)', '0 XP', '4 XP'],
      plan: [['Mote: Lesser Potential', 'use 0', 'left 2'], ['Mote: Potential', 'use 2', 'left 0']],
      condense: [['4 × Lesser Potential', '→ 2 × Potential']],
      note: 'Condensing raises this item 1 additional full rank. Fragment trades are not automatically planned. Fragment values follow the wiki.',
    }],
    ['the same without condensing', { mode: 'item', start: 3, m: { 2: 6 }, condense: false }, {
      ...itemPanel, rank: '+3', goal: 'Best possible with inventory', progress: '0 / 8 toward +4', pct: '0%', bar: '0%',
      usedXp: '0', pieces: '0', voidUsed: '0', left: '6',
      compare: ['+3 (0/8 toward +4)', '+3 (0/8 toward +4)', '0 XP', '12 XP'],
      plan: [['Mote: Lesser Potential', 'use 0', 'left 6']], condense: null, note: 'Condensing is off.',
    }],
    ['an item from +1 with 2 Minor Motes and goal +2', { mode: 'item', start: 1, goal: 2, m: { 1: 2 } }, {
      ...itemPanel, rank: '+2', goal: 'Goal +2 reached', progress: '0 / 4 toward +3', pct: '0%', bar: '0%',
      usedXp: '2', pieces: '1', voidUsed: '0', left: '0',
      compare: ['+2 (0/4 toward +3)', '+2 (0/4 toward +3)', '0 XP', '0 XP'],
      plan: [['Mote: Minor Potential', 'use 0', 'left 0'], ['Mote: Lesser Potential', 'use 1', 'left 0']],
      condense: [['2 × Minor Potential', '→ 1 × Lesser Potential']],
      note: 'Condensing is required for this result; wiki Fragment values may contribute. Total raw item XP lost to Mote condensing: 0.',
    }],
    ['an item where applying directly ranks as high with no loss', { mode: 'item', start: 5, progress: 27, goal: 6, m: { 4: 2, 6: 1 } }, {
      ...itemPanel, rank: '+6', goal: 'Goal +6 reached', progress: '2 / 64 toward +7', pct: '3%', bar: '3%',
      usedXp: '7', pieces: '1', voidUsed: '0', left: '2',
      compare: ['+6 (2/64 toward +7)', '+6 (1/64 toward +7)', '0 XP', '10 XP'],
      plan: [['Mote: Major Potential', 'use 0', 'left 2'], ['Mote: Superior Potential', 'use 1', 'left 0']], condense: null,
      note: 'No Mote condensing is needed for this full-rank result. Fragment values follow the wiki.',
    }],
    ['an item with Fragments, one of them with a wiki value', { mode: 'item', start: 4, f: { 0: 1, 4: 2 } }, {
      ...itemPanel, rank: '+5', goal: 'Best possible with inventory', progress: '0 / 32 toward +6', pct: '0%', bar: '0%',
      usedXp: '16', pieces: '2', voidUsed: '0', left: '1',
      compare: ['+5 (0/32 toward +6)', '+5 (0/32 toward +6)', '0 XP', '2 XP'],
      plan: [['Fragment: Infinitesimal Potential (wiki)', 'use 0', 'left 1'], ['Fragment: Major Potential', 'use 2', 'left 0']],
      condense: null, note: 'No Mote condensing is needed for this full-rank result. Fragment values follow the wiki.',
    }],
  ];
  for (const [name, form, want] of cases) {
    const page = await openLegacy(t, env.browser, env.web.url);
    await fill(page, form);
    assert.deepEqual(await results(page), want, name);
    assert.deepEqual(page.errors, [], name);
  }
});

test('the progress field is held inside its rank', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  const field = async () => page.evaluate(() => {
    const p = document.getElementById('progressXp');
    return [p.value, p.disabled, p.max, document.getElementById('progressHint').textContent];
  });
  assert.deepEqual(await field(), ['0', false, '0', '0–0 points already in +0. Next rank costs 1.']);
  await page.selectOption('#startTier', '3');
  const cases = [['9', '7'], ['', '0'], ['05', '5'], ['-2', '0'], ['6', '6']];
  for (const [typed, shown] of cases) {
    await page.fill('#progressXp', typed);
    assert.deepEqual(await field(), [shown, false, '7', '0–7 points already in +3. Next rank costs 8.'], JSON.stringify(typed));
  }
  assert.equal((await results(page)).progress, '6 / 8 toward +4');
  await page.selectOption('#startTier', '10');
  assert.deepEqual(await field(), ['0', true, '0', 'A +10 is already max rank.']);
  await page.selectOption('#startTier', '2');
  assert.deepEqual(await field(), ['0', false, '3', '0–3 points already in +2. Next rank costs 4.']);
});

test('mote-only mode ignores the Fragments and keeps their counts', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  await fill(page, { m: { 0: 1 }, f: { 2: 1 } });
  const state = () => page.evaluate(() => ({
    text: document.getElementById('legacyState').textContent,
    buttons: [...document.querySelectorAll('#legacyToggleBtn, .legacyMirrorBtn')].map((b) => b.textContent),
    disabled: [...document.querySelectorAll('#fragmentPanel input, #fragmentPanel select, #fragmentPanel button')].map((e) => e.disabled),
    dimmed: document.getElementById('fragmentPanel').classList.contains('dimmed'),
    value: document.getElementById('fragment2').value,
  }));
  const off = await results(page);
  assert.equal(off.rank, '+3');
  const offState = await state();
  assert.equal(offState.text, 'Fragment support is ON.');
  assert.deepEqual(offState.buttons, ['Use old mote-only version', 'Use old mote-only version']);
  assert.ok(offState.disabled.length >= 15 && offState.disabled.every((d) => !d));

  await page.click('#legacyToggleBtn');
  const on = await results(page);
  assert.deepEqual([on.rank, on.progress, on.plan, on.left, on.note],
    ['+1', '0 / 2 toward +2', [['Mote: Infinitesimal Potential', 'use 1', 'left 0']], '0', 'Legacy mote-only mode: Fragments are ignored.']);
  const onState = await state();
  assert.equal(onState.text, 'Legacy mote-only mode is ON — Fragments are ignored.');
  assert.deepEqual(onState.buttons, ['Return to Fragment support', 'Return to Fragment support']);
  assert.ok(onState.disabled.every((d) => d) && onState.dimmed);
  assert.equal(onState.value, '1', 'the Fragment count stays in its field');
  await page.click('#itemTab');
  assert.equal((await results(page)).note, 'Legacy mote-only mode: Fragment inventory is ignored.');
  await page.click('#spellTab');

  // The guide's mirror button switches back and brings the calculator into view.
  await page.click('.legacyMirrorBtn');
  assert.deepEqual(await results(page), off);
  assert.equal((await state()).text, 'Fragment support is ON.');
  await page.waitForFunction(() => {
    const top = document.getElementById('calculator').getBoundingClientRect().top;
    return top >= 0 && top < 80;
  });
});

test('the exchange recorder refuses what it cannot record and records a trade', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  await page.click('#fragmentExchange summary');
  const counts = () => page.$$eval('#fragmentInputs input', (inputs) => inputs.map((i) => i.value));
  const REFUSED = 'Choose a higher grade and valid quantities within your inventory.';
  await fill(page, { f: { 0: 10, 1: 3, 3: 9999 } });
  const before = await counts();
  const cases = [
    ['nothing spent', [0, 1, '0', '1']],
    ['nothing typed', [0, 1, '', '']],
    ['a part of a Fragment', [0, 1, '2.5', '1']],
    ['received not whole', [0, 1, '2', '0.5']],
    ['the same grade', [1, 1, '1', '1']],
    ['a lower grade', [1, 0, '1', '1']],
    ['more than held', [0, 1, '11', '1']],
    ['above 9999 from a held grade', [0, 3, '1', '1']],
  ];
  for (const [name, [from, to, spent, received]] of cases) {
    await page.selectOption('#exchangeFrom', String(from));
    await page.selectOption('#exchangeTo', String(to));
    await page.fill('#exchangeSpent', spent);
    await page.fill('#exchangeReceived', received);
    await page.click('#applyExchange');
    assert.equal(await page.textContent('#exchangeStatus'), REFUSED, name);
    assert.deepEqual(await counts(), before, name);
  }
  // Spent and received are plain numbers: 1e1 is ten.
  await page.selectOption('#exchangeFrom', '0');
  await page.selectOption('#exchangeTo', '1');
  await page.fill('#exchangeSpent', '1e1');
  await page.fill('#exchangeReceived', '2');
  await page.click('#applyExchange');
  assert.equal(await page.textContent('#exchangeStatus'), 'Recorded 10 spent and 2 received.');
  assert.deepEqual((await counts()).slice(0, 4), ['0', '5', '0', '9999']);
  assert.deepEqual((await results(page)).plan.slice(0, 2).map((r) => r[0]), ['Fragment: Minor Potential', 'Fragment: Potential (wiki)']);

  await fill(page, { f: { 0: 4 }, legacy: true });
  await page.evaluate(() => applyExchange());
  assert.equal(await page.textContent('#exchangeStatus'), REFUSED, 'mote-only mode');
  assert.equal((await counts())[0], '4');
});

test('clear counts empties every count and keeps the rest', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  await fill(page, { mode: 'item', start: 4, progress: 3, goal: 7, m: { 1: 4, 9: 2 }, f: { 5: 6 }, v: 2, condense: false });
  await page.click('#clearBtn');
  const form = await page.evaluate(() => ({
    counts: [...document.querySelectorAll('#moteInputs input, #fragmentInputs input, #voidCount')].map((i) => i.value),
    rest: ['startTier', 'progressXp', 'goalTier'].map((id) => document.getElementById(id).value),
    condense: document.getElementById('allowCondense').checked,
    mode,
  }));
  assert.deepEqual(form, { counts: new Array(21).fill('0'), rest: ['4', '3', '7'], condense: false, mode: 'item' });
  assert.deepEqual((await results(page)).plan, ENTER);
});

test('the grade rows describe each grade for the chosen calculator', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  const rows = () => page.evaluate(() => ({
    motes: [...document.querySelectorAll('#moteInputs .mat')].map((r) => [r.querySelector('.num').textContent,
      r.querySelector('b').textContent, r.querySelector('.meta').textContent, r.querySelector('input').getAttribute('aria-label')]),
    frags: [...document.querySelectorAll('#fragmentInputs .mat')].map((r) => [r.querySelector('.num').textContent,
      r.querySelector('.pill').textContent, r.querySelector('.meta').textContent, r.querySelector('.meta').classList.contains('measured')]),
    condenseBox: !document.getElementById('condenseBox').hidden,
    tabs: ['spellTab', 'itemTab'].map((id) => document.getElementById(id).getAttribute('aria-selected')),
  }));
  const spell = await rows();
  assert.deepEqual(spell.motes[0], ['1', 'Mote of Infinitesimal Potential', '1 spell point · usable at any spell rank', 'Mote of Infinitesimal Potential count']);
  assert.deepEqual(spell.motes[3], ['4', 'Mote of Potential', '8 spell points · usable at any spell rank', 'Mote of Potential count']);
  assert.deepEqual(spell.frags.map((f) => f[1]), ['wiki', 'wiki', 'wiki', 'wiki', 'measured', 'measured', 'wiki', 'wiki', 'wiki', 'wiki']);
  assert.deepEqual(spell.frags[0], ['F1', 'wiki', '2 spell points · measured', true]);
  assert.deepEqual(spell.frags[9], ['F10', 'wiki', '1024 spell points · wiki', false]);
  assert.deepEqual([spell.condenseBox, spell.tabs], [false, ['true', 'false']]);
  await page.click('#itemTab');
  const item = await rows();
  assert.deepEqual(item.motes[1].slice(2), ['1 item point · usable through item +1', 'Mote of Minor Potential count']);
  assert.deepEqual(item.motes[9][2], '10 item points · usable through item +9');
  assert.deepEqual(item.frags[0].slice(2), ['2 item points · usable through +0 · wiki', false]);
  assert.deepEqual(item.frags[5].slice(2), ['11 item points · usable through +5 · measured', true]);
  assert.deepEqual([item.condenseBox, item.tabs], [true, ['false', 'true']]);
});

test('title, header, navigation, guide tables and footer', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  const shell = await page.evaluate(() => {
    const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent.trim());
    const cells = (id) => [...document.querySelectorAll(`#${id} tbody tr`)].map((tr) => [...tr.cells].map((c) => c.textContent));
    return {
      title: document.title,
      strip: [texts('.returnStrip a'), document.getElementById('returnCurrent').getAttribute('href')],
      eyebrow: texts('header .eyebrow')[0],
      h1: texts('header h1')[0],
      badges: texts('header .badge'),
      version: texts('header .version')[0],
      download: ((a) => a && [a.getAttribute('href'), a.hasAttribute('download'), a.hidden])(document.getElementById('downloadOffline')),
      nav: [...document.querySelectorAll('nav a')].map((a) => [a.textContent, a.getAttribute('href')]),
      targets: [...document.querySelectorAll('nav a')].every((a) => document.querySelector(a.getAttribute('href'))),
      motes: cells('moteTable'),
      fragments: cells('fragmentTable'),
      costs: cells('costTable'),
      goals: [...document.getElementById('goalTier').options].map((o) => [o.value, o.text]),
      ranks: [...document.getElementById('startTier').options].map((o) => o.text).join(' '),
      external: [...document.querySelectorAll('footer a')].map((a) => [a.target, a.rel, a.protocol]),
      disclaimer: document.querySelector('footer').textContent.includes('Unofficial fan tool; not affiliated with Daybreak.'),
      engine: { MOTES, FRAGMENTS, THRESH, COST, MAX_CONDENSE_SOURCE },
      live: document.querySelector('.results').getAttribute('aria-live'),
    };
  });
  const { engine } = shell;
  assert.equal(shell.title, 'Rankwise 1.2 — EverQuest Legends Upgrade Calculator');
  assert.deepEqual(shell.strip, [['Return to Rankwise 1.3'], 'index.html']);
  assert.equal(shell.eyebrow, 'Unofficial EverQuest Legends fan tool');
  assert.equal(shell.h1, 'Mote & Fragment Guide / Upgrade Calculator');
  assert.deepEqual(shell.badges, ['Spells / disciplines +0 → +10', 'Items +0 → +10', 'Fragments supported', 'Inventory planner',
    'Condensing optimizer', 'Legacy mote-only mode']);
  assert.equal(shell.version, 'Rankwise 1.2 · Nov 25, 2026');
  assert.deepEqual(shell.download, OFFLINE ? ['rankwise.exe', true, false] : null);
  assert.deepEqual(shell.nav, [['Calculator', '#calculator'], ['Quick explanation', '#quick'], ['Mote values', '#motes'],
    ['Fragments', '#fragments'], ['Tier costs', '#tiers'], ['Void-Touched', '#void'], ['Condensing', '#condense'], ['Thank the Dev', '#thankdev']]);
  assert.ok(shell.targets);
  assert.deepEqual(shell.motes, engine.MOTES.map((m, i) => [String(i + 1), m.name, String(m.spell), String(m.item), `+${m.maxTier}`]));
  assert.deepEqual(shell.fragments.map((r) => r.slice(0, 5)), engine.FRAGMENTS.map((f, i) =>
    [String(i + 1), f.name === 'Potential' ? 'Potential' : f.name.replace(' Potential', ''), f.spell.toLocaleString('en-US'), String(f.item), `+${f.maxTier}`]));
  assert.deepEqual(shell.fragments.map((r) => r[5]), ['spell measureditem: wiki', 'spell measureditem: wiki / ≥3 observed', 'wiki values',
    'wiki values', 'measured', 'measured', 'wiki values', 'wiki values', 'wiki values', 'wiki / developer maximum']);
  assert.deepEqual(shell.costs, engine.COST.map((c, r) => [`+${r} → +${r + 1}`, String(c), String(engine.THRESH[r + 1])]));
  assert.deepEqual(engine.THRESH, [0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023]);
  assert.equal(engine.MAX_CONDENSE_SOURCE, 7);
  assert.deepEqual(shell.goals, [['max', 'Maximum possible'], ...Array.from({ length: 10 }, (_, i) => [String(i + 1), `Reach +${i + 1}`])]);
  assert.equal(shell.ranks, '+0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +10');
  assert.equal(shell.external.length, 6);
  for (const a of shell.external) assert.deepEqual(a, ['_blank', 'noopener noreferrer', 'https:']);
  assert.ok(shell.disclaimer);
  assert.equal(shell.live, 'polite');
});

test('two columns from 900 px, one below, with the results in view while scrolling', async (t) => {
  const cases = [[1280, 2, 'sticky'], [900, 2, 'sticky'], [899, 1, 'static'], [390, 1, 'static']];
  for (const [width, columns, position] of cases) {
    const page = await openLegacy(t, env.browser, env.web.url, { viewport: { width, height: 900 } });
    await fill(page, { mode: 'item', start: 3, m: { 2: 6 }, f: { 4: 1 }, v: 1 });
    const got = await page.evaluate(() => ({
      columns: getComputedStyle(document.querySelector('.calc')).gridTemplateColumns.split(' ').length,
      position: getComputedStyle(document.querySelector('.results')).position,
      overflow: document.documentElement.scrollWidth > innerWidth,
    }));
    assert.deepEqual(got, { columns, position, overflow: false }, `${width} px`);
    if (width === 1280 || width === 390) {
      await page.screenshot({ path: shotPath(`legacy-${width}.png`), fullPage: width === 390 });
      await page.locator('#calculator').screenshot({ path: shotPath(`legacy-calculator-${width}.png`) });
    }
  }
});
