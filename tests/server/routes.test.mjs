// The route table and access rules, against the real executable.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { converse, raw, request, root, start } from './harness.mjs';

const site = path.join(path.dirname(process.env.RANKWISE_BIN || path.join(root, 'build/linux/rankwise')), 'site');

let run;
before(async () => { run = await start(); });
after(async () => { await run.stop(); });

const html = 'text/html; charset=utf-8';
const text = 'text/plain; charset=utf-8';
const json = 'application/json';

function expectReply(res, [status, type, body], what) {
  assert.equal(res.status, status, `${what}: status`);
  assert.equal(res.headers['content-type'], type, `${what}: content type`);
  if (typeof body === 'string') assert.equal(res.text, body, `${what}: body`);
  else assert.deepEqual(res.body, body, `${what}: body`);
  // Every reply of the handler carries these three, errors included.
  assert.equal(res.headers['x-content-type-options'], 'nosniff', `${what}: nosniff`);
  assert.equal(res.headers['referrer-policy'], 'no-referrer', `${what}: referrer policy`);
  assert.equal(res.headers['cache-control'], 'no-store', `${what}: cache control`);
}

describe('route table', () => {
  const page = () => fs.readFileSync(path.join(site, 'index.html'));
  const legacy = () => fs.readFileSync(path.join(site, 'legacy.html'));
  const icon = () => fs.readFileSync(path.join(root, 'web/rankwise.ico'));
  const S = () => run.token;
  const cases = [
    // [what, target or fn, options, expected]
    ['page with token', () => `/?session=${S()}`, {}, () => [200, html, page()]],
    ['index.html with token', () => `/index.html?session=${S()}`, {}, () => [200, html, page()]],
    ['page, first session value counts', () => `/?session=${S()}&session=x`, {}, () => [200, html, page()]],
    ['page, later session value ignored', () => `/?session=x&session=${S()}`, {}, () => [403, text, 'Open Rankwise from the executable\n']],
    ['page without token', '/', {}, () => [403, text, 'Open Rankwise from the executable\n']],
    ['page with wrong token', '/?session=' + 'a'.repeat(48), {}, () => [403, text, 'Open Rankwise from the executable\n']],
    ['page, token in header only', '/', { session: true }, () => [403, text, 'Open Rankwise from the executable\n']],
    ['page by POST with token', () => `/?session=${S()}`, { method: 'POST', body: 'x' }, () => [200, html, page()]],
    ['legacy page', '/legacy.html', {}, () => [200, html, legacy()]],
    ['legacy page with session and POST', '/legacy.html?session=nope', { method: 'POST' }, () => [200, html, legacy()]],
    ['icon', '/rankwise.ico', {}, () => [200, 'image/x-icon', icon()]],
    ['icon by DELETE', '/rankwise.ico', { method: 'DELETE' }, () => [200, 'image/x-icon', icon()]],
    ['unknown static path', '/nothing', {}, () => [404, text, '404 page not found\n']],
    ['/api without slash is static', '/api', { session: true }, () => [404, text, '404 page not found\n']],
    ['/API/ping is static', '/API/ping', { session: true }, () => [404, text, '404 page not found\n']],
    ['/api/ without session', '/api/', {}, () => [403, json, '{"error":"Invalid session"}\n']],
    ['/api/ with session', '/api/', { session: true }, () => [404, json, '{"error":"Unknown endpoint"}\n']],
    ['ping', '/api/ping', { session: true }, () => [200, json, '{"ok":true}\n']],
    ['ping by POST with a body and a query', '/api/ping?x=1', { session: true, method: 'POST', body: '{"a":1}' }, () => [200, json, '{"ok":true}\n']],
    ['ping, percent-encoded path', '/api/p%69ng', { session: true }, () => [200, json, '{"ok":true}\n']],
    ['ping with trailing slash', '/api/ping/', { session: true }, () => [404, json, '{"error":"Unknown endpoint"}\n']],
    ['ping in other case', '/api/Ping', { session: true }, () => [404, json, '{"error":"Unknown endpoint"}\n']],
    ['ping without session', '/api/ping', {}, () => [403, json, '{"error":"Invalid session"}\n']],
    ['ping with token as query only', () => `/api/ping?session=${S()}`, {}, () => [403, json, '{"error":"Invalid session"}\n']],
    ['ping with empty origin', '/api/ping', { session: true, headers: { Origin: '' } }, () => [200, json, '{"ok":true}\n']],
    ['ping with other origin', '/api/ping', { session: true, headers: { Origin: 'http://localhost:1' } }, () => [403, json, '{"error":"Invalid session"}\n']],
    ['preflight', '/api/settings', { method: 'OPTIONS', headers: { Origin: 'http://evil.example', 'Access-Control-Request-Method': 'POST' } }, () => [403, json, '{"error":"Invalid session"}\n']],
    ['unknown API path', '/api/nothing', { session: true }, () => [404, json, '{"error":"Unknown endpoint"}\n']],
    ['thanks, wrong method', '/api/thanks', { session: true }, () => [405, json, '{"error":"POST required"}\n']],
    ['message, wrong method', '/api/message', { session: true, method: 'PUT', body: '{"message":"x"}' }, () => [405, json, '{"error":"POST required"}\n']],
    ['thanks in other case', '/api/Thanks', { session: true, method: 'POST', body: '{}' }, () => [404, json, '{"error":"Unknown endpoint"}\n']],
  ];
  for (const [what, target, options, expected] of cases) {
    test(what, async () => {
      const t = typeof target === 'function' ? target() : target;
      const res = await request(run, t, options);
      expectReply(res, expected(), what);
    });
  }

  test('the right origin passes', async () => {
    const res = await request(run, '/api/ping', { session: true, headers: { Origin: `http://${run.addr}` } });
    assert.equal(res.status, 200);
  });

  test('the first of two session headers counts', async () => {
    // Node joins repeated headers given as an array into separate lines.
    const good = await raw(run, `GET /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\nX-Rankwise-Session: x\r\nConnection: close\r\n\r\n`);
    assert.match(good, /^HTTP\/1\.1 200 /);
    const bad = await raw(run, `GET /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nx-rankwise-session: x\r\nX-Rankwise-Session: ${run.token}\r\nConnection: close\r\n\r\n`);
    assert.match(bad, /^HTTP\/1\.1 403 /);
  });

  test('HEAD sends the headers of a GET without a body', async () => {
    const res = await request(run, '/rankwise.ico', { method: 'HEAD' });
    assert.equal(res.status, 200);
    assert.equal(Number(res.headers['content-length']), icon().length);
    assert.equal(res.body.length, 0);
  });
});

describe('Host rule', () => {
  const hosts = ['localhost:PORT', '127.0.0.1', '127.0.0.1:1', '127.0.0.1:PORT.', '127.0.0.1:0PORT', 'LOCALHOST'];
  const paths = ['/', '/?session=TOKEN', '/index.html?session=TOKEN', '/legacy.html', '/rankwise.ico', '/api/ping', '/api/settings', '/nothing'];
  test('any other Host is refused on every path, with the token too', async () => {
    for (const h of hosts) {
      for (const p of paths) {
        const host = h.replace('PORT', run.port);
        const res = await request(run, p.replace('TOKEN', run.token), { host, session: true });
        expectReply(res, [403, text, 'Forbidden\n'], `${host} ${p}`);
      }
    }
  });

  test('a request without a Host header is refused', async () => {
    const res = await raw(run, `GET /legacy.html HTTP/1.1\r\nConnection: close\r\n\r\n`);
    assert.match(res, /^HTTP\/1\.1 (400|403) /);
    assert.doesNotMatch(res, /<html/);
  });
});

describe('HTTP layer', () => {
  test('a header block over 16384 bytes is refused without the handler', async () => {
    const res = await raw(run, `GET /legacy.html HTTP/1.1\r\nHost: ${run.addr}\r\nX-Pad: ${'a'.repeat(17000)}\r\n\r\n`);
    assert.match(res, /^HTTP\/1\.1 431 /);
    assert.doesNotMatch(res, /Referrer-Policy/i);
  });

  test('a header block just under the limit is served', async () => {
    const pad = 'a'.repeat(15000);
    const res = await request(run, '/legacy.html', { headers: { 'X-Pad': pad } });
    assert.equal(res.status, 200);
  });

  test('a malformed path escape is a bad request', async () => {
    const res = await raw(run, `GET /api/p%zzing HTTP/1.1\r\nHost: ${run.addr}\r\nConnection: close\r\n\r\n`);
    assert.match(res, /^HTTP\/1\.1 400 /);
  });

  test('the framing of a reply follows the version and the Connection field of the request', async () => {
    const ping = (version, method, field) =>
      `${method} /api/ping HTTP/${version}\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n${field}\r\n`;
    const cases = [
      // [version, method, Connection field sent, Connection field answered, kept open]
      ['1.1', 'GET', '', '', true],
      ['1.1', 'GET', 'Connection: close\r\n', 'Connection: close\r\n', false],
      ['1.1', 'HEAD', '', '', true],
      ['1.0', 'GET', '', '', false],
      ['1.0', 'GET', 'Connection: keep-alive\r\n', 'Connection: keep-alive\r\n', true],
      ['1.0', 'HEAD', 'Connection: keep-alive\r\n', 'Connection: keep-alive\r\n', true],
    ];
    for (const [version, method, sent, answered, open] of cases) {
      const what = `${method} HTTP/${version} ${JSON.stringify(sent)}`;
      const res = await converse(run, [ping(version, method, sent), ping('1.1', 'GET', 'Connection: close\r\n')], { gap: 300 });
      const head = `HTTP/${version} 200 OK\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n` +
        `Cache-Control: no-store\r\nContent-Type: application/json\r\nContent-Length: 12\r\n${answered}\r\n`;
      const first = head + (method === 'HEAD' ? '' : '{"ok":true}\n');
      assert.equal(res.seen[1], first, what);
      assert.equal(res.text.slice(first.length).startsWith('HTTP/1.1 200 OK\r\n'), open, `${what}: the next request answered`);
    }
  });

  test('keep-alive serves several requests on one connection', async () => {
    const one = `GET /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n\r\n`;
    const res = await raw(run, one + one + one, 1500);
    assert.equal(res.match(/HTTP\/1\.1 200 OK/g)?.length, 3);
  });
});
