// The previous version's "Thank the Dev" section from a website: the form
// posted straight to the webhook, the limits kept in browser storage, and
// the waiting texts. The pages are built here with a webhook of their own
// (as the build fills it in), and the webhook is answered inside Chromium,
// so nothing leaves the machine.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { harness, root, serve, setup } from './lib.mjs';
import { openLegacy } from './legacy.mjs';

const env = setup({ site: false });
// .invalid never resolves: should interception fail, nothing is sent anywhere.
const HOOK = 'https://webhook.invalid/api/webhooks/1234567890/legacy-test-token';

// The site as the build writes it, with `webhook` filled in.
function buildSite(webhook) {
  const out = harness.tempDir('rankwise-legacy-site-');
  const args = [`-DWEB=${path.join(root, 'web')}`, `-DOUT=${out}`];
  if (webhook) {
    fs.writeFileSync(path.join(out, 'webhook.txt'), `${webhook}\n`);
    args.push(`-DWEBHOOK_FILE=${path.join(out, 'webhook.txt')}`);
  }
  const r = spawnSync('cmake', [...args, '-P', path.join(root, 'cmake/embed.cmake')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return path.join(out, 'site');
}

const sites = {};
before(async () => {
  sites.hooked = await serve(buildSite(HOOK));
  sites.bare = await serve(buildSite(''));
});
after(async () => {
  await sites.hooked?.close();
  await sites.bare?.close();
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

// A page of `site` with its clock fixed at `now`, local storage seeded
// once, and the webhook answered as `answer` says ('ok' or 'fail').
async function webPage(t, { site = sites.hooked, now = T0, storage = {}, answer = 'ok', setup: more } = {}) {
  const posts = [];
  const page = await openLegacy(t, env.browser, site.url, {
    setup: async (p) => {
      await p.clock.setFixedTime(now);
      await p.addInitScript((items) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, storage);
      await p.route(`${HOOK}**`, (route) => {
        const req = route.request();
        posts.push({ method: req.method(), url: req.url(), headers: req.headers(), body: req.postDataBuffer() });
        return answer === 'fail' ? route.abort('connectionrefused') : route.fulfill({ status: 204, body: '' });
      });
      if (more) await more(p);
    },
  });
  page.posts = posts;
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
  assert.equal(page.posts.length, 1);
  const [post] = page.posts;
  assert.deepEqual([post.method, post.url], ['POST', HOOK]);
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
  assert.equal(page.posts.length, 1, 'nothing is sent while the wait runs');

  await page.clock.setFixedTime(T0 + 10 * MINUTE);
  await page.click('#thankDevBtn');
  await page.waitForFunction(() => document.getElementById('thankDevStatus').textContent === 'Thank-you available again in 10m 0s.');
  assert.equal(page.posts.length, 2);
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
  assert.equal(page.posts.length, 0);

  await page.fill('#devMessage', '  Hello <b>dev</b> @everyone\n  ');
  assert.equal(await page.textContent('#messageChars'), '31');
  await page.click('#sendDevMessageBtn');
  await page.waitForFunction(() => document.getElementById('devMessageStatus').className.includes('good'));
  await done(page, 'sendDevMessageBtn');
  assert.deepEqual(formFields(page.posts[0]), [{ head: 'Content-Disposition: form-data; name="payload_json"',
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
  assert.equal(page.posts.length, 0);
  assert.equal(await page.inputValue('#devMessage'), 'One more');

  // An hour after the first one, one more may go.
  await page.clock.setFixedTime(T0 + 5 * MINUTE);
  await page.click('#sendDevMessageBtn');
  await page.waitForFunction(() => document.getElementById('devMessageStatus').className.includes('good'));
  assert.equal((await status(page, 'devMessageStatus'))[0], 'Message request submitted. 0 of 10 messages remain this hour.');
  assert.equal(page.posts.length, 1);
});

test('failures: no network, no webhook in the build, a stored time that is no number, storage refused', async (t) => {
  const offline = await webPage(t, { answer: 'fail' });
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
  const bare = await webPage(t, { site: sites.bare });
  const before = sites.bare.paths.length;
  await bare.click('#thankDevBtn');
  await bare.waitForFunction(() => document.getElementById('thankDevStatus').className.includes('bad'));
  assert.equal((await status(bare, 'thankDevStatus'))[0], 'Could not reach Discord');
  await bare.fill('#devMessage', 'Hi');
  await bare.click('#sendDevMessageBtn');
  await done(bare, 'sendDevMessageBtn');
  assert.equal(await bare.inputValue('#devMessage'), 'Hi');
  assert.deepEqual(sites.bare.paths.slice(before), []);
  assert.equal(bare.posts.length, 0);

  const garbled = await webPage(t, { storage: { rankwise_thanks_at: 'soon' } });
  assert.equal((await status(garbled, 'thankDevStatus'))[0], READY);
  await garbled.click('#thankDevBtn');
  await garbled.waitForFunction(() => document.getElementById('thankDevStatus').textContent.includes('10m 0s'));
  assert.equal(garbled.posts.length, 1);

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
  assert.equal(refused.posts.length, 0);
});
