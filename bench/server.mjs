// The server beside nginx, in one run, on this machine's loopback: wrk's
// requests per second and median and 99th-percentile latency for
// /api/ping over 8 kept-alive connections and for the page over 200 (nginx
// serves files of the same bytes), the time from start to the URL line,
// resident and private memory (RssAnon) at idle and after the load, the
// descriptors and threads at idle and while 500 idle connections are held,
// private memory 10 s after 40 concurrent fetches of a 20 MiB export; on a
// fresh process, the private memory that 1,000 tokenless connections
// take, each starting a 64 KiB settings upload and waiting, and what is
// left 25 s after they have gone while the page's connection stays open;
// and the rate of a connect-and-reset flood (bench/flood.c) against
// rankwise and against a plain one-thread accept loop, in turns.
// Run: node bench/server.mjs [seconds per load, default 10]
// RANKWISE_BIN names another executable to measure (an older build, say).
// It installs nginx-light and wrk when they are missing (as root), builds
// build/linux/rankwise when needed, and ends what it started.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const seconds = Number(process.argv[2] || 10);
const STARTS = 20;

// nginx's package would start a system-wide nginx on port 80 when it is
// installed; a policy that forbids starting services keeps it from that.
execFileSync('bash', ['-c', `
  set -e; cd "${root}"; . scripts/deps.sh
  if ! command -v nginx >/dev/null || ! command -v wrk >/dev/null; then
    policy=/usr/sbin/policy-rc.d; made=
    if [ "$(id -u)" -eq 0 ] && [ ! -e $policy ]; then printf '#!/bin/sh\\nexit 101\\n' > $policy; chmod 755 $policy; made=1; fi
    need_packages nginx-light wrk || { [ -z "$made" ] || rm -f $policy; exit 1; }
    [ -z "$made" ] || rm -f $policy
  fi
  need_packages "\${build_packages[@]}"
  [ -d build/linux ] || cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/linux -j "$(nproc)" --target rankwise >/dev/null`], { stdio: ['ignore', 'ignore', 'inherit'] });
const FLOOD = path.join(os.tmpdir(), `rankwise-flood-${process.pid}`);
execFileSync('cc', ['-O2', '-pthread', '-o', FLOOD, path.join(root, 'bench/flood.c')], { stdio: 'inherit' });
const bin = process.env.RANKWISE_BIN ? path.resolve(process.env.RANKWISE_BIN) : path.join(root, 'build/linux/rankwise');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rankwise-bench-'));
fs.chmodSync(work, 0o755); // nginx's workers, which may run as another user, read from it
const started = [];
process.on('exit', () => {
  for (const p of started) if (p.exitCode === null && p.signalCode === null) p.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
  fs.rmSync(FLOOD, { force: true });
});

const freePort = () => new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});

// Starts rankwise; resolves with the process, its URL parts and the ms
// from spawn to the URL line.
function rankwise() {
  const t0 = process.hrtime.bigint();
  const child = spawn(bin, [], {
    cwd: work, stdio: ['ignore', 'pipe', 'ignore'],
    env: { PATH: process.env.PATH, HOME: work, XDG_CONFIG_HOME: path.join(work, 'config'), RANKWISE_NO_BROWSER: '1' },
  });
  started.push(child);
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^http:\/\/(127\.0\.0\.1:\d+)\/\?session=([0-9a-f]{48})\n/.exec(out);
      if (m) resolve({ child, addr: m[1], token: m[2], ms: Number(process.hrtime.bigint() - t0) / 1e6 });
    });
    child.on('exit', (code) => reject(new Error(`rankwise exited with ${code}`)));
  });
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once('exit', r));
  child.kill('SIGKILL');
  await gone;
}

async function nginx(port, files) {
  const prefix = path.join(work, 'nginx');
  fs.mkdirSync(path.join(prefix, 'www'), { recursive: true });
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(prefix, 'www', name), bytes);
  fs.writeFileSync(path.join(prefix, 'nginx.conf'), `
daemon off;
worker_processes ${os.availableParallelism()};
pid ${prefix}/nginx.pid;
error_log ${prefix}/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000000;
  client_body_temp_path ${prefix}/tmp;
  server {
    listen 127.0.0.1:${port};
    root ${prefix}/www;
    default_type application/octet-stream;
  }
}
`);
  const child = spawn('nginx', ['-p', prefix, '-c', path.join(prefix, 'nginx.conf')], { stdio: 'ignore' });
  started.push(child);
  for (let i = 0; i < 100; i++) {
    const up = await new Promise((r) => { const s = net.connect(port, '127.0.0.1', () => { s.destroy(); r(true); }); s.on('error', () => r(false)); });
    if (up) return child;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`nginx did not start: ${fs.readFileSync(path.join(prefix, 'error.log'), 'utf8')}`);
}

// wrk's figures for one load.
function wrk(url, connections, headers = []) {
  const threads = Math.min(connections, 4);
  const args = ['-t', String(threads), '-c', String(connections), '-d', `${seconds}s`, '--latency'];
  for (const h of headers) args.push('-H', h);
  const out = execFileSync('wrk', [...args, url], { encoding: 'utf8' });
  const ms = (v, unit) => Number(v) * { us: 0.001, ms: 1, s: 1000 }[unit];
  const pct = (p) => { const m = new RegExp(`^\\s+${p}%\\s+([\\d.]+)(us|ms|s)$`, 'm').exec(out); return m ? ms(m[1], m[2]) : NaN; };
  const rate = Number(/^Requests\/sec:\s+([\d.]+)/m.exec(out)[1]);
  const bad = Number(/Non-2xx or 3xx responses: (\d+)/.exec(out)?.[1] || 0);
  const sock = /Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)/.exec(out);
  const errors = bad + (sock ? sock.slice(1).reduce((a, b) => a + Number(b), 0) : 0);
  return { rate, p50: pct(50), p99: pct(99), errors };
}

// VmRSS and RssAnon of a process and its children (nginx's workers), kB.
function memory(pid) {
  const pids = [pid];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) pids.push(Number(d));
    } catch { /* gone */ }
  }
  let rss = 0;
  let anon = 0;
  for (const p of pids) {
    const status = fs.readFileSync(`/proc/${p}/status`, 'utf8');
    rss += Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
    anon += Number(/^RssAnon:\s+(\d+)/m.exec(status)[1]);
  }
  return { rss, anon, processes: pids.length };
}

// Open descriptors and threads of one process.
function handles(pid) {
  const threads = Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  return { fds: fs.readdirSync(`/proc/${pid}/fd`).length, threads };
}

// Opens n connections that send nothing; resolves with them once all are up.
async function hold(port, count) {
  const socks = await Promise.all(Array.from({ length: count }, () => new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => resolve(s));
    s.on('error', reject);
  })));
  return () => socks.forEach((s) => s.destroy());
}

// GET with the session header; resolves with the status and the body's length.
function fetchLength(addr, token, target) {
  const [host, port] = addr.split(':');
  return new Promise((resolve, reject) => {
    const req = http.get({ host, port, path: target, headers: { 'X-Rankwise-Session': token }, agent: false }, (res) => {
      let length = 0;
      const chunks = [];
      res.on('data', (c) => { length += c.length; if (length < 1e6) chunks.push(c); });
      res.on('end', () => resolve({ status: res.statusCode, length, head: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
  });
}

// A kept-alive connection that pings with the token, as the page does;
// `ping()` resolves with the status line of the answer.
async function pageConnection(addr, token) {
  const [host, port] = addr.split(':');
  const sock = net.connect(Number(port), host);
  await new Promise((resolve, reject) => { sock.once('connect', resolve); sock.once('error', reject); });
  let waiting = null;
  sock.on('data', (d) => { if (waiting) waiting(d.toString('latin1').split('\r\n')[0]); waiting = null; });
  sock.on('close', () => { if (waiting) waiting('closed'); waiting = null; });
  return {
    ping: () => new Promise((resolve) => {
      waiting = resolve;
      sock.write(`GET /api/ping HTTP/1.1\r\nHost: ${addr}\r\nX-Rankwise-Session: ${token}\r\n\r\n`);
    }),
    close: () => sock.destroy(),
  };
}

// Opens `count` connections without the token that each send the head of a
// 64 KiB settings upload and all but the last KiB of its body, then wait.
async function uploads(addr, count) {
  const [host, port] = addr.split(':');
  const head = `POST /api/settings HTTP/1.1\r\nHost: ${addr}\r\nContent-Type: application/json\r\nContent-Length: 65536\r\n\r\n`;
  const part = `{"pad":"${'x'.repeat(63 * 1024)}`;
  const socks = await Promise.all(Array.from({ length: count }, () => new Promise((resolve) => {
    const s = net.connect(Number(port), host, () => { s.write(head + part); resolve(s); });
    s.on('error', () => resolve(s));
  })));
  return () => socks.forEach((s) => s.destroy());
}

// One round of the flood against a port: the connections made in the
// time, per second, and the connect times' median, p99 and max in ms.
function flood(port, secs, threads) {
  const [made, rate, p50, p99, max, failed] = execFileSync(FLOOD, ['hit', String(port), String(secs), String(threads)], { encoding: 'utf8' }).trim().split(' ').map(Number);
  return { made, rate, p50, p99, max, failed };
}

// The plain loop, started once: its port.
async function plainLoop() {
  const child = spawn(FLOOD, ['serve'], { stdio: ['ignore', 'pipe', 'inherit'] });
  started.push(child);
  return new Promise((resolve) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ child, port: Number(out.trim()) });
    });
  });
}

const n = (x) => Math.round(x).toLocaleString('en-US');
const f = (x) => (x < 1 ? x.toFixed(3) : x.toFixed(2));
const load = (r) => `${n(r.rate)} req/s, p50 ${f(r.p50)} ms, p99 ${f(r.p99)} ms${r.errors ? `, ${r.errors} errors` : ''}`;
const mib = (kb) => `${(kb / 1024).toFixed(1)} MiB`;
const mem = (m) => `RSS ${mib(m.rss)}, RssAnon ${mib(m.anon)}`;

const page = fs.readFileSync(path.join(root, 'build/linux/site/index.html'));
const ping = '{"ok":true}\n';

// Start-up first, on a quiet machine.
const times = [];
for (let i = 0; i < STARTS; i++) {
  const r = await rankwise();
  times.push(r.ms);
  await stop(r.child);
}
times.sort((a, b) => a - b);

const server = await rankwise();
const web = await nginx(await freePort(), { 'ping.json': ping, 'index.html': page });
const ngx = `http://127.0.0.1:${fs.readFileSync(path.join(work, 'nginx/nginx.conf'), 'utf8').match(/listen 127\.0\.0\.1:(\d+)/)[1]}`;
await new Promise((r) => setTimeout(r, 500));
const idle = { ours: memory(server.child.pid), theirs: memory(web.pid) };

const session = `X-Rankwise-Session: ${server.token}`;
const pingOurs = wrk(`http://${server.addr}/api/ping`, 8, [session]);
const pingTheirs = wrk(`${ngx}/ping.json`, 8);
const pageOurs = wrk(`http://${server.addr}/?session=${server.token}`, 200);
const pageTheirs = wrk(`${ngx}/index.html`, 200);
const loaded = { ours: memory(server.child.pid), theirs: memory(web.pid) };
web.kill('SIGTERM');

// Descriptors and threads, at idle and while 500 connections wait.
const serverPort = Number(server.addr.split(':')[1]);
const HELD = 500;
const quiet = handles(server.child.pid);
const release = await hold(serverPort, HELD);
await new Promise((r) => setTimeout(r, 500));
const holding = handles(server.child.pid);
release();

// 40 fetches of a 20 MiB export at once, found in the working folder.
const FETCHES = 40;
const EXPORT = 20 * 1024 * 1024;
const line = 'General1\tMote\t1000\t1\t0\n';
fs.writeFileSync(path.join(work, 'Big_Server-Inventory.txt'),
  `Location\tName\tID\tCount\tSlots\n${line.repeat((EXPORT - 31) / line.length)}`.padEnd(EXPORT, '\n'));
const list = await fetchLength(server.addr, server.token, '/api/inventories');
const id = JSON.parse(list.head).files.find((f) => f.name === 'Big_Server-Inventory.txt').id;
const fetched = await Promise.all(Array.from({ length: FETCHES }, () => fetchLength(server.addr, server.token, `/api/inventory?id=${id}`)));
const whole = fetched.filter((r) => r.status === 200 && r.length === EXPORT).length;
await new Promise((r) => setTimeout(r, 10000));
const afterFetches = memory(server.child.pid);
await stop(server.child);

// A fresh process, the page connected: 1,000 tokenless uploads that wait,
// private memory sampled while they are open, then 25 s after they went.
const UPLOADS = 1000;
const fresh = await rankwise();
const pageConn = await pageConnection(fresh.addr, fresh.token);
await pageConn.ping();
await new Promise((r) => setTimeout(r, 500));
const beforeUploads = memory(fresh.child.pid).anon;
const dropUploads = await uploads(fresh.addr, UPLOADS);
let duringUploads = 0;
for (let i = 0; i < 60; i++) {
  duringUploads = Math.max(duringUploads, memory(fresh.child.pid).anon);
  await new Promise((r) => setTimeout(r, 50));
}
dropUploads();
const keepAlive = setInterval(() => pageConn.ping(), 10000);
await new Promise((r) => setTimeout(r, 25000));
clearInterval(keepAlive);
const afterUploads = memory(fresh.child.pid).anon;
const pageStill = await pageConn.ping();
pageConn.close();

// The connect-and-reset flood, rankwise and the plain loop in turns.
const FLOOD_SECONDS = 3;
const ROUNDS = 3;
const floodThreads = Math.max(1, Math.min(4, os.availableParallelism() >> 2));
const plain = await plainLoop();
const freshPort = Number(fresh.addr.split(':')[1]);
const floods = { ours: [], theirs: [] };
for (let i = 0; i < ROUNDS; i++) {
  floods.ours.push(flood(freshPort, FLOOD_SECONDS, floodThreads));
  floods.theirs.push(flood(plain.port, FLOOD_SECONDS, floodThreads));
}
plain.child.kill('SIGTERM');
const floodServed = (await fetchLength(fresh.addr, fresh.token, '/api/ping')).status;
await stop(fresh.child);

const version = spawnSync('nginx', ['-v'], { encoding: 'utf8' }).stderr.trim().replace('nginx version: ', '');
console.log(`machine: ${os.availableParallelism()} cores, ${seconds} s per load, wrk and both servers on one loopback; ${version}`);
console.log(`/api/ping, 8 keep-alive connections: rankwise ${load(pingOurs)}; nginx (same ${ping.length}-byte body) ${load(pingTheirs)}`);
console.log(`page (${n(page.length)} bytes), 200 keep-alive connections: rankwise ${load(pageOurs)}; nginx (same file) ${load(pageTheirs)}`);
console.log(`start to URL line: rankwise median ${f(times[STARTS >> 1])} ms, slowest ${f(times.at(-1))} ms of ${STARTS} starts`);
console.log(`memory at idle: rankwise ${mem(idle.ours)}; nginx (${idle.theirs.processes} processes) ${mem(idle.theirs)}`);
console.log(`memory after the load: rankwise ${mem(loaded.ours)}; nginx (${loaded.theirs.processes} processes) ${mem(loaded.theirs)}`);
console.log(`descriptors and threads: rankwise at idle ${quiet.fds} descriptors, ${quiet.threads} threads; holding ${HELD} idle connections ${holding.fds} descriptors, ${holding.threads} threads`);
console.log(`memory 10 s after ${FETCHES} concurrent fetches of a ${EXPORT / 1048576} MiB export (${whole} whole): rankwise ${mem(afterFetches)}`);
console.log(`${n(UPLOADS)} tokenless 64 KiB settings uploads that wait, the page connected: RssAnon ${mib(beforeUploads)} before, ` +
  `${mib(duringUploads)} at most while they are open (+${mib(duringUploads - beforeUploads)}), ${mib(afterUploads)} 25 s after they went (page: ${pageStill})`);
const median = (rounds, key) => rounds.map((r) => r[key]).sort((a, b) => a - b)[rounds.length >> 1];
const worst = (rounds, key) => Math.max(...rounds.map((r) => r[key]));
const floodLine = (rounds) => `median ${n(median(rounds, 'rate'))} connections/s (rounds ${rounds.map((r) => n(r.rate)).join(', ')}), ` +
  `connect p99 ${f(worst(rounds, 'p99'))} ms, max ${f(worst(rounds, 'max'))} ms${rounds.some((r) => r.failed) ? `, ${rounds.reduce((a, r) => a + r.failed, 0)} failed` : ''}`;
console.log(`connect-and-reset flood, ${floodThreads} client threads, ${ROUNDS} rounds of ${FLOOD_SECONDS} s each in turns: rankwise ${floodLine(floods.ours)}; ` +
  `plain one-thread accept loop ${floodLine(floods.theirs)}; rankwise/plain ${(median(floods.ours, 'rate') / median(floods.theirs, 'rate')).toFixed(2)}; ping after the flood: ${floodServed}`);
