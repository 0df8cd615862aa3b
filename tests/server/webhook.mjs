// A stand-in for the Discord webhook, for every test that sends feedback.
//
// The test builds carry the fixed loopback address in webhook.txt (beside
// this file; scripts/test.sh builds with RANKWISE_WEBHOOK_FILE naming it),
// so the executable and the built pages post here. Start it with
// `startWebhook()` before anything posts, and `close()` it afterwards. It
// records each request as { method, path, headers, rawHeaders, body
// (Buffer, the exact bytes), text } in `requests`, and answers as
// `answer` says: an object, or a function of the recorded request that
// returns one, with any of
//   status   the status code (default 204, as Discord answers)
//   headers  reply headers
//   body     the reply body, text or Buffer
//   delay    ms to wait before answering
//   hang     never answer (the connection stays open until closed)
//   drop     close the connection without answering
//   hold     send the headers and `body` of a longer reply, never the rest
//   endless  after the headers, body bytes without end
// Only one process at a time can hold the address; a second one waits
// for it to be free (up to `wait` ms, ten minutes unless given), so test
// files never clash, also when many run side by side. It says at once, on
// stderr, which process holds the port, and gives up at once when that is
// not a Node process, so not another test's fake webhook. But whatever else
// posts to the address meanwhile (a page of a browser test, a program
// another test started, another checkout's tests) reaches the holder too:
// a test that counts requests names the process ids it counts in `from`
// (a list), and each record then has `sender`, the one of them that sent
// it, or null for any other sender (on Linux, which tells through /proc;
// elsewhere every sender is null).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// A build made with another webhook file (the sanitizer build has one of
// its own, so that its tests and those of the plain build can run at the
// same time) names it in RANKWISE_TEST_WEBHOOK.
const file = process.env.RANKWISE_TEST_WEBHOOK || fileURLToPath(new URL('./webhook.txt', import.meta.url));
export const url = fs.readFileSync(file, 'utf8').trim();
const address = new URL(url);
// What a test says when its build carries another webhook.
export const buildHint = `build with -DRANKWISE_WEBHOOK_FILE=${file} (the file RANKWISE_TEST_WEBHOOK names, ` +
  'tests/server/webhook.txt unless it is set), as scripts/test.sh does';

// True when the pages of a build carry this webhook, i.e. the build was
// made with RANKWISE_WEBHOOK_FILE=tests/server/webhook.txt.
export function builtWith(page) {
  return fs.existsSync(page) && fs.readFileSync(page, 'utf8').includes(`const WEBHOOK = ${JSON.stringify(url)};`);
}

// The rows of the kernel's tables of TCP sockets, split into fields: the
// local and the remote address (hex, the port after a colon), the state
// (0A for listening), ..., the socket's id (field 9).
function tcpSockets() {
  const rows = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    try {
      for (const line of fs.readFileSync(table, 'latin1').split('\n').slice(1)) rows.push(line.trim().split(/\s+/));
    } catch {}
  }
  return rows;
}
const hexPort = (p) => `:${p.toString(16).toUpperCase().padStart(4, '0')}`;

// The id of the socket at the other end of a connection to this server;
// null if unknown.
function peerSocket(socket) {
  const row = tcpSockets().find((f) => f[1]?.endsWith(hexPort(socket.remotePort)) && f[2]?.endsWith(hexPort(socket.localPort)));
  return row ? row[9] : null;
}

// Which of the process ids holds that socket open.
function owner(inode, pids) {
  if (!inode || inode === '0') return null;
  const link = `socket:[${inode}]`;
  for (const pid of pids) {
    try {
      const fds = fs.readdirSync(`/proc/${pid}/fd`);
      if (fds.some((fd) => { try { return fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === link; } catch { return false; } })) return pid;
    } catch {}
  }
  return null;
}

// The process holding the webhook's port (listening there, as a rule): its
// id, its command line and whether it runs Node; null where that can't be
// told (not Linux, or a process of another user or out of sight), and
// undefined when the port has been let go meanwhile.
function holder() {
  const rows = tcpSockets();
  const port = hexPort(Number(address.port));
  const open = rows.filter((f) => f[1]?.endsWith(port) && f[9] && f[9] !== '0');
  if (rows.length && !open.length) return undefined;
  const row = open.find((f) => f[3] === '0A') ?? open[0];
  let pids = [];
  try { pids = fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)); } catch {}
  const pid = row && owner(row[9], pids);
  if (!pid) return null;
  try {
    const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim();
    return { pid, command, node: path.basename(fs.readlinkSync(`/proc/${pid}/exe`)).startsWith('node') };
  } catch {
    return null;
  }
}

export async function startWebhook({ wait = 600000 } = {}) {
  const hook = {
    url,
    path: address.pathname,
    requests: [],
    answer: {},
    from: [],
    clear() { hook.requests.length = 0; },
    // Resolves with the requests once there are n of them, or rejects after ms.
    async received(n, ms = 15000) {
      const until = Date.now() + ms;
      while (hook.requests.length < n) {
        if (Date.now() > until) throw new Error(`the webhook got ${hook.requests.length} of ${n} requests`);
        await new Promise((r) => setTimeout(r, 20));
      }
      return hook.requests.slice();
    },
  };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      const record = { method: req.method, path: req.url, headers: req.headers, rawHeaders: req.rawHeaders, body, text: body.toString() };
      // Told while the sender still waits for the answer, its socket open.
      record.sender = hook.from.length ? owner(peerSocket(req.socket), hook.from) : null;
      hook.requests.push(record);
      const a = typeof hook.answer === 'function' ? hook.answer(record) || {} : hook.answer;
      if (a.delay) await new Promise((r) => setTimeout(r, a.delay));
      if (a.hang) return;
      if (a.drop) return req.socket.destroy();
      res.on('error', () => {});
      const payload = Buffer.from(a.body ?? '');
      const headers = { ...a.headers };
      if (a.endless || a.hold) headers['Content-Length'] = String(1 << 30);
      else headers['Content-Length'] = String(payload.length);
      res.writeHead(a.status ?? 204, headers);
      if (a.endless) {
        const chunk = Buffer.alloc(65536, 'x');
        const more = () => { while (!res.destroyed && res.write(chunk)); };
        res.on('drain', more);
        more();
      } else if (a.hold) {
        res.write(payload);
      } else {
        res.end(payload);
      }
    });
  });
  server.on('clientError', (_, socket) => socket.destroy());
  const until = Date.now() + wait;
  let heldBy;
  for (;;) {
    try {
      await new Promise((resolve, reject) => {
        // Both listeners go whichever way it ends: a wait can take many tries.
        const listening = () => { server.off('error', failed); resolve(); };
        const failed = (e) => { server.off('listening', listening); reject(e); };
        server.once('error', failed);
        server.once('listening', listening);
        server.listen(Number(address.port), address.hostname);
      });
      break;
    } catch (e) {
      if (e.code !== 'EADDRINUSE' || Date.now() > until) throw e;
      // Said at once, and again only when another process takes the port:
      // a wait can last minutes. Only another test's fake webhook (a Node
      // process) is worth waiting for; whatever else holds the port has no
      // reason to let it go.
      const h = holder();
      const who = h ? `process ${h.pid} (${h.command})` : 'a process this one cannot see';
      if (h !== undefined && who !== heldBy) {
        heldBy = who;
        const remedy = 'To test beside it, name a file with another address in RANKWISE_TEST_WEBHOOK ' +
          '(the form of tests/server/webhook.txt) and build with that file.';
        if (h && !h.node) {
          throw new Error(`The fake webhook's port ${address.port} is taken by ${who}, which is not a test. ${remedy}`);
        }
        console.error(`The fake webhook's port ${address.port} is taken by ${who}: another test, of this ` +
          `checkout or another, holds it. Waiting for it, up to ${Math.round(wait / 1000)} s. ${remedy}`);
      }
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  hook.close = () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); });
  return hook;
}
