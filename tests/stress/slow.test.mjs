// Clients that hold connections without finishing a request: 200 idle
// ones, and two that send a header a byte a second, one of them on a
// connection kept alive after a first request. The page, the pings and a
// settings upload are still served at once, and every one of those
// connections is closed by its own time-out. And a client that stops
// reading a large reply is closed by the write time-out.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { request, start, tempDir } from '../server/harness.mjs';

const READ_HEADER_TIMEOUT = 5000; // a new connection's first request
const IDLE_TIMEOUT = 30000; // between requests on a kept-alive connection
const WRITE_TIMEOUT = 25000; // for the whole of a reply
const PROMPT = 2000; // what "at once" may take on a busy two-core machine
const hardLimit = Number(execFileSync('/bin/sh', ['-c', 'ulimit -Hn']).toString().trim()) || Infinity;

// A connection that the server is expected to close by itself; `closed`
// resolves with the ms from `since` to the server's close. `since` is the
// moment before connecting (the server's clock can't start earlier), or
// when its last reply came in (a busy event loop may see that late).
function holder(run, { request: first } = {}) {
  const h = { text: '', since: Date.now() };
  const sock = net.connect(run.port, '127.0.0.1');
  h.sock = sock;
  h.closed = new Promise((resolve) => {
    sock.on('connect', () => {
      if (first) sock.write(first);
    });
    sock.on('data', (d) => {
      h.text += d.toString('latin1');
      h.since = Date.now();
    });
    sock.on('error', () => {});
    sock.on('close', () => resolve(Date.now() - h.since));
  });
  return h;
}

test('200 idle connections and a byte-a-second header stop nobody, and each is closed by its time-out',
  { skip: hardLimit < 4096 && `the hard descriptor limit (${hardLimit}) is below 4096`, timeout: 120000 }, async (t) => {
    const run = await start({ before: 'ulimit -n 4096' });
    try {
      const ping = `GET /api/ping HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n\r\n`;
      // 150 that never send a byte, 50 kept alive after one request.
      const fresh = Array.from({ length: 150 }, () => holder(run));
      const kept = Array.from({ length: 50 }, () => holder(run, { request: ping }));
      const trickle = holder(run);
      let sent = 0;
      const dribble = setInterval(() => {
        if (trickle.sock.destroyed) return clearInterval(dribble);
        trickle.sock.write(ping[sent++ % ping.length]);
      }, 1000);
      t.after(() => clearInterval(dribble));
      // Kept alive after one request, and well into its idle wait, the next
      // header a byte a second: from its first byte the header's deadline
      // holds, though it ends long before the idle one.
      const slowNext = holder(run, { request: ping });
      let nextSent = 0;
      let nextDribble;
      slowNext.sock.once('data', () => {
        nextDribble = setTimeout(() => {
          nextDribble = setInterval(() => {
            if (slowNext.sock.destroyed) return clearInterval(nextDribble);
            if (nextSent === 0) slowNext.since = Date.now();
            slowNext.sock.write(ping[nextSent++ % ping.length]);
          }, 1000);
        }, READ_HEADER_TIMEOUT + 2000);
      });
      t.after(() => { clearTimeout(nextDribble); clearInterval(nextDribble); });

      // Served at once, again and again, while they all hold on.
      const served = [];
      for (let round = 0; round < 8; round++) {
        const timed = async (what, promise, check) => {
          const t0 = Date.now();
          const res = await promise;
          const ms = Date.now() - t0;
          check(res);
          assert.ok(ms < PROMPT, `round ${round}: ${what} took ${ms} ms`);
          served.push(ms);
        };
        await Promise.all([
          timed('the page', request(run, `/?session=${run.token}`), (r) => assert.equal(r.status, 200)),
          timed('a ping', request(run, '/api/ping', { session: true }), (r) => assert.equal(r.text, '{"ok":true}\n')),
          timed('a settings upload', request(run, '/api/settings', { session: true, method: 'POST', body: `{"round":${round}}` }),
            (r) => assert.equal(r.text, '{"ok":true}\n')),
        ]);
        await new Promise((r) => setTimeout(r, 500));
      }

      // Each is closed by its time-out: not before it, and not long after.
      const late = 3000;
      const within = async (holders, timeout, early, what) => {
        for (const [i, ms] of (await Promise.all(holders.map((h) => h.closed))).entries()) {
          assert.ok(ms >= timeout - early && ms < timeout + late, `${what} #${i}: closed after ${ms} ms`);
        }
      };
      await within([...fresh, trickle], READ_HEADER_TIMEOUT, 0, 'a connection with no whole header');
      assert.ok(sent >= 4 && sent < ping.length, `the byte-a-second client sent ${sent} bytes`);
      assert.equal(trickle.text, '', 'nothing was answered to a header that never ended');
      await within([slowNext], READ_HEADER_TIMEOUT, 0, 'a kept-alive connection with no whole second header');
      assert.ok(nextSent >= 4 && nextSent < ping.length, `the kept-alive byte-a-second client sent ${nextSent} bytes`);
      assert.equal(slowNext.text.match(/HTTP\/1\.1 /g)?.length, 1, 'only the first request was answered');
      for (const h of kept) assert.match(h.text, /^HTTP\/1\.1 200 OK\r\n/);
      await within(kept, IDLE_TIMEOUT, 1000, 'a kept-alive connection');
      t.diagnostic(`202 held connections closed by their time-outs; ${served.length} requests served beside them, ` +
        `slowest ${Math.max(...served)} ms, median ${served.sort((a, b) => a - b)[served.length >> 1]} ms`);
    } finally {
      await run.stop();
    }
  });

test('a client that stops reading a 20 MiB export is closed by the write time-out', { timeout: 60000 }, async () => {
  const EXPORT = 20 * 1024 * 1024;
  const work = tempDir();
  // Only the size matters: a sparse file costs no disk.
  fs.closeSync(fs.openSync(path.join(work, 'Big_Srv-Inventory.txt'), 'w'));
  fs.truncateSync(path.join(work, 'Big_Srv-Inventory.txt'), EXPORT);
  const run = await start({ keep: work });
  try {
    const list = await request(run, '/api/inventories', { session: true });
    const { id } = JSON.parse(list.text).files.find((f) => f.name === 'Big_Srv-Inventory.txt');
    const sock = net.connect(run.port, '127.0.0.1');
    let received = 0;
    const ended = new Promise((resolve) => {
      sock.on('data', (d) => { received += d.length; });
      sock.on('close', resolve);
      sock.on('error', () => {});
    });
    sock.pause();
    sock.write(`GET /api/inventory?id=${encodeURIComponent(id)} HTTP/1.1\r\nHost: ${run.addr}\r\nX-Rankwise-Session: ${run.token}\r\n\r\n`);
    // Past the write time-out, whatever the socket buffers held is read,
    // and then the connection ends short of the whole reply.
    await new Promise((r) => setTimeout(r, WRITE_TIMEOUT + 3000));
    sock.resume();
    const closed = await Promise.race([ended.then(() => true), new Promise((r) => setTimeout(() => r(false), 5000))]);
    sock.destroy();
    assert.ok(closed, 'the connection was still open');
    assert.ok(received < EXPORT, `${received} bytes came of a reply of more than ${EXPORT}`);
  } finally {
    await run.stop();
  }
});
