// Feedback through an HTTPS proxy, as company machines set one: only the
// webhook's own answer, through the tunnel, can count as a delivery. The
// build used here carries an https webhook that nothing answers directly,
// so all it can reach is what the proxy below makes of it; a proxy that
// opens the tunnel and then fails, or refuses it, is unreachable Discord.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { bin, dataDir, request, start, wine } from './harness.mjs';

const program = path.join(path.dirname(bin), `rankwise-https-hook${wine ? '.exe' : ''}`);
const TUNNEL = 'HTTP/1.1 200 Connection established\r\n\r\n';

// A CONNECT proxy on loopback that answers each tunnel request as `open`
// says (given the client's socket); `connects` holds the request lines.
async function startProxy(open) {
  const proxy = { connects: [] };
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
      proxy.connects.push(head.slice(0, head.indexOf('\r\n')));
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
const cases = [
  ['no proxy', null],
  ['a tunnel closed at once', (sock) => sock.end(TUNNEL)],
  // What a proxy that doesn't speak TLS, or a confused one, might send.
  ['a tunnel that answers without TLS', (sock) => sock.write(`${TUNNEL}HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n`)],
  ['a tunnel that stalls', (sock) => sock.write(TUNNEL)],
  ['a proxy asking for credentials (407)', (sock) => sock.end('HTTP/1.1 407 Proxy Authentication Required\r\n' +
    'Proxy-Authenticate: Basic realm="proxy"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')],
  ['a proxy refusing the tunnel (403)', (sock) => sock.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')],
];

test('through an HTTPS proxy only the webhook\'s own answer counts', { timeout: 120000 }, async (t) => {
  assert.ok(fs.existsSync(program), `${program} is missing: it is built beside the executable`);
  const seen = await Promise.all(cases.map(async ([what, open]) => {
    const env = {};
    let proxy;
    if (open) {
      proxy = await startProxy(open);
      t.after(() => proxy.close());
      // libcurl reads HTTPS_PROXY for an https address; Wine's WinHTTP
      // takes its default proxy from http_proxy.
      Object.assign(env, wine ? { http_proxy: proxy.url } : { HTTPS_PROXY: proxy.url });
    }
    const run = await start({ program, env });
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
    const tunnels = proxy ? proxy.connects.map((line) => /^CONNECT 127\.0\.0\.1:1 HTTP\/1\.[01]$/.test(line)) : [];
    return [what, replies, recorded, tunnels];
  }));
  // Every case whole, so that one failure shows all of them.
  assert.deepEqual(seen, cases.map(([what, open]) =>
    [what, [unreachable, unreachable, unreachable], false, open ? [true, true, true] : []]));
});
