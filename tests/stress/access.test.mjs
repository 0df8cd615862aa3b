// Requests that try to get past the access rules: other Host names, a
// Host named twice or by the target itself, foreign origins, a token off
// by one digit or sent where it doesn't count. Each is refused, and none
// counts as activity: a server that sees only them ends at its first idle
// check.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { frozenClock, raw, sanitizedClock, start, tempDir } from '../server/harness.mjs';

const IDLE_LIMIT = 180; // seconds
const WATCHDOG_PERIOD = 15000;
const BASE = Date.UTC(2030, 0, 1);

const FORBIDDEN = [403, 'Forbidden\n'];
const NO_SESSION = [403, '{"error":"Invalid session"}\n'];
const NO_PAGE = [403, 'Open Rankwise from the executable\n'];
const BAD_REQUEST = [400, '400 Bad Request'];

// Every way in, as raw request heads (`run` gives the address, port and
// token), with the answer each must get.
function attempts(run) {
  const { addr, port, token } = run;
  const last = token.slice(0, -1) + (token.at(-1) === '0' ? '1' : '0');
  const head = (target, lines) => `GET ${target} HTTP/1.1\r\n${lines.map((l) => `${l}\r\n`).join('')}Connection: close\r\n\r\n`;
  const api = (lines, target = '/api/ping') => head(target, lines);
  const cases = [];
  const hosts = [`localhost:${port}`, '127.0.0.1', `127.0.0.1:${port}.`, `LOCALHOST:${port}`, `127.0.0.1:${port + 1}`, `[::1]:${port}`, ''];
  for (const h of hosts) {
    for (const target of [`/?session=${token}`, '/legacy.html', '/rankwise.ico', '/api/ping', '/api/settings']) {
      cases.push([`Host ${JSON.stringify(h)}, ${target.replace(token, 'T')}`, head(target, [`Host: ${h}`, `X-Rankwise-Session: ${token}`]), FORBIDDEN]);
    }
  }
  cases.push(
    ['a second Host header after ours', api([`Host: ${addr}`, `Host: localhost:${port}`, `X-Rankwise-Session: ${token}`]), BAD_REQUEST],
    ['a second Host header before ours', api([`Host: localhost:${port}`, `Host: ${addr}`, `X-Rankwise-Session: ${token}`]), BAD_REQUEST],
    ['the page, a second Host header', head(`/?session=${token}`, [`Host: ${addr}`, 'host: evil.example']), BAD_REQUEST],
    // In absolute form the target names the host, whatever Host says.
    ['absolute form naming another host, behind our Host', api([`Host: ${addr}`, `X-Rankwise-Session: ${token}`], `http://localhost:${port}/api/ping`), FORBIDDEN],
    ['absolute form naming a host elsewhere', api([`Host: ${addr}`, `X-Rankwise-Session: ${token}`], 'http://evil.example/api/settings'), FORBIDDEN],
    ['the page in absolute form under another host', head(`http://evil.example/?session=${token}`, [`Host: ${addr}`]), FORBIDDEN],
    ['absolute form, https, another host', api([`Host: ${addr}`, `X-Rankwise-Session: ${token}`], `https://localhost:${port}/api/ping`), FORBIDDEN],
    ['absolute form with user information', api([`Host: ${addr}`, `X-Rankwise-Session: ${token}`], `http://user@${addr}/api/ping`), FORBIDDEN],
    ['absolute form without a host', api([`Host: ${addr}`, `X-Rankwise-Session: ${token}`], 'http:///api/ping'), BAD_REQUEST],
  );
  for (const origin of ['null', `http://127.0.0.1:${port + 1}`, `https://${addr}`, `http://localhost:${port}`, `http://${addr}.`, `HTTP://${addr}`, `http://${addr}/`]) {
    cases.push([`Origin ${origin}`, api([`Host: ${addr}`, `X-Rankwise-Session: ${token}`, `Origin: ${origin}`]), NO_SESSION]);
  }
  cases.push(
    ['the token with its last digit changed', api([`Host: ${addr}`, `X-Rankwise-Session: ${last}`]), NO_SESSION],
    ['the token in upper case', api([`Host: ${addr}`, `X-Rankwise-Session: ${token.toUpperCase()}`]), NO_SESSION],
    ['the token and one more character', api([`Host: ${addr}`, `X-Rankwise-Session: ${token}0`]), NO_SESSION],
    ['the token in another header', api([`Host: ${addr}`, `X-Rankwise-Token: ${token}`]), NO_SESSION],
    ['the token as a bearer', api([`Host: ${addr}`, `Authorization: Bearer ${token}`]), NO_SESSION],
    ['the token in a cookie', api([`Host: ${addr}`, `Cookie: session=${token}`]), NO_SESSION],
    ['the token in the query of an API request', api([`Host: ${addr}`], `/api/ping?session=${token}`), NO_SESSION],
    ['the token in the query of a settings upload', api([`Host: ${addr}`], `/api/settings?session=${token}`), NO_SESSION],
    ['the page with the token\'s last digit changed', head(`/?session=${last}`, [`Host: ${addr}`]), NO_PAGE],
    ['the page with the token in a header only', head('/', [`Host: ${addr}`, `X-Rankwise-Session: ${token}`]), NO_PAGE],
  );
  return cases;
}

const answer = (text) => {
  const m = /^HTTP\/1\.1 (\d{3}) [^]*?\r\n\r\n([^]*)$/.exec(text);
  return m ? [Number(m[1]), m[2]] : [null, text];
};

describe('access variants', () => {
  test('each is refused as the access rules say', async () => {
    const run = await start();
    try {
      for (const [what, bytes, expected] of attempts(run)) {
        assert.deepEqual(answer(await raw(run, bytes)), expected, what);
      }
      // The same forms, right, pass: the checks above refuse what they must
      // and no more.
      const ok = [
        [`GET /api/ping HTTP/1.1\r\nHOST: ${run.addr}\r\nx-rankwise-session: ${run.token}\r\nOrigin: http://${run.addr}\r\n\r\n`, 200],
        [`GET http://${run.addr}/api/ping HTTP/1.1\r\nHost: localhost:${run.port}\r\nX-Rankwise-Session: ${run.token}\r\n\r\n`, 200],
        [`GET http://${run.addr}/?session=${run.token} HTTP/1.1\r\nHost: ${run.addr}\r\n\r\n`, 200],
      ];
      for (const [bytes, status] of ok) assert.equal(answer(await raw(run, `${bytes.slice(0, -2)}Connection: close\r\n\r\n`))[0], status, bytes);
    } finally {
      await run.stop();
    }
  });

  test('none of them counts as activity', { skip: sanitizedClock, timeout: 60000 }, async () => {
    // Two runs with their wall clocks frozen at the start. Just before the
    // first idle check both clocks move to 10 s short of the idle limit and
    // one run gets every refused request, the other a single accepted ping;
    // then both move past the limit. The first check ends the run that saw
    // no activity, and only that one.
    const work = tempDir();
    const make = async (name) => {
      const clock = frozenClock(path.join(work, `clock-${name}`), BASE);
      return { clock, run: await start({ env: clock.env }) };
    };
    const [refused, control] = await Promise.all([make('refused'), make('control')]);
    try {
      const t0 = Date.now();
      for (const { clock } of [refused, control]) clock.set(BASE + (IDLE_LIMIT - 10) * 1000);
      for (const [what, bytes, expected] of attempts(refused.run)) {
        assert.equal(answer(await raw(refused.run, bytes))[0], expected[0], what);
      }
      const ping = `GET /api/ping HTTP/1.1\r\nHost: ${control.run.addr}\r\nX-Rankwise-Session: ${control.run.token}\r\nConnection: close\r\n\r\n`;
      assert.equal(answer(await raw(control.run, ping))[0], 200);
      for (const { clock } of [refused, control]) clock.set(BASE + (IDLE_LIMIT + 20) * 1000);
      assert.ok(Date.now() - t0 < WATCHDOG_PERIOD - 3000, 'done before the first check');

      const ended = await Promise.race([refused.run.exited, new Promise((r) => setTimeout(() => r(null), WATCHDOG_PERIOD + 10000))]);
      assert.deepEqual(ended, { code: 0, signal: null }, 'the run that saw only refused requests ended at its first check');
      // Both were started together: the other's first check is past too.
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(control.run.child.exitCode, null, 'the run with one accepted ping goes on');
    } finally {
      await Promise.all([refused.run.stop(), control.run.stop()]);
    }
  });
});
