// Feedback through a proxy, as company machines set one: only the
// webhook's own answer, through the tunnel, can count as a delivery. The
// build used here carries an https webhook that nothing answers directly,
// so all it can reach is what the proxy below makes of it; a proxy that
// opens the tunnel and then fails, or refuses it, is unreachable Discord,
// and so is a proxy's demand for credentials.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { bin, dataDir, request, start, wine } from './harness.mjs';

const program = path.join(path.dirname(bin), `rankwise-https-hook${wine ? '.exe' : ''}`);
const TUNNEL = 'HTTP/1.1 200 Connection established\r\n\r\n';

// A proxy on loopback that answers each request as `open` says (given the
// client's socket); `lines` holds their request lines.
async function startProxy(open) {
  const proxy = { lines: [] };
  const sockets = new Set();
  const server = net.createServer((sock) => {
    sockets.add(sock);
    sock.on('close', () => sockets.delete(sock));
    sock.on('error', () => {});
    let head = '';
    const read = (data) => {
      head += data.toString('latin1');
      if (!head.includes('\r\n\r\n')) return;
      sock.off('data', read);
      proxy.lines.push(head.slice(0, head.indexOf('\r\n')));
      open(sock);
    };
    sock.on('data', read);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  proxy.url = `http://127.0.0.1:${server.address().port}`;
  proxy.close = () => new Promise((resolve) => {
    for (const s of sockets) s.destroy();
    server.close(resolve);
  });
  return proxy;
}

const unreachable = '502 {"error":"Could not reach Discord"}';
const CREDENTIALS = 'HTTP/1.1 407 Proxy Authentication Required\r\n' +
  'Proxy-Authenticate: Basic realm="proxy"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n';
// [what, the build's webhook, the proxy's answer (none: no proxy), the
// request line it must get]
const tunnel = /^CONNECT 127\.0\.0\.2:1 HTTP\/1\.[01]$/;
const cases = [
  ['no proxy', 'https', null],
  ['a tunnel closed at once', 'https', (sock) => sock.end(TUNNEL), tunnel],
  // What a proxy that doesn't speak TLS, or a confused one, might send.
  ['a tunnel that answers without TLS', 'https', (sock) => sock.write(`${TUNNEL}HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n`), tunnel],
  ['a tunnel that stalls', 'https', (sock) => sock.write(TUNNEL), tunnel],
  ['a tunnel refused for want of credentials (407)', 'https', (sock) => sock.end(CREDENTIALS), tunnel],
  ['a tunnel refused (403)', 'https', (sock) => sock.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n'), tunnel],
  // The test build's own http webhook, through a proxy that forwards
  // plain http: its 407 is the final reply, and still the proxy's. (Wine
  // sends the path alone to a proxy at the webhook's own address.)
  ['an http webhook behind a proxy asking for credentials', 'http', (sock) => sock.end(CREDENTIALS),
    /^POST (http:\/\/127\.0\.0\.1:\d+)?\/api\/webhooks\/\S+ HTTP\/1\.1$/],
];

test('through a proxy only the webhook\'s own answer counts', { timeout: 180000 }, async (t) => {
  assert.ok(fs.existsSync(program), `${program} is missing: it is built beside the executable`);
  const one = async ([what, webhook, open, line]) => {
    const env = {};
    let proxy;
    if (open) {
      proxy = await startProxy(open);
      t.after(() => proxy.close());
      // libcurl reads HTTPS_PROXY for an https address and http_proxy for
      // an http one; Wine's WinHTTP takes its default proxy from http_proxy.
      Object.assign(env, wine || webhook === 'http' ? { http_proxy: proxy.url } : { HTTPS_PROXY: proxy.url });
    }
    const run = await start({ program: webhook === 'http' ? bin : program, env });
    t.after(() => run.stop());
    const post = (kind, body) => request(run, `/api/${kind}`, {
      session: true, method: 'POST', body, headers: { 'Content-Type': 'application/json' },
    });
    // The second thank-you shows that the first started no cooldown.
    const replies = [];
    for (const [kind, body] of [['thanks', '{}'], ['message', '{"message":"hello"}'], ['thanks', '{}']]) {
      const res = await post(kind, body);
      replies.push(`${res.status} ${res.text.trim()}`);
    }
    const recorded = fs.existsSync(path.join(dataDir(run), 'limits.json'));
    const requests = proxy ? proxy.lines.map((l) => line.test(l) || l) : [];
    return [what, replies, recorded, requests];
  };
  // The stall takes the client's time-out three times over: it runs beside
  // the others, which run one at a time (a few programs at once are plenty
  // for a loaded machine under Wine).
  const stall = cases.find(([what]) => what.includes('stalls'));
  const rest = (async () => {
    const out = [];
    for (const c of cases.filter((x) => x !== stall)) out.push(await one(c));
    return out;
  })();
  const [stalled, others] = await Promise.all([one(stall), rest]);
  const seen = cases.map((c) => (c === stall ? stalled : others.shift()));
  // Every case whole, so that one failure shows all of them.
  assert.deepEqual(seen, cases.map(([what, , open]) =>
    [what, [unreachable, unreachable, unreachable], false, open ? [true, true, true] : []]));
});
