// Start-up: the URL line, the data directory, the browser, fatal failures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { OPENER_NOISE, bin, dataDir, fakeOpener, request, start, tempDir, waitFor, wine } from './harness.mjs';

const posixOnly = wine ? 'POSIX file modes and folders do not apply under Wine' : false;

describe('start-up', () => {
  test('prints exactly the session URL and one line feed', async () => {
    const run = await start();
    try {
      assert.match(run.line, /^http:\/\/127\.0\.0\.1:\d+\/\?session=[0-9a-f]{48}\n$/);
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(run.stdout.toString('latin1'), run.line, 'nothing else on standard output');
      const page = await request(run, new URL(run.url).pathname + new URL(run.url).search);
      assert.equal(page.status, 200);
    } finally {
      await run.stop();
    }
  });

  test('two copies get different ports and tokens', async () => {
    const [a, b] = await Promise.all([start(), start()]);
    try {
      assert.notEqual(a.port, b.port);
      assert.notEqual(a.token, b.token);
    } finally {
      await Promise.all([a.stop(), b.stop()]);
    }
  });

  test('creates the data directory private to the user', { skip: posixOnly }, async () => {
    const work = tempDir();
    const config = path.join(work, 'deep/er/config');
    const run = await start({ keep: work, env: { XDG_CONFIG_HOME: config } });
    try {
      const st = fs.statSync(path.join(config, 'Rankwise'));
      assert.ok(st.isDirectory());
      assert.equal(st.mode & 0o777, 0o700);
    } finally {
      await run.stop();
    }
  });

  test('uses an existing data directory unchanged', { skip: posixOnly }, async () => {
    const work = tempDir();
    const dir = path.join(work, 'config/Rankwise');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'settings.json'), '{"kept":1}');
    fs.writeFileSync(path.join(dir, 'limits.json'), 'not json');
    const old = new Date('2020-01-01T00:00:00Z');
    for (const f of ['settings.json', 'limits.json']) fs.utimesSync(path.join(dir, f), old, old);
    const run = await start({ keep: work });
    try {
      const res = await request(run, '/api/settings', { session: true });
      assert.equal(res.text, '{"kept":1}');
      for (const f of ['settings.json', 'limits.json'])
        assert.equal(fs.statSync(path.join(dir, f)).mtimeMs, old.getTime(), `${f} untouched`);
      assert.equal(fs.readFileSync(path.join(dir, 'limits.json'), 'utf8'), 'not json');
    } finally {
      await run.stop();
    }
  });

  test('finds the configuration folder as the platform does', { skip: posixOnly }, async () => {
    const work = tempDir();
    const home = path.join(work, 'home');
    const tmp = path.join(work, 'tmp');
    fs.mkdirSync(tmp);
    const cases = [
      ['XDG_CONFIG_HOME set', { XDG_CONFIG_HOME: path.join(work, 'xdg') }, path.join(work, 'xdg/Rankwise')],
      ['XDG_CONFIG_HOME empty', { XDG_CONFIG_HOME: '' }, path.join(home, '.config/Rankwise')],
      ['XDG_CONFIG_HOME unset', { XDG_CONFIG_HOME: undefined }, path.join(home, '.config/Rankwise')],
      // Relative to nothing fixed: ignored, never made in the working folder.
      ['XDG_CONFIG_HOME relative', { XDG_CONFIG_HOME: 'relative/config' }, path.join(home, '.config/Rankwise')],
      ['neither: temporary folder', { XDG_CONFIG_HOME: undefined, HOME: undefined, TMPDIR: tmp }, path.join(tmp, 'Rankwise')],
    ];
    for (const [what, env, expected] of cases) {
      fs.rmSync(expected, { recursive: true, force: true });
      const run = await start({ keep: work, env });
      try {
        assert.ok(fs.statSync(expected).isDirectory(), what);
        assert.ok(!fs.existsSync(path.join(work, 'relative')), `${what}: nothing made in the working folder`);
        await request(run, '/api/settings', { session: true, method: 'POST', body: `{"case":"${what}"}` });
        assert.equal(fs.readFileSync(path.join(expected, 'settings.json'), 'utf8'), `{"case":"${what}"}`, what);
      } finally {
        await run.stop();
      }
    }
  });

  test('ends with status 2 when the data directory cannot be made', { skip: posixOnly }, async () => {
    const work = tempDir();
    const blocker = path.join(work, 'not-a-folder');
    fs.writeFileSync(blocker, '');
    await assert.rejects(start({ keep: work, env: { XDG_CONFIG_HOME: blocker } }), /exited with 2/);
    // Run it directly as well, to see the error text and the silent stdout.
    const { spawnSync } = await import('node:child_process');
    const r = spawnSync(path.join(work, 'rankwise'), [], {
      env: { PATH: process.env.PATH, XDG_CONFIG_HOME: blocker, RANKWISE_NO_BROWSER: '1' },
      encoding: 'utf8', timeout: 10000,
    });
    assert.equal(r.status, 2);
    assert.equal(r.stdout, '');
    assert.match(r.stderr, /data directory/);
  });

  test('makes its own data folder private and refuses one that is a link or not its own', { skip: posixOnly }, async (t) => {
    const { spawnSync } = await import('node:child_process');
    const root = process.getuid() === 0;
    const cases = [
      // [what, make the folder at dir, expected: 'mode' or an error pattern]
      ['open to everyone', (dir) => { fs.mkdirSync(dir, { recursive: true }); fs.chmodSync(dir, 0o777); }, 'mode'],
      ['a link to a folder', (dir, work) => {
        fs.mkdirSync(path.join(work, 'elsewhere'));
        fs.mkdirSync(path.dirname(dir), { recursive: true });
        fs.symlinkSync(path.join(work, 'elsewhere'), dir);
      }, /symbolic link/],
      ['a dangling link', (dir, work) => {
        fs.mkdirSync(path.dirname(dir), { recursive: true });
        fs.symlinkSync(path.join(work, 'nowhere'), dir);
      }, /symbolic link/],
      ...(root ? [['owned by another user', (dir) => {
        fs.mkdirSync(dir, { recursive: true });
        fs.chownSync(dir, 65534, 65534);
      }, /not owned/]] : []),
    ];
    const base = tempDir();
    for (const [what, make, expected] of cases) {
      const work = fs.mkdtempSync(path.join(base, 'case-'));
      const dir = path.join(work, 'config/Rankwise');
      make(dir, work);
      if (expected === 'mode') {
        const run = await start({ keep: work });
        await run.stop();
        assert.equal(fs.statSync(dir).mode & 0o777, 0o700, what);
        continue;
      }
      fs.copyFileSync(bin, path.join(work, 'rankwise'));
      const r = spawnSync(path.join(work, 'rankwise'), [], {
        env: { PATH: process.env.PATH, XDG_CONFIG_HOME: path.join(work, 'config'), RANKWISE_NO_BROWSER: '1' },
        encoding: 'utf8', timeout: 10000,
      });
      assert.equal(r.status, 2, `${what}: exit status`);
      assert.equal(r.stdout, '', `${what}: no URL line`);
      assert.match(r.stderr, /data directory/, what);
      assert.match(r.stderr, expected, what);
    }
    if (!root) t.diagnostic('not root: the case of a folder owned by another user is left out');
  });

  test('opens the browser unless RANKWISE_NO_BROWSER is exactly 1, and keeps the opener quiet', async () => {
    const work = tempDir();
    const opener = fakeOpener(work);
    const cases = [
      ['1', false], [undefined, true], ['', true], ['true', true], ['01', true], [' 1', true], ['1 ', true], ['0', true],
    ];
    for (const [value, opens] of cases) {
      opener.reset();
      const run = await start({ keep: work, env: { PATH: opener.PATH, RANKWISE_NO_BROWSER: value } });
      try {
        const what = `RANKWISE_NO_BROWSER=${JSON.stringify(value)}`;
        // Under Wine the opener goes through rundll32 and a Unix process of Wine's own,
        // which on a loaded two-core machine can take seconds to start.
        const seen = await waitFor(opener.ran, opens ? (wine ? 30000 : 5000) : 500);
        assert.equal(seen, opens, what);
        // Windows keeps its opener, which gets the URL; elsewhere see below.
        if (opens) assert.deepEqual(opener.args(), [wine ? run.url : pageURL(run)], `${what}: one argument`);
        await new Promise((r) => setTimeout(r, 100));
        assert.equal(run.stdout.toString('latin1'), run.line, `${what}: the opener does not write into our output`);
        // Under Wine the opener's Unix side inherits Wine's own standard
        // error whatever the Windows side hands it; started from Explorer
        // the program has no terminal at all.
        if (!wine) assert.ok(!run.stderr.includes(OPENER_NOISE), `${what}: the opener's complaints reach the terminal: ${run.stderr}`);
      } finally {
        await run.stop();
      }
    }
  });

  test('gives the opener a private page that sends the browser on, and the token on no command line', { skip: posixOnly }, async () => {
    const work = tempDir();
    const opener = fakeOpener(work);
    const runs = [];
    try {
      // A later start replaces the page of an earlier one.
      for (const round of [1, 2]) {
        opener.reset();
        const run = await start({ keep: work, env: { PATH: opener.PATH, RANKWISE_NO_BROWSER: undefined } });
        runs.push(run);
        assert.ok(await waitFor(opener.ran, 5000), `round ${round}: the opener ran`);
        assert.deepEqual(opener.args(), [pageURL(run)], `round ${round}`);
        const cmdline = opener.cmdline();
        assert.equal(cmdline.at(-1), pageURL(run), `round ${round}: /proc shows the opener's command line`);
        for (const r of runs) assert.ok(!cmdline.join(' ').includes(r.token), `round ${round}: a token on the opener's command line`);
        const page = opener.page();
        assert.ok(page.includes(run.url), `round ${round}: the page holds the session URL`);
        for (const r of runs.slice(0, -1)) assert.ok(!page.includes(r.token), `round ${round}: an earlier session's page is left`);
        const file = path.join(dataDir(run), 'open-in-browser.html');
        assert.equal(fs.readFileSync(file, 'utf8'), page, `round ${round}: the page given is the one in the data folder`);
        assert.equal(fs.statSync(file).mode & 0o777, 0o600, `round ${round}: private`);
        assert.deepEqual(fs.readdirSync(dataDir(run)), ['open-in-browser.html'], `round ${round}: no temporary file left`);
      }
    } finally {
      for (const r of runs) await r.stop();
    }
  });
});

// The file: URL that the opener gets on Linux.
const pageURL = (run) => pathToFileURL(path.join(dataDir(run), 'open-in-browser.html')).href;
