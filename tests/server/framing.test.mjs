// How the HTTP layer frames requests, against the real executable: what it
// refuses by itself before the handler runs, when it invites a body with
// 100 Continue, and how it closes after a refusal.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { converse, request, start } from './harness.mjs';

const HEADER_LIMIT = 16384;
const SETTINGS_LIMIT = 65536;

let run;
before(async () => { run = await start(); });
after(async () => { await run.stop(); });

const statuses = (text) => [...text.matchAll(/HTTP\/1\.[01] (\d{3}) /g)].map((m) => Number(m[1]));
const ping = (extra = '') =>
  `POST /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n${extra}`;

describe('Transfer-Encoding', () => {
  // Only chunked, once and last, is understood. The body is always a
  // chunk holding a second request and then that request again: read as
  // chunked, both pings are answered; a body whose end is unknown (400) or
  // that is still in another coding (501) is refused before it is read.
  // Each case is the values of its Transfer-Encoding fields.
  const cases = [
    [['chunked'], [200, 200]],
    [['Chunked'], [200, 200]],
    [['CHUNKED'], [200, 200]],
    [['chunked,'], [200, 200]],
    [[', chunked'], [200, 200]],
    [['gzip, chunked'], [501]],
    [['identity, chunked'], [501]],
    [['deflate , Chunked'], [501]],
    [['gzip', 'chunked'], [501]],
    [['gzip'], [400]],
    [['identity'], [400]],
    [['chunked, gzip'], [400]],
    [['chunked', 'gzip'], [400]],
    [['chunked, chunked'], [400]],
    [['chunked', 'chunked'], [400]],
    [['chunked;x=1'], [400]],
    [['xchunked'], [400]],
    [[''], [400]],
    [[','], [400]],
  ];
  const texts = { 400: '400 Bad Request', 501: '501 Not Implemented' };
  for (const [codings, expected] of cases) {
    const what = expected[0] === 200 ? 'read as chunked' : `${expected[0]}, the connection closed`;
    test(`${JSON.stringify(codings)}: ${what}`, async () => {
      const inner = `GET /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n\r\n`;
      const body = `${inner.length.toString(16)}\r\n${inner}\r\n0\r\n\r\n${inner}`;
      const fields = codings.map((c) => `Transfer-Encoding: ${c}\r\n`).join('');
      const res = await converse(run, [`${ping(fields)}\r\n${body}`], { wait: 1500 });
      assert.deepEqual(statuses(res.text), expected);
      if (expected[0] === 200) return;
      assert.match(res.text, /\r\nContent-Type: text\/plain; charset=utf-8\r\n/i);
      assert.ok(res.text.endsWith(`\r\n\r\n${texts[expected[0]]}`), JSON.stringify(res.text.slice(-40)));
      assert.ok(res.ended, 'closed');
    });
  }

  test('a gzip-coded settings upload is refused, not stored', async () => {
    const before = (await request(run, '/api/settings', { session: true })).text;
    const coded = gzipSync('{"coded":true}');
    const head = `POST /api/settings HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n` +
      'Transfer-Encoding: gzip, chunked\r\n\r\n';
    const res = await converse(run, [Buffer.concat([Buffer.from(`${head}${coded.length.toString(16)}\r\n`), coded, Buffer.from('\r\n0\r\n\r\n')])]);
    assert.deepEqual(statuses(res.text), [501]);
    assert.equal((await request(run, '/api/settings', { session: true })).text, before);
  });
});

describe('HTTP/1.0 with Transfer-Encoding', () => {
  // HTTP/1.0 knows no transfer codings: such a message is answered, then
  // the connection closes, even when it asks to be kept alive (RFC 9112,
  // 6.1). Each case is a ping framed as given and a second one behind it
  // on the same connection.
  const body = { chunked: '5\r\nhello\r\n0\r\n\r\n', length: 'hello' };
  const cases = [
    // [version, fields, body, statuses]
    ['1.0', 'Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n', body.chunked, [200]],
    ['1.0', 'Connection: keep-alive\r\nTransfer-Encoding: Chunked\r\n', body.chunked, [200]],
    ['1.0', 'Transfer-Encoding: chunked\r\n', body.chunked, [200]],
    ['1.0', 'Connection: keep-alive\r\nTransfer-Encoding: gzip, chunked\r\n', body.chunked, [501]],
    ['1.0', 'Connection: keep-alive\r\nContent-Length: 5\r\n', body.length, [200, 200]],
    ['1.1', 'Transfer-Encoding: chunked\r\n', body.chunked, [200, 200]],
  ];
  for (const [version, fields, payload, expected] of cases) {
    test(`HTTP/${version}, ${JSON.stringify(fields)}: ${expected.length === 1 ? 'answered, then closed' : 'kept alive'}`, async () => {
      const first = `POST /api/ping HTTP/${version}\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n${fields}\r\n${payload}`;
      const res = await converse(run, [`${first}${ping('Connection: close\r\n')}\r\n`], { wait: 1500 });
      assert.deepEqual(statuses(res.text), expected);
      assert.ok(res.ended, 'closed');
      if (expected.length === 1) assert.doesNotMatch(res.text, /\r\nConnection: keep-alive\r\n/i);
    });
  }
});

describe('a request whose header decides its answer is answered before its body comes', () => {
  // The head and the first KiB of a 64 KiB upload go first, the rest only
  // after a pause; `seen[1]` is what had come back before the rest was
  // sent. A body that nothing reads is never waited for, and the
  // connection then closes with it unread.
  const body = `{"pad":"${'x'.repeat(SETTINGS_LIMIT - 10)}"}`;
  const upload = (target, lines) =>
    `POST ${target} HTTP/1.1\r\n${lines.map((l) => `${l}\r\n`).join('')}Content-Length: ${body.length}\r\n\r\n`;
  const cases = [
    // [what, target, header lines, status, end of the reply]
    ['without the token', '/api/settings', () => [`Host: ${run.addr}`], 403, '{"error":"Invalid session"}\n'],
    ['the token with a foreign Origin', '/api/settings',
      () => [`Host: ${run.addr}`, `X-Rankwise-Session: ${run.token}`, `Origin: http://localhost:${run.port}`], 403, '{"error":"Invalid session"}\n'],
    ['the token under a foreign Host', '/api/settings', () => [`Host: localhost:${run.port}`, `X-Rankwise-Session: ${run.token}`], 403, 'Forbidden\n'],
    ['a page, which reads no body', '/legacy.html', () => [`Host: ${run.addr}`], 200, '</html>\n'],
  ];
  for (const [what, target, lines, status, tail] of cases) {
    test(`${what}: ${status} at once, then closed`, async () => {
      const res = await converse(run, [upload(target, lines()) + body.slice(0, 1024), body.slice(1024)], { gap: 600, end: true });
      assert.deepEqual(statuses(res.seen[1]), [status], 'answered before the rest of the body');
      assert.ok(res.seen[1].endsWith(tail), JSON.stringify(res.seen[1].slice(-40)));
      assert.match(res.seen[1], /\r\nConnection: close\r\n/i);
      assert.ok(res.ended, 'closed');
    });
  }

  test('with the token the body is waited for, and stored', async () => {
    const res = await converse(run, [upload('/api/settings', [`Host: ${run.addr}`, `X-Rankwise-Session: ${run.token}`]) + body.slice(0, 1024), body.slice(1024)], { gap: 600, end: true });
    assert.equal(res.seen[1], '', 'nothing before the whole body');
    assert.deepEqual(statuses(res.text), [200]);
    assert.equal((await request(run, '/api/settings', { session: true })).text, body);
  });
});

describe('a broken body never reaches the handler', () => {
  // /api/ping answers 200 whatever its body: a 200 here means the handler
  // ran on bytes that are no request body.
  const chunked = () => `${ping('Transfer-Encoding: chunked\r\n')}\r\n`;
  const sized = () => `${ping('Content-Length: 100\r\n')}\r\n`;
  const cases = [
    ['a chunk size that is no number', () => [`${chunked()}zz\r\nabc\r\n0\r\n\r\n`], false],
    ['a chunk longer than its size', () => [`${chunked()}2\r\nabcdef\r\n0\r\n\r\n`], false],
    ['a chunked body cut short', () => [`${chunked()}10\r\nabc`], true],
    ['a Content-Length body cut short', () => [`${sized()}{"a":1}`], true],
    ['a Content-Length body cut short, after a pause', () => [sized(), '{"a":1}'], true],
  ];
  for (const [what, parts, end] of cases) {
    test(what, async () => {
      const res = await converse(run, parts(), { end, wait: 3000 });
      assert.deepEqual(statuses(res.text), [400], JSON.stringify(res.text.slice(0, 60)));
      assert.doesNotMatch(res.text, /"ok"/);
      assert.ok(res.ended, 'closed');
    });
  }
});

describe('the header block is limited to 16384 bytes however it arrives', () => {
  // A request whose header block (request line to blank line) is exactly
  // n bytes, cut at the given places and sent a moment apart.
  const block = (n) => {
    const head = `GET /nothing HTTP/1.1\r\nHost: ${run.addr}\r\nConnection: close\r\nX-Pad: `;
    const tail = '\r\n\r\n';
    return head + 'p'.repeat(n - head.length - tail.length) + tail;
  };
  const splits = [
    ['in one write', []],
    ['cut after the request line', [(b) => b.indexOf('\r\n') + 2]],
    ['cut in the middle', [(b) => b.length >> 1]],
    ['cut before the blank line', [(b) => b.length - 2]],
    ['in three writes', [() => 30, (b) => b.length - 100]],
  ];
  for (const [size, status] of [[HEADER_LIMIT, 404], [HEADER_LIMIT + 1, 431], [HEADER_LIMIT + 200, 431]]) {
    for (const [where, cuts] of splits) {
      test(`${size} bytes ${where}: ${status}`, async () => {
        const b = block(size);
        assert.equal(b.length, size);
        const at = [0, ...cuts.map((f) => f(b)), b.length];
        const parts = at.slice(1).map((end, i) => b.slice(at[i], end));
        const res = await converse(run, parts, { gap: 40 });
        assert.deepEqual(statuses(res.text), [status]);
      });
    }
  }
});

describe('100 Continue', () => {
  // The head goes first and the body only after a pause, as a client that
  // waits for 100 Continue sends it; `seen[1]` is what had come back
  // before the body was sent.
  const expecting = (target, { host = run.addr, version = '1.1', length = 7 } = {}) =>
    `POST ${target} HTTP/${version}\r\nHost: ${host}\r\nX-Rankwise-Session: ${run.token}\r\n` +
    `Content-Length: ${length}\r\nExpect: 100-continue\r\n\r\n`;
  const cases = [
    // [what, head, what came before the body, final status]
    ['sent under our Host, within the limit', () => expecting('/api/ping'), /^HTTP\/1\.1 100 Continue\r\n\r\n$/, 200],
    ['sent for settings at the limit', () => expecting('/api/settings', { length: SETTINGS_LIMIT }), /^HTTP\/1\.1 100 Continue\r\n\r\n$/, 400],
    ['not sent under a foreign Host: refused at once', () => expecting('/api/ping', { host: `localhost:${run.port}` }), /^HTTP\/1\.1 403 [^]*Forbidden\n$/, 403],
    ['not sent for settings over the limit: refused at once', () => expecting('/api/settings', { length: SETTINGS_LIMIT + 1 }), /^HTTP\/1\.1 400 [^]*"Invalid settings"/, 400],
    ['not sent to HTTP/1.0: the body is read as it comes', () => expecting('/api/ping', { version: '1.0' }), /^$/, 200],
  ];
  for (const [what, head, beforeBody, status] of cases) {
    test(what, async () => {
      const res = await converse(run, [head(), '{"a":1}'], { gap: 600, end: true });
      assert.match(res.seen[1], beforeBody, 'before the body');
      assert.equal(statuses(res.text).filter((s) => s !== 100).at(0), status, res.text.slice(0, 80));
    });
  }
});

describe('after a refusal, a client that keeps sending reads the whole reply and a clean close', () => {
  // The server refuses early while the client is still sending: a close
  // with unread bytes would reset the connection, and a reset can make the
  // client drop the reply it has not read yet.
  const piece = 'x'.repeat(8192);
  const cases = [
    ['a body over the limit', () => [
      `POST /api/settings HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\nContent-Length: ${SETTINGS_LIMIT * 2}\r\n\r\n`,
      ...Array(16).fill(piece)], 400, /\{"error":"Invalid settings"\}\n$/],
    ['a header block over the limit', () => [`GET /nothing HTTP/1.1\r\nHost: ${run.addr}\r\nX-Pad: `, ...Array(6).fill(piece)],
      431, /\r\n\r\n431 Request Header Fields Too Large$/],
    ['a refused framing', () => [`${ping('Transfer-Encoding: gzip\r\n')}\r\n`, ...Array(6).fill(piece)],
      400, /\r\n\r\n400 Bad Request$/],
  ];
  for (const [what, parts, status, tail] of cases) {
    test(what, async () => {
      const res = await converse(run, parts(), { gap: 10, end: true });
      assert.deepEqual(statuses(res.text), [status]);
      assert.match(res.text, tail, 'the whole reply');
      assert.equal(res.error, null, 'closed without a reset');
      assert.ok(res.ended, 'closed');
    });
  }
});
