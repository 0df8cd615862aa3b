// The previous version's "Thank the Dev" section from a website: the form
// posted straight to the webhook, the limits kept in browser storage, and
// the waiting texts. The test build carries the fake webhook of
// tests/server/webhook.mjs; a site without any webhook is built here.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { harness, root, serve, setup, site } from './lib.mjs';
import { openLegacy } from './legacy.mjs';
import { buildHint, startWebhook, url as HOOK } from '../server/webhook.mjs';

if (!fs.readFileSync(path.join(site, 'legacy.html'), 'utf8').includes(`const DISCORD_WEBHOOK = ${JSON.stringify(HOOK)};`)) {
  throw new Error(`legacy.html does not carry the test webhook: ${buildHint}`);
}

const env = setup();
let hook;
let bare;
before(async () => {
  hook = await startWebhook();
  // The site as the build writes it when no webhook is set.
  const out = harness.tempDir('rankwise-legacy-site-');
  const r = spawnSync('cmake', [`-DWEB=${path.join(root, 'web')}`, `-DOUT=${out}`, '-P', path.join(root, 'cmake/embed.cmake')],
    { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  bare = await serve(path.join(out, 'site'));
});
after(async () => {
  await hook?.close();
  await bare?.close();
});

const T0 = Date.UTC(2030, 0, 1, 12);
const MINUTE = 60000;
const READY = 'Ready.';
const payload = (content) => JSON.stringify({ content, username: 'Rankwise', allowed_mentions: { parse: [] } });

// The fields of a multipart form body, in order.
function formFields(req) {
  const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(req.headers['content-type'])?.[1];
  assert.ok(boundary, req.headers['content-type']);
  const parts = req.body.toString('utf8').split(`--${boundary}`);
  assert.equal(parts.at(-1), '--\r\n');
  return parts.slice(1, -1).map((p) => {
    const at = p.indexOf('\r\n\r\n');
    return { head: p.slice(2, at), value: p.slice(at + 4, -2) };
  });
}

// A page of `web` with its clock fixed at `now` and local storage seeded
// once; the webhook answers as `answer` says. `page.posts()` gives what
// the webhook received since the page opened.
async function webPage(t, { web = env.web, now = T0, storage = {}, answer = {}, setup: more } = {}) {
  hook.answer = answer;
  hook.clear();
  const page = await openLegacy(t, env.browser, web.url, {
    setup: async (p) => {
      await p.clock.setFixedTime(now);
      await p.addInitScript((items) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, storage);
      if (more) await more(p);
    },
  });
  page.posts = () => hook.requests.slice();
  return page;
}
const status = (page, id) => page.evaluate((i) => [document.getElementById(i).textContent, document.getElementById(i).className], id);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const done = (page, button) => page.waitForFunction((b) => !document.getElementById(b).disabled, button);

test('a thank-you goes to the webhook as one form field, then the wait is shown', async (t) => {
  const page = await webPage(t);
  assert.deepEqual(await status(page, 'thankDevStatus'), [READY, 'status']);
  assert.deepEqual(await status(page, 'devMessageStatus'), ['10 of 10 messages remain in the current rolling hour.', 'status']);
  await page.click('#thankDevBtn');
  await page.waitForFunction(() => document.getElementById('thankDevStatus').textContent !== 'Ready.');
  await done(page, 'thankDevBtn');
  const [post] = await hook.received(1);
  assert.deepEqual([post.method, post.path], ['POST', new URL(HOOK).pathname]);
  assert.deepEqual(formFields(post), [{ head: 'Content-Disposition: form-data; name="payload_json"', value: payload('\u2764\uFE0F Thanks from Rankwise (web page)') }]);
  assert.equal(await stored(page, 'rankwise_thanks_at'), String(T0));
  // The refresh right after the send replaces "Thank-you request submitted.".
  assert.deepEqual(await status(page, 'thankDevStatus'), ['Thank-you available again in 10m 0s.', 'status']);

  for (const [later, wait] of [[4 * MINUTE, '6m 0s'], [10 * MINUTE - 500, '1s'], [-MINUTE, '11m 0s']]) {
    await page.clock.setFixedTime(T0 + later);
    await page.click('#thankDevBtn');
    await done(page, 'thankDevBtn');
    assert.equal((await status(page, 'thankDevStatus'))[0], `Thank-you available again in ${wait}.`);
  }
  assert.equal(page.posts().length, 1, 'nothing is sent while the wait runs');

  await page.clock.setFixedTime(T0 + 10 * MINUTE);
  await page.click('#thankDevBtn');
  await page.waitForFunction(() => document.getElementById('thankDevStatus').textContent === 'Thank-you available again in 10m 0s.');
  await hook.received(2);
  assert.equal(await stored(page, 'rankwise_thanks_at'), String(T0 + 10 * MINUTE));
  assert.deepEqual(page.errors, []);
});

test('a message goes to the webhook and counts against the hour kept in storage', async (t) => {
  const old = T0 - 61 * MINUTE;
  const page = await webPage(t, { storage: { rankwise_message_times: JSON.stringify([old, T0 - 30 * MINUTE, 'x', T0 - MINUTE]) } });
  // The refresh at load dropped the entries older than an hour and the unreadable one.
  assert.equal(await stored(page, 'rankwise_message_times'), JSON.stringify([T0 - 30 * MINUTE, T0 - MINUTE]));
  assert.equal((await status(page, 'devMessageStatus'))[0], '8 of 10 messages remain in the current rolling hour.');

  await page.fill('#devMessage', '   ');
  await page.click('#sendDevMessageBtn');
  assert.deepEqual(await status(page, 'devMessageStatus'), ['Type a message first.', 'status bad']);
  assert.equal(page.posts().length, 0);

  await page.fill('#devMessage', '  Hello <b>dev</b> @everyone\n  ');
  assert.equal(await page.textContent('#messageChars'), '31');
  await page.click('#sendDevMessageBtn');
  await page.waitForFunction(() => document.getElementById('devMessageStatus').className.includes('good'));
  await done(page, 'sendDevMessageBtn');
  assert.deepEqual(formFields((await hook.received(1))[0]), [{ head: 'Content-Disposition: form-data; name="payload_json"',
    value: payload('\u{1F4AC} Rankwise message:\nHello <b>dev</b> @everyone') }]);
  // A good status survives the refresh that follows the send.
  assert.deepEqual(await status(page, 'devMessageStatus'), ['Message request submitted. 7 of 10 messages remain this hour.', 'status good']);
  assert.deepEqual([await page.inputValue('#devMessage'), await page.textContent('#messageChars')], ['', '0']);
  assert.equal(await stored(page, 'rankwise_message_times'), JSON.stringify([T0 - 30 * MINUTE, T0 - MINUTE, T0]));
});

test('the eleventh message of the hour is not sent', async (t) => {
  const times = Array.from({ length: 10 }, (_, i) => T0 - (55 - i) * MINUTE);
  const page = await webPage(t, { storage: { rankwise_message_times: JSON.stringify(times) } });
  assert.equal((await status(page, 'devMessageStatus'))[0], '0 of 10 messages remain in the current rolling hour.');
  const seen = [];
  await page.exposeFunction('seen', (s) => seen.push(s));
  await page.evaluate(() => new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) window.seen(n.textContent);
  }).observe(document.getElementById('devMessageStatus'), { childList: true }));
  await page.fill('#devMessage', 'One more');
  await page.click('#sendDevMessageBtn');
  await done(page, 'sendDevMessageBtn');
  await page.waitForFunction(() => document.getElementById('devMessageStatus').className === 'status');
  // The limit text, timed from the oldest message, and at once the refresh's count.
  assert.deepEqual(seen, ['10-message hourly limit reached. Try again in 5m 0s.', '0 of 10 messages remain in the current rolling hour.']);
  assert.equal(page.posts().length, 0);
  assert.equal(await page.inputValue('#devMessage'), 'One more');

  // An hour after the first one, one more may go.
  await page.clock.setFixedTime(T0 + 5 * MINUTE);
  await page.click('#sendDevMessageBtn');
  await page.waitForFunction(() => document.getElementById('devMessageStatus').className.includes('good'));
  assert.equal((await status(page, 'devMessageStatus'))[0], 'Message request submitted. 0 of 10 messages remain this hour.');
  await hook.received(1);
});

test('failures: no network, no webhook in the build, a stored time that is no number, storage refused', async (t) => {
  const offline = await webPage(t, { answer: { drop: true } });
  await offline.click('#thankDevBtn');
  await offline.waitForFunction(() => document.getElementById('thankDevStatus').className.includes('bad'));
  assert.equal((await status(offline, 'thankDevStatus'))[0], 'Failed to fetch');
  assert.equal(await stored(offline, 'rankwise_thanks_at'), null, 'a failed thank-you starts no wait');
  await offline.fill('#devMessage', 'Hi');
  await offline.click('#sendDevMessageBtn');
  await done(offline, 'sendDevMessageBtn');
  await offline.waitForFunction(() => document.getElementById('devMessageStatus').textContent.startsWith('10 of'));
  assert.equal(await offline.inputValue('#devMessage'), 'Hi');
  assert.equal(await stored(offline, 'rankwise_message_times'), '[]');

  // Without a webhook nothing is posted, not even to the page's own site.
  const none = await webPage(t, { web: bare });
  const before = bare.paths.length;
  await none.click('#thankDevBtn');
  await none.waitForFunction(() => document.getElementById('thankDevStatus').className.includes('bad'));
  assert.equal((await status(none, 'thankDevStatus'))[0], 'Could not reach Discord');
  await none.fill('#devMessage', 'Hi');
  await none.click('#sendDevMessageBtn');
  await done(none, 'sendDevMessageBtn');
  assert.equal(await none.inputValue('#devMessage'), 'Hi');
  assert.deepEqual(bare.paths.slice(before), []);
  assert.equal(none.posts().length, 0);

  const garbled = await webPage(t, { storage: { rankwise_thanks_at: 'soon' } });
  assert.equal((await status(garbled, 'thankDevStatus'))[0], READY);
  await garbled.click('#thankDevBtn');
  await garbled.waitForFunction(() => document.getElementById('thankDevStatus').textContent.includes('10m 0s'));
  await hook.received(1);

  // The thank-you time is read directly: where storage is refused, the
  // thank-you fails with the browser's error, and the refresh stops short
  // of the message line.
  const refused = await webPage(t, {
    setup: (p) => p.addInitScript(() => {
      Storage.prototype.getItem = () => { throw new DOMException('Storage is disabled', 'SecurityError'); };
    }),
  });
  assert.equal((await status(refused, 'devMessageStatus'))[0], 'Up to 10 messages per rolling hour on this browser/app installation.');
  await refused.click('#thankDevBtn');
  await refused.waitForFunction(() => document.getElementById('thankDevStatus').className.includes('bad'));
  assert.equal((await status(refused, 'thankDevStatus'))[0], 'Storage is disabled');
  assert.equal(refused.posts().length, 0);
});
