// The previous version's ties to the executable: the return link and the
// keep-alive ping with the session, and the app-mode rule (port 53149 only)
// with the requests it makes there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { OFFLINE, harness, setup, site } from './lib.mjs';
import { openLegacy } from './legacy.mjs';

const env = setup({ site: false });

const START = Date.UTC(2026, 11, 1, 12);
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
const until = async (what, check, ms = 5000) => {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
};

test('opened from the executable with the session: the link back keeps it, and a ping every 25 seconds carries it', async (t) => {
  const r = await harness.start();
  t.after(() => r.stop());
  const pings = [];
  const page = await openLegacy(t, env.browser, `http://${r.addr}/`, {
    query: `?session=${r.token}`,
    setup: async (p) => {
      p.on('response', (res) => {
        if (res.url().endsWith('/api/ping')) pings.push([res.status(), res.request().headers()['x-rankwise-session']]);
      });
      await p.clock.install({ time: START });
    },
  });
  assert.equal(await page.getAttribute('#returnCurrent', 'href'), `index.html?session=${r.token}`);
  // Not app mode: the server's port is not 53149, so feedback and import use the web-mode paths.
  assert.deepEqual(await page.evaluate(() => [APP_MODE, document.getElementById('downloadOffline')?.hidden ?? null,
    document.getElementById('devMessageStatus').textContent]), [false, OFFLINE ? false : null, '10 of 10 messages remain in the current rolling hour.']);

  // The fake clock ran while the page loaded, so its interval began at some
  // moment of the load: the first ping is due 25 s after that, not after START.
  await page.clock.pauseAt(START + 24000);
  // The page's own timers stand still now: wait on this side.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(pings.length, 0, 'no ping before 25 seconds');
  await page.clock.runFor(6000);
  await until('the first ping', () => pings.length === 1);
  await page.clock.runFor(25000);
  await until('the second ping', () => pings.length === 2);
  assert.deepEqual(pings, [[200, r.token], [200, r.token]]);

  const [response] = await Promise.all([page.waitForNavigation(), page.click('#returnCurrent')]);
  assert.equal(response.status(), 200);
  assert.equal(page.url(), `http://${r.addr}/index.html?session=${r.token}`);
});

test('opened without the session: a plain link back and no ping', async (t) => {
  const r = await harness.start();
  t.after(() => r.stop());
  const api = [];
  for (const query of ['', '?session=']) {
    const page = await openLegacy(t, env.browser, `http://${r.addr}/`, {
      query,
      setup: async (p) => {
        p.on('request', (q) => new URL(q.url()).pathname.startsWith('/api/') && api.push(q.url()));
        await p.clock.install({ time: START });
      },
    });
    assert.equal(await page.getAttribute('#returnCurrent', 'href'), 'index.html', JSON.stringify(query));
    await page.clock.runFor(120000);
    await settle(page);
  }
  assert.deepEqual(api, []);
});

// Serves the built page under any origin without a listener, and answers
// /api/ as `api(request)` says; every request is recorded.
async function routed(t, origin, { api = () => ({ status: 404, body: '' }), setup } = {}) {
  const seen = [];
  const page = await openLegacy(t, env.browser, origin, {
    setup: async (p) => {
      await p.route(`${origin}**`, async (route) => {
        const req = route.request();
        const url = new URL(req.url());
        seen.push({ method: req.method(), path: url.pathname + url.search, headers: req.headers(), body: req.postData() });
        if (url.pathname === '/legacy.html') {
          return route.fulfill({ contentType: 'text/html; charset=utf-8', body: fs.readFileSync(path.join(site, 'legacy.html')) });
        }
        const a = api(req, url);
        return route.fulfill({ status: a.status ?? 200, contentType: a.type ?? 'application/json', body: a.body ?? '' });
      });
      await p.clock.install({ time: START });
      // A cancelled directory picker ends a scan after the server's answer.
      await p.addInitScript(() => {
        window.showDirectoryPicker = async () => { throw new DOMException('The user aborted a request.', 'AbortError'); };
      });
      if (setup) await setup(p);
    },
  });
  return { page, seen };
}

test('app mode holds only on port 53149, and there the page sends no session header', async (t) => {
  for (const [origin, app] of [['http://127.0.0.1:53149/', true], ['http://localhost:53149/', true],
    ['http://127.0.0.1:53150/', false], ['http://localhost:8080/', false]]) {
    const { page } = await routed(t, origin);
    assert.deepEqual(await page.evaluate(() => [APP_MODE, document.getElementById('downloadOffline')?.hidden ?? null]), [app, OFFLINE ? app : null], origin);
  }

  // What the executable's server answers to a request without the session header.
  const refused = () => ({ status: 403, body: '{"error":"Invalid session"}\n' });
  const { page, seen } = await routed(t, 'http://127.0.0.1:53149/', { api: refused });
  await until('the limits request', () => seen.some((s) => s.path === '/api/limits'));
  assert.equal(await page.textContent('#thankDevStatus'), 'Ready.', 'a refused limits request changes no text');
  await page.click('#thankDevBtn');
  await page.waitForFunction(() => document.getElementById('thankDevStatus').textContent !== 'Ready.');
  assert.deepEqual([await page.textContent('#thankDevStatus'), await page.getAttribute('#thankDevStatus', 'class')], ['Invalid session', 'status bad']);
  await page.fill('#devMessage', '  Hello there  ');
  await page.click('#sendDevMessageBtn');
  await page.waitForFunction(() => document.getElementById('devMessageStatus').textContent === 'Invalid session');
  assert.equal(await page.inputValue('#devMessage'), '  Hello there  ', 'a failed message stays in the box');
  await page.click('#scanEqFolderBtn');
  await page.waitForFunction(() => document.getElementById('inventoryImportStatus').textContent.startsWith('No inventory exports'));
  assert.equal(await page.textContent('#inventoryImportStatus'),
    'No inventory exports were found automatically. Choose the EverQuest Legends folder manually.');
  await page.clock.runFor(30000);
  await until('the app ping', () => seen.some((s) => s.path === '/api/ping'));

  const api = seen.filter((s) => s.path.startsWith('/api/'));
  assert.deepEqual(api.map((s) => [s.method, s.path]), [['GET', '/api/limits'], ['POST', '/api/thanks'], ['GET', '/api/limits'],
    ['POST', '/api/message'], ['GET', '/api/limits'], ['GET', '/api/inventories'], ['GET', '/api/ping']]);
  for (const s of api) assert.equal(s.headers['x-rankwise-session'], undefined, s.path);
  const message = api.find((s) => s.path === '/api/message');
  assert.deepEqual([message.headers['content-type'], message.body], ['application/json', '{"message":"Hello there"}']);
  assert.equal(api.find((s) => s.path === '/api/thanks').body, null, 'the thank-you has no body');
  assert.deepEqual(page.errors, []);
});

test('app mode against a server that answers the page: limits, sends and the scanned exports', async (t) => {
  const EXPORT = 'Location\tName\tID\tCount\nGeneral1\tMote of Grand Potential\t1\t6\n';
  let refreshes = 0;
  const answers = {
    '/api/limits': () => ({ body: JSON.stringify({ thanks_wait_ms: 61000, messages_remaining: 7 - refreshes++ }) }),
    '/api/thanks': () => ({ body: '{"ok":true,"remaining":7}' }),
    '/api/message': () => ({ body: '{"ok":true,"remaining":6}' }),
    '/api/inventories': () => ({ body: JSON.stringify({ files: [
      { name: 'Old_Tunare-Inventory.txt', lastModified: Date.UTC(2026, 0, 1), appPath: 'C:\\EQL\\Old_Tunare-Inventory.txt' },
      { name: 'New_Tunare-Inventory.txt', lastModified: Date.UTC(2026, 1, 1), appPath: 'C:\\EQL\\New & Tunare-Inventory.txt' },
    ] }) }),
    '/api/inventory': (url) => (url.searchParams.get('path').includes('Old')
      ? { status: 404, body: 'No such file' } : { type: 'text/plain', body: EXPORT }),
  };
  const { page, seen } = await routed(t, 'http://localhost:53149/', { api: (req, url) => answers[url.pathname](url) });
  await page.waitForFunction(() => document.getElementById('devMessageStatus').textContent.startsWith('7 of'));
  assert.equal(await page.textContent('#thankDevStatus'), 'Thank-you available again in 1m 1s.');
  assert.equal(await page.textContent('#devMessageStatus'), '7 of 10 messages remain in the current rolling hour.');

  // Each send ends with a refresh of the limits, whose texts replace the send's.
  await page.evaluate(() => { document.getElementById('thankDevStatus').textContent = ''; });
  await page.click('#thankDevBtn');
  await page.waitForFunction(() => document.getElementById('devMessageStatus').textContent.startsWith('6 of'));
  assert.equal(await page.textContent('#thankDevStatus'), 'Thank-you available again in 1m 1s.');
  await page.fill('#devMessage', 'Great tool');
  assert.equal(await page.textContent('#messageChars'), '10');
  await page.click('#sendDevMessageBtn');
  await page.waitForFunction(() => document.getElementById('devMessageStatus').textContent.startsWith('5 of'));
  assert.deepEqual([await page.inputValue('#devMessage'), await page.textContent('#messageChars')], ['', '0']);
  const sends = seen.filter((s) => s.method === 'POST').map((s) => [s.path, s.body]);
  assert.deepEqual(sends, [['/api/thanks', null], ['/api/message', '{"message":"Great tool"}']]);

  await page.click('#scanEqFolderBtn');
  await page.waitForFunction(() => !document.getElementById('inventoryCandidateRow').hidden);
  assert.deepEqual(await page.$$eval('#inventoryCandidateSelect option', (os) => os.map((o) => o.text.split(' — ').slice(0, 3).join(' — '))),
    ['Select character / server (2 exports found)…', 'New — Tunare — New_Tunare-Inventory.txt', 'Old — Tunare — Old_Tunare-Inventory.txt']);
  await page.selectOption('#inventoryCandidateSelect', '0');
  await page.click('#loadCandidateBtn');
  await page.waitForFunction(() => document.getElementById('mote7').value === '6');
  assert.ok(seen.some((s) => s.path === `/api/inventory?path=${encodeURIComponent('C:\\EQL\\New & Tunare-Inventory.txt')}`));
  await page.selectOption('#inventoryCandidateSelect', '1');
  await page.click('#loadCandidateBtn');
  await page.waitForFunction(() => document.getElementById('inventoryImportStatus').textContent.startsWith('Could not'));
  assert.equal(await page.textContent('#inventoryImportStatus'), 'Could not read that inventory file: No such file.');
  assert.equal(await page.inputValue('#mote7'), '6');
  assert.deepEqual(page.errors, []);
});
