// The feedback panel: straight to the webhook from a website, through the
// executable's relay in app mode. Both post to the fake webhook that the
// test build carries.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { harness, serve, setup, shotPath, site, text, visit } from './lib.mjs';
import { buildHint, builtWith, startWebhook, url as hookUrl } from '../server/webhook.mjs';

if (!builtWith(path.join(site, 'index.html'))) {
  throw new Error(`the pages do not carry the test webhook: ${buildHint}`);
}

const env = setup();
let hook;
before(async () => { hook = await startWebhook(); });
after(async () => { await hook.close(); });

const T0 = Date.UTC(2030, 0, 1, 12);
const MINUTE = 60000;
const SUBMITTED = 'Request submitted; delivery cannot be verified by the browser.';
const DELIVERED = 'Delivered to the developer.';
const REFUSED = 'Enter 1–500 characters; maximum 10 messages per hour.';
const webPayload = (content) => JSON.stringify({ content, username: 'Rankwise', allowed_mentions: { parse: [] } });

// The fields of a multipart form body, in order.
function formFields(req) {
  const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(req.headers['content-type'])?.[1];
  assert.ok(boundary, req.headers['content-type']);
  const parts = req.body.toString('utf8').split(`--${boundary}`);
  assert.equal(parts.at(-1), '--\r\n', 'the closing boundary ends the body');
  return parts.slice(1, -1).map((p) => {
    const at = p.indexOf('\r\n\r\n');
    return { head: p.slice(2, at), value: p.slice(at + 4, -2) };
  });
}

// A web-mode page with its clock fixed at `now` and local storage seeded.
async function webPage(t, { now = T0, storage = {} } = {}) {
  return visit(t, env.browser, env.web.url, {
    setup: async (page) => {
      await page.clock.setFixedTime(now);
      await page.addInitScript((items) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, storage);
    },
  });
}
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const settle = (page, id, previous = '') =>
  page.waitForFunction(([i, p]) => document.getElementById(i).textContent !== p && !document.getElementById(i).closest('section').querySelector('button:disabled'), [id, previous]);

test('web mode: a thank-you is one multipart field, then the wait is counted in whole seconds up', async (t) => {
  hook.answer = {};
  hook.clear();
  const page = await webPage(t);
  await page.click('#thanks');
  await settle(page, 'thanksStatus');
  assert.equal(await text(page, 'thanksStatus'), SUBMITTED);
  const [req] = await hook.received(1);
  assert.equal(req.method, 'POST');
  assert.equal(req.path, hook.path);
  assert.deepEqual(formFields(req), [{
    head: 'Content-Disposition: form-data; name="payload_json"',
    value: webPayload('Thanks from Rankwise (web)'),
  }]);
  assert.equal(await stored(page, 'rankwise_thanks_at'), String(T0));

  const waits = [[4 * MINUTE, 'Available in 360 seconds.'], [10 * MINUTE - 500, 'Available in 1 seconds.'], [-MINUTE, 'Available in 660 seconds.']];
  for (const [after, wait] of waits) {
    await page.clock.setFixedTime(T0 + after);
    await page.click('#thanks');
    assert.equal(await text(page, 'thanksStatus'), wait);
  }
  assert.equal(hook.requests.length, 1, 'nothing sent while waiting');
  await page.clock.setFixedTime(T0 + 10 * MINUTE);
  await page.evaluate(() => { document.getElementById('thanksStatus').textContent = ''; });
  await page.click('#thanks');
  await settle(page, 'thanksStatus');
  assert.equal(await text(page, 'thanksStatus'), SUBMITTED);
  assert.equal(hook.requests.length, 2);
});

test('web mode: messages count down locally, ten an hour', async (t) => {
  hook.answer = {};
  hook.clear();
  const earlier = [T0 - 61 * MINUTE, T0 - 50 * MINUTE, T0 - 20 * MINUTE, T0 - MINUTE];
  const page = await webPage(t, { storage: { rankwise_message_times: JSON.stringify(earlier) } });
  await page.fill('#message', '  Hello <b>& "you"\n ');
  await page.click('#send');
  await settle(page, 'messageStatus');
  assert.equal(await text(page, 'messageStatus'), `${SUBMITTED} 6 messages remaining locally.`);
  assert.equal(await page.inputValue('#message'), '', 'emptied after a success');
  const [req] = await hook.received(1);
  assert.deepEqual(formFields(req).map((f) => f.value), [webPayload('Rankwise message (web):\nHello <b>& "you"')]);
  assert.deepEqual(JSON.parse(await stored(page, 'rankwise_message_times')), [...earlier.slice(1), T0], 'older than an hour: dropped');

  // Only spaces, and the eleventh in the hour, are refused here.
  for (const [what, message, seeded] of [['spaces', ' \n\t ', null], ['eleventh', 'one more', 10]]) {
    if (seeded) {
      const times = Array.from({ length: seeded }, (_, i) => T0 - 59 * MINUTE + i);
      await page.evaluate((v) => localStorage.setItem('rankwise_message_times', v), JSON.stringify(times));
    }
    await page.fill('#message', message);
    await page.evaluate(() => { document.getElementById('messageStatus').textContent = ''; });
    await page.click('#send');
    assert.equal(await text(page, 'messageStatus'), REFUSED, what);
    assert.equal(await page.inputValue('#message'), message, `${what}: kept`);
  }
  assert.equal(hook.requests.length, 1);
  // An hour after the first of the ten, one more goes.
  await page.clock.setFixedTime(T0 + MINUTE);
  await page.click('#send');
  await settle(page, 'messageStatus', REFUSED);
  assert.equal(await text(page, 'messageStatus'), `${SUBMITTED} 0 messages remaining locally.`);
  assert.equal(hook.requests.length, 2);
  await page.locator('#feedback').screenshot({ path: shotPath('feedback-web.png') });

  // The box takes at most 500 characters.
  await page.focus('#message');
  await page.keyboard.insertText('x'.repeat(600));
  assert.equal((await page.inputValue('#message')).length, 500);
});

test('web mode: a request the browser cannot send shows its error and stores nothing', async (t) => {
  hook.answer = { drop: true };
  const page = await webPage(t);
  for (const [button, status] of [['thanks', 'thanksStatus'], ['send', 'messageStatus']]) {
    await page.fill('#message', 'lost');
    await page.click(`#${button}`);
    await settle(page, status);
    assert.equal(await text(page, status), 'Failed to fetch');
    assert.equal(await page.inputValue('#message'), 'lost');
  }
  assert.equal(await stored(page, 'rankwise_thanks_at'), null);
  assert.equal(await stored(page, 'rankwise_message_times'), null);
  assert.deepEqual(page.errors, []);
});

test('web mode: without a usable webhook nothing is sent anywhere', async (t) => {
  hook.clear();
  for (const setting of ['', 'not a url', 'ftp://127.0.0.1/x']) {
    const dir = harness.tempDir();
    const page = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
    fs.writeFileSync(path.join(dir, 'index.html'), page.replace(JSON.stringify(hookUrl), JSON.stringify(setting)));
    const web = await serve(dir);
    t.after(() => web.close());
    const p = await visit(t, env.browser, web.url);
    await p.fill('#message', 'hello');
    await p.click('#send');
    await settle(p, 'messageStatus');
    assert.equal(await text(p, 'messageStatus'), 'Could not reach Discord', JSON.stringify(setting));
    assert.equal(await stored(p, 'rankwise_message_times'), null);
    // An empty or relative address would have posted to the site itself.
    assert.deepEqual(web.paths.filter((p) => p !== '/rankwise.ico'), ['/'], JSON.stringify(setting));
    assert.equal(await p.inputValue('#message'), 'hello');
  }
  assert.equal(hook.requests.length, 0);
});

test('app mode: the server decides, and its refusals reach the status lines', async (t) => {
  hook.answer = {};
  hook.clear();
  const r = await harness.start();
  t.after(() => r.stop());
  const posts = [];
  const page = await visit(t, env.browser, r.url, {
    setup: (p) => p.on('request', (q) => q.url().includes('/api/') && q.method() === 'POST' && !q.url().endsWith('/api/settings') && posts.push(q)),
  });
  await page.fill('#message', 'keep me');
  await page.click('#thanks');
  await settle(page, 'thanksStatus');
  assert.equal(await text(page, 'thanksStatus'), DELIVERED);
  assert.equal(await page.inputValue('#message'), 'keep me', 'a thank-you leaves the box alone');
  assert.equal(posts[0].url(), `http://${r.addr}/api/thanks`);
  assert.equal(posts[0].postData(), '{"message":"keep me"}');
  assert.equal(posts[0].headers()['content-type'], 'application/json');
  assert.equal(posts[0].headers()['x-rankwise-session'], r.token);
  assert.equal((await hook.received(1))[0].text, '{"allowed_mentions":{"parse":[]},"content":"Thanks from Rankwise (offline app)","username":"Rankwise"}');
  assert.ok(Number(await stored(page, 'rankwise_thanks_at')) > 0);

  // Not the page's own "Available in" text: the server's refusal.
  await page.click('#thanks');
  await settle(page, 'thanksStatus', DELIVERED);
  assert.equal(await text(page, 'thanksStatus'), 'Thank-you cooldown is 10 minutes');

  hook.answer = { status: 500 };
  await page.click('#send');
  await settle(page, 'messageStatus');
  assert.equal(await text(page, 'messageStatus'), 'Discord returned HTTP 500');
  assert.equal(await page.inputValue('#message'), 'keep me');
  assert.equal(await stored(page, 'rankwise_message_times'), null, 'nothing stored after a failure');

  for (const [body, shown] of [['{}', 'Send failed'], ['Bad gateway', 'Send failed']]) {
    await page.route('**/api/message', (route) => route.fulfill({ status: 502, body }), { times: 1 });
    await page.evaluate(() => { document.getElementById('messageStatus').textContent = ''; });
    await page.click('#send');
    await settle(page, 'messageStatus');
    assert.equal(await text(page, 'messageStatus'), shown, body);
  }

  hook.answer = {};
  await page.click('#send');
  await settle(page, 'messageStatus', 'Send failed');
  assert.equal(await text(page, 'messageStatus'), DELIVERED, 'no local count in app mode');
  assert.equal(await page.inputValue('#message'), '');
  assert.equal(JSON.parse(await stored(page, 'rankwise_message_times')).length, 1);
  assert.equal(JSON.parse(hook.requests.at(-1).text).content, 'Rankwise message (offline app):\nkeep me');
  assert.deepEqual(page.errors, []);
});

test('app mode: a press while a request is under way does nothing', async (t) => {
  hook.answer = { delay: 1500 };
  hook.clear();
  const r = await harness.start();
  t.after(() => r.stop());
  const posts = [];
  const page = await visit(t, env.browser, r.url, {
    setup: (p) => p.on('request', (q) => /\/api\/(thanks|message)$/.test(q.url()) && posts.push(q.url())),
  });
  await page.fill('#message', 'wait for it');
  await page.click('#thanks');
  assert.equal(await page.isDisabled('#thanks'), true, 'the pressed button');
  assert.equal(await page.isDisabled('#send'), false, 'the other button');
  await page.click('#send');
  await page.click('#thanks', { force: true });
  assert.equal(await text(page, 'messageStatus'), '');
  await settle(page, 'thanksStatus');
  assert.equal(await text(page, 'thanksStatus'), DELIVERED);
  assert.deepEqual(posts, [`http://${r.addr}/api/thanks`]);
  assert.equal(await page.isDisabled('#thanks'), false);
  assert.equal(await page.inputValue('#message'), 'wait for it');
  assert.equal(hook.requests.length, 1);
});
