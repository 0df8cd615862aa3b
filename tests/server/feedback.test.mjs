// The feedback relay against the real executable and a fake webhook: what
// reaches the webhook, the quota and its file, and every failure.
//
// The quota's boundaries are exact to the millisecond, so on Linux each
// run's wall clock is frozen with libfaketime (the monotonic clock, which
// the time-outs use, runs on) and moved by the test.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { bin, dataDir, frozenClock, request, sanitizedClock, start, tempDir, waitFor, wine } from './harness.mjs';
import { buildHint, builtWith, startWebhook } from './webhook.mjs';

const pages = path.join(path.dirname(bin), 'site/index.html');
if (!builtWith(pages)) {
  throw new Error(`${bin} does not carry the test webhook: ${buildHint}`);
}

const COOLDOWN = 600000;
const WINDOW = 3600000;
const TIMEOUT = 12000;
const BASE = Date.UTC(2030, 0, 1); // the frozen clock's start, a whole second

const THANKS = '{"allowed_mentions":{"parse":[]},"content":"Thanks from Rankwise (offline app)","username":"Rankwise"}';
// The payload of a message as the server must encode it: <, > and &
// escaped, like the line and paragraph separators.
const payloadOf = (text) => JSON.stringify({
  allowed_mentions: { parse: [] }, content: `Rankwise message (offline app):\n${text}`, username: 'Rankwise',
}).replace(/[<>&\u2028\u2029]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
const contentOf = (req) => JSON.parse(req.text).content.replace('Rankwise message (offline app):\n', '');

let hook;
// What the webhook answers in the current test; the two slow cases below
// are told apart by their text, since they run beside the others.
let answer = {};
const NEVER = 'never answered';
const HELD = 'body never ends';
before(async () => {
  hook = await startWebhook();
  hook.answer = (r) => {
    if (r.text.includes(NEVER)) return { hang: true };
    if (r.text.includes(HELD)) return { hold: true, status: 200, body: 'x' };
    return typeof answer === 'function' ? answer(r) : answer;
  };
});
after(async () => { await hook.close(); });

// Starts the executable with its clock frozen at `at` and, when `limits`
// is given, that text as limits.json.
let runs;
async function relay(t, { limits, at = BASE, work, fixed } = {}) {
  runs ||= tempDir();
  work ||= fs.mkdtempSync(path.join(runs, 'run-'));
  const clock = frozenClock(path.join(work, 'faketime'), at, { fixed });
  if (limits !== undefined) {
    const dir = path.join(work, 'config', 'Rankwise');
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(dir, 'limits.json'), limits);
  }
  const run = await start({ keep: work, env: clock.env });
  t.after(() => run.stop());
  return Object.assign(run, { clock, file: path.join(dataDir(run), 'limits.json') });
}

const post = (run, kind, body) => request(run, `/api/${kind}`, {
  session: true, method: 'POST', body, headers: { 'Content-Type': 'application/json' },
});
const thank = (run, body = '{}') => post(run, 'thanks', body);
const say = (run, text) => post(run, 'message', JSON.stringify({ message: text }));
const result = (res) => [res.status, res.text];
const ok = (remaining) => [200, `{"ok":true,"remaining":${remaining}}\n`];
const error = (status, message) => [status, `${JSON.stringify({ error: message })}\n`];
const limitsOf = (thanks, messages) => JSON.stringify({ thanks, messages });

// Resolves with the reply (or the error) and the milliseconds it took.
const timed = (promise) => {
  const t0 = Date.now();
  return promise.then((res) => ({ res, ms: Date.now() - t0 }), (err) => ({ err, ms: Date.now() - t0 }));
};

describe('feedback relay', { skip: (wine && 'under Wine only the Windows case below runs') || sanitizedClock }, () => {
  // Each runs for the whole client time-out: started first, checked last.
  let silent;
  let held;
  before(async () => {
    const never = await start();
    const slow = await start();
    silent = { run: never, reply: timed(say(never, NEVER)) };
    held = { run: slow, reply: timed(say(slow, HELD)) };
    // While the delivery holds the lock, a ping answers at once and a
    // settings request waits for it.
    await waitFor(() => hook.requests.some((r) => r.text.includes(NEVER)), 5000);
    silent.ping = await timed(request(never, '/api/ping', { session: true }));
    silent.settings = timed(request(never, '/api/settings', { session: true }));
  });
  after(async () => {
    await silent.run.stop();
    await held.run.stop();
  });

  test('posts the exact payload as application/json', async (t) => {
    answer = {};
    hook.clear();
    const run = await relay(t);
    assert.deepEqual(result(await thank(run, '{"message":"ignored <b>"}')), ok(10));
    const text = ' \u3000\t<b>Tom & "Jerry"</b>\ncaf\u00e9 \u{1D11E}\u2028end\u00a0\r\n ';
    assert.deepEqual(result(await say(run, text)), ok(9));
    const long = '<'.repeat(500); // a body of over 3000 bytes
    assert.deepEqual(result(await say(run, long)), ok(8));
    const [a, b, c] = await hook.received(3);
    assert.equal(a.text, THANKS);
    assert.equal(b.body.toString('latin1'), Buffer.from(
      '{"allowed_mentions":{"parse":[]},"content":"Rankwise message (offline app):\\n\\u003cb\\u003eTom \\u0026 \\"Jerry\\"\\u003c/b\\u003e\\ncaf\u00e9 \u{1D11E}\\u2028end","username":"Rankwise"}',
    ).toString('latin1'));
    assert.equal(c.text, payloadOf(long));
    for (const r of [a, b, c]) {
      assert.equal(r.method, 'POST');
      assert.equal(r.path, hook.path);
      assert.equal(r.headers['content-type'], 'application/json');
      assert.equal(r.headers['content-length'], String(r.body.length));
      assert.equal(r.headers.expect, undefined, 'no 100-continue pause');
    }
  });

  test('reads the first JSON value of the body, member names in any case', async (t) => {
    answer = {};
    const run = await relay(t);
    const delivered = [
      ['{"message":"a"}', 'a'],
      ['{"Message":"b","other":[1,{"message":5}],"n":null}', 'b'],
      ['{"message":"first","MESSAGE":"last"}', 'last'],
      ['{"mes\\u0073age":"escaped name"}', 'escaped name'],
      ['{"me\u017f\u017fage":"long s folds to s"}', 'long s folds to s'],
      ['{"message":"c"} trailing {not json', 'c'],
      ['{"message":"d"}{"message":"ignored"}', 'd'],
      [`{"message":"e"}${' '.repeat(9000)}`, 'e'],
    ];
    const refused = [
      '', ' ', 'not json', '[]', '"text"', '5', 'true', '{"message":5}', '{"message":true}',
      '{"message":null}', '{"message":["x"]}', '{"message":{}}', '{"message":"x"', '{"message":"x",}',
      '\ufeff{"message":"x"}', '{"message":"\\ud800"}', `{"message":"${'x'.repeat(8200)}"}`,
    ];
    hook.clear();
    for (const body of refused) {
      assert.deepEqual(result(await post(run, 'message', body)), error(400, 'Invalid message'), JSON.stringify(body.slice(0, 30)));
    }
    assert.equal(hook.requests.length, 0, 'nothing refused reaches the webhook');
    for (const [i, [body, text]] of delivered.entries()) {
      assert.deepEqual(result(await post(run, 'message', body)), ok(9 - i), body.slice(0, 30));
      assert.equal(contentOf(hook.requests.at(-1)), text, body.slice(0, 30));
    }
    // A thank-you uses no text, but the body must still be a feedback request.
    for (const [i, body] of ['null', '{}', '{"message":""}', '{"MESSAGE":"  "}', 'null and more'].entries()) {
      run.clock.set(BASE + i * COOLDOWN);
      assert.deepEqual(result(await thank(run, body)), ok(2), body);
    }
    for (const body of ['', 'nul', '{"message":1}', '[{}]']) {
      assert.deepEqual(result(await thank(run, body)), error(400, 'Invalid message'), body);
    }
  });

  test('a message is 1 to 500 code points once white space is trimmed', async (t) => {
    answer = {};
    const run = await relay(t);
    const delivered = [
      ['x'.repeat(500), 'x'.repeat(500)],
      ['\u{1D11E}'.repeat(500), '\u{1D11E}'.repeat(500)],
      [` \u00a0\u2003${'y'.repeat(500)}\u2029\n `, 'y'.repeat(500)],
      ['\u200b', '\u200b'], // a zero-width space is not white space
    ];
    const refused = ['', 'x'.repeat(501), `${'x'.repeat(499)}\u{1D11E}\u{1D11E}`, ' \n\r\t\v\f\u0085\u00a0\u1680\u2000\u200a\u2028\u202f\u205f\u3000'];
    for (const text of refused) {
      assert.deepEqual(result(await say(run, text)), error(400, 'Use 1–500 characters'), `${text.length} units`);
    }
    for (const [i, [text, sent]] of delivered.entries()) {
      assert.deepEqual(result(await say(run, text)), ok(9 - i));
      assert.equal(contentOf(hook.requests.at(-1)), sent);
    }
  });

  test('the cooldown and the hourly window end exactly at their boundaries', async (t) => {
    answer = {};
    const recent = (n, from = BASE - 60000) => Array.from({ length: n }, (_, i) => from + i);
    const cases = [
      ['thank-you 599,999 ms after the last', limitsOf(BASE - COOLDOWN + 1, []), 'thanks', error(429, 'Thank-you cooldown is 10 minutes')],
      ['thank-you 600,000 ms after the last', limitsOf(BASE - COOLDOWN, []), 'thanks', ok(10)],
      ['thank-you time in the future', limitsOf(BASE + 5000, []), 'thanks', error(429, 'Thank-you cooldown is 10 minutes')],
      ['oldest of 10 is 3,599,999 ms old', limitsOf(0, [BASE - WINDOW + 1, ...recent(9)]), 'message', error(429, '10 messages per rolling hour')],
      ['oldest of 10 is 3,600,000 ms old', limitsOf(0, [BASE - WINDOW, ...recent(9)]), 'message', ok(0)],
      ['10 message times in the future', limitsOf(0, recent(10, BASE + 1000)), 'message', error(429, '10 messages per rolling hour')],
      ['no thank-you refused for the cap', limitsOf(0, recent(10)), 'thanks', ok(0)],
      ['no message refused for the cooldown', limitsOf(BASE, recent(3)), 'message', ok(6)],
      ['more than 10 recent times', limitsOf(0, recent(11)), 'thanks', ok(-1)],
    ];
    for (const [what, limits, kind, expected] of cases) {
      const run = await relay(t, { limits });
      const res = kind === 'thanks' ? await thank(run) : await say(run, what);
      assert.deepEqual(result(res), expected, what);
      await run.stop();
    }

    // Refused until the oldest time leaves the window, to the millisecond.
    const run = await relay(t, { limits: limitsOf(0, recent(9, BASE - WINDOW + 1000)) });
    assert.deepEqual(result(await say(run, 'tenth')), ok(0));
    assert.deepEqual(result(await say(run, 'eleventh')), error(429, '10 messages per rolling hour'));
    run.clock.set(BASE + 1000);
    assert.deepEqual(result(await say(run, 'eleventh, later')), ok(0));
  });

  test('failed deliveries are neither counted nor written', async (t) => {
    const run = await relay(t);
    const failures = [
      [{ status: 400 }, 'Discord returned HTTP 400'],
      [{ status: 429, body: '{"retry_after":1}' }, 'Discord returned HTTP 429'],
      [{ status: 500 }, 'Discord returned HTTP 500'],
      [{ status: 302 }, 'Discord returned HTTP 302'], // no Location: nothing to follow
      [{ drop: true }, 'Could not reach Discord'],
    ];
    for (const [reply, message] of failures) {
      answer = reply;
      hook.clear();
      assert.deepEqual(result(await thank(run)), error(502, message), message);
      assert.deepEqual(result(await say(run, message)), error(502, message), message);
      assert.equal(hook.requests.length, 2, 'one try each, no retry');
      assert.equal(fs.existsSync(run.file), false, 'nothing written');
    }
    answer = {};
    assert.deepEqual(result(await thank(run)), ok(10), 'no cooldown was started');
    assert.deepEqual(result(await say(run, 'now')), ok(9), 'no message was counted');
  });

  test('any 2xx answer is a delivery, whatever its body; redirects are followed', async (t) => {
    const run = await relay(t);
    const moved = `${hook.path}/moved`;
    const answers = [
      ['204, no body', {}],
      ['200 with JSON', { status: 200, body: '{"id":"1"}', headers: { 'Content-Type': 'application/json' } }],
      ['299', { status: 299 }],
      ['a body without end', { status: 200, endless: true }],
      ['307 to another path', (r) => (r.path === moved ? {} : { status: 307, headers: { Location: moved }, body: 'x'.repeat(10000) })],
    ];
    for (const [i, [what, reply]] of answers.entries()) {
      answer = reply;
      hook.clear();
      const { res, err, ms } = await timed(say(run, what));
      assert.ifError(err);
      assert.deepEqual(result(res), ok(9 - i), what);
      assert.ok(ms < 5000, `${what}: took ${ms} ms`);
    }
    const [first, second] = hook.requests;
    assert.deepEqual([first.method, second.method, second.path], ['POST', 'POST', moved]);
    assert.ok(second.body.equals(first.body), 'the redirected POST carries the same body');

    // After 303 an ordinary client asks for the new address with GET.
    answer = (r) => (r.path === moved ? {} : { status: 303, headers: { Location: moved } });
    hook.clear();
    assert.deepEqual(result(await thank(run)), ok(5));
    assert.deepEqual(hook.requests.map((r) => [r.method, r.path]), [['POST', hook.path], ['GET', moved]]);
  });

  test('limits.json holds the quota exactly, privately, with no temporary file', async (t) => {
    answer = {};
    const old = BASE - WINDOW - 5;
    const seeded = `{ "thanks": 0, "messages": [${old}, ${BASE - 1000}] }`;
    const run = await relay(t, { limits: seeded });
    assert.deepEqual(result(await say(run, 'first')), ok(8));
    assert.equal(fs.readFileSync(run.file, 'utf8'), `{"thanks":0,"messages":[${BASE - 1000},${BASE}]}`, 'the pruned list is written');
    run.clock.set(BASE + 1000);
    assert.deepEqual(result(await thank(run)), ok(8));
    const bytes = `{"thanks":${BASE + 1000},"messages":[${BASE - 1000},${BASE}]}`;
    assert.equal(fs.readFileSync(run.file, 'utf8'), bytes);
    assert.equal(fs.statSync(run.file).mode & 0o777, 0o600);
    // Beside it only the lock file that copies on one data folder share.
    assert.deepEqual(fs.readdirSync(path.dirname(run.file)).sort(), ['limits.json', 'limits.lock']);
    assert.equal(fs.statSync(path.join(path.dirname(run.file), 'limits.lock')).mode & 0o777, 0o600);
    // A refusal leaves the file alone.
    assert.deepEqual(result(await thank(run)), error(429, 'Thank-you cooldown is 10 minutes'));
    assert.equal(fs.readFileSync(run.file, 'utf8'), bytes);
  });

  test('the quota survives a restart', async (t) => {
    answer = {};
    const first = await relay(t);
    const { work } = first;
    assert.deepEqual(result(await thank(first)), ok(10));
    assert.deepEqual(result(await say(first, 'before the restart')), ok(9));
    await first.stop();
    const second = await relay(t, { work, at: BASE + COOLDOWN - 1000 });
    assert.deepEqual(result(await thank(second)), error(429, 'Thank-you cooldown is 10 minutes'));
    assert.deepEqual(result(await say(second, 'after it')), ok(8));
  });

  test('a damaged or hand-edited limits.json', async (t) => {
    answer = {};
    const recent = (n) => Array.from({ length: n }, (_, i) => BASE - 1000 - i);
    const cases = [
      // [limits.json, thank-you reply, message reply]
      ['not json', ok(10), ok(9)],
      ['', ok(10), ok(9)],
      ['{}', ok(10), ok(9)],
      ['null', ok(10), ok(9)],
      ['[1,2]', ok(10), ok(9)],
      ['{"thanks":"soon","messages":{"a":1}}', ok(10), ok(9)],
      [`{"thanks":${BASE}.5,"messages":[${BASE},"x"]}`, ok(10), ok(9)],
      [`{"THANKS":${BASE},"Messages":${JSON.stringify(recent(3))},"extra":true}`, error(429, 'Thank-you cooldown is 10 minutes'), ok(6)],
      [`{"thanks":${BASE},"messages":${JSON.stringify(recent(2))},"Thanks":0}`, ok(8), ok(7)],
      [limitsOf(0, recent(12)), ok(-2), error(429, '10 messages per rolling hour')],
      ['{"thanks":-9223372036854775808,"messages":[]}', ok(10), ok(9)],
      [`{"thanks":${BASE}} and more`, ok(10), ok(9)],
    ];
    for (const [limits, thanks, message] of cases) {
      const run = await relay(t, { limits });
      assert.deepEqual(result(await thank(run)), thanks, `${limits}: thank-you`);
      assert.deepEqual(result(await say(run, 'hello')), message, `${limits}: message`);
      await run.stop();
    }
  });

  test('20 messages at once deliver exactly 10', async (t) => {
    answer = { delay: 20 };
    hook.clear();
    // Many threads read the clock at once here.
    const run = await relay(t, { fixed: true });
    const replies = await Promise.all(Array.from({ length: 20 }, (_, i) => say(run, `message ${i}`)));
    const delivered = replies.filter((r) => r.status === 200).map((r) => JSON.parse(r.text).remaining);
    assert.deepEqual(delivered.sort((a, b) => a - b), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    for (const r of replies.filter((x) => x.status !== 200)) assert.deepEqual(result(r), error(429, '10 messages per rolling hour'));
    assert.equal(hook.requests.length, 10);
    assert.equal(JSON.parse(fs.readFileSync(run.file, 'utf8')).messages.length, 10);
  });

  test('a failed save is logged once per delivery, and the delivery still counts', async (t) => {
    answer = {};
    const run = await relay(t);
    // A folder in the file's place defeats the save, for root too.
    fs.mkdirSync(path.join(run.file, 'blocker'), { recursive: true });
    assert.deepEqual(result(await thank(run)), ok(10));
    assert.deepEqual(result(await thank(run)), error(429, 'Thank-you cooldown is 10 minutes'), 'counted in memory');
    assert.deepEqual(result(await say(run, 'still sent')), ok(9));
    const line = '2030/01/01 00:00:00 Feedback delivered; quota save failed\n';
    assert.equal(run.stderr, line + line);
  });

  test('a data folder deleted meanwhile is made again for limits.json', async (t) => {
    answer = {};
    const run = await relay(t);
    assert.deepEqual(result(await say(run, 'first')), ok(9));
    fs.rmSync(path.dirname(run.file), { recursive: true });
    assert.deepEqual(result(await say(run, 'second')), ok(8));
    assert.equal(fs.readFileSync(run.file, 'utf8'), limitsOf(0, [BASE, BASE]));
    assert.equal(fs.statSync(path.dirname(run.file)).mode & 0o777, 0o700);
    assert.equal(run.stderr, '', 'no failed save');
  });

  test('a webhook that never answers: 502 after the 12-second time-out, holding the lock', async () => {
    const { res, err, ms } = await silent.reply;
    assert.ifError(err);
    assert.deepEqual(result(res), error(502, 'Could not reach Discord'));
    assert.ok(ms >= TIMEOUT - 100 && ms < TIMEOUT + 3000, `took ${ms} ms`);
    assert.equal(silent.ping.res.status, 200);
    // A ping that waited for the lock would come only as the delivery ends.
    assert.ok(silent.ping.ms < TIMEOUT - 2000, `ping took ${silent.ping.ms} ms, as long as the delivery`);
    const settings = await silent.settings;
    assert.equal(settings.res.status, 200);
    assert.ok(settings.ms > TIMEOUT - 2000, `settings answered after ${settings.ms} ms, before the delivery ended`);
  });

  test('a reply whose body never ends counts once its status is in', async () => {
    const { res, err, ms } = await held.reply;
    assert.ifError(err);
    assert.deepEqual(result(res), ok(9));
    assert.ok(ms < TIMEOUT + 3000, `took ${ms} ms`);
  });
});

test('under Windows: WinHTTP posts the exact payload, limits.json in AppData', { skip: !wine && 'only for the Windows executable under Wine' }, async (t) => {
  answer = {};
  hook.clear();
  const run = await start();
  t.after(() => run.stop());
  const t0 = Date.now();
  assert.deepEqual(result(await thank(run)), ok(10));
  const text = 'Hi <there> & caf\u00e9 \u{1D11E}';
  assert.deepEqual(result(await say(run, text)), ok(9));
  const [a, b] = await hook.received(2);
  assert.equal(a.text, THANKS);
  assert.ok(b.body.equals(Buffer.from(payloadOf(text))), b.text);
  for (const r of [a, b]) {
    assert.equal(r.method, 'POST');
    assert.equal(r.path, hook.path);
    assert.equal(r.headers['content-type'], 'application/json');
  }
  const file = path.join(dataDir(run), 'limits.json');
  assert.ok(file.includes(path.join('config', 'Rankwise')), file);
  const m = /^\{"thanks":(\d+),"messages":\[(\d+)\]\}$/.exec(fs.readFileSync(file, 'utf8'));
  assert.ok(m, fs.readFileSync(file, 'utf8'));
  for (const time of [Number(m[1]), Number(m[2])]) assert.ok(time >= t0 - 5000 && time <= Date.now() + 5000, String(time));
  answer = { status: 503 };
  assert.deepEqual(result(await say(run, 'refused')), error(502, 'Discord returned HTTP 503'));
});
