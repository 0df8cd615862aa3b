// Starts the built executable as a user would and talks HTTP to it.
//
// RANKWISE_BIN names the executable (default build/linux/rankwise). When
// it ends in .exe the program runs under Wine, in the prefix WINEPREFIX.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const bin = path.resolve(root, process.env.RANKWISE_BIN || 'build/linux/rankwise');
export const wine = bin.endsWith('.exe');

// A fresh temporary folder, removed when the process exits. One exit
// listener removes them all: one per folder would pass Node's limit of
// ten listeners and draw a warning.
const temporary = [];
export function tempDir(prefix = 'rankwise-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  if (temporary.length === 0) {
    process.on('exit', () => { for (const d of temporary) fs.rmSync(d, { recursive: true, force: true }); });
  }
  temporary.push(dir);
  return dir;
}

// Polls until check() holds or ms pass; the last answer of check().
export async function waitFor(check, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (check()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return check();
}

// Debian's faketime package, whatever the machine's architecture.
export const FAKETIME = fs.readdirSync('/usr/lib').map((d) => `/usr/lib/${d}/faketime/libfaketime.so.1`).find((f) => fs.existsSync(f));
// libfaketime can deadlock a sanitizer build as it starts (the sanitizer's
// allocator and libfaketime each wait for the other), so tests that need a
// fake clock skip such a build, with this reason.
export const sanitizedClock = process.env.RANKWISE_SANITIZED && 'libfaketime can deadlock a sanitizer build at start';

// A wall clock frozen at `at` (ms since 1970, whole seconds) for the runs
// started with its `env`, kept in `file`; `set(ms)` moves it. The
// monotonic clock, which the time-outs and the watchdog's ticks use, runs on.
// With `fixed` the time is given in the environment and can't move: a
// clock read from the file is re-read at every call, without locking, and
// threads reading it at once now and then get the real time instead.
export function frozenClock(file, at, { fixed = false } = {}) {
  if (!FAKETIME) throw new Error('libfaketime is missing: install the Debian package faketime');
  const stamp = (ms) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ');
  if (fixed) {
    return {
      now: at,
      env: { LD_PRELOAD: FAKETIME, FAKETIME: stamp(at), FAKETIME_DONT_FAKE_MONOTONIC: '1', TZ: 'UTC' },
      set() { throw new Error('a fixed clock does not move'); },
    };
  }
  const clock = {
    now: at,
    env: {
      LD_PRELOAD: FAKETIME, FAKETIME_TIMESTAMP_FILE: file, FAKETIME_NO_CACHE: '1',
      FAKETIME_DONT_FAKE_MONOTONIC: '1', TZ: 'UTC',
    },
    set(ms) {
      if (ms % 1000 !== 0) throw new Error('the clock moves in whole seconds');
      clock.now = ms;
      fs.writeFileSync(`${file}.tmp`, stamp(ms));
      fs.renameSync(`${file}.tmp`, file);
    },
  };
  clock.set(at);
  return clock;
}

// A stand-in for xdg-open that records its arguments (under Wine too:
// rundll32's url.dll hands the URL to winebrowser, which starts the
// xdg-open found on PATH), and then complains on both its outputs, as one
// that finds no browser does. Put `PATH` into a run's env; `args()` gives
// the recorded arguments, or null while it has not run; `cmdline()` its
// command line as /proc showed it (the arguments of the shell that runs
// it); `page()` the content of the file a file: URL named (a path with
// nothing to percent-decode), as it was when the opener ran, or null; `reset()` forgets them.
//
// With { linger: true } it also leaves a child behind, as a browser
// outlives its opener, holding whatever descriptors the opener inherited:
// `lingering()` gives that child's process id and its descriptors (the
// names in /proc/<pid>/fd), or null until it runs. The test ends it by
// that id.
export const OPENER_NOISE = 'xdg-open: no method available for opening';
export function fakeOpener(work, { linger = false } = {}) {
  const dir = path.join(work, 'fakebin');
  const record = path.join(work, 'opened');
  const page = path.join(work, 'opened-page');
  const cmdline = path.join(work, 'opened-cmdline');
  const child = path.join(work, 'lingering');
  fs.mkdirSync(dir, { recursive: true });
  const leave = linger
    ? `sleep 60 </dev/null >/dev/null 2>&1 &\n{ echo $!; ls /proc/$!/fd; } > "${child}.tmp" && mv "${child}.tmp" "${child}"\n`
    : '';
  // The page is copied first and the arguments recorded last: once they
  // are there, so is everything else.
  fs.writeFileSync(path.join(dir, 'xdg-open'), `#!/bin/sh
${leave}case "$1" in file://*) cp "\${1#file://}" "${page}" ;; esac
tr '\\0' '\\n' < /proc/$$/cmdline > "${cmdline}" 2>/dev/null
printf '%s\\n' "$#" "$@" > "${record}.tmp" && mv "${record}.tmp" "${record}"
echo '${OPENER_NOISE} (stdout)'
echo '${OPENER_NOISE} (stderr)' >&2
`, { mode: 0o755 });
  const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null);
  return {
    PATH: `${dir}:${process.env.PATH}`,
    ran: () => fs.existsSync(record),
    args: () => read(record)?.split('\n').slice(1, -1) ?? null,
    cmdline: () => read(cmdline)?.split('\n').slice(0, -1) ?? null,
    page: () => read(page),
    reset: () => { for (const f of [record, page, cmdline]) fs.rmSync(f, { force: true }); },
    lingering: () => {
      if (!fs.existsSync(child)) return null;
      const [pid, ...fds] = fs.readFileSync(child, 'utf8').trim().split('\n');
      return { pid: Number(pid), fds: fds.sort((a, b) => a - b) };
    },
  };
}

// A Unix path as Wine shows it: the root is drive Z:.
export const winPath = (p) => `Z:${p.replaceAll('/', '\\')}`;
const unixPath = (w) => w.slice(2).replaceAll('\\', '/');

// Under Wine, AppData and USERPROFILE come from the prefix, whatever the
// Unix environment says; this launcher, built beside the executable, sets
// them inside Windows so that every run gets folders of its own.
const launcher = path.join(path.dirname(bin), 'windows_launch.exe');

// The data directory that a run uses.
export function dataDir(run) {
  if (!wine) return path.join(run.env.XDG_CONFIG_HOME, 'Rankwise');
  const appData = run.winEnv.AppData;
  if (typeof appData === 'string' && appData.startsWith('Z:')) return path.join(unixPath(appData), 'Rankwise');
  const prefix = run.env.WINEPREFIX;
  const user = fs.readdirSync(path.join(prefix, 'drive_c/users')).find((u) => u !== 'Public');
  return path.join(prefix, 'drive_c/users', user, 'AppData/Roaming/Rankwise');
}

// Starts a copy of the executable in a temporary folder, with a private
// configuration and home folder, without waiting for it. Options:
//   env     the Unix environment, added to or overriding the defaults
//           (undefined removes a variable);
//   winEnv  under Wine, Windows variables set by the launcher (a text
//           sets, null removes, undefined leaves what Wine gives);
//   flags   under Wine, the launcher's own flags;
//   keep    a folder from an earlier run whose config and home to reuse;
//   cwd     the working directory (default: that folder);
//   before  POSIX only: shell commands run just before the executable
//           replaces the shell (for example 'ulimit -n 64');
//   program another build of the executable (default: `bin`).
export function launch(options = {}) {
  const work = options.keep || tempDir();
  const home = path.join(work, 'home');
  const config = path.join(work, 'config');
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  const program = options.program || bin;
  const exe = path.join(work, path.basename(program));
  if (!fs.existsSync(exe)) fs.copyFileSync(program, exe);
  fs.chmodSync(exe, 0o755);

  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: config,
    TMPDIR: process.env.TMPDIR || os.tmpdir(),
    RANKWISE_NO_BROWSER: '1',
  };
  if (wine) {
    Object.assign(env, { WINEPREFIX: process.env.WINEPREFIX, WINEDEBUG: '-all', DISPLAY: '' });
    env.LC_ALL = 'C.UTF-8'; // Wine reads the launcher's arguments in the locale's encoding
  }
  for (const [k, v] of Object.entries(options.env || {})) {
    if (v === undefined) delete env[k];
    else env[k] = v;
  }
  const winEnv = { AppData: winPath(config), USERPROFILE: winPath(home), ...options.winEnv };
  let cmd = exe;
  let args = [];
  if (wine && fs.existsSync(launcher)) {
    cmd = 'wine';
    args = [launcher, ...(options.flags || [])];
    for (const [k, v] of Object.entries(winEnv)) {
      if (v === null) args.push(`-${k}`);
      else if (v !== undefined) args.push(`${k}=${v}`);
    }
    args.push('--', winPath(exe));
  } else if (wine) {
    [cmd, args] = ['wine', [exe]];
    for (const k of Object.keys(winEnv)) winEnv[k] = undefined; // the prefix's own folders
  }
  if (options.before) [cmd, args] = ['/bin/sh', ['-c', `${options.before} && exec "$0" "$@"`, cmd, ...args]];
  const child = spawn(cmd, args, { cwd: options.cwd || work, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, env, winEnv, work, exe, stdout: Buffer.alloc(0), stderr: '' };
  child.stderr.on('data', (d) => { run.stderr += d; });
  child.stdout.on('data', (d) => { run.stdout = Buffer.concat([run.stdout, d]); });
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  run.stop = () => stop(run);
  return run;
}

// Launches the executable (options as for launch, and timeout in ms) and
// waits for its URL line.
export async function start(options = {}) {
  const run = launch(options);
  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      // A run that never comes up is still ours to end.
      run.child.kill('SIGKILL');
      reject(new Error(`no URL line within the time-out; stderr: ${run.stderr}`));
    }, options.timeout || (wine ? 60000 : 10000));
    const check = () => {
      const nl = run.stdout.indexOf(10);
      if (nl >= 0) { clearTimeout(timer); resolve(run.stdout.subarray(0, nl + 1).toString('latin1')); }
    };
    run.child.stdout.on('data', check);
    check();
    run.exited.then(({ code }) => { clearTimeout(timer); reject(new Error(`exited with ${code} before its URL line; stderr: ${run.stderr}`)); });
  });
  const m = /^http:\/\/(127\.0\.0\.1:(\d+))\/\?session=([0-9a-f]{48})\n$/.exec(line);
  if (!m) throw new Error(`unexpected URL line ${JSON.stringify(line)}`);
  Object.assign(run, { line, url: line.trim(), addr: m[1], port: Number(m[2]), token: m[3] });
  return run;
}

// Ends a run that this test started, by its process id.
export async function stop(run) {
  if (run.child.exitCode === null && run.child.signalCode === null) {
    run.child.kill('SIGKILL');
    await run.exited;
  }
}

// One HTTP request with full control over the headers; resolves with
// { status, headers, body (Buffer), text }. `host` replaces the Host header
// (null leaves it out); `session` adds the session header; `agent` keeps
// connections alive across requests (default: a connection of its own).
export function request(run, target, options = {}) {
  const headers = { ...(options.headers || {}) };
  if (options.session) headers['X-Rankwise-Session'] = options.session === true ? run.token : options.session;
  if (options.host !== null) headers.Host = options.host || run.addr;
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: run.port, path: target, method: options.method || 'GET',
      headers, setHost: false, agent: options.agent ?? false,
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const body = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, rawHeaders: res.rawHeaders, body, text: body.toString() });
      });
    });
    req.on('error', reject);
    req.setTimeout(options.timeout || 30000, () => req.destroy(new Error('request timed out')));
    if (options.body !== undefined) req.end(options.body);
    else req.end();
  });
}

// Sends raw bytes and collects whatever comes back until the server closes
// the connection or `wait` ms pass.
export function raw(run, bytes, wait = 2000) {
  return new Promise((resolve) => {
    const sock = net.connect(run.port, '127.0.0.1');
    const chunks = [];
    const done = () => { sock.destroy(); resolve(Buffer.concat(chunks).toString('latin1')); };
    const timer = setTimeout(done, wait);
    sock.on('data', (c) => chunks.push(c));
    sock.on('close', () => { clearTimeout(timer); done(); });
    sock.on('error', () => {});
    sock.write(bytes);
  });
}

// Writes the parts one after another, `gap` ms apart (each in a segment of
// its own), and collects what comes back. After the last part the client
// half-closes when `end` is set or the server has already finished; it
// waits up to `wait` ms for the server to close. Resolves with
//   text     everything received;
//   seen     what had been received before each part was written;
//   ended    the server finished sending (FIN);
//   error    the code of a socket error (ECONNRESET, EPIPE) or null.
export function converse(run, parts, { gap = 50, wait = 2000, end = false } = {}) {
  return new Promise((resolve) => {
    const sock = net.connect({ port: run.port, host: '127.0.0.1', allowHalfOpen: true });
    sock.setNoDelay(true);
    const chunks = [];
    const seen = [];
    let ended = false;
    let error = null;
    let written = false;
    let timer;
    const text = () => Buffer.concat(chunks).toString('latin1');
    const finish = () => {
      clearTimeout(timer);
      sock.destroy();
      resolve({ text: text(), seen, ended, error });
    };
    sock.on('data', (c) => chunks.push(c));
    sock.on('error', (e) => { error = error || e.code; });
    sock.on('end', () => { ended = true; if (written) sock.end(); });
    sock.on('close', finish);
    sock.on('connect', async () => {
      for (const [i, part] of parts.entries()) {
        if (i > 0) await new Promise((r) => setTimeout(r, gap));
        seen.push(text());
        if (sock.destroyed) break;
        sock.write(part);
      }
      written = true;
      if (end || ended) sock.end();
      timer = setTimeout(finish, wait);
    });
  });
}
