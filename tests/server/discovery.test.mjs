// Inventory discovery and file serving on Linux, against the real
// executable: a test tree as its working directory and a home of its own.
// (Under Wine, windows.test.mjs covers the Windows roots.)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { request, start, tempDir, wine } from './harness.mjs';

const skip = wine && 'Linux search roots; the Windows ones are tested in windows.test.mjs';
const EXPORT_LIMIT = 20971520;
const MAX_RECORDS = 500;

const scan = async (run) => {
  const res = await request(run, '/api/inventories', { session: true });
  assert.equal(res.status, 200);
  assert.equal(res.headers['content-type'], 'application/json');
  return { res, files: JSON.parse(res.text).files };
};
const fetchId = (run, query) => request(run, `/api/inventory?${query}`, { session: true, timeout: 5000 });
const byName = (files, name) => files.find((f) => f.name === name);

function put(file, bytes = 'Location\tName\tCount\n') {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
}
// Only the size matters here: a sparse file costs no disk.
function sparse(file, size) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const fd = fs.openSync(file, 'w');
  fs.ftruncateSync(fd, size);
  fs.closeSync(fd);
  return file;
}
function fifo(file) {
  const r = spawnSync('mkfifo', [file]);
  assert.equal(r.status, 0, 'mkfifo');
}

describe('discovery', { skip }, () => {
  let base, tree, home, run;
  const BAD_NAME = Buffer.concat([Buffer.from('Caf'), Buffer.from([0xe9]), Buffer.from('_Srv-Inventory.txt')]);
  const SERVED = Buffer.concat([
    Buffer.from('\ufeffLocation\tName\tID\tCount\r\nGeneral1\tMote of Minor Potential\t1\t5\r\nBank2\tVoid Touched\t2\t1\n'),
    Buffer.from([0x0d, 0x00, 0xff, 0x0a]),
  ]);

  before(async () => {
    base = tempDir();
    tree = path.join(base, 'tree');
    // Home inside the tree: home/Games is reachable from the working
    // directory too, and must be listed once.
    home = path.join(tree, 'home');
    const outside = path.join(base, 'outside');
    put(path.join(outside, 'Outside_Srv-Inventory.txt'));

    // The name test.
    put(path.join(tree, 'Plain_Srv-Inventory.txt'));
    put(path.join(tree, 'Upper_Srv-INVENTORY.TXT'));
    put(path.join(tree, 'lower_srv-inventory.txt'));
    put(path.join(tree, '-inventory.txt'));
    put(path.join(tree, 'inventory.txt'));
    put(path.join(tree, 'NoHyphenInventory.txt'));
    put(path.join(tree, 'Backup_Srv-Inventory.txt.bak'));
    put(path.join(tree, 'Space_Srv-Inventory.txt '));
    // A name that is not UTF-8: the reply stays valid JSON.
    fs.writeFileSync(Buffer.concat([Buffer.from(`${tree}/`), BAD_NAME]), SERVED);
    // A folder named like an export is entered, never recorded.
    put(path.join(tree, 'Folder_Srv-Inventory.txt', 'Inside_Srv-Inventory.txt'));
    // Links are neither files nor folders; a pipe is no regular file.
    fs.symlinkSync(path.join(tree, 'Plain_Srv-Inventory.txt'), path.join(tree, 'Link_Srv-Inventory.txt'));
    fs.symlinkSync(outside, path.join(tree, 'linked'));
    fifo(path.join(tree, 'Pipe_Srv-Inventory.txt'));
    // Depth: five names below the root are found, six are not.
    put(path.join(tree, 'd1/d2/d3/d4/Five_Srv-Inventory.txt'));
    put(path.join(tree, 'd1/d2/d3/d4/d5/Six_Srv-Inventory.txt'));
    // Skipped folders, case-sensitively and at any depth.
    put(path.join(tree, '.git/Git_Srv-Inventory.txt'));
    put(path.join(tree, 'd1/node_modules/Nm_Srv-Inventory.txt'));
    put(path.join(tree, 'd1/.git/sub/Deep_Srv-Inventory.txt'));
    put(path.join(tree, '.Git/GitCase_Srv-Inventory.txt'));
    put(path.join(tree, 'Node_Modules/NmCase_Srv-Inventory.txt'));
    // The size bound.
    sparse(path.join(tree, 'Exact_Srv-Inventory.txt'), EXPORT_LIMIT);
    sparse(path.join(tree, 'Over_Srv-Inventory.txt'), EXPORT_LIMIT + 1);
    // A known modification time with a sub-millisecond part.
    fs.utimesSync(put(path.join(tree, 'd1/Timed_Srv-Inventory.txt')), 1700000000.1239, 1700000000.1239);

    // The home roots, in their order; ~/.steam/steam is the usual link to
    // ~/.local/share/Steam, so its export is one file under two paths.
    const steam = path.join(home, '.local/share/Steam');
    put(path.join(home, 'Games/HomeGames_Srv-Inventory.txt'));
    fs.mkdirSync(path.join(home, 'Documents'), { recursive: true });
    fs.symlinkSync(outside, path.join(home, 'Documents/EverQuest Legends'));
    put(path.join(steam, 'steamapps/common/EverQuest Legends/Steam_Srv-Inventory.txt'));
    fs.mkdirSync(path.join(home, '.steam'), { recursive: true });
    fs.symlinkSync(steam, path.join(home, '.steam/steam'));
    put(path.join(home, '.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/common/EQL/Flatpak_Srv-Inventory.txt'));
    put(path.join(home, '.wine/drive_c/Program Files/EverQuest Legends/Wine_Srv-Inventory.txt'));
    put(path.join(home, '.wine/drive_c/Program Files (x86)/Steam/steamapps/common/EQL/Wine86_Srv-Inventory.txt'));

    run = await start({ cwd: tree, env: { HOME: home } });
  });
  after(async () => { await run?.stop(); });

  test('finds exactly the exports, in walk order, as records of id, name, lastModified and folder', async () => {
    const { res, files } = await scan(run);
    assert.match(res.text, /^\{"files":\[\{"id":"[0-9a-f]{48}","name":"[^"]*","lastModified":\d+,"folder":"[^"]*"\},/);
    assert.ok(res.text.endsWith('}]}\n'));
    assert.deepEqual(files.map((f) => path.join(f.folder, f.name)), [
      // the working directory, entries in byte order, each folder's
      // contents right after it
      '-inventory.txt', '.Git/GitCase_Srv-Inventory.txt', 'Caf\ufffd_Srv-Inventory.txt',
      'Exact_Srv-Inventory.txt', 'Folder_Srv-Inventory.txt/Inside_Srv-Inventory.txt', 'Node_Modules/NmCase_Srv-Inventory.txt',
      'Plain_Srv-Inventory.txt', 'Upper_Srv-INVENTORY.TXT', 'd1/Timed_Srv-Inventory.txt',
      'd1/d2/d3/d4/Five_Srv-Inventory.txt', 'home/Games/HomeGames_Srv-Inventory.txt', 'lower_srv-inventory.txt',
      // then the home roots, the Steam export once
      'home/.local/share/Steam/steamapps/common/EverQuest Legends/Steam_Srv-Inventory.txt',
      'home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/common/EQL/Flatpak_Srv-Inventory.txt',
      'home/.wine/drive_c/Program Files/EverQuest Legends/Wine_Srv-Inventory.txt',
      'home/.wine/drive_c/Program Files (x86)/Steam/steamapps/common/EQL/Wine86_Srv-Inventory.txt',
    ].map((n) => path.join(tree, n)));
    for (const f of files) assert.deepEqual(Object.keys(f), ['id', 'name', 'lastModified', 'folder']);
    assert.equal(new Set(files.map((f) => f.id)).size, files.length, 'identifiers differ');
    assert.equal(byName(files, 'Timed_Srv-Inventory.txt').lastModified, 1700000000123, 'milliseconds, the rest dropped');
    const plain = fs.statSync(path.join(tree, 'Plain_Srv-Inventory.txt'));
    assert.equal(byName(files, 'Plain_Srv-Inventory.txt').lastModified, Math.floor(plain.mtimeMs));
  });

  test('serves a discovered file byte for byte as plain text, by its id alone', async () => {
    const { files } = await scan(run);
    const odd = byName(files, 'Caf\ufffd_Srv-Inventory.txt');
    for (const query of [`id=${odd.id}`, `x=1&id=${odd.id}&id=nope`, `id=${odd.id}&path=/etc/passwd`]) {
      const res = await fetchId(run, query);
      assert.equal(res.status, 200, query);
      assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
      assert.equal(res.headers['cache-control'], 'no-store');
      assert.ok(res.body.equals(SERVED), 'byte-order mark, tabs, CR LF and odd bytes unchanged');
    }
    const exact = await fetchId(run, `id=${byName(files, 'Exact_Srv-Inventory.txt').id}`);
    assert.equal(exact.status, 200);
    assert.equal(exact.body.length, EXPORT_LIMIT);
  });

  test('refuses what is not a file of the latest scan', async () => {
    const first = (await scan(run)).files;
    const second = (await scan(run)).files;
    const old = byName(first, 'Plain_Srv-Inventory.txt').id;
    assert.notEqual(byName(second, 'Plain_Srv-Inventory.txt').id, old, 'every scan draws new identifiers');
    const choose = '{"error":"Choose a discovered inventory file"}\n';
    for (const query of ['', 'id=', 'id=nope', `id=${old}`, `path=${path.join(tree, 'Plain_Srv-Inventory.txt')}`,
      `ID=${byName(second, 'Plain_Srv-Inventory.txt').id}`]) {
      const res = await fetchId(run, query);
      assert.equal(res.status, 404, query);
      assert.equal(res.headers['content-type'], 'application/json');
      assert.equal(res.text, choose, query);
    }
  });

  test('tests the file again when serving it, reached again from its root one name at a time', async () => {
    const dir = path.join(tree, 'd1/late');
    // A folder of the same layout with other bytes in it, for links to lead to.
    const decoy = path.join(base, 'decoy');
    const relink = (folder) => {
      fs.renameSync(folder, `${folder}.old`);
      fs.symlinkSync(path.join(decoy, path.relative(dir, folder)), folder);
    };
    const cases = [
      ['Gone_Srv-Inventory.txt', (f) => fs.rmSync(f), 404, 'File unavailable'],
      ['Grown_Srv-Inventory.txt', (f) => sparse(f, EXPORT_LIMIT + 1), 400, 'Invalid inventory file'],
      // a link now, though to an export
      ['Relinked_Srv-Inventory.txt', (f) => { fs.rmSync(f); fs.symlinkSync(path.join(tree, 'Plain_Srv-Inventory.txt'), f); }, 400, 'Invalid inventory file'],
      // a pipe: answered at once, not waited on
      ['Piped_Srv-Inventory.txt', (f) => { fs.rmSync(f); fifo(f); }, 400, 'Invalid inventory file'],
      ['Folded_Srv-Inventory.txt', (f) => { fs.rmSync(f); fs.mkdirSync(f); }, 400, 'Invalid inventory file'],
      // the folder that holds it, or one further up, swapped for a link to
      // a folder with a file of the same name: as if the file had moved
      ['parent/Reparented_Srv-Inventory.txt', (f) => relink(path.dirname(f)), 404, 'File unavailable'],
      ['up/one/Regrand_Srv-Inventory.txt', (f) => relink(path.dirname(path.dirname(f))), 404, 'File unavailable'],
      ['moved/Moved_Srv-Inventory.txt', (f) => fs.renameSync(path.dirname(f), `${path.dirname(f)}.old`), 404, 'File unavailable'],
    ];
    for (const [n] of cases) {
      put(path.join(dir, n));
      put(path.join(decoy, n), 'Location\tName\tCount\nGeneral1\tDecoy\t1\n');
    }
    const { files } = await scan(run);
    for (const [n, change] of cases) change(path.join(dir, n));
    for (const [n, , status, error] of cases) {
      const res = await fetchId(run, `id=${byName(files, path.basename(n)).id}`);
      assert.deepEqual([res.status, res.text], [status, `${JSON.stringify({ error })}\n`], n);
    }
    fs.rmSync(dir, { recursive: true });
  });

  test('searches every Steam library, and inside Wine and Proton prefixes as on Windows', async () => {
    const work = tempDir();
    const h = path.join(work, 'home');
    const steam = path.join(h, '.local/share/Steam');
    const second = path.join(h, 'SteamLibrary');
    const third = path.join(work, 'mnt/Lib "Two"');
    const pfx = (library, id) => path.join(library, 'steamapps/compatdata', id, 'pfx/drive_c');
    // In the order they are to be found, each with its folder.
    const expected = [
      path.join(h, 'Games/G_Srv-Inventory.txt'),
      path.join(steam, 'steamapps/common/EverQuest Legends/Native_Srv-Inventory.txt'),
      path.join(second, 'steamapps/common/EQL/Second_Srv-Inventory.txt'),
      path.join(third, 'steamapps/common/EQL/Third_Srv-Inventory.txt'),
      // ~/.wine: a home, Public, the drive's root
      path.join(h, '.wine/drive_c/users/me/Documents/EverQuest Legends/WineDocs_Srv-Inventory.txt'),
      path.join(h, '.wine/drive_c/users/Public/EverQuest Legends/Public_Srv-Inventory.txt'),
      path.join(h, '.wine/drive_c/EverQuest Legends/Drive_Srv-Inventory.txt'),
      // Proton: a game added to Steam from outside it, deeper below the
      // prefix than a search of drive_c would go; then one of the second
      // library's games
      path.join(pfx(steam, '3000000000'), 'users/steamuser/AppData/Local/EverQuest Legends/a/b/c/NonSteam_Srv-Inventory.txt'),
      path.join(pfx(second, '2000'), 'users/steamuser/Documents/EverQuest Legends/ProtonDocs_Srv-Inventory.txt'),
    ];
    for (const file of expected) put(file);
    // Steam's old layout is a link to the native one: the same files again.
    fs.mkdirSync(path.join(h, '.steam'));
    fs.symlinkSync(steam, path.join(h, '.steam/steam'));
    // A relative library would be a folder below wherever the program
    // started: it is not searched (and this export is too deep to be
    // found from the working directory itself).
    const cwd = path.join(work, 'cwd');
    put(path.join(cwd, 'relative/steamapps/common/EQL/deeper/Relative_Srv-Inventory.txt'));
    const vdf = (p) => p.replaceAll('\\', '\\\\').replaceAll('"', '\\"');
    fs.writeFileSync(path.join(steam, 'steamapps/libraryfolders.vdf'), [
      '"libraryfolders"', '{',
      ...[steam, second, 'relative', third].flatMap((p, i) => [
        `\t"${i}"`, '\t{', `\t\t"path"\t\t"${vdf(p)}"`, '\t\t"label"\t\t""', '\t\t"apps"', '\t\t{', '\t\t\t"228980"\t\t"1"', '\t\t}', '\t}']),
      '}', ''].join('\n'));

    const run2 = await start({ cwd, env: { HOME: h } });
    try {
      const { files } = await scan(run2);
      assert.deepEqual(files.map((f) => path.join(f.folder, f.name)), expected);
      const proton = await fetchId(run2, `id=${files.at(-1).id}`);
      assert.equal(proton.status, 200);
    } finally {
      await run2.stop();
    }
  });

  test('stops at 500 records, and an empty scan empties the table', async () => {
    const many = path.join(base, 'many');
    for (let i = 0; i < MAX_RECORDS + 20; i++) put(path.join(many, `C${String(i).padStart(3, '0')}_Srv-Inventory.txt`), '');
    const empty = path.join(base, 'empty');
    fs.mkdirSync(empty);
    const capped = await start({ cwd: many, env: { HOME: empty } });
    const none = await start({ cwd: empty, env: { HOME: empty } });
    try {
      const { files } = await scan(capped);
      assert.equal(files.length, MAX_RECORDS);
      assert.equal(files[MAX_RECORDS - 1].name, `C${MAX_RECORDS - 1}_Srv-Inventory.txt`, 'the first 500 in walk order');

      const lone = put(path.join(empty, 'Lone_Srv-Inventory.txt'));
      const [found] = (await scan(none)).files;
      assert.equal(found.name, 'Lone_Srv-Inventory.txt');
      fs.rmSync(lone);
      const { res } = await scan(none);
      assert.equal(res.text, '{"files":[]}\n');
      const stale = await fetchId(none, `id=${found.id}`);
      assert.deepEqual([stale.status, JSON.parse(stale.text).error], [404, 'Choose a discovered inventory file']);
    } finally {
      await Promise.all([capped.stop(), none.stop()]);
    }
  });
});
