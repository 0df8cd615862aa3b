// The import panel: file and folder pickers, drops, the candidate list, the
// zero and bank questions, and "Find installed game" against the executable.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { harness, record, setup, shotPath, text, visit, zeros } from './lib.mjs';

const env = setup();

const NOT_EXPORT = 'Not an inventory export: Location, Name and Count columns are required.';
const ASK_ZERO = 'No upgrade materials found. Replace the current inventory with zeros? Check the Currency tab warning first.';
const ASK_REIMPORT = 'Reimport the last file with this bank setting? Manual inventory edits will be replaced.';
const NO_EXPORTS = 'No *-Inventory.txt exports found.';
const PLACEHOLDER = 'Select a character/server…';

const grades = (values) => Object.assign(zeros(), values);
const exportOf = (rows) => ['Location\tName\tID\tCount', ...rows.map((r) => r.join('\t'))].join('\r\n') + '\r\n';
// 5 Minor Motes and 2 Major Fragments in bags, 7 Minor Motes in the bank.
const BAGS_AND_BANK = exportOf([
  ['General1', 'Mote of Minor Potential', '11', '5'],
  ['General2', 'Fragment of Major Potential', '12', '2'],
  ['Bank1', 'Mote of Minor Potential', '11', '7'],
  ['General3', 'Rusty Sword', '13', '1'],
]);

function files(t, tree) {
  const dir = harness.tempDir();
  for (const [name, bytes, when] of tree) {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
    if (when) fs.utimesSync(file, new Date(when), new Date(when));
  }
  return dir;
}

// Answers the page's questions from a list, true for OK; records them.
function answers(page, replies = []) {
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.message());
    if (replies.length ? replies.shift() : true) d.accept();
    else d.dismiss();
  });
  return { asked, reply: (...r) => replies.push(...r) };
}

const pick = async (page, button, target) => {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(button)]);
  await chooser.setFiles(target);
};
const statusOf = (page) => page.evaluate(() => {
  const s = document.getElementById('importStatus');
  return [s.textContent, s.classList.contains('error')];
});
const waitStatus = (page, wanted) =>
  page.waitForFunction((w) => document.getElementById('importStatus').textContent === w, wanted);
const options = (page) => page.$$eval('#candidate option', (os) => os.map((o) => [o.value, o.textContent]));
const localTime = (page, ms) => page.evaluate((t) => new Date(t).toLocaleString(), ms);

// Files made in the page, as a drop hands them over.
async function drop(page, list) {
  const data = await page.evaluateHandle((items) => {
    const dt = new DataTransfer();
    for (const [name, body, when] of items) dt.items.add(new File([body], name, { lastModified: when || 0 }));
    return dt;
  }, list);
  await page.dispatchEvent('#drop', 'dragenter', { dataTransfer: data });
  await page.dispatchEvent('#drop', 'dragover', { dataTransfer: data });
  const lit = await page.$eval('#drop', (d) => d.classList.contains('over'));
  await page.dispatchEvent('#drop', 'drop', { dataTransfer: data });
  return lit;
}

test('a picked file is imported into the counts alone, and the same file can be picked again', async (t) => {
  const dir = files(t, [['Pat_Vox-Inventory.txt', BAGS_AND_BANK]]);
  const page = await visit(t, env.browser, env.web.url);
  answers(page);
  assert.equal(await page.locator('#find').isHidden(), true, 'no server search outside the executable');
  assert.deepEqual(await statusOf(page), ['Manual entry works too.', false]);
  await page.selectOption('#start', '4');
  await page.fill('#m0', '9');
  await page.click('#calculate');

  const summary = 'Pat_Vox-Inventory.txt: 7 materials in 2 stacks; 1 bank stacks excluded. ';
  for (const round of ['first', 'again']) {
    // The same file gives the same status: clear it, so that the wait sees this round's.
    await page.evaluate(() => { document.getElementById('importStatus').textContent = ''; });
    await pick(page, '#browse', path.join(dir, 'Pat_Vox-Inventory.txt'));
    await waitStatus(page, summary);
    const r = await record(page);
    assert.deepEqual([r.m, r.f, r.v, r.abs], [grades({ 1: 5 }), grades({ 4: 2 }), 0, 15], round);
    assert.equal(await page.$eval('#file', (f) => f.value), '', 'the picker is cleared');
    await page.fill('#m1', '99');
    await page.click('#calculate');
  }
  assert.deepEqual(page.errors, []);
});

test('a folder lists its exports newest first, at any depth, and loads the chosen one', async (t) => {
  const older = '2025-01-02T03:04:05Z';
  const newer = '2025-06-07T08:09:10Z';
  const dir = files(t, [
    ['picked/Old_Srv-Inventory.txt', exportOf([['General1', 'Mote of Lesser Potential', '1', '4']]), older],
    ['picked/sub/deeper/New_Srv-INVENTORY.TXT', exportOf([['General1', 'Fragment of Minor Potential', '1', '6']]), newer],
    ['picked/notes.txt', 'hello'],
    ['picked/Old_Srv-Inventory.txt.bak', 'x'],
  ]);
  const page = await visit(t, env.browser, env.web.url);
  await pick(page, '#scan', path.join(dir, 'picked'));
  await waitStatus(page, '2 exports found. Choose one and click Load selected.');
  assert.equal(await page.locator('#candidates').isVisible(), true);
  assert.deepEqual(await options(page), [
    ['', PLACEHOLDER],
    ['0', `New / Srv · ${await localTime(page, Date.parse(newer))} · picked/sub/deeper/New_Srv-INVENTORY.TXT`],
    ['1', `Old / Srv · ${await localTime(page, Date.parse(older))} · picked/Old_Srv-Inventory.txt`],
  ]);
  assert.equal(await page.$eval('#folder', (f) => f.value), '', 'the picker is cleared');
  await page.click('#load');
  assert.deepEqual((await record(page)).m, zeros(), 'the placeholder loads nothing');

  await page.selectOption('#candidate', '1');
  await page.click('#load');
  await waitStatus(page, 'Old_Srv-Inventory.txt: 4 materials in 1 stacks; 0 bank stacks excluded. ');
  assert.deepEqual((await record(page)).m, grades({ 2: 4 }));
  await page.locator('#drop').screenshot({ path: shotPath('import-panel.png') });

  // A folder with a single export imports it at once.
  const single = files(t, [['one/Solo_Srv-Inventory.txt', BAGS_AND_BANK], ['one/readme.txt', 'x']]);
  await pick(page, '#scan', path.join(single, 'one'));
  await waitStatus(page, 'Solo_Srv-Inventory.txt: 7 materials in 2 stacks; 1 bank stacks excluded. ');
  assert.equal(await page.$eval('#candidate', (s) => s.value), '0');
  assert.equal((await options(page)).length, 2);
  assert.deepEqual(page.errors, []);
});

test('drops light the panel; one file is read whatever its name, several are offered', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  await page.fill('#m0', '9');
  await page.click('#calculate');

  assert.equal(await drop(page, [['readme.txt', 'just some notes\n']]), true, 'highlighted while dragged over');
  await waitStatus(page, NOT_EXPORT);
  assert.deepEqual(await statusOf(page), [NOT_EXPORT, true]);
  assert.equal(await page.$eval('#drop', (d) => d.classList.contains('over')), false, 'the drop ends the highlight');
  assert.deepEqual((await record(page)).m, grades({ 0: 9 }), 'a failed parse changes nothing');

  await page.dispatchEvent('#drop', 'dragenter');
  await page.dispatchEvent('#drop', 'dragleave');
  assert.equal(await page.$eval('#drop', (d) => d.classList.contains('over')), false, 'leaving ends the highlight');

  await drop(page, [['saved as notes.txt', BAGS_AND_BANK]]);
  await waitStatus(page, 'saved as notes.txt: 7 materials in 2 stacks; 1 bank stacks excluded. ');

  await drop(page, [
    ['Bob_Ser-ver-Inventory.txt', 'x', 3000], ['Solo-Inventory.txt', 'x', 4000], ['_Srv-Inventory.txt', 'x', 2000],
    ['Al_Srv-Inventory.txt', 'x', 0], ['other.txt', 'x', 5000],
  ]);
  await waitStatus(page, '4 exports found. Choose one and click Load selected.');
  const names = (await options(page)).map(([, label]) => label.split(' · ')[0]);
  assert.deepEqual(names, [PLACEHOLDER, 'Solo-Inventory.txt', 'Bob_Ser-ver-Inventory.txt', '_Srv-Inventory.txt', 'Al / Srv']);
  assert.equal((await options(page))[4][1], 'Al / Srv ·  · Al_Srv-Inventory.txt', 'no time: empty text, listed last');

  await drop(page, [['a.txt', 'x'], ['b.txt', 'y']]);
  await waitStatus(page, NO_EXPORTS);
  assert.deepEqual(await statusOf(page), [NO_EXPORTS, true]);
  assert.equal(await page.locator('#candidates').isHidden(), true);
  assert.deepEqual(page.errors, []);
});

// A drag of a file from outside the browser, as the browser itself delivers it, onto the
// middle of an element, scrolled into view.
async function dragFile(page, file, selector) {
  const cdp = await page.context().newCDPSession(page);
  await page.locator(selector).scrollIntoViewIfNeeded();
  const box = await page.locator(selector).boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2, data: { items: [], files: [file], dragOperationsMask: 1 } };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at });
  await cdp.detach();
}

test('a file dropped beside the drop zone leaves the planner in place; the zone still takes it', async (t) => {
  const dir = files(t, [['Al_Srv-Inventory.txt', BAGS_AND_BANK]]);
  const file = path.join(dir, 'Al_Srv-Inventory.txt');
  const page = await visit(t, env.browser, env.web.url);
  const url = page.url();
  // The browser shows a dropped file that nothing takes in a page of its own, in a few
  // tens of milliseconds; this waits far longer.
  const opened = page.context().waitForEvent('page', { timeout: 3000 }).then((p) => p.url(), () => null);
  for (const selector of ['header h1', '#calculate', '#feedback']) await dragFile(page, file, selector);
  await dragFile(page, file, '#drop');
  await waitStatus(page, 'Al_Srv-Inventory.txt: 7 materials in 2 stacks; 1 bank stacks excluded. ');
  assert.equal(await opened, null, 'no page opened for the file');
  assert.equal(page.url(), url);
  assert.deepEqual((await record(page)).m, grades({ 1: 5 }), 'only the drop on the zone imported');
  assert.deepEqual(page.errors, []);
});

test('an export without materials asks first; bank-only and four Void-Touched exports', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  const { asked, reply } = answers(page);
  await page.fill('#m0', '9');
  await page.click('#calculate');
  const before = await statusOf(page);

  reply(false);
  await drop(page, [['Empty_Srv-Inventory.txt', exportOf([['General1', 'Rusty Sword', '1', '1']])]]);
  while (!asked.length) await new Promise((r) => setTimeout(r, 20));
  await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(asked, [ASK_ZERO]);
  assert.deepEqual(await statusOf(page), before, 'declined: the status line stays');
  assert.deepEqual((await record(page)).m, grades({ 0: 9 }), 'declined: the counts stay');

  reply(true);
  await drop(page, [['Empty_Srv-Inventory.txt', exportOf([['General1', 'Rusty Sword', '1', '1']])]]);
  await waitStatus(page, 'Empty_Srv-Inventory.txt: 0 materials in 0 stacks; 0 bank stacks excluded. ');
  assert.deepEqual((await record(page)).m, zeros());

  await page.fill('#f3', '4');
  await page.click('#calculate');
  reply(true);
  await drop(page, [['Banker_Srv-Inventory.txt', exportOf([
    ['Bank3', 'Mote of Potential', '1', '3'], ['SharedBank2', 'Fragment of Minor Potential', '2', '4'],
  ])]]);
  await waitStatus(page, 'Banker_Srv-Inventory.txt: 0 materials in 0 stacks; 2 bank stacks excluded. ');
  assert.deepEqual(asked, [ASK_ZERO, ASK_ZERO, ASK_ZERO], 'the zero question comes first');
  assert.deepEqual((await record(page)).f, zeros());

  await drop(page, [['Void_Srv-Inventory.txt', exportOf([['General1', 'Void-Touched Potential', '1', '4']])]]);
  await waitStatus(page, 'Void_Srv-Inventory.txt: 4 materials in 1 stacks; 0 bank stacks excluded. Void count limited to 3.');
  assert.equal(await page.inputValue('#void'), '4');
  assert.equal((await record(page)).v, 3);
  assert.equal(await text(page, 'voidUsed'), '3', 'the plan counts 3');
  assert.deepEqual(page.errors, []);
});

test('the bank checkbox offers to re-import the last file, and only once one was read', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  const { asked, reply } = answers(page);
  await page.check('#bank');
  await page.uncheck('#bank');
  assert.deepEqual(asked, [], 'nothing read yet: nothing asked');

  await drop(page, [['Pat_Vox-Inventory.txt', BAGS_AND_BANK]]);
  await waitStatus(page, 'Pat_Vox-Inventory.txt: 7 materials in 2 stacks; 1 bank stacks excluded. ');
  await page.fill('#m1', '50');
  await page.click('#calculate');

  reply(false);
  await page.check('#bank');
  assert.deepEqual(asked, [ASK_REIMPORT]);
  await page.click('#calculate');
  let r = await record(page);
  assert.deepEqual([r.m, r.bank], [grades({ 1: 50 }), true], 'declined: the edit stays, the flag is stored');

  reply(true);
  await page.uncheck('#bank');
  await page.check('#bank');
  await waitStatus(page, 'Pat_Vox-Inventory.txt: 14 materials in 3 stacks; 0 bank stacks excluded. ');
  r = await record(page);
  assert.deepEqual([r.m, r.f, r.bank], [grades({ 1: 12 }), grades({ 4: 2 }), true], 'accepted: the bank counts');

  reply(true);
  await page.click('#reset');
  asked.length = 0;
  await page.check('#bank');
  assert.deepEqual(asked, [], 'reset forgets the file');
  assert.deepEqual(page.errors, []);
});

test('Find installed game lists what the executable found; an entry of an older scan fails', async (t) => {
  const tree = files(t, [
    ['Old_Srv-Inventory.txt', exportOf([['General1', 'Mote of Lesser Potential', '1', '4']]), '2025-01-02T03:04:05Z'],
    ['game/New_Srv-Inventory.txt', exportOf([['General1', 'Fragment of Minor Potential', '1', '6']]), '2025-06-07T08:09:10Z'],
  ]);
  const home = harness.tempDir();
  const run = await harness.start({ cwd: tree, env: { HOME: home } });
  t.after(() => run.stop());
  let hold = Promise.resolve();
  const page = await visit(t, env.browser, run.url, {
    setup: (p) => p.route('**/api/inventories', async (route) => { await hold; await route.continue(); }),
  });
  let release;
  hold = new Promise((r) => { release = r; });
  await page.click('#find');
  assert.deepEqual(await statusOf(page), ['Scanning likely game folders…', false], 'shown while the scan runs');
  release();
  await waitStatus(page, '2 exports found. Choose one and click Load selected.');
  assert.deepEqual(await options(page), [
    ['', PLACEHOLDER],
    ['0', `New / Srv · ${await localTime(page, Date.parse('2025-06-07T08:09:10Z'))} · New_Srv-Inventory.txt`],
    ['1', `Old / Srv · ${await localTime(page, Date.parse('2025-01-02T03:04:05Z'))} · Old_Srv-Inventory.txt`],
  ]);
  await page.selectOption('#candidate', '0');
  await page.click('#load');
  await waitStatus(page, 'New_Srv-Inventory.txt: 6 materials in 1 stacks; 0 bank stacks excluded. ');
  assert.deepEqual((await record(page)).f, grades({ 1: 6 }));

  // Another page of the same executable scans: this list's entries go stale.
  await harness.request(run, '/api/inventories', { session: true });
  await page.selectOption('#candidate', '1');
  await page.click('#load');
  await waitStatus(page, 'Unable to read selected export');
  assert.deepEqual(await statusOf(page), ['Unable to read selected export', true]);
  assert.deepEqual((await record(page)).m, zeros(), 'the form stays as it was');

  await page.unroute('**/api/inventories');
  await page.route('**/api/inventories', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"x"}' }));
  await page.click('#find');
  await waitStatus(page, 'Scan failed');
  assert.deepEqual(await statusOf(page), ['Scan failed', true]);
  assert.deepEqual(page.errors, []);
});

test('rows of one scan that share a name show the folder of each; the others stay as they were', async (t) => {
  const run = await harness.start({ env: { HOME: harness.tempDir() } });
  t.after(() => run.stop());
  const found = [
    { id: 'a', name: 'Al_Srv-Inventory.txt', lastModified: 5000, folder: '/home/p/.local/share/Steam/steamapps/common/EQL' },
    { id: 'b', name: 'Bo_Srv-Inventory.txt', lastModified: 4000, folder: '/home/p/Games/EQL' },
    { id: 'c', name: 'Al_Srv-Inventory.txt', lastModified: 3000, folder: 'C:\\Games\\<b>EQL</b>' },
    // From a server that sends no folder: shown as before, even with names alike.
    { id: 'd', name: 'Cy_Srv-Inventory.txt', lastModified: 2000 },
    { id: 'e', name: 'Cy_Srv-Inventory.txt', lastModified: 1000 },
  ];
  const page = await visit(t, env.browser, run.url, {
    setup: (p) => p.route('**/api/inventories', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ files: found }) })),
  });
  await page.click('#find');
  await waitStatus(page, '5 exports found. Choose one and click Load selected.');
  const when = (ms) => localTime(page, ms);
  assert.deepEqual(await options(page), [
    ['', PLACEHOLDER],
    ['0', `Al / Srv · ${await when(5000)} · /home/p/.local/share/Steam/steamapps/common/EQL`],
    ['1', `Bo / Srv · ${await when(4000)} · Bo_Srv-Inventory.txt`],
    ['2', `Al / Srv · ${await when(3000)} · C:\\Games\\<b>EQL</b>`],
    ['3', `Cy / Srv · ${await when(2000)} · Cy_Srv-Inventory.txt`],
    ['4', `Cy / Srv · ${await when(1000)} · Cy_Srv-Inventory.txt`],
  ]);
  assert.equal(await page.locator('#candidate b').count(), 0, 'a folder is text, never markup');
  assert.deepEqual(page.errors, []);
});

test('the read started last counts: an overtaken read is dropped', async (t) => {
  const tree = files(t, [
    ['Slow_Srv-Inventory.txt', exportOf([['General1', 'Mote of Lesser Potential', '1', '4']]), '2025-06-07T08:09:10Z'],
    ['Fast_Srv-Inventory.txt', exportOf([['General1', 'Fragment of Minor Potential', '1', '6']]), '2025-01-02T03:04:05Z'],
  ]);
  const run = await harness.start({ cwd: tree, env: { HOME: harness.tempDir() } });
  t.after(() => run.stop());
  let release;
  const held = new Promise((r) => { release = r; });
  let slowId;
  const page = await visit(t, env.browser, run.url, {
    setup: (p) => p.route('**/api/inventory?*', async (route) => {
      if (new URL(route.request().url()).searchParams.get('id') === slowId) await held;
      await route.continue();
    }),
  });
  page.on('response', async (res) => {
    if (res.url().endsWith('/api/inventories')) slowId = JSON.parse(await res.text()).files.find((f) => f.name.startsWith('Slow')).id;
  });
  await page.click('#find');
  await waitStatus(page, '2 exports found. Choose one and click Load selected.');
  while (!slowId) await new Promise((r) => setTimeout(r, 20));
  await page.selectOption('#candidate', '0'); // Slow, the newer
  await page.click('#load');
  await page.selectOption('#candidate', '1');
  await page.click('#load');
  const fast = 'Fast_Srv-Inventory.txt: 6 materials in 1 stacks; 0 bank stacks excluded. ';
  await waitStatus(page, fast);
  const settled = page.waitForResponse((res) => res.url().includes(slowId));
  release();
  await settled;
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(await statusOf(page), [fast, false]);
  const r = await record(page);
  assert.deepEqual([r.m, r.f], [zeros(), grades({ 1: 6 })], 'the slow file did not overwrite the later one');
  assert.deepEqual(page.errors, []);
});
