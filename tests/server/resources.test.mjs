// The process under pressure and in odd surroundings: many connections,
// too few descriptors or too little memory, standard streams whose reader
// is gone, and a browser that outlives the server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import { describe, test } from 'node:test';
import { fakeOpener, launch, request, start, tempDir, waitFor, wine } from './harness.mjs';

const MAX_CONNECTIONS = 256;
const posixOnly = wine && 'POSIX resource limits and signals do not apply under Wine';
// The cap must be reached before the descriptors run out: four a connection.
const hardLimit = wine ? Infinity : Number(execFileSync('/bin/sh', ['-c', 'ulimit -Hn']).toString().trim()) || Infinity;
const fewDescriptors = hardLimit < 4096 && `the hard descriptor limit (${hardLimit}) is below 4096`;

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
// gone): the fake opener records it.
async function openedRun(run, opener) {
  assert.ok(await waitFor(opener.ran, wine ? 30000 : 5000), `the browser opener ran; exit: ${run.child.exitCode} ${run.child.signalCode}`);
  const m = /^http:\/\/127\.0\.0\.1:(\d+)\/\?session=([0-9a-f]{48})$/.exec(opener.args()[0]);
  assert.ok(m, opener.args()[0]);
  return Object.assign(run, { port: Number(m[1]), addr: `127.0.0.1:${m[1]}`, token: m[2] });
}

describe('many connections', () => {
  test(`serves up to ${MAX_CONNECTIONS} at once and closes the ones beyond`, { skip: fewDescriptors, timeout: 120000 }, async () => {
    // Enough descriptors for every connection, so that the cap and not the
    // system decides.
    const run = await start({ before: wine ? undefined : 'ulimit -n 4096' });
    try {
      const held = await idle(run, 200);
      assert.ok(await pageServed(run, 5000), 'the page is served beside 200 idle connections');
      const extra = MAX_CONNECTIONS + 60 - 200;
      const more = await idle(run, extra);
      // Those beyond the cap are closed at once; the others only at the 5 s
      // header time-out.
      assert.ok(await waitFor(() => more.closed() >= 60, 3000), `${more.closed()} of the last ${extra} closed at once`);
      assert.ok(more.closed() < extra, 'the ones within the cap stay open');
      held.release();
      more.release();
      assert.ok(await pageServed(run, 10000), 'served again once they are gone');
      assert.equal(run.child.exitCode, null, 'still running');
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
