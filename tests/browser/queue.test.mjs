// The upgrade queue: entries planned in order on what the ones before leave, their actions,
// the queue in the saved record, in both modes and at both widths.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { confirmations, countSaves, defaults, harness, record, saves, searched, setup, stored, text, visit, zeros } from './lib.mjs';

const env = setup();

const CLIPBOARD = { permissions: ['clipboard-read', 'clipboard-write'] };
const WIDTHS = [1280, 390];
const grades = (values) => Object.assign(zeros(), values);
// The Example's record as the page has always stored it, byte for byte.
const EXAMPLE_TEXT = '{"mode":"item","abs":15,"goal":10,"m":[6,0,1,3,27,2,0,0,0,0],"f":[0,0,0,0,2,1,0,0,0,0],"v":0,' +
  '"legacy":false,"preserve":false,"condense":true,"upgradeCopies":true,"fmax":7,"noFCondense":false,' +
  '"fxp":[2,3,4,6,8,11,16,22,32,45],"copies":[{"xp":0,"count":2}],"bank":false}';
const ASK_LOAD = (label) => `Replace the current upgrade with ${label} from the queue? Your counts stay as they are.`;
const button = (page, name) => page.getByRole('button', { name, exact: true });

// What each entry shows, as text.
const shown = (page) => page.$$eval('#queue > li', (lis) => lis.map((li) => ({
  label: li.querySelector('input').value,
  route: li.querySelector('.qhead span').textContent,
  result: li.querySelectorAll('p')[0].textContent,
  uses: li.querySelectorAll('p')[1].textContent,
  steps: li.querySelector('summary').textContent,
})));
const focused = (page) => page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.id);
const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());

// The Example as entry 1, then the spell from the Example's rank to +6 as entry 2.
async function twoEntries(page) {
  confirmations(page, true);
  await page.click('#example');
  await button(page, 'Add to queue').click();
  await page.click('#spell');
  await page.selectOption('#goal', '6');
  await page.click('#calculate');
  await button(page, 'Add to queue').click();
}

test('each entry is planned on what the entries before it leave, as by hand with Apply', async (t) => {
  for (const width of WIDTHS) {
    const page = await visit(t, env.browser, env.web.url, {}, { ...CLIPBOARD, viewport: { width, height: 900 } });
    await twoEntries(page);
    assert.deepEqual(await shown(page), [
      { label: 'Item 1', route: 'Item · +4 → +10', result: 'Target not met: reaches +7 of +10.',
        uses: 'Uses 2 × Mote of Infinitesimal Potential, 1 × Mote of Lesser Potential, 3 × Mote of Potential, ' +
          '11 × Mote of Major Potential, 2 × Mote of Greater Potential, 2 × Fragment of Major Potential, ' +
          '1 × Fragment of Greater Potential, 2 × Spare +0 (0 XP).', steps: 'Order of operations · 15 steps' },
      { label: 'Spell 2', route: 'Spell / discipline · +4 → +6', result: 'Target met: reaches +6.',
        uses: 'Uses 3 × Mote of Major Potential.', steps: 'Order of operations · 1 step' },
    ], `${width} px`);
    assert.equal(await text(page, 'queueLeft'), 'Left after the queue: 4 × Mote of Infinitesimal Potential, 13 × Mote of Major Potential.');
    assert.equal(await text(page, 'queueStatus'), 'Added Spell 2 to the queue.');
    // The steps are there when a fold is opened.
    await searched(page);
    await page.locator('#queue > li').first().locator('summary').click();
    await page.waitForFunction(() => document.querySelector('#queue li ol').children.length === 15);
    // Like the form's, an entry's steps say where they leave the item, the last where it ends.
    assert.deepEqual(await page.$$eval('#queue li ol li', (lis) => [lis[0], lis[14]].map((li) => li.textContent)),
      ['Use Fragment of Major Potential on kept item → +4 · 23 XP', 'Merge spare copy 2 holding 35 XP (adds 36 XP) → +7 · 127 XP']);
    await button(page, 'Copy queue plan').click();
    await page.waitForFunction(() => document.getElementById('queueStatus').textContent === 'Queue plan copied.');
    const [first, second] = (await clipboard(page)).split(/\n\n(?=\d+\. )/);

    // By hand: the first upgrade loaded and applied, then the second loaded on what is left.
    await button(page, 'Load entry 1').click();
    await page.click('#copyPlan');
    await page.waitForFunction(() => document.getElementById('planStatus').textContent === 'Plan copied.');
    assert.equal(first, `1. Item 1\n${await clipboard(page)}`);
    await page.click('#apply');
    await button(page, 'Load entry 2').click();
    await page.click('#copyPlan');
    await page.waitForFunction(() => document.getElementById('planStatus').textContent === 'Plan copied.');
    assert.equal(second, `2. Spell 2\n${await clipboard(page)}`);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), width, `${width} px: nothing sticks out`);
    assert.deepEqual(page.errors, []);
  }
});

test('a record without a queue is stored as before; the queue is added at its end and leaves with its last entry', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  confirmations(page, true);
  await page.click('#example');
  assert.equal(await stored(page), EXAMPLE_TEXT);
  await button(page, 'Add to queue').click();
  const withQueue = await stored(page);
  assert.equal(withQueue, `${EXAMPLE_TEXT.slice(0, -1)},"queue":[{"label":"Item 1","mode":"item","abs":15,"goal":10,` +
    '"copies":[{"xp":0,"count":2}],"legacy":false,"preserve":false,"condense":true,"upgradeCopies":true,"fmax":7,' +
    '"noFCondense":false}]}');
  await button(page, 'Remove entry 1').click();
  assert.equal(await stored(page), EXAMPLE_TEXT);
  // A reload brings the queue back, and Reset everything takes it away.
  await button(page, 'Add to queue').click();
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#queue > li').length === 1);
  assert.equal(await stored(page), withQueue);
  await button(page, 'Add to queue').click();
  await page.click('#reset');
  assert.equal(await page.locator('#queue > li').count(), 0);
  assert.equal(await text(page, 'queueStatus'), '', 'no word of an entry that is gone');
  assert.equal(JSON.parse(await stored(page)).queue, undefined);
});

test('a malformed stored queue is read tolerantly, and holds at most 20 entries', async (t) => {
  const queue = [null, 'Item 1', [], { mode: 'spell', abs: 5000, goal: -2, label: 7, fmax: 99 },
    ...Array.from({ length: 24 }, (_, k) => ({ label: `<b>E${k}</b>`, abs: 3, goal: 4 }))];
  const page = await visit(t, env.browser, env.web.url, { record: { ...defaults(), m: grades({ 0: 99 }), queue } });
  const entries = await shown(page);
  assert.equal(entries.length, 20);
  assert.deepEqual(entries[0], { label: '', route: 'Spell / discipline · +10 → +10', result: 'Target met: reaches +10.',
    uses: 'Uses nothing.', steps: 'Order of operations · 0 steps' });
  assert.deepEqual(entries.slice(1, 3).map((e) => [e.label, e.route]), [['<b>E0</b>', 'Item · +2 → +4'], ['<b>E1</b>', 'Item · +2 → +4']]);
  assert.equal(await page.locator('#queue b').count(), 0, 'labels are text');
  assert.equal(await page.getAttribute('#queue li input', 'placeholder'), 'Spell 1');
  const saved = (await record(page)).queue;
  assert.equal(saved.length, 20);
  assert.deepEqual(saved[0], { label: '', mode: 'spell', abs: 1023, goal: 10, copies: [], legacy: false, preserve: false,
    condense: true, upgradeCopies: true, fmax: 8, noFCondense: false });
  await button(page, 'Add to queue').click();
  assert.equal(await text(page, 'queueStatus'), 'The queue holds at most 20 upgrades.');
  assert.equal((await record(page)).queue.length, 20);
});

test('an entry that would make the saved record too large for the program to keep is refused', async (t) => {
  // About 31 KB of duplicate stacks: one entry fits beside the form's own, a second does not.
  const copies = Array.from({ length: 1500 }, () => ({ xp: 0, count: 1 }));
  const page = await visit(t, env.browser, env.web.url, { record: { ...defaults(), copies } });
  await button(page, 'Add to queue').click();
  assert.equal((await record(page)).queue.length, 1);
  await button(page, 'Add to queue').click();
  assert.equal(await text(page, 'queueStatus'),
    'This upgrade would make the saved settings larger than the 64 KiB the program keeps. Remove an entry or some duplicate stacks first.');
  assert.equal((await record(page)).queue.length, 1);
  assert.ok(new TextEncoder().encode(await stored(page)).length <= 65536);
});

test('entries move, go, take a new label and load, from the keyboard', async (t) => {
  for (const width of WIDTHS) {
    const page = await visit(t, env.browser, env.web.url, {}, { viewport: { width, height: 900 } });
    const asked = [];
    let answer = false;
    page.on('dialog', (d) => {
      asked.push(d.message());
      return answer ? d.accept() : d.dismiss();
    });
    await page.fill('#m0', '9');
    await button(page, 'Add to queue').focus();
    for (const goal of ['3', '2', '1']) {
      await page.selectOption('#goal', goal);
      await button(page, 'Add to queue').focus();
      await page.keyboard.press('Enter');
    }
    assert.equal(await focused(page), 'queueAdd', 'adding keeps the focus');
    const routes = async () => (await shown(page)).map((e) => `${e.label} ${e.route}`);
    assert.deepEqual(await routes(), ['Item 1 Item · +0 → +3', 'Item 2 Item · +0 → +2', 'Item 3 Item · +0 → +1']);

    await button(page, 'Move entry 3 up').focus();
    await page.keyboard.press('Enter');
    assert.deepEqual(await routes(), ['Item 1 Item · +0 → +3', 'Item 3 Item · +0 → +1', 'Item 2 Item · +0 → +2']);
    assert.equal(await focused(page), 'Move entry 2 up', 'the focus moves with the entry');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'Move entry 1 down', 'at the top, on the button that can still move it');
    assert.equal(await button(page, 'Move entry 1 up').isDisabled(), true);
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'Move entry 2 down');
    assert.equal(await button(page, 'Move entry 3 down').isDisabled(), true);
    assert.deepEqual(await routes(), ['Item 1 Item · +0 → +3', 'Item 3 Item · +0 → +1', 'Item 2 Item · +0 → +2']);

    await page.getByRole('textbox', { name: 'Entry 2 label', exact: true }).focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Boots');
    assert.equal((await record(page)).queue[1].label, 'Boots');

    await page.selectOption('#goal', '9');
    await page.click('#calculate');
    await button(page, 'Load entry 2').focus();
    await page.keyboard.press('Enter');
    assert.deepEqual(asked, [ASK_LOAD('Boots')]);
    assert.equal(await page.inputValue('#goal'), '9', 'declined: nothing changes');
    answer = true;
    await button(page, 'Load entry 1').focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#goal'), '3');
    assert.equal(await page.inputValue('#m0'), '9', 'the counts stay');
    assert.equal(await focused(page), 'Load entry 1');

    await button(page, 'Remove entry 1').focus();
    await page.keyboard.press('Enter');
    assert.deepEqual(await routes(), ['Boots Item · +0 → +1', 'Item 2 Item · +0 → +2']);
    assert.equal(await focused(page), 'Remove entry 1', 'the next entry takes its place');
    await button(page, 'Remove entry 2').focus();
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'Remove entry 1', 'the last one gives the focus to the one before');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'queueAdd');
    assert.equal(await button(page, 'Copy queue plan').isDisabled(), true);
    assert.equal(await page.locator('#queueEmpty').isVisible(), true);
    assert.deepEqual(page.errors, []);
  }
});

test('an edit of the counts replans the queue within the one debounce', async (t) => {
  const start = new Date('2026-12-01T12:00:00Z').getTime();
  const page = await visit(t, env.browser, env.web.url, {
    record: { ...defaults(), mode: 'spell', m: grades({ 0: 1 }), queue: [{ mode: 'spell', goal: 1 }, { mode: 'spell', goal: 2 }] },
    setup: async (p) => {
      await countSaves(p);
      await p.clock.install({ time: start });
    },
  });
  await page.clock.pauseAt(start + 5000);
  const results = async () => (await shown(page)).map((e) => e.result);
  assert.deepEqual(await results(), ['Target met: reaches +1.', 'Target not met: reaches +0 of +2.']);
  const before = await saves(page);
  await page.fill('#m0', '4');
  await page.fill('#m0', '5');
  await page.clock.runFor(179);
  assert.deepEqual(await results(), ['Target met: reaches +1.', 'Target not met: reaches +0 of +2.']);
  await page.clock.runFor(1);
  assert.deepEqual(await results(), ['Target met: reaches +1.', 'Target met: reaches +2.']);
  assert.equal(await saves(page), before + 1);
});

test('the printout holds the queue with every entry\'s steps, and none of the buttons', async (t) => {
  const page = await visit(t, env.browser, env.web.url, {}, { viewport: { width: 1280, height: 900 } });
  await twoEntries(page);
  await page.click('#share');
  await page.emulateMedia({ media: 'print' });
  await page.evaluate(() => dispatchEvent(new Event('beforeprint')));
  const printed = await page.evaluate(() => ({
    buttons: [...document.querySelectorAll('.results button')].filter((b) => b.checkVisibility()).map((b) => b.textContent),
    share: document.getElementById('sharing').checkVisibility(),
    steps: [...document.querySelectorAll('#queue ol')].map((ol) => ol.checkVisibility() && ol.children.length),
    left: document.getElementById('queueLeft').checkVisibility(),
  }));
  assert.deepEqual(printed, { buttons: [], share: false, steps: [15, 1], left: true });
});

test('Copy queue plan falls back to a selected text box', async (t) => {
  const page = await visit(t, env.browser, env.web.url, {
    record: { ...defaults(), mode: 'spell', goal: 2, m: grades({ 0: 3 }), queue: [{ mode: 'spell', goal: 1, label: 'Heal' }] },
    setup: (p) => p.addInitScript(() => Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined })),
  });
  await searched(page);
  await button(page, 'Copy queue plan').click();
  const box = page.getByRole('textbox', { name: 'Queue plan text', exact: true });
  const lines = (await box.inputValue()).split('\n');
  assert.deepEqual(lines.slice(0, 4), ['1. Heal', 'Rankwise 1.3 · spell · +0 → +1 (1 XP)', 'every legal order of operations checked',
    '1 × Use Mote of Infinitesimal Potential on spell / discipline']);
  assert.deepEqual(lines.slice(-2), ['Fragment of Infinite Potential: 0', 'Void-Touched: 0']);
  assert.deepEqual(await box.evaluate((el) => [el === document.activeElement, el.selectionEnd]), [true, lines.join('\n').length]);
  assert.equal(await text(page, 'queueStatus'), '');
});

test('inside the program the queue travels through the settings store, and a record without one is stored as before', async (t) => {
  const r = await harness.start();
  t.after(() => r.stop());
  const onServer = async () => (await harness.request(r, '/api/settings', { session: true })).text;
  const until = async (want) => {
    for (let i = 0; i < 200 && (await onServer()) !== want; i++) await new Promise((resolve) => setTimeout(resolve, 25));
    assert.equal(await onServer(), want);
  };
  const page = await visit(t, env.browser, r.url);
  confirmations(page, true);
  await page.click('#example');
  await until(EXAMPLE_TEXT);
  await button(page, 'Add to queue').click();
  await until(await stored(page));
  assert.equal(JSON.parse(await onServer()).queue.length, 1);

  // A new page on the same server, with its own storage, gets the queue back.
  const again = await visit(t, env.browser, r.url);
  assert.deepEqual(await shown(again), await shown(page));
  confirmations(again, true);
  await button(again, 'Remove entry 1').click();
  await until(EXAMPLE_TEXT);
});

// The player's record, whose best route reaches +7 where the standard plan reaches +6.
const PLAYER = { ...defaults(), abs: 18, goal: 8, preserve: true, m: grades({ 2: 37, 3: 17 }), copies: [{ xp: 0, count: 3 }] };
const asEntry = ({ copies, ...upgrade }, label) => ({ ...upgrade, copies, label });
// What each entry shows beneath its route, apart from what it still needs.
const said = (page) => page.$$eval('#queue > li', (lis) => lis.map((li) => [...li.querySelectorAll(':scope > p')].map((p) => p.textContent)));

test('each entry gets the deeper search, on what the route chosen for the one before leaves', async (t) => {
  const queue = [asEntry(PLAYER, 'Boots'), { mode: 'spell', abs: 0, goal: 5, label: 'Heal' }];
  const cases = [
    ['the best routes', [
      ['Target not met: reaches +7 of +8.', 'Uses 36 × Mote of Lesser Potential, 17 × Mote of Potential, 3 × Spare +0 (0 XP).',
        'Showing the best route: +7 instead of +6. It is the best possible.'],
      ['Target not met: reaches +2 of +5.', 'Uses 1 × Mote of Lesser Potential.',
        'This plan is the best possible: every order of operations was checked.'],
    ], 'Left after the queue: nothing.'],
    ['the standard plans', [
      ['Target not met: reaches +6 of +8.', 'Uses 12 × Mote of Lesser Potential, 5 × Mote of Potential, 3 × Spare +0 (0 XP).',
        'A better route exists: +7 instead of +6. It is the best possible.'],
      ['Target met: reaches +5.', 'Uses 4 × Mote of Potential.', 'This plan is the best possible: every order of operations was checked.'],
    ], 'Left after the queue: 25 × Mote of Lesser Potential, 8 × Mote of Potential.'],
  ];
  for (const width of WIDTHS) {
    const page = await visit(t, env.browser, env.web.url, { record: { ...PLAYER, queue } }, { viewport: { width, height: 900 } });
    for (const [name, entries, left] of cases) {
      // The entries follow the form's choice of route.
      if (name === 'the standard plans') await page.click('#showDeeper');
      await searched(page);
      assert.deepEqual(await said(page), entries, `${width} px, ${name}`);
      assert.equal(await text(page, 'queueLeft'), left, `${width} px, ${name}`);
    }
    assert.deepEqual(page.errors, []);
  }
});

test('Plan after the queue, and Mark done, plan as by hand on what the queue leaves', async (t) => {
  const ring = { mode: 'item', abs: 3, goal: 6, label: 'Ring' };
  const CLIPBOARD = { permissions: ['clipboard-read', 'clipboard-write'] };
  const planText = async (page) => {
    await searched(page);
    await page.click('#copyPlan');
    await page.waitForFunction(() => document.getElementById('planStatus').textContent === 'Plan copied.');
    return page.evaluate(() => navigator.clipboard.readText());
  };
  // By hand: the leftovers typed into the form, and no queue.
  const left = { ...PLAYER, m: grades({ 2: 10 }) };
  const byHand = await planText(await visit(t, env.browser, env.web.url, { record: left }, CLIPBOARD));

  const page = await visit(t, env.browser, env.web.url, { record: { ...PLAYER, queue: [ring] } }, CLIPBOARD);
  await searched(page);
  assert.equal(await text(page, 'queueLeft'), 'Left after the queue: 10 × Mote of Lesser Potential.');
  assert.equal(await text(page, 'basisText'), "Planned on your whole inventory, before the queue's upgrades.");
  assert.notEqual(await planText(page), byHand);
  await page.getByRole('checkbox', { name: 'Plan after the queue' }).check();
  assert.equal(await text(page, 'basisText'), "Planned on what the queue's 1 upgrade leaves.");
  assert.equal(await planText(page), byHand);
  const { queue, ...saved } = await record(page);
  assert.deepEqual(saved, { ...PLAYER, afterQueue: true });

  const asked = confirmations(page, true);
  await button(page, 'Mark entry 1 done').click();
  assert.deepEqual(asked, ['Mark Ring done? What its route uses comes out of your Motes, Fragments and Void-Touched, and the entry leaves the queue.']);
  assert.deepEqual(await record(page), { ...left, afterQueue: true });
  assert.equal(await focused(page), 'queueAdd', 'the focus stays in the queue');
  assert.equal(await page.locator('#basis').isHidden(), true, 'with no queue there is nothing to say');
  assert.equal(await planText(page), byHand);
});
