// No lock-out: 300 connections without the token (any program on the
// machine can open them) each send a request every few seconds and come
// back at once whenever they are closed, for 200 s. Beside them the page's
// pings, fresh page loads and settings uploads are all answered, and the
// server is still running at the end (without answered pings it would end
// itself 180 s after the last one). Under a soft descriptor limit of 1024
// the server raises its own; under a hard limit of 300 the connections
// fill the cap, and the page's displace the oldest of them.
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { test } from 'node:test';
import { request, start, wine } from './harness.mjs';

const CONNECTIONS = 300;
const SECONDS = 200;
const PING_EVERY = 5000;
const LOAD_EVERY = 20000;
const ANSWER_WITHIN = 10000;

const cases = wine
  ? [['the limits Wine gives', undefined]]
  : [['a soft descriptor limit of 1024', 'ulimit -Sn 1024'], ['a hard descriptor limit of 300', 'ulimit -n 300']];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Keeps `n` tokenless kept-alive connections open until `until`: each
// sends `GET /x` every 2 to 4 s and reconnects a moment after it is closed.
function crowd(run, n, until) {
  const counts = { answers: 0, closes: 0 };
  const socks = new Set();
  let stopped = false;
  const open = (i) => {
    if (stopped || Date.now() >= until) return;
    const s = net.connect(run.port, '127.0.0.1');
    socks.add(s);
    let timer = null;
    const send = () => { if (!s.destroyed) s.write(`GET /x HTTP/1.1\r\nHost: ${run.addr}\r\n\r\n`); };
    s.on('connect', send);
    s.on('data', () => {
      counts.answers += 1;
      timer = setTimeout(send, 2000 + ((i * 37 + counts.answers) % 2000));
    });
    s.on('error', () => {});
    s.on('close', () => {
      clearTimeout(timer);
      socks.delete(s);
      counts.closes += 1;
      setTimeout(() => open(i), 250);
    });
  };
  for (let i = 0; i < n; i++) open(i);
  return { counts, stop: () => { stopped = true; socks.forEach((s) => s.destroy()); } };
}

async function page(what, before, t) {
  const run = await start(before ? { before } : {});
  const until = Date.now() + SECONDS * 1000;
  const others = crowd(run, CONNECTIONS, until);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const answered = { pings: 0, loads: 0 };
  try {
    await sleep(2000); // the crowd is in
    let nextLoad = 0;
    for (let i = 0; Date.now() < until; i++) {
      const ping = await request(run, '/api/ping', { session: true, agent, timeout: ANSWER_WITHIN });
      assert.equal(ping.text, '{"ok":true}\n', `${what}: ping ${i}`);
      answered.pings += 1;
      if (Date.now() >= nextLoad) {
        nextLoad = Date.now() + LOAD_EVERY;
        const fresh = await request(run, `/?session=${run.token}`, { timeout: ANSWER_WITHIN });
        assert.equal(fresh.status, 200, `${what}: page load ${answered.loads}`);
        const saved = await request(run, '/api/settings', { session: true, method: 'POST', body: `{"n":${i}}`, timeout: ANSWER_WITHIN });
        assert.equal(saved.text, '{"ok":true}\n', `${what}: settings upload ${answered.loads}`);
        answered.loads += 1;
      }
      await sleep(PING_EVERY);
    }
    assert.equal(run.child.exitCode, null, `${what}: still running after ${SECONDS} s`);
    t.diagnostic(`${what}: ${answered.pings} pings and ${answered.loads} page loads with uploads answered beside ` +
      `${CONNECTIONS} tokenless connections (${others.counts.answers} answers, ${others.counts.closes} closed by the server)`);
  } finally {
    others.stop();
    agent.destroy();
    await run.stop();
  }
}

test(`${CONNECTIONS} tokenless kept-alive connections for ${SECONDS} s lock the page out of nothing`, { timeout: (SECONDS + 60) * 1000 }, async (t) => {
  await Promise.all(cases.map(([what, before]) => page(what, before, t)));
});
