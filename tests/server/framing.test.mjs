// How the HTTP layer frames requests, against the real executable: what it
// refuses by itself before the handler runs, when it invites a body with
// 100 Continue, and how it closes after a refusal.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { converse, start } from './harness.mjs';

const HEADER_LIMIT = 16384;
const SETTINGS_LIMIT = 65536;

let run;
before(async () => { run = await start(); });
after(async () => { await run.stop(); });

const statuses = (text) => [...text.matchAll(/HTTP\/1\.[01] (\d{3}) /g)].map((m) => Number(m[1]));
const ping = (extra = '') =>
  `POST /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n${extra}`;
const smuggled = () => `GET /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n\r\n`;

describe('request framing', () => {
  test('a Transfer-Encoding that does not end in chunked is refused and the connection closed', async () => {
    // The body bytes are a second request: read as one, they would be
    // smuggled past whatever framed the first.
    const cases = [
      ['gzip', [400]],
      ['identity', [400]],
      ['chunked, gzip', [400]],
      ['xchunked', [400]],
      ['', [400]],
      ['Chunked', [200, 200]],
      ['gzip, chunked', [200, 200]],
    ];
    for (const [coding, expected] of cases) {
      const inner = smuggled();
      const body = coding.toLowerCase().endsWith('chunked')
        ? `${inner.length.toString(16)}\r\n${inner}\r\n0\r\n\r\n${inner}`
        : inner;
      const res = await converse(run, [`${ping(`Transfer-Encoding: ${coding}\r\n`)}\r\n${body}`], { wait: 1500 });
      assert.deepEqual(statuses(res.text), expected, `Transfer-Encoding: ${coding}`);
      if (expected[0] === 400) assert.ok(res.ended, `${coding}: the connection is closed`);
    }
  });

  test('a broken body never reaches the handler', async () => {
    // /api/ping answers 200 whatever its body: a 200 here means the
    // handler ran on bytes that are no request body.
    const cases = [
      ['chunk size that is no number', [`${ping('Transfer-Encoding: chunked\r\n')}\r\nzz\r\nabc\r\n0\r\n\r\n`], false],
      ['chunk longer than its size', [`${ping('Transfer-Encoding: chunked\r\n')}\r\n2\r\nabcdef\r\n0\r\n\r\n`], false],
      ['chunked body cut short', [`${ping('Transfer-Encoding: chunked\r\n')}\r\n10\r\nabc`], true],
      ['Content-Length body cut short', [`${ping('Content-Length: 100\r\n')}\r\n{"a":1}`], true],
      ['Content-Length body cut short, over two writes', [`${ping('Content-Length: 100\r\n')}\r\n`, '{"a":1}'], true],
    ];
    for (const [what, parts, end] of cases) {
      const res = await converse(run, parts, { end, wait: 3000 });
      assert.deepEqual(statuses(res.text), [400], `${what}: ${JSON.stringify(res.text.slice(0, 60))}`);
      assert.doesNotMatch(res.text, /"ok"/, what);
      assert.ok(res.ended, `${what}: closed`);
    }
  });

  test('the header block is limited to 16384 bytes however it arrives', async () => {
    // A request whose header block (request line to the blank line) is
    // exactly n bytes, cut into pieces at the given fractions.
    const block = (n) => {
      const head = `GET /nothing HTTP/1.1\r\nHost: ${run.addr}\r\nConnection: close\r\nX-Pad: `;
      const tail = '\r\n\r\n';
      return head + 'p'.repeat(n - head.length - tail.length) + tail;
    };
    const splits = [
      ['one write', []],
      ['after the request line', [(b) => b.indexOf('\r\n') + 2]],
      ['in the middle', [(b) => b.length >> 1]],
      ['before the blank line', [(b) => b.length - 2]],
      ['in three', [(b) => 30, (b) => b.length - 100]],
    ];
    for (const [size, status] of [[HEADER_LIMIT, 404], [HEADER_LIMIT + 1, 431], [HEADER_LIMIT + 200, 431]]) {
      const b = block(size);
      assert.equal(b.length, size);
      for (const [where, cuts] of splits) {
        const at = [0, ...cuts.map((f) => f(b)), b.length];
        const parts = at.slice(1).map((end, i) => b.slice(at[i], end));
        const res = await converse(run, parts, { gap: 40 });
        assert.deepEqual(statuses(res.text), [status], `${size} bytes, ${where}`);
      }
    }
  });
});

describe('100 Continue', () => {
  // The head goes first; the body follows only after a pause, as a client
  // that waits for 100 Continue sends it. `seen[1]` is what had come back
  // before the body was sent.
  const expecting = (target, { host = run.addr, version = '1.1', length = 7 } = {}) =>
    `POST ${target} HTTP/${version}\r\nHost: ${host}\r\nX-Rankwise-Session: ${run.token}\r\n` +
    `Content-Length: ${length}\r\nExpect: 100-continue\r\n\r\n`;

  test('is sent only to an HTTP/1.1 request under our Host whose length is within the limit', async () => {
    const cases = [
      // [what, head, then: what came before the body, final status]
      ['our Host, within the limit', () => expecting('/api/ping'), /^HTTP\/1\.1 100 Continue\r\n\r\n$/, 200],
      ['settings at the limit', () => expecting('/api/settings', { length: SETTINGS_LIMIT }), /^HTTP\/1\.1 100 Continue\r\n\r\n$/, 400],
      ['a foreign Host', () => expecting('/api/ping', { host: `localhost:${run.port}` }), /^HTTP\/1\.1 403 [^]*Forbidden\n$/, 403],
      ['settings over the limit', () => expecting('/api/settings', { length: SETTINGS_LIMIT + 1 }), /^HTTP\/1\.1 400 [^]*"Invalid settings"/, 400],
      ['HTTP/1.0', () => expecting('/api/ping', { version: '1.0' }), /^$/, 200],
    ];
    for (const [what, head, before, status] of cases) {
      const res = await converse(run, [head(), '{"a":1}'], { gap: 600, end: true });
      assert.match(res.seen[1], before, `${what}: before the body`);
      assert.equal(statuses(res.text).filter((s) => s !== 100).at(0), status, `${what}: ${res.text.slice(0, 80)}`);
    }
  });
});

describe('closing after a refusal', () => {
  test('a client that keeps sending reads the whole refusal and a clean close', async () => {
    // The server refuses early and the client is still sending: a close
    // with unread bytes would reset the connection, and a reset can make
    // the client drop the reply it has not read yet.
    const piece = 'x'.repeat(8192);
    const settings = `POST /api/settings HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n` +
      `Content-Length: ${SETTINGS_LIMIT * 2}\r\n\r\n`;
    const cases = [
      ['a body over the limit', [settings, ...Array(16).fill(piece)], 400, /\{"error":"Invalid settings"\}\n$/],
      ['a header block over the limit', [`GET /nothing HTTP/1.1\r\nHost: ${run.addr}\r\nX-Pad: `, ...Array(6).fill(piece)], 431, /\r\n\r\n[^]+$/],
      ['a refused framing', [`${ping('Transfer-Encoding: gzip\r\n')}\r\n`, ...Array(6).fill(piece)], 400, /\r\n\r\n[^]+$/],
    ];
    for (const [what, parts, status, tail] of cases) {
      const res = await converse(run, parts, { gap: 10, end: true });
      assert.deepEqual(statuses(res.text), [status], what);
      assert.match(res.text, tail, `${what}: the whole reply`);
      assert.equal(res.error, null, `${what}: closed without a reset`);
      assert.ok(res.ended, `${what}: closed`);
    }
  });
});
