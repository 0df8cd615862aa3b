// What only the Windows executable has to prove, run under Wine.
//
// Wine takes AppData, USERPROFILE and TMP from the prefix's registry, not
// from the Unix environment; the harness starts the executable through
// windows_launch.exe (built beside it), which sets them inside Windows.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { bin, dataDir, fakeOpener, launch, request, root, start, tempDir, waitFor, winPath, wine } from './harness.mjs';

const built = path.dirname(bin);
const echoArgs = path.join(built, 'windows_echo_args.exe');
const skip = !wine && 'only for the Windows executable under Wine';

// Starts the executable with Windows environment changes ({ NAME: value }
// sets, { NAME: null } removes), through the harness. With
// { expectExit: true } resolves with the exit status and both outputs;
// with { started: true } at once, without waiting for the URL line.
async function startWith(winEnv, options = {}) {
  const opts = { ...options, winEnv };
  if (options.started) return launch(opts);
  if (!options.expectExit) return start(opts);
  const run = launch(opts);
  const { code } = await run.exited;
  return { code, stdout: run.stdout, stderr: run.stderr };
}

const save = (run, body) => request(run, '/api/settings', { session: true, method: 'POST', body });

describe('the Windows executable', { skip }, () => {
  test('writes the URL line in binary: one LF, no CR', async () => {
    const run = await start();
    try {
      await new Promise((r) => setTimeout(r, 300));
      const out = run.stdout.toString('latin1');
      assert.equal(out, run.line, 'nothing else on standard output');
      assert.ok(out.endsWith('\n') && !out.includes('\r'), JSON.stringify(out));
    } finally {
      await run.stop();
    }
  });

  test('serves the page and the icon byte for byte', async () => {
    const run = await start();
    try {
      const cases = [
        [`/?session=${run.token}`, path.join(built, 'site/index.html')],
        [`/index.html?session=${run.token}`, path.join(built, 'site/index.html')],
        ['/legacy.html', path.join(built, 'site/legacy.html')],
        ['/rankwise.ico', path.join(root, 'web/rankwise.ico')],
      ];
      for (const [target, file] of cases) {
        const res = await request(run, target);
        assert.equal(res.status, 200, target);
        assert.ok(res.body.equals(fs.readFileSync(file)), `${target} is ${path.basename(file)}`);
      }
    } finally {
      await run.stop();
    }
  });

  test('keeps settings in AppData\\Rankwise\\settings.json by replacing it whole', { timeout: 180000 }, async () => {
    // A prefix of its own, so that its AppData is a fresh one.
    const prefix = tempDir('rankwise-wine-');
    const wineEnv = {
      PATH: process.env.PATH, HOME: process.env.HOME, WINEPREFIX: prefix, WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=', DISPLAY: '',
    };
    const boot = spawnSync('wineboot', ['-i'], { env: wineEnv, stdio: 'ignore', timeout: 120000 });
    assert.equal(boot.status, 0, 'wineboot -i');
    // The prefix's own AppData, as Windows gives it, not one set for the run.
    const run = await start({ env: { WINEPREFIX: prefix }, winEnv: { AppData: undefined, USERPROFILE: undefined } });
    const dir = dataDir(run);
    assert.ok(dir.startsWith(path.join(prefix, 'drive_c/users/')), dir);
    try {
      const first = '{"first":true}';
      const second = '{\r\n  "mode": "item",\r\n  "name": "caf\u00e9 \u{1D11E}"\r\n}';
      assert.equal((await save(run, first)).text, '{"ok":true}\n');
      assert.equal(fs.readFileSync(path.join(dir, 'settings.json'), 'utf8'), first);
      assert.equal((await save(run, second)).text, '{"ok":true}\n', 'replaces the existing file');
      assert.ok(fs.readFileSync(path.join(dir, 'settings.json')).equals(Buffer.from(second)), 'the posted bytes, CR LF and all');
      assert.deepEqual(fs.readdirSync(dir).filter((f) => f.startsWith('settings')), ['settings.json'], 'no .tmp left');
      assert.equal((await request(run, '/api/settings', { session: true })).text, second);
    } finally {
      await run.stop();
      // Wine's own services leave with the prefix's server, soon after.
      spawnSync('wineserver', ['-w'], { env: wineEnv, stdio: 'ignore', timeout: 30000 });
    }
  });

  test('finds the data directory from AppData, else in the temporary folder', async () => {
    const work = tempDir();
    const tmp = path.join(work, 'tmp');
    fs.mkdirSync(tmp);
    const unicode = path.join(work, 'Zo\u00eb \u{1D11E}', 'Roaming');
    const cases = [
      ['AppData with characters beyond ASCII', { AppData: winPath(unicode) }, path.join(unicode, 'Rankwise')],
      ['AppData empty', { AppData: '', TMP: winPath(tmp) }, path.join(tmp, 'Rankwise')],
      ['AppData missing', { AppData: null, TMP: winPath(tmp) }, path.join(tmp, 'Rankwise')],
    ];
    for (const [what, winEnv, expected] of cases) {
      fs.rmSync(expected, { recursive: true, force: true });
      const run = await startWith(winEnv, { keep: work });
      try {
        assert.ok(fs.statSync(expected).isDirectory(), what);
        await save(run, `{"case":"${what}"}`);
        assert.equal(fs.readFileSync(path.join(expected, 'settings.json'), 'utf8'), `{"case":"${what}"}`, what);
      } finally {
        await run.stop();
      }
    }
  });

  test('uses an existing data directory unchanged', async () => {
    const work = tempDir();
    const dir = path.join(work, 'Roaming/Rankwise');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'settings.json'), '{"kept":1}');
    fs.writeFileSync(path.join(dir, 'limits.json'), 'not json');
    const old = new Date('2020-01-01T00:00:00Z');
    for (const f of ['settings.json', 'limits.json']) fs.utimesSync(path.join(dir, f), old, old);
    const run = await startWith({ AppData: winPath(path.join(work, 'Roaming')) }, { keep: work });
    try {
      assert.equal((await request(run, '/api/settings', { session: true })).text, '{"kept":1}');
      for (const f of ['settings.json', 'limits.json'])
        assert.equal(fs.statSync(path.join(dir, f)).mtimeMs, old.getTime(), `${f} untouched`);
    } finally {
      await run.stop();
    }
  });

  test('ends with status 2 when the data directory cannot be made', async () => {
    const work = tempDir();
    const blocker = path.join(work, 'not-a-folder');
    fs.writeFileSync(blocker, '');
    const r = await startWith({ AppData: winPath(blocker) }, { keep: work, expectExit: true });
    assert.equal(r.code, 2);
    assert.equal(r.stdout.length, 0, 'no URL line');
    assert.match(r.stderr, /data directory/);
    assert.ok(!r.stderr.includes('\r'), 'the error line ends in a bare LF');
  });

  test('finds exports in the working directory and under USERPROFILE, and serves them byte for byte', async () => {
    const work = tempDir();
    const game = path.join(work, 'EverQuest Legends');
    const home = path.join(work, 'Zo\u00eb');
    const exports = [
      [path.join(game, 'Here_Srv-Inventory.txt'), Buffer.from('\ufeffLocation\tName\tCount\r\nGeneral1\tVoid-Touched Potential\t2\r\n')],
      [path.join(home, 'Documents/EverQuest Legends/Caf\u00e9_Srv-Inventory.txt'), Buffer.from('Location\tName\tCount\r\n')],
      [path.join(home, 'AppData/Local/Steam/steamapps/common/EQL/Steam_Srv-INVENTORY.txt'), Buffer.from('Location\tName\tCount\nBank1\tMote of Potential\t3\n\xff', 'latin1')],
    ];
    for (const [file, bytes] of exports) {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, bytes);
    }
    fs.writeFileSync(path.join(game, 'Other-Inventory.txt.bak'), 'x');
    const run = await startWith({ USERPROFILE: winPath(home) }, { cwd: game });
    try {
      const res = await request(run, '/api/inventories', { session: true });
      assert.equal(res.status, 200);
      const { files } = JSON.parse(res.text);
      assert.deepEqual(files.map((f) => f.name), exports.map(([file]) => path.basename(file)), 'working directory first, then the home roots in order');
      for (const [i, f] of files.entries()) {
        assert.equal(f.lastModified, Math.floor(fs.statSync(exports[i][0]).mtimeMs), f.name);
        assert.equal(f.folder, winPath(path.dirname(exports[i][0])), 'the folder in Windows form');
        const got = await request(run, `/api/inventory?id=${f.id}`, { session: true });
        assert.equal(got.status, 200, f.name);
        assert.equal(got.headers['content-type'], 'text/plain; charset=utf-8');
        assert.ok(got.body.equals(exports[i][1]), `${f.name} byte for byte`);
      }
    } finally {
      await run.stop();
    }
  });

  test('started as Explorer starts it, without standard handles, it serves and opens the browser', async () => {
    const work = tempDir();
    const opener = fakeOpener(work);
    const run = await startWith({ AppData: winPath(path.join(work, 'Roaming')) }, {
      keep: work, flags: ['--no-std-handles'], started: true,
      env: { PATH: opener.PATH, RANKWISE_NO_BROWSER: '0' },
    });
    try {
      assert.ok(await waitFor(opener.ran, 30000), `the browser opener ran; stderr: ${run.stderr}`);
      const [url] = opener.args();
      const m = /^http:\/\/(127\.0\.0\.1:(\d+))\/\?session=([0-9a-f]{48})$/.exec(url);
      assert.ok(m, url);
      Object.assign(run, { url, addr: m[1], port: Number(m[2]), token: m[3] });
      const res = await request(run, `/?session=${run.token}`);
      assert.equal(res.status, 200);
      assert.equal(run.stdout.length, 0);
    } finally {
      await run.stop();
    }
  });

  test('opens the browser with the system rundll32.exe, never one beside the executable', { skip: !fs.existsSync(echoArgs) && 'windows_echo_args.exe not built' }, async () => {
    // The real opener chain under Wine (rundll32 url.dll → winebrowser)
    // ends in xdg-open; a stand-in for it on PATH records the URL. A
    // rundll32.exe planted in the executable's folder, as in a Downloads
    // folder, records its command line if it is ever started.
    const work = tempDir();
    const opener = fakeOpener(work);
    fs.copyFileSync(echoArgs, path.join(work, 'rundll32.exe'));
    const planted = path.join(work, 'planted');
    const run = await start({
      keep: work,
      env: { PATH: opener.PATH, RANKWISE_NO_BROWSER: undefined, RANKWISE_ECHO_FILE: winPath(planted) },
    });
    try {
      assert.ok(await waitFor(opener.ran, 15000), 'the browser opener ran');
      assert.deepEqual(opener.args(), [run.url]);
      assert.ok(!fs.existsSync(planted), 'the planted rundll32.exe did not run');
    } finally {
      await run.stop();
    }
  });
});
