// Requests that are no proper HTTP, or bodies one byte over what an
// endpoint takes: the answer is the HTTP layer's error (or the endpoint's
// own refusal of an over-long body), or a closed connection; the handler
// never acts on them, and the server goes on answering everyone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { converse, dataDir, request, start } from '../server/harness.mjs';

const HEADER_LIMIT = 16384;
const SETTINGS_LIMIT = 65536;
const FEEDBACK_LIMIT = 8192;
const DEFAULT_LIMIT = 8192;

let run;
let settingsFile;
before(async () => {
  run = await start();
  settingsFile = path.join(dataDir(run), 'settings.json');
});
after(async () => { await run.stop(); });

const statuses = (text) => [...text.matchAll(/HTTP\/1\.[01] (\d{3}) /g)].map((m) => Number(m[1]));
const api = (method, target, extra = '') =>
  `${method} ${target} HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n${extra}`;

// Bytes that a seeded generator makes the same on every run.
function garbage(n, seed) {
  const out = Buffer.alloc(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

// A JSON object of exactly n bytes.
const objectOf = (n) => `{"pad":"${'x'.repeat(n - 10)}"}`;

describe('malformed requests', () => {
  const block = (n) => {
    const head = `GET /legacy.html HTTP/1.1\r\nHost: ${run.addr}\r\nX-Pad: `;
    return head + 'p'.repeat(n - head.length - 4) + '\r\n\r\n';
  };
  const cases = [
    // [what, parts to send, the statuses that may come back]
    ['garbage bytes', () => [garbage(4096, 1)], [[400], []]],
    ['garbage after a good request', () => [api('GET', '/api/ping') + '\r\n', garbage(512, 2)], [[200, 400], [200]]],
    ['NUL bytes in the request line', () => ['GET /api/\0ping HTTP/1.1\r\n\r\n'], [[400], []]],
    ['a header block of 16385 bytes', () => [block(HEADER_LIMIT + 1)], [[431]]],
    ['a bad chunk size', () => [`${api('POST', '/api/settings', 'Transfer-Encoding: chunked\r\n')}\r\nfffffffffffffffff\r\n{}\r\n0\r\n\r\n`], [[400]]],
    ['a chunk without its line end', () => [`${api('POST', '/api/settings', 'Transfer-Encoding: chunked\r\n')}\r\n2\r\n{}0\r\n\r\n`], [[400]]],
    ['a chunked body that never ends', () => [`${api('POST', '/api/settings', 'Transfer-Encoding: chunked\r\n')}\r\n2\r\n{}\r\n`], [[400], []]],
    ['a request line without a version', () => ['GET /api/ping\r\n\r\n'], [[400], []]],
    ['a request line with only a method', () => ['GET\r\n\r\n'], [[400], []]],
    ['an unknown version', () => [`GET /legacy.html HTTP/2.7\r\nHost: ${run.addr}\r\n\r\n`], [[400], []]],
    ['a header without a colon', () => [`${api('GET', '/api/ping', 'Broken header\r\n')}\r\n`], [[400]]],
    ['a bad Content-Length', () => [`${api('POST', '/api/settings', 'Content-Length: 1x\r\n')}\r\n{}`], [[400]]],
    ['a negative Content-Length', () => [`${api('POST', '/api/settings', 'Content-Length: -1\r\n')}\r\n{}`], [[400]]],
    // The rest of the body is read as the next request: it is none.
    ['a body longer than its Content-Length', () => [`${api('POST', '/api/ping', 'Content-Length: 2\r\n')}\r\n{}{"more":1}\r\n\r\n`], [[200, 400]]],
  ];
  for (const [what, parts, allowed] of cases) {
    test(what, async () => {
      const stored = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : null;
      const res = await converse(run, parts(), { end: true, wait: 3000 });
      const got = statuses(res.text);
      assert.ok(allowed.some((a) => JSON.stringify(a) === JSON.stringify(got)), `answered ${JSON.stringify(got)}: ${JSON.stringify(res.text.slice(0, 120))}`);
      assert.ok(res.ended, 'the connection is closed');
      if (got.includes(400)) assert.match(res.text, /400 Bad Request$/, 'the HTTP layer\'s own error');
      assert.equal(fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : null, stored, 'nothing saved');
      assert.equal((await request(run, '/api/ping', { session: true })).status, 200, 'still answering');
    });
  }
});

describe('each endpoint\'s body one byte over its limit', () => {
  // [path, limit, method, the endpoint's answer]
  const cases = [
    ['/api/settings', SETTINGS_LIMIT, 'POST', [400, '{"error":"Invalid settings"}\n']],
    ['/api/thanks', FEEDBACK_LIMIT, 'POST', [400, '{"error":"Invalid message"}\n']],
    ['/api/message', FEEDBACK_LIMIT, 'POST', [400, '{"error":"Invalid message"}\n']],
    // The rest ignore their bodies: they answer, then close.
    ['/api/ping', DEFAULT_LIMIT, 'POST', [200, '{"ok":true}\n']],
    ['/api/nothing', DEFAULT_LIMIT, 'POST', [404, '{"error":"Unknown endpoint"}\n']],
  ];
  for (const [target, limit, method, [status, body]] of cases) {
    for (const [framing, head, payload] of [
      ['Content-Length', (n) => `Content-Length: ${n}\r\n`, (b) => b],
      ['chunked', () => 'Transfer-Encoding: chunked\r\n', (b) => `${b.length.toString(16)}\r\n${b}\r\n0\r\n\r\n`],
    ]) {
      test(`${target}, ${framing}: ${status}, and the connection closed`, async () => {
        const stored = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : null;
        const over = objectOf(limit + 1);
        const res = await converse(run, [`${api(method, target, head(over.length))}\r\n${payload(over)}`, api('GET', '/api/ping') + '\r\n'], { end: true });
        assert.deepEqual(statuses(res.text), [status], 'one answer: no request after an unread body');
        assert.ok(res.text.endsWith(`\r\n\r\n${body}`), res.text.slice(-80));
        assert.match(res.text, /\r\nConnection: close\r\n/i);
        assert.ok(res.ended, 'closed');
        assert.equal(fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : null, stored, 'nothing saved');
      });
    }
  }

  test('at the limit, each is read whole', async () => {
    const res = await request(run, '/api/settings', { session: true, method: 'POST', body: objectOf(SETTINGS_LIMIT) });
    assert.equal(res.text, '{"ok":true}\n');
    assert.equal(fs.readFileSync(settingsFile, 'utf8'), objectOf(SETTINGS_LIMIT));
  });
});

test('a request sent one byte per write is read whole', async () => {
  const body = '{"sent":"a byte at a time"}';
  const whole = `${api('POST', '/api/settings', `Content-Length: ${body.length}\r\n`)}\r\n${body}`;
  const res = await converse(run, [...whole], { gap: 1, end: true, wait: 3000 });
  assert.deepEqual(statuses(res.text), [200]);
  assert.ok(res.text.endsWith('{"ok":true}\n'));
  assert.equal(fs.readFileSync(settingsFile, 'utf8'), body);
});
