// App mode against the real executable: settings restored from and uploaded
// to the server, the keep-alive ping, and the links that carry the session.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { KEY, confirmations, defaults, harness, ready, record, setup, stored, text, visit, zeros } from './lib.mjs';

const env = setup({ site: false });

const grades = (values) => Object.assign(zeros(), values);
const run = async (t, options) => {
  const r = await harness.start(options);
  t.after(() => r.stop());
  return r;
};
const serverSettings = async (r) => (await harness.request(r, '/api/settings', { session: true })).text;
const until = async (what, check, ms = 5000) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
};

test('the server copy of the settings wins over local storage at start-up', async (t) => {
  const mine = { ...defaults(), mode: 'spell', abs: 20, goal: 8, m: grades({ 2: 5 }) };
  const theirs = { ...defaults(), v: 2, m: grades({ 0: 9 }) };
  for (const [name, onServer, want] of [['a stored record', mine, mine], ['no settings file', undefined, defaults()]]) {
    const r = await run(t);
    if (onServer) {
      const posted = await harness.request(r, '/api/settings', { method: 'POST', session: true, body: JSON.stringify(onServer) });
      assert.equal(posted.status, 200);
    }
    const gets = [];
    const page = await visit(t, env.browser, r.url, {
      record: theirs,
      setup: (p) => p.on('request', (q) => q.url().endsWith('/api/settings') && q.method() === 'GET' && gets.push(q.headers())),
    });
    assert.deepEqual(await record(page), want, name);
    assert.equal(gets.length, 1);
    assert.equal(gets[0]['x-rankwise-session'], r.token);
    // The first calculation stores the record locally and uploads it at once.
    await until('the upload', async () => (await serverSettings(r)) === (await stored(page)));
  }
});

test('without an answer from the server the page starts from local storage', async (t) => {
  const r = await run(t);
  const mine = { ...defaults(), abs: 7, m: grades({ 3: 2 }) };
  for (const fault of ['abort', 'status', 'not JSON']) {
    const page = await visit(t, env.browser, r.url, {
      record: mine,
      setup: (p) => p.route('**/api/settings', (route) => {
        if (route.request().method() !== 'GET') return route.continue();
        if (fault === 'abort') return route.abort();
        return route.fulfill(fault === 'status'
          ? { status: 500, contentType: 'application/json', body: '{"error":"x"}' }
          : { status: 200, contentType: 'application/json', body: '{oops' });
      }),
    });
    assert.deepEqual(await record(page), mine, fault);
    assert.deepEqual(page.errors, [], fault);
  }
});

test('while the start-up load hangs the controls answer; it then gives up and starts from local storage', async (t) => {
  const r = await run(t);
  const mine = { ...defaults(), abs: 7, m: grades({ 3: 2 }) };
  for (const edit of [false, true]) {
    const name = edit ? 'edited meanwhile' : 'left alone';
    const context = await env.browser.newContext();
    t.after(() => context.close());
    context.setDefaultTimeout(5000);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.addInitScript(([key, value]) => localStorage.setItem(key, value), [KEY, JSON.stringify(mine)]);
    // The server never answers the load; uploads go through.
    await page.route('**/api/settings', (route) => route.request().method() === 'GET' ? undefined : route.continue());
    const given = [];
    page.on('requestfailed', (q) => q.url().endsWith('/api/settings') && given.push(q.method()));
    const start = new Date('2026-12-01T12:00:00Z').getTime();
    // Paused before the page loads: a running fake clock would move on with
    // a slow load, past the moment the load gives up.
    await page.clock.install({ time: start });
    await page.clock.pauseAt(start + 1000);
    await page.goto(r.url);
    await page.waitForFunction(() => document.getElementById('m9') !== null);
    // The form shows the local record at once.
    assert.equal(await page.inputValue('#m3'), '2', name);
    let want = mine;
    if (edit) {
      await page.click('#spell');
      assert.equal(await page.getAttribute('#spell', 'aria-pressed'), 'true', 'the mode button answers');
      await page.fill('#m4', '3');
      await page.clock.runFor(180);
      want = { ...mine, mode: 'spell', m: grades({ 3: 2, 4: 3 }) };
      assert.deepEqual(await record(page), want, 'edits calculate');
      assert.equal(await text(page, 'resultRank'), '+6');
    }
    await page.clock.runFor(10000);
    await until('the load to give up', () => given.includes('GET'));
    await until('the first calculation', () => page.evaluate(() => document.getElementById('steps').children.length > 0));
    assert.deepEqual(await record(page), want, name);
    assert.equal(await page.inputValue('#m4'), edit ? '3' : '0', name);
    await until('the upload', async () => (await serverSettings(r)) === JSON.stringify(want));
    assert.deepEqual(errors, [], name);
  }
});

test('uploads go one at a time, and only the newest waiting record is sent', async (t) => {
  const r = await run(t);
  const posts = [];
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const page = await visit(t, env.browser, r.url, {
    setup: async (p) => {
      p.on('request', (q) => {
        if (q.url().endsWith('/api/settings') && q.method() === 'POST') posts.push({ body: q.postData(), headers: q.headers() });
      });
      await p.route('**/api/settings', async (route) => {
        if (route.request().method() === 'POST' && posts.length === 1) await held;
        await route.continue();
      });
    },
  });
  await until('the first upload', () => posts.length === 1);
  const startUp = await stored(page);
  await page.evaluate(() => {
    for (const count of [1, 2, 3]) {
      document.getElementById('m0').value = count;
      document.getElementById('calculate').click();
    }
  });
  const newest = await stored(page);
  assert.deepEqual(JSON.parse(newest).m, grades({ 0: 3 }));
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(posts.length, 1, 'nothing more is sent while an upload is in flight');
  release();
  await until('the newest record on the server', async () => (await serverSettings(r)) === newest);
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepEqual(posts.map((p) => p.body), [startUp, newest]);
  for (const p of posts) {
    assert.equal(p.headers['x-rankwise-session'], r.token);
    assert.equal(p.headers['content-type'], 'application/json');
  }
});

test('the page pings every 25 seconds with its session, and keeps working when the server is gone', async (t) => {
  const r = await run(t);
  const context = await env.browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const pings = [];
  page.on('response', (res) => {
    if (res.url().endsWith('/api/ping')) pings.push([res.status(), res.request().headers()['x-rankwise-session']]);
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const start = new Date('2026-12-01T12:00:00Z').getTime();
  await page.clock.install({ time: start });
  await page.goto(r.url);
  await page.waitForFunction(() => document.getElementById('steps').children.length > 0);
  await page.clock.pauseAt(start + 24000);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 300));
  await settle();
  assert.equal(pings.length, 0, 'no ping before 25 seconds');
  await page.clock.runFor(6000);
  await until('the first ping', () => pings.length === 1);
  await page.clock.runFor(25000);
  await until('the second ping', () => pings.length === 2);
  assert.deepEqual(pings, [[200, r.token], [200, r.token]]);

  await r.stop();
  await page.clock.runFor(25000);
  await settle();
  assert.equal(pings.length, 2);
  await page.fill('#m4', '3');
  await page.click('#calculate');
  assert.equal(await text(page, 'resultRank'), '+4');
  assert.deepEqual(JSON.parse(await stored(page)).m, grades({ 4: 3 }));
  assert.deepEqual(errors, []);
});

test('both links to the previous version carry the session, and the download link is hidden', async (t) => {
  const r = await run(t);
  const page = await visit(t, env.browser, r.url);
  const legacy = `legacy.html?session=${r.token}`;
  assert.deepEqual(await page.$$eval('a[href^="legacy"]', (as) => as.map((a) => a.getAttribute('href'))), [legacy, legacy]);
  assert.equal(await page.locator('#download').isHidden(), true);
  assert.equal(await page.locator('#find').isVisible(), true);
  const [response] = await Promise.all([page.waitForNavigation(), page.click('footer a')]);
  assert.equal(response.status(), 200);
  assert.equal(page.url(), `http://${r.addr}/${legacy}`);
});

test('settings survive a restart of the executable', async (t) => {
  const first = await run(t);
  const page = await visit(t, env.browser, first.url);
  confirmations(page, true);
  await page.click('#example');
  const saved = await stored(page);
  await until('the upload', async () => (await serverSettings(first)) === saved);
  await first.stop();

  const second = await run(t, { keep: first.work });
  const again = await visit(t, env.browser, second.url);
  assert.equal(await stored(again), saved);
  assert.equal(await text(again, 'resultRank'), '+7');
});

test('the page that the browser opener is given sends the browser on to the session', async (t) => {
  const work = harness.tempDir();
  const opener = harness.fakeOpener(work);
  const r = await run(t, { keep: work, env: { PATH: opener.PATH, RANKWISE_NO_BROWSER: undefined } });
  assert.ok(await harness.waitFor(opener.ran, 5000), 'the opener ran');
  const [file] = opener.args();
  assert.match(file, /^file:\/\/\//);
  // The refresh does it where scripts are off.
  for (const [what, options] of [['scripts on', {}], ['scripts off', { javaScriptEnabled: false }]]) {
    const context = await env.browser.newContext(options);
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(file);
    await page.waitForURL(r.url, { timeout: 5000 });
    if (what === 'scripts on') await ready(page);
  }
});
