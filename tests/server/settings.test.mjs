// The settings store, against the real executable.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { dataDir, request, start, tempDir, wine } from './harness.mjs';

const SETTINGS_LIMIT = 65536;

let run;
let file;
before(async () => {
  run = await start();
  file = path.join(dataDir(run), 'settings.json');
});
after(async () => { await run.stop(); });

const get = () => request(run, '/api/settings', { session: true });
const post = (body, headers = {}) => request(run, '/api/settings', {
  session: true, method: 'POST', body, headers: { 'Content-Type': 'application/json', ...headers },
});

// A JSON object of exactly n bytes.
function objectOf(n) {
  const shell = '{"pad":""}';
  return `{"pad":"${'x'.repeat(n - shell.length)}"}`;
}

describe('settings store', () => {
  test('answers {} before anything was stored, without a line feed', async () => {
    const res = await get();
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/json');
    assert.equal(res.text, '{}');
  });

  test('refuses what is not one JSON object and keeps what was stored', async () => {
    const stored = '{"mode":"item"}';
    assert.equal((await post(stored)).text, '{"ok":true}\n');
    const cases = [
      ['', 'Invalid settings'],
      ['{', 'Invalid settings'],
      ['{} {}', 'Invalid settings'],
      ['{"a":1,}', 'Invalid settings'],
      ['\ufeff{}', 'Invalid settings'],
      ['{"a":1}\u0000', 'Invalid settings'],
      [objectOf(SETTINGS_LIMIT + 1), 'Invalid settings'],
      ['null', 'Expected settings object'],
      ['[]', 'Expected settings object'],
      ['"x"', 'Expected settings object'],
      ['5', 'Expected settings object'],
      ['true', 'Expected settings object'],
    ];
    for (const [body, error] of cases) {
      const res = await post(body);
      assert.equal(res.status, 400, body.slice(0, 20));
      assert.equal(res.text, JSON.stringify({ error }) + '\n', body.slice(0, 20));
      assert.equal((await get()).text, stored, `${body.slice(0, 20)}: stored record unchanged`);
    }
  });

  test('stores the posted bytes exactly, up to 65536 of them', async () => {
    const bodies = [
      '{}',
      '{\n  "b": 1.50,\n  "a": [1e3, -0],\n  "a": "dup"\n}\n',
      ' {"text":"caf\u00e9 \u2028 </script>"} ',
      objectOf(SETTINGS_LIMIT),
    ];
    for (const body of bodies) {
      const res = await post(body);
      assert.equal(res.status, 200, `${body.length} bytes`);
      assert.equal(res.text, '{"ok":true}\n');
      assert.equal(fs.readFileSync(file, 'utf8'), body);
      const back = await get();
      assert.equal(back.text, body, 'returned unchanged, nothing added');
    }
  });

  test('other methods get 405', async () => {
    for (const method of ['HEAD', 'PUT', 'DELETE', 'PATCH', 'OPTIONS']) {
      const res = await request(run, '/api/settings', { session: true, method });
      assert.equal(res.status, 405, method);
      if (method !== 'HEAD') assert.equal(res.text, '{"error":"POST required"}\n', method);
    }
  });

  test('a stored file edited by hand is answered by its validity and left alone', async () => {
    const cases = [['[1,2]', '[1,2]'], ['"text"', '"text"'], ['not json', '{}'], ['{"a":1', '{}'], ['', '{}']];
    for (const [content, answer] of cases) {
      fs.writeFileSync(file, content);
      assert.equal((await get()).text, answer, content);
      assert.equal(fs.readFileSync(file, 'utf8'), content, `${content}: untouched`);
    }
  });

  test('the file is private to the user and no temporary file is left', { skip: wine && 'no POSIX modes under Wine' }, async () => {
    fs.rmSync(file, { force: true });
    await post('{"private":true}');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.deepEqual(fs.readdirSync(path.dirname(file)).sort(), ['settings.json']);
  });
});

test('what saves cut short left behind is removed at start; links among it are never followed', { skip: wine && 'no POSIX links under Wine' }, async () => {
  const work = tempDir();
  const dir = path.join(work, 'config/Rankwise');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const victim = path.join(work, 'victim');
  fs.writeFileSync(victim, 'precious');
  const old = new Date(Date.now() - 2 * 3600000);
  const stray = [
    // [name, plant]
    ['settings.json.tmp', (f) => { fs.writeFileSync(f, 'x'.repeat(100)); fs.chmodSync(f, 0o666); }],
    ['limits.json.0123456789abcdef.tmp', (f) => fs.symlinkSync(victim, f)],
    ['settings.json.fedcba9876543210.tmp', (f) => fs.symlinkSync(path.join(work, 'nowhere'), f)],
  ];
  const kept = ['notes.tmp', 'settings.json.backup', 'settings.json.0123.tmp'];
  for (const [name, plant] of stray) plant(path.join(dir, name));
  for (const name of kept) fs.writeFileSync(path.join(dir, name), 'mine');
  for (const name of [...stray.map(([n]) => n), ...kept]) fs.lutimesSync(path.join(dir, name), old, old);
  // Another copy's save in progress is younger.
  const young = 'settings.json.00112233445566ff.tmp';
  fs.writeFileSync(path.join(dir, young), 'in progress');
  const run = await start({ keep: work });
  try {
    assert.deepEqual(fs.readdirSync(dir).sort(), [...kept, young].sort());
    assert.equal(fs.readFileSync(victim, 'utf8'), 'precious', 'a link is removed, never what it points to');
    assert.ok(!fs.existsSync(path.join(work, 'nowhere')), 'nothing made where a link pointed');
    assert.equal((await request(run, '/api/settings', { session: true, method: 'POST', body: '{"after":1}' })).status, 200);
    assert.deepEqual(fs.readdirSync(dir).sort(), [...kept, young, 'settings.json'].sort(), 'the save leaves no temporary file');
  } finally {
    await run.stop();
  }
});

test('reads, like saves, follow no link and never wait on a pipe: answered as a missing file is', { skip: wine && 'no POSIX links under Wine' }, async () => {
  const { execFileSync } = await import('node:child_process');
  const run = await start();
  try {
    const dir = dataDir(run);
    const elsewhere = path.join(run.work, 'elsewhere');
    const cases = [
      ['settings.json a link to a file', () => {
        fs.writeFileSync(path.join(elsewhere, 'settings.json'), '{"linked":"file"}');
        fs.symlinkSync(path.join(elsewhere, 'settings.json'), path.join(dir, 'settings.json'));
      }],
      ['the data folder a link to a folder', () => {
        fs.writeFileSync(path.join(elsewhere, 'settings.json'), '{"linked":"folder"}');
        fs.rmSync(dir, { recursive: true });
        fs.symlinkSync(elsewhere, dir);
      }],
      ['settings.json a named pipe', () => execFileSync('mkfifo', [path.join(dir, 'settings.json')])],
    ];
    for (const [what, plant] of cases) {
      fs.rmSync(dir, { recursive: true, force: true });
      fs.rmSync(elsewhere, { recursive: true, force: true });
      fs.mkdirSync(dir, { mode: 0o700 });
      fs.mkdirSync(elsewhere);
      plant();
      const res = await request(run, '/api/settings', { session: true, timeout: 5000 });
      assert.deepEqual([res.status, res.text], [200, '{}'], what);
    }
  } finally {
    await run.stop();
  }
});

test('the data folder deleted while the program runs is made again at the next save', async () => {
  const run = await start();
  try {
    const dir = dataDir(run);
    const save = (body) => request(run, '/api/settings', { session: true, method: 'POST', body });
    assert.equal((await save('{"n":1}')).status, 200);
    // The folder alone, then with the configuration folder around it.
    for (const gone of [dir, path.dirname(dir)]) {
      fs.rmSync(gone, { recursive: true });
      const body = `{"after":${JSON.stringify(path.basename(gone))}}`;
      assert.equal((await save(body)).text, '{"ok":true}\n', gone);
      assert.equal(fs.readFileSync(path.join(dir, 'settings.json'), 'utf8'), body);
      assert.equal((await request(run, '/api/settings', { session: true })).text, body);
      if (!wine) {
        assert.equal(fs.statSync(dir).mode & 0o777, 0o700, 'the folder private again');
        assert.equal(fs.statSync(path.join(dir, 'settings.json')).mode & 0o777, 0o600);
      }
    }
  } finally {
    await run.stop();
  }
});

test('a data folder replaced meanwhile by a link or a file is never written through', { skip: wine && 'no POSIX links under Wine' }, async () => {
  const run = await start();
  try {
    const dir = dataDir(run);
    const elsewhere = path.join(run.work, 'elsewhere');
    const cases = [
      ['a link to a folder of ours', () => { fs.mkdirSync(elsewhere); fs.symlinkSync(elsewhere, dir); }],
      ['a dangling link', () => fs.symlinkSync(elsewhere, dir)],
      ['a file', () => fs.writeFileSync(dir, '')],
    ];
    for (const [what, plant] of cases) {
      fs.rmSync(dir, { recursive: true, force: true });
      fs.rmSync(elsewhere, { recursive: true, force: true });
      plant();
      const res = await request(run, '/api/settings', { session: true, method: 'POST', body: '{"leak":1}' });
      assert.deepEqual([res.status, res.text], [500, '{"error":"Could not save settings"}\n'], what);
      assert.deepEqual(fs.existsSync(elsewhere) ? fs.readdirSync(elsewhere) : [], [], `${what}: nothing written through it`);
    }
  } finally {
    await run.stop();
  }
});

test('settings survive a restart', async () => {
  const work = tempDir();
  const first = await start({ keep: work });
  await request(first, '/api/settings', { session: true, method: 'POST', body: '{"goal":7}' });
  await first.stop();
  const second = await start({ keep: work });
  try {
    assert.notEqual(second.token, first.token);
    assert.equal((await request(second, '/api/settings', { session: true })).text, '{"goal":7}');
  } finally {
    await second.stop();
  }
});

// Killing the server in the middle of saves must never leave a missing,
// empty or half-written settings.json: it always holds one posted body.
test('a server killed while saving leaves one complete posted body', { timeout: 240000 }, async () => {
  const work = tempDir();
  const rounds = wine ? 8 : 40;
  const posted = new Set();
  let stored = null;
  let confirmed = false; // a save has been answered: from then on there is a file
  for (let round = 0; round < rounds; round++) {
    const r = await start({ keep: work });
    const target = path.join(dataDir(r), 'settings.json');
    let stop = false;
    const writer = (async () => {
      for (let i = 0; !stop; i++) {
        const body = objectOf(20000 + ((round * 7919 + i * 104729) % 45000)).replace('"pad"', `"r${round}i${i}"`);
        posted.add(body);
        try {
          const res = await request(r, '/api/settings', { session: true, method: 'POST', body });
          if (res.status === 200) confirmed = true;
        } catch { return; }
      }
    })();
    await new Promise((res) => setTimeout(res, 30 + ((round * 37) % 120)));
    r.child.kill('SIGKILL');
    stop = true;
    await r.exited;
    await writer;
    if (fs.existsSync(target)) stored = fs.readFileSync(target, 'utf8');
    assert.ok(stored === null || posted.has(stored), `round ${round}: settings.json is not a posted body (${stored?.length} bytes)`);
    // Once it has been confirmed or seen, it never goes.
    if (confirmed || stored !== null) assert.ok(fs.existsSync(target), `round ${round}: settings.json vanished`);
  }
});
