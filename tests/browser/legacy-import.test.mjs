// The previous version's inventory import: its looser parser, a picked
// file, a picked folder (through the directory picker and through the
// folder input) and what the import box shows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { harness, setup } from './lib.mjs';
import { grades, openLegacy, results } from './legacy.mjs';

const env = setup();

const HEADER = 'Location\tName\tID\tCount\tSlots';
const exportOf = (...rows) => [HEADER, ...rows.map((r) => r.join('\t'))].join('\n') + '\n';

// The parser's own ways, where they differ from the current page's.
const MIXED = '\uFEFF' + [
  HEADER,
  ['General1', 'Motes of  lesser   potential', '1', '3', '0'],
  ['General2', 'Lesser Potential', '2', '5', '0'],
  ['General3', 'Fragment of Void-Touched Potential', '3', '2', '0'],
  ['General4', 'Mote of Minor Potential', '4', '1,500', '0'],
  ['General5', 'Mote of Minor Potential', '5', '0', '0'],
  ['General6', 'Mote of Minor Potential', '6', 'abc', '0'],
  ['Bank1', 'Fragment of Major Potential', '7', '4', '0'],
  ['SharedBank2', 'FRAGMENTS OF  MAJOR POTENTIAL', '8', '2', '0'],
  ['', 'Void Touched Mote', '9', '1', '0'],
  ['General7', 'Mote of Potential'],
  ['General8', 'void-touched mote of potential', '10', '1', '0'],
  ['General9', 'Void-Touched Potential Mote', '11', '9', '0'],
].map((r) => (Array.isArray(r) ? r.join('\t') : r)).join('\r\n') + '\r\n';

test('the parser takes the first line as its header and reads names loosely', async (t) => {
  const page = await openLegacy(t, env.browser, env.web.url);
  const parse = (text, name) => page.evaluate(([text, name]) => parseInventoryText(text, name), [text, name]);

  const mixed = await parse(MIXED, 'Lyrienne_Tunare-Inventory.txt');
  assert.deepEqual(mixed.counts, grades({ 1: 1, 2: 3 }));
  assert.deepEqual(mixed.fragmentCounts, grades({ 4: 6 }));
  assert.equal(mixed.voidCount, 4);
  assert.deepEqual(mixed.found, [
    { type: 'normal', index: 2, name: 'Mote of Lesser Potential', count: 3, location: 'General1' },
    { type: 'void', name: 'Void-Touched Potential', count: 2, location: 'General3' },
    { type: 'normal', index: 1, name: 'Mote of Minor Potential', count: 1, location: 'General4' },
    { type: 'fragment', index: 4, name: 'Fragment of Major Potential', count: 4, location: 'Bank1' },
    { type: 'fragment', index: 4, name: 'Fragment of Major Potential', count: 2, location: 'SharedBank2' },
    { type: 'void', name: 'Void-Touched Potential', count: 1, location: 'Unknown location' },
    { type: 'void', name: 'Void-Touched Potential', count: 1, location: 'General8' },
  ]);
  assert.deepEqual([mixed.filename, mixed.identity], ['Lyrienne_Tunare-Inventory.txt', { character: 'Lyrienne', server: 'Tunare' }]);

  // Without the column names, columns 0, 1 and 3 serve and the first line is lost.
  const headless = await parse('Bag1\tMote of Major Potential\t1\t5\nBag2\tMote of Major Potential\t2\t7\n', 'x.txt');
  assert.deepEqual([headless.counts, headless.found.length, headless.identity], [grades({ 4: 7 }), 1, null]);
  // A header without only the name column: names from column 1, the rest where the header says.
  const noName = await parse('Count\tWhat\tLocation\n4\tMote of Grand Potential\tBag 1\n', 'y.txt');
  assert.deepEqual(noName.found, [{ type: 'normal', index: 7, name: 'Mote of Grand Potential', count: 4, location: 'Bag 1' }]);
  const empty = await parse('', 'z.txt');
  assert.deepEqual([empty.counts, empty.fragmentCounts, empty.voidCount, empty.found], [grades(), grades(), 0, []]);

  const names = await page.evaluate(() => ['Lyrienne_Tunare-Inventory.txt', 'Some_Body_Tunare-inventory.TXT', 'A_B-C-Inventory.txt',
    'Inventory.txt', '_Tunare-Inventory.txt', 'Char_-Inventory.txt', 'Char_Tunare-Inventory.txt.bak'].map(parseInventoryFilename));
  assert.deepEqual(names, [{ character: 'Lyrienne', server: 'Tunare' }, { character: 'Some_Body', server: 'Tunare' }, null, null, null, null, null]);
});

const form = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#moteInputs input, #fragmentInputs input, #voidCount')].map((i) => i.value));
const status = (page) => page.evaluate(() => {
  const s = document.getElementById('inventoryImportStatus');
  return [s.textContent, s.className];
});
const finds = (page) => page.evaluate(() => {
  const box = document.getElementById('inventoryFound');
  return box.hidden ? null : [box.querySelector('.kicker').textContent,
    ...[...box.querySelectorAll('.findGroup')].map((g) => [g.querySelector('b').textContent, g.querySelector('.where').textContent,
      g.querySelector('.total').textContent])];
});

async function choose(page, button, files) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(button)]);
  await chooser.setFiles(files);
}

test('a picked file replaces every count and shows where the stacks were', async (t) => {
  const dir = harness.tempDir('rankwise-legacy-');
  const file = path.join(dir, 'Lyrienne_Tunare-Inventory.txt');
  fs.writeFileSync(file, MIXED);
  const page = await openLegacy(t, env.browser, env.web.url);
  await page.fill('#mote9', '4');
  await page.fill('#fragment0', '2');
  await choose(page, '#chooseInventoryBtn', file);
  await page.waitForFunction(() => document.getElementById('inventoryImportStatus').textContent.startsWith('Loaded'));
  assert.deepEqual(await status(page), ['Loaded Lyrienne on Tunare: 14 upgrade materials detected. Mote and Fragment counts were replaced with the export.',
    'importStatus success']);
  assert.deepEqual(await form(page), [...grades({ 1: 1, 2: 3 }), ...grades({ 4: 6 }), 4].map(String));
  assert.deepEqual(await finds(page), ['Detected in export',
    ['Mote of Lesser Potential', 'General1 ×3', '×3'],
    ['Void-Touched Potential', 'General3 ×2 · Unknown location ×1 · General8 ×1', '×4'],
    ['Mote of Minor Potential', 'General4 ×1', '×1'],
    ['Fragment of Major Potential', 'Bank1 ×4 · SharedBank2 ×2', '×6'],
  ]);
  assert.equal((await results(page)).rank, '+10', 'the plan is made from the imported counts');

  // The same file again, after the counts changed: the input was cleared, so it loads again.
  await page.click('#clearBtn');
  await choose(page, '#chooseInventoryBtn', file);
  await page.waitForFunction(() => document.getElementById('mote2').value === '3');

  // Text from the file goes in as text; a file without materials still replaces the counts.
  const plain = path.join(dir, 'notes.txt');
  fs.writeFileSync(plain, exportOf(['<img src=x onerror="window.hit=1">', 'Mote of Infinite Potential', '1', '1', '0'],
    ['General1', 'Rusty Sword', '2', '1', '0']));
  await page.click('#legacyToggleBtn');
  await choose(page, '#chooseInventoryBtn', plain);
  await page.waitForFunction(() => document.getElementById('inventoryImportStatus').textContent.startsWith('Loaded notes'));
  assert.deepEqual(await finds(page), ['Detected in export', ['Mote of Infinite Potential', '<img src=x onerror="window.hit=1"> ×1', '×1']]);
  assert.equal(await page.evaluate(() => [window.hit, document.querySelectorAll('#inventoryFound img').length].join()), ',0');
  assert.deepEqual(await form(page), [...grades({ 9: 1 }), ...grades(), 0].map(String), 'mote-only mode: the Fragment fields are set too');

  fs.writeFileSync(plain, exportOf(['General1', 'Rusty Sword', '2', '1', '0']));
  await choose(page, '#chooseInventoryBtn', plain);
  await page.waitForFunction(() => document.getElementById('inventoryFound').hidden);
  assert.deepEqual(await status(page), ['Loaded notes.txt, but no Motes or Fragments were found. Move them out of Currency into normal inventory/backpacks and create a new /output inventory export.',
    'importStatus warn']);
  assert.deepEqual(await form(page), new Array(21).fill('0'));

  // A file that cannot be read leaves the counts as they are.
  await page.fill('#mote3', '5');
  await page.evaluate(() => loadInventoryFile({ name: 'gone.txt', text: () => Promise.reject(new Error('The file is gone')) }));
  assert.deepEqual(await status(page), ['Could not read that inventory file: The file is gone.', 'importStatus warn']);
  assert.equal(await page.inputValue('#mote3'), '5');
  assert.deepEqual(page.errors, []);
});

// A folder of several exports, in a subfolder too, with other files beside them.
function exportsFolder() {
  const dir = harness.tempDir('rankwise-legacy-eq-');
  const put = (name, text, date) => {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
    fs.utimesSync(file, new Date(date), new Date(date));
  };
  put('Old_Tunare-Inventory.txt', exportOf(['General1', 'Mote of Major Potential', '1', '2', '0']), '2026-01-05T10:00:00Z');
  put('New_Xegony-Inventory.txt', exportOf(['General1', 'Mote of Greater Potential', '1', '3', '0']), '2026-03-01T10:00:00Z');
  put('Logs/Deep_Tunare-Inventory.txt', exportOf(['General1', 'Mote of Superior Potential', '1', '4', '0']), '2026-02-01T10:00:00Z');
  put('odd-inventory.TXT', exportOf(['General1', 'Mote of Grand Potential', '1', '5', '0']), '2025-12-01T10:00:00Z');
  put('eqclient.ini', 'x', '2026-04-01T10:00:00Z');
  put('Old_Tunare-Inventory.txt.bak', 'x', '2026-04-01T10:00:00Z');
  return dir;
}

const candidates = (page) => page.evaluate(() => ({
  shown: !document.getElementById('inventoryCandidateRow').hidden,
  options: [...document.getElementById('inventoryCandidateSelect').options].map((o) => [o.value, o.text, o.disabled]),
  selected: document.getElementById('inventoryCandidateSelect').value,
  load: document.getElementById('loadCandidateBtn').disabled,
}));
const when = (page, iso) => page.evaluate((t) => new Date(t).toLocaleString(), Date.parse(iso));

test('a picked folder offers its exports newest first and loads the chosen one', async (t) => {
  const dir = exportsFolder();
  // Without a directory picker the folder input is used, and it sees subfolders.
  const page = await openLegacy(t, env.browser, env.web.url, { setup: (p) => p.addInitScript(() => { delete window.showDirectoryPicker; }) });
  await choose(page, '#scanEqFolderBtn', dir);
  await page.waitForFunction(() => !document.getElementById('inventoryCandidateRow').hidden);
  assert.deepEqual(await candidates(page), {
    shown: true,
    options: [
      ['', 'Select character / server (4 exports found)…', true],
      ['0', `New — Xegony — New_Xegony-Inventory.txt — ${await when(page, '2026-03-01T10:00:00Z')}`, false],
      ['1', `Deep — Tunare — Deep_Tunare-Inventory.txt — ${await when(page, '2026-02-01T10:00:00Z')}`, false],
      ['2', `Old — Tunare — Old_Tunare-Inventory.txt — ${await when(page, '2026-01-05T10:00:00Z')}`, false],
      ['3', `odd-inventory.TXT — ${await when(page, '2025-12-01T10:00:00Z')}`, false],
    ],
    selected: '',
    load: true,
  });
  assert.deepEqual(await status(page), ['Found 4 inventory exports. Select the Character / Server you want, then click Load selected.', 'importStatus success']);
  await page.selectOption('#inventoryCandidateSelect', '1');
  assert.equal(await page.isEnabled('#loadCandidateBtn'), true);
  await page.click('#loadCandidateBtn');
  await page.waitForFunction(() => document.getElementById('inventoryImportStatus').textContent.startsWith('Loaded'));
  assert.equal((await status(page))[0], 'Loaded Deep on Tunare: 4 upgrade materials detected. Mote and Fragment counts were replaced with the export.');
  assert.equal(await page.inputValue('#mote6'), '4');
  await page.selectOption('#inventoryCandidateSelect', '3');
  await page.click('#loadCandidateBtn');
  await page.waitForFunction(() => document.getElementById('mote7').value === '5');
  assert.equal(await page.inputValue('#mote6'), '0');
  assert.equal((await status(page))[0], 'Loaded odd-inventory.TXT: 5 upgrade materials detected. Mote and Fragment counts were replaced with the export.');
});

test('the directory picker: only the folder itself, one export loads at once, none warns, cancel changes nothing', async (t) => {
  // A stand-in for the browser's directory picker; each test step says
  // what the chosen folder holds.
  const page = await openLegacy(t, env.browser, env.web.url, {
    setup: (p) => p.addInitScript(() => {
      window.showDirectoryPicker = async (options) => {
        window.pickerOptions = options;
        if (window.folder === 'cancel') throw new DOMException('The user aborted a request.', 'AbortError');
        const entries = window.folder.map(([name, text]) => [name, text === null
          ? { kind: 'directory', name }
          : { kind: 'file', name, getFile: async () => new File([text], name, { lastModified: Date.UTC(2026, 0, 2) }) }]);
        return { kind: 'directory', name: 'EQL', entries: async function* () { yield* entries; } };
      };
    }),
  });
  const one = exportOf(['General1', 'Mote of Ascendant Potential', '1', '2', '0']);
  await page.evaluate((one) => { window.folder = [['Logs', null], ['Solo_Tunare-Inventory.txt', one], ['readme.txt', 'x']]; }, one);
  await page.click('#scanEqFolderBtn');
  await page.waitForFunction(() => document.getElementById('mote8').value === '2');
  assert.equal((await status(page))[0], 'Loaded Solo on Tunare: 2 upgrade materials detected. Mote and Fragment counts were replaced with the export.');
  assert.deepEqual(await page.evaluate(() => window.pickerOptions), { mode: 'read' });
  assert.equal((await candidates(page)).shown, false);

  await page.evaluate(() => { window.folder = [['readme.txt', 'x']]; });
  await page.click('#scanEqFolderBtn');
  await page.waitForFunction(() => document.getElementById('inventoryImportStatus').className.includes('warn'));
  assert.equal((await status(page))[0],
    'No *-Inventory.txt files were found. Make sure you selected the main EverQuest Legends install directory and have run /output inventory.');
  assert.equal(await page.inputValue('#mote8'), '2');

  await page.evaluate(() => { window.folder = 'cancel'; });
  const chooser = [];
  page.on('filechooser', (c) => chooser.push(c));
  const before = [await status(page), await form(page)];
  await page.click('#scanEqFolderBtn');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.deepEqual([await status(page), await form(page)], before);
  assert.equal(chooser.length, 0, 'a cancelled picker opens nothing else');
  assert.deepEqual(page.errors, []);
});
