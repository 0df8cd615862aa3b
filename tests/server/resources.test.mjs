// The process under pressure and in odd surroundings: many connections,
// a crowd that comes and goes, a client that never reads, too few
// descriptors or too little memory, standard streams whose reader is gone,
// and a browser that outlives the server.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import { describe, test } from 'node:test';
import { fakeOpener, launch, request, start, tempDir, waitFor, wine } from './harness.mjs';

const posixOnly = wine && 'POSIX resource limits and signals do not apply under Wine';
const quarantine = process.env.RANKWISE_SANITIZED && 'the sanitizer keeps freed memory in quarantine';
// The connection cap follows the descriptor limit: all but a reserve.
const DESCRIPTORS = 320;
const RESERVED = 64;
const CAP = DESCRIPTORS - RESERVED;
const WORKERS = 4;

// Opens n connections that send nothing; resolves once all are connected
// (or refused) with their sockets and a count of those the server closed.
async function idle(run, n) {
  const socks = [];
  let closed = 0;
  await Promise.all(Array.from({ length: n }, () => new Promise((resolve) => {
    const s = net.connect(run.port, '127.0.0.1');
    socks.push(s);
    s.on('connect', resolve);
    s.on('error', resolve);
    s.on('close', () => { closed += 1; resolve(); });
  })));
  return { socks, closed: () => closed, release: () => socks.forEach((s) => s.destroy()) };
}

// Opens n connections that each make one request without the token (as
// any program on the machine can) and then stay open, kept alive; resolves
// once every one has its answer.
async function kept(run, n) {
  const socks = [];
  let closed = 0;
  await Promise.all(Array.from({ length: n }, () => new Promise((resolve, reject) => {
    const s = net.connect(run.port, '127.0.0.1', () => s.write(`GET /x HTTP/1.1\r\nHost: ${run.addr}\r\n\r\n`));
    socks.push(s);
    s.once('data', resolve);
    s.on('error', reject);
    s.on('close', () => { closed += 1; });
  })));
  return { socks, closed: () => closed, release: () => socks.forEach((s) => s.destroy()) };
}

// A kept-alive connection that pings with the token; `ping()` resolves
// with the next answer's status line.
function pinger(run) {
  const sock = net.connect(run.port, '127.0.0.1');
  let waiting = null;
  sock.on('data', (d) => { if (waiting) waiting(d.toString('latin1').split('\r\n')[0]); waiting = null; });
  sock.on('error', () => {});
  sock.on('close', () => { if (waiting) waiting('closed'); waiting = null; });
  return {
    ping: () => new Promise((resolve) => {
      waiting = resolve;
      sock.write(`GET /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n\r\n`);
    }),
    close: () => sock.destroy(),
  };
}

// Private memory (RssAnon) of a process, kB.
const privateKB = (pid) => Number(/^RssAnon:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// The server's end of a loopback connection as the kernel shows it: the
// bytes it has queued to send (sent or not, none acknowledged) and those
// it has not read.
function serverEnd(serverPort, clientPort) {
  const hex = (port) => `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f[1] === hex(serverPort) && f[2] === hex(clientPort)) {
      const [queued, unread] = f[4].split(':').map((h) => parseInt(h, 16));
      return { queued, unread };
    }
  }
  return null;
}

// Open descriptors and threads of a process.
function handles(pid) {
  const threads = Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  return { fds: fs.readdirSync(`/proc/${pid}/fd`).length, threads };
}

// The page, asked for until it comes or ms pass: connections the server
// dropped under pressure may still be in its queue.
async function pageServed(run, ms) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      const res = await request(run, `/?session=${run.token}`, { timeout: 3000 });
      if (res.status === 200) return true;
    } catch {
      // refused or cut off while the server recovers
    }
    if (Date.now() > until) return false;
    await new Promise((r) => setTimeout(r, 200));
  }
}

// The URL a run opened in the browser (for runs whose standard output is
// gone): the fake opener records it, or on Linux the page it was given.
async function openedRun(run, opener) {
  assert.ok(await waitFor(opener.ran, wine ? 30000 : 5000), `the browser opener ran; exit: ${run.child.exitCode} ${run.child.signalCode}`);
  const given = wine ? opener.args()[0] : opener.page();
  const m = /http:\/\/127\.0\.0\.1:(\d+)\/\?session=([0-9a-f]{48})/.exec(given);
  assert.ok(m, given);
  return Object.assign(run, { port: Number(m[1]), addr: `127.0.0.1:${m[1]}`, token: m[2] });
}

describe('many connections', () => {
  test(`at the cap (${CAP} with ${DESCRIPTORS} descriptors) a new connection displaces the oldest that never made an authorized request`, { skip: posixOnly, timeout: 120000 }, async () => {
    const run = await start({ before: `ulimit -n ${DESCRIPTORS}` });
    const page = pinger(run);
    try {
      // The oldest connection of all, but an authorized one.
      assert.equal(await page.ping(), 'HTTP/1.1 200 OK');
      const held = await kept(run, 200);
      const extra = CAP - 201 + 60;
      const more = await kept(run, extra);
      assert.ok(await waitFor(() => held.closed() >= 60, 3000), `${held.closed()} of the first 200 closed at once`);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(held.closed(), 60, 'as many of the oldest closed as the cap was passed by');
      assert.equal(more.closed(), 0, 'the newest stay open');
      assert.equal(await page.ping(), 'HTTP/1.1 200 OK', 'the authorized connection stays open');
      assert.ok(await pageServed(run, 5000), 'the page is served at the cap');
      held.release();
      more.release();
      assert.ok(await pageServed(run, 10000), 'served again once they are gone');
      assert.equal(run.child.exitCode, null, 'still running');
    } finally {
      page.close();
      await run.stop();
    }
  });

  test('500 connections cost a descriptor each and no thread', { skip: posixOnly, timeout: 60000 }, async () => {
    const run = await start();
    try {
      assert.equal((await request(run, '/api/ping', { session: true })).status, 200);
      const quiet = handles(run.child.pid);
      const held = await kept(run, 500);
      const holding = handles(run.child.pid);
      held.release();
      // The event loop's threads (one a processor, at least two), the
      // workers and the main thread, however many connections there are.
      assert.ok(quiet.threads <= Math.max(2, os.availableParallelism()) + WORKERS + 1, `${quiet.threads} threads at idle`);
      assert.equal(holding.threads, quiet.threads, 'threads while 500 connections are open');
      assert.ok(quiet.fds <= 16, `${quiet.fds} descriptors at idle`);
      assert.ok(holding.fds - quiet.fds <= 500, `${holding.fds - quiet.fds} more descriptors for 500 connections`);
    } finally {
      await run.stop();
    }
  });

  // Each reply of an export is as large as the file; a crowd of them must not
  // leave that memory with the process once they are done. (With a thread and
  // an allocator arena per connection, this left about 450 MiB for good.)
  test('40 concurrent fetches of a 20 MiB export leave little private memory behind', { skip: posixOnly || quarantine, timeout: 120000 }, async () => {
    const run = await start();
    try {
      const SIZE = 20 * 1024 * 1024;
      const line = 'General1\tMote\t1000\t1\t0\n';
      const head = 'Location\tName\tID\tCount\tSlots\n';
      fs.writeFileSync(`${run.work}/Big_Server-Inventory.txt`, `${head}${line.repeat((SIZE - head.length) / line.length)}`.padEnd(SIZE, '\n'));
      const list = JSON.parse((await request(run, '/api/inventories', { session: true })).text);
      const { id } = list.files.find((f) => f.name === 'Big_Server-Inventory.txt');
      const lengths = await Promise.all(Array.from({ length: 40 }, () => new Promise((resolve, reject) => {
        const req = http.get({ host: '127.0.0.1', port: run.port, path: `/api/inventory?id=${id}`, headers: { Host: run.addr, 'X-Rankwise-Session': run.token }, agent: false }, (res) => {
          let length = 0;
          res.on('data', (c) => { length += c.length; });
          res.on('end', () => resolve(res.statusCode === 200 ? length : -res.statusCode));
        });
        req.on('error', reject);
      })));
      assert.deepEqual(lengths, Array(40).fill(SIZE), 'every fetch whole');
      // The figure to meet is 8 MiB (the benchmark measures it); twice that
      // here leaves room for another machine's allocator and threads.
      const LIMIT_KB = 16 * 1024;
      const anon = () => privateKB(run.child.pid);
      await waitFor(() => anon() <= LIMIT_KB, 10000);
      assert.ok(anon() <= LIMIT_KB, `${anon()} kB private 10 s after the fetches`);
    } finally {
      await run.stop();
    }
  });

  // What a crowd's buffers took must go back to the system once it has
  // gone, though the page stays connected. (Given back only once no
  // connection was left, a crowd of 1,000 uploads left 64 MiB behind.)
  test('a crowd of uploads gone, little private memory is left behind while the page stays connected', { skip: posixOnly || quarantine, timeout: 60000 }, async () => {
    const run = await start();
    const page = pinger(run);
    const crowd = [];
    try {
      assert.equal(await page.ping(), 'HTTP/1.1 200 OK');
      const before = privateKB(run.child.pid);
      // Each sends all but the last KiB of a 64 KiB upload, and waits.
      const CROWD = 800;
      const head = `POST /api/settings HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\nContent-Length: 65536\r\n\r\n`;
      const part = 'x'.repeat(63 * 1024);
      await Promise.all(Array.from({ length: CROWD }, async () => {
        const s = net.connect(run.port, '127.0.0.1');
        crowd.push(s);
        s.on('error', () => {});
        await once(s, 'connect');
        s.write(head + part);
      }));
      const HELD_KB = CROWD * 48;
      assert.ok(await waitFor(() => privateKB(run.child.pid) - before >= HELD_KB, 10000),
        `the crowd's uploads are held: ${privateKB(run.child.pid) - before} kB more`);
      for (const s of crowd) s.destroy();
      // The figure to meet is 8 MiB (the benchmark measures it); twice that
      // here leaves room for another machine's allocator and threads.
      const LIMIT_KB = 16 * 1024;
      await waitFor(() => privateKB(run.child.pid) <= LIMIT_KB, 10000);
      assert.ok(privateKB(run.child.pid) <= LIMIT_KB, `${privateKB(run.child.pid)} kB private once the crowd has gone`);
      assert.equal(await page.ping(), 'HTTP/1.1 200 OK', 'the page is still connected');
    } finally {
      for (const s of crowd) s.destroy();
      page.close();
      await run.stop();
    }
  });

  // Without a bound the system grows a send buffer to megabytes for such a
  // client (4 MiB here), and keeps it until the write time-out.
  test('a client that pipelines pages and never reads holds a bounded send buffer, then gets every reply', { timeout: 60000 }, async () => {
    const SEND_LIMIT = 1024 * 1024;
    const REQUESTS = 100;
    const run = await start();
    const sock = net.connect(run.port, '127.0.0.1');
    try {
      await once(sock, 'connect');
      sock.pause();
      sock.write(`GET /legacy.html HTTP/1.1\r\nHost: ${run.addr}\r\n\r\n`.repeat(REQUESTS));
      // Until what the server has queued stops growing: the client's
      // window is shut.
      let end = null;
      for (let last = -1, i = 0; i < 100; i++) {
        await new Promise((r) => setTimeout(r, 200));
        end = serverEnd(run.port, sock.localPort);
        if (end && end.queued > 0 && end.queued === last) break;
        last = end ? end.queued : -1;
      }
      assert.ok(end && end.queued > 0, 'the server has queued replies');
      assert.ok(end.queued <= SEND_LIMIT, `${end.queued} bytes queued to send`);
      assert.ok(end.unread > 0, 'the later requests are left unread meanwhile');
      // Read at last, every reply comes whole.
      const chunks = [];
      let size = 0;
      let whole = Infinity;
      sock.on('data', (c) => {
        chunks.push(c);
        size += c.length;
        if (whole === Infinity) {
          const text = Buffer.concat(chunks).toString('latin1');
          const blank = text.indexOf('\r\n\r\n');
          const length = /\r\nContent-Length: (\d+)\r\n/i.exec(text.slice(0, blank + 2));
          if (blank >= 0 && length) whole = REQUESTS * (blank + 4 + Number(length[1]));
        }
      });
      sock.resume();
      assert.ok(await waitFor(() => size >= whole, 20000), `${size} bytes read`);
      const text = Buffer.concat(chunks).toString('latin1');
      assert.equal(text, text.slice(0, whole / REQUESTS).repeat(REQUESTS));
      assert.match(text, /^HTTP\/1\.1 200 OK\r\n/);
    } finally {
      sock.destroy();
      await run.stop();
    }
  });

  // The listener's queue: connections that overflow it wait for SYN
  // retransmits, a second and more each. In a network namespace of its
  // own, the system's limit is raised above the usual 4096.
  const LISTEN_LIMIT = 8191;
  const raise = `echo ${LISTEN_LIMIT} > /proc/sys/net/core/somaxconn && ip link set lo up`;
  const namespaces = !wine && spawnSync('unshare', ['-rn', '/bin/sh', '-c', raise]).status === 0 &&
    spawnSync('nsenter', ['--version']).status === 0 && spawnSync('ss', ['-V']).status === 0;
  test('the listen queue is as long as the system allows', { skip: posixOnly || (!namespaces && 'needs unshare, nsenter, ip and ss, and user namespaces') }, async () => {
    const run = await start({ before: `exec unshare -rn /bin/sh -c '${raise} && exec "$0" "$@"' "$0" "$@"` });
    try {
      const out = spawnSync('nsenter', ['-t', String(run.child.pid), '-U', '-n', '--preserve-credentials', 'ss', '-Hltn'], { encoding: 'utf8' });
      const [state, , backlog, local] = out.stdout.trim().split(/\s+/);
      assert.deepEqual([state, local, Number(backlog)], ['LISTEN', run.addr, LISTEN_LIMIT], out.stdout + out.stderr);
    } finally {
      await run.stop();
    }
  });

  test('out of descriptors or memory it drops connections and goes on serving', { skip: posixOnly, timeout: 120000 }, async () => {
    const cases = [
      // Four descriptors a connection: a few dozen fit.
      ['descriptors', 'ulimit -n 128'],
      // A thread stack a connection: a few dozen threads fit. (AddressSanitizer
      // reserves terabytes of address space up front: no such limit fits it.)
      ...(process.env.RANKWISE_SANITIZED ? [] : [['address space', 'ulimit -v 400000']]),
    ];
    for (const [what, limit] of cases) {
      const run = await start({ before: limit });
      try {
        const flood = await idle(run, 300);
        await new Promise((r) => setTimeout(r, 1000));
        assert.equal(run.child.exitCode, null, `${what}: still running; stderr: ${run.stderr.slice(-300)}`);
        assert.equal(run.child.signalCode, null, `${what}: not killed`);
        flood.release();
        assert.ok(await pageServed(run, 15000), `${what}: the page is served once the flood is gone`);
      } finally {
        await run.stop();
      }
    }
  });
});

describe('standard streams without a reader', { skip: posixOnly }, () => {
  test('a closed standard output or standard error does not end the process', { timeout: 60000 }, async () => {
    // The URL line goes to standard output first thing; the first log line
    // comes when the server runs out of descriptors.
    const cases = [
      ['standard output', 'sleep 0.3', (run) => run.child.stdout, async () => {}],
      ['standard error', 'ulimit -n 64 && sleep 0.3', (run) => run.child.stderr, async (run) => {
        const flood = await idle(run, 100);
        await new Promise((r) => setTimeout(r, 500));
        flood.release();
      }],
    ];
    for (const [what, before, stream, provoke] of cases) {
      const work = tempDir();
      const opener = fakeOpener(work);
      // The shell waits a moment so that the reader is gone before the
      // executable starts.
      const run = launch({ keep: work, before, env: { PATH: opener.PATH, RANKWISE_NO_BROWSER: undefined } });
      stream(run).destroy();
      try {
        await openedRun(run, opener);
        await provoke(run);
        assert.ok(await pageServed(run, 10000), `${what}: the page is served`);
        assert.equal(run.child.signalCode, null, what);
      } finally {
        await run.stop();
      }
    }
  });
});

describe('a browser that outlives the server', () => {
  test('inherits no descriptor of ours: once we end, the port refuses connections', { timeout: 90000 }, async () => {
    const work = tempDir();
    const opener = fakeOpener(work, { linger: true });
    const run = await start({ keep: work, env: { PATH: opener.PATH, RANKWISE_NO_BROWSER: undefined } });
    let browser = null;
    try {
      assert.ok(await waitFor(() => opener.lingering(), wine ? 30000 : 5000), 'the opener ran');
      browser = opener.lingering();
      await run.stop();
      // Under Wine the process may take a moment to go; a socket held by
      // the browser never goes.
      const attempt = () => new Promise((resolve) => {
        const s = net.connect(run.port, '127.0.0.1');
        s.setTimeout(2000, () => { s.destroy(); resolve('hangs'); });
        s.on('connect', () => s.write(`GET /legacy.html HTTP/1.1\r\nHost: ${run.addr}\r\n\r\n`));
        s.on('data', () => { s.destroy(); resolve('answered'); });
        s.on('error', (e) => resolve(e.code));
      });
      let outcome;
      for (let i = 0; i < (wine ? 5 : 1) && outcome !== 'ECONNREFUSED'; i++) outcome = await attempt();
      assert.equal(outcome, 'ECONNREFUSED', `the browser holds descriptors ${browser.fds}`);
    } finally {
      await run.stop();
      if (browser) try { process.kill(browser.pid, 'SIGKILL'); } catch { /* already gone */ }
    }
  });
});
