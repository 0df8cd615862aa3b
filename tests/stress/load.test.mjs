// 50 clients at once for 20 seconds, each doing what pages do: settings
// uploads and loads, pings, scans for exports and fetches of what a scan
// found, thank-you notes and messages to a webhook that is slow and
// sometimes fails. Nothing deadlocks (every request is answered in time),
// every answer is one the endpoint may give, in full, and the quota holds
// exactly: one thank-you note and ten messages, never more. The webhook's
// address is shared by every test build, so only what this server sent
// counts; a thank-you posted from here shows that nothing else does.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';
import { dataDir, request, start } from '../server/harness.mjs';
import { startWebhook } from '../server/webhook.mjs';

const CLIENTS = 50;
const SECONDS = 20;
const MESSAGE_CAP = 10;
const REQUEST_TIMEOUT = 30000; // far past any lock holder's 12 s webhook time-out

const json = 'application/json';
const error = (message) => `${JSON.stringify({ error: message })}\n`;

test(`${CLIENTS} clients for ${SECONDS} s: no deadlock, every answer whole, the quota exact`, { timeout: 180000 }, async (t) => {
  const hook = await startWebhook();
  // Every third request of this server fails; whatever else comes is let be.
  let calls = 0;
  hook.answer = (r) => (r.sender === null ? {} : { delay: 5 + (calls * 7) % 20, status: calls++ % 3 === 2 ? 500 : 204 });

  const run = await start({ before: 'ulimit -n 4096' });
  hook.from = [run.child.pid];
  // Exports for the scans: in the working directory, which is a root.
  const exports = new Map();
  for (let i = 0; i < 12; i++) {
    const name = `Char${i}_Server-Inventory.txt`;
    const text = `Location\tName\tID\tCount\tSlots\nGeneral1\tMote ${i}\t${1000 + i}\t${i + 1}\t0\n`.repeat(1 + i * 40);
    const folder = path.join(run.work, 'games', `d${i % 3}`);
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, name), text);
    exports.set(name, text);
  }

  const posted = new Set(['{}']);
  const counts = {};
  const tally = (what) => { counts[what] = (counts[what] || 0) + 1; };
  const delivered = { thanks: [], message: [] };
  let slowest = 0;
  const agents = [];
  const until = Date.now() + SECONDS * 1000;

  const client = async (c) => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    agents.push(agent);
    let found = []; // [id, name] of this client's latest scan
    const call = async (what, target, options = {}) => {
      const t0 = Date.now();
      const res = await request(run, target, { session: true, agent, timeout: REQUEST_TIMEOUT, ...options });
      slowest = Math.max(slowest, Date.now() - t0);
      tally(what);
      return res;
    };
    for (let i = 0; Date.now() < until; i++) {
      const pick = (c * 31 + i * 17) % 20;
      if (pick < 5) {
        const body = `{"client":${c},"n":${i},"pad":"${'s'.repeat((c * 97 + i * 13) % 4000)}"}`;
        posted.add(body);
        const res = await call('settings upload', '/api/settings', { method: 'POST', body });
        assert.deepEqual([res.status, res.text], [200, '{"ok":true}\n'], 'settings upload');
      } else if (pick < 7) {
        const res = await call('settings load', '/api/settings');
        assert.equal(res.status, 200);
        assert.equal(res.headers['content-type'], json);
        assert.ok(posted.has(res.text), `settings load: ${res.text.slice(0, 40)} was never posted`);
      } else if (pick < 12) {
        const res = await call('ping', '/api/ping');
        assert.deepEqual([res.status, res.text], [200, '{"ok":true}\n'], 'ping');
      } else if (pick < 14) {
        const res = await call('scan', '/api/inventories');
        assert.equal(res.status, 200);
        const { files } = JSON.parse(res.text);
        assert.deepEqual(files.map((f) => f.name).sort(), [...exports.keys()].sort(), 'every export, once');
        for (const f of files) assert.match(f.id, /^[0-9a-f]{48}$/);
        found = files.map((f) => [f.id, f.name]);
      } else if (pick < 17) {
        if (found.length === 0) continue;
        const [id, name] = found[(c + i) % found.length];
        const res = await call('fetch', `/api/inventory?id=${id}`);
        // Another client's scan may have replaced the table since.
        if (res.status === 404) assert.equal(res.text, error('Choose a discovered inventory file'));
        else assert.deepEqual([res.status, res.text], [200, exports.get(name)], `fetch of ${name}`);
      } else {
        const kind = pick === 17 ? 'thanks' : 'message';
        const body = kind === 'thanks' ? '{}' : JSON.stringify({ message: `from ${c}, #${i}` });
        const res = await call(kind, `/api/${kind}`, { method: 'POST', body });
        assert.equal(res.headers['content-type'], json);
        if (res.status === 200) {
          const { ok, remaining } = JSON.parse(res.text);
          assert.equal(ok, true);
          delivered[kind].push(remaining);
        } else {
          const refusals = kind === 'thanks'
            ? [error('Thank-you cooldown is 10 minutes'), error('Discord returned HTTP 500')]
            : [error('10 messages per rolling hour'), error('Discord returned HTTP 500')];
          assert.ok(refusals.includes(res.text), `${kind}: ${res.status} ${res.text}`);
        }
      }
    }
  };

  // The payload of a thank-you, as another program or a page would post it.
  const elsewhere = () => new Promise((resolve, reject) => {
    const req = http.request(hook.url, { method: 'POST', headers: { 'Content-Type': json } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end('{"allowed_mentions":{"parse":[]},"content":"Thanks from Rankwise (offline app)","username":"Rankwise"}');
  });

  try {
    const [foreign] = await Promise.all([
      new Promise((r) => setTimeout(r, SECONDS * 500)).then(elsewhere),
      ...Array.from({ length: CLIENTS }, (_, c) => client(c)),
    ]);
    assert.equal(foreign, 204, 'a request from elsewhere is answered');
    const total = Object.values(counts).reduce((a, b) => a + b, 0);

    // One thank-you note, ten messages, each remaining count once.
    assert.equal(delivered.thanks.length, 1, 'thank-you notes delivered');
    assert.deepEqual(delivered.message.sort((a, b) => a - b), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], 'messages delivered');
    const own = hook.requests.filter((r) => r.sender === run.child.pid);
    assert.equal(hook.requests.length - own.length, 1, 'only the request from here is another\'s');
    const accepted = own.filter((_, i) => i % 3 !== 2).length;
    assert.equal(accepted, 1 + MESSAGE_CAP, 'the webhook accepted exactly the delivered ones');
    const saved = JSON.parse(fs.readFileSync(path.join(dataDir(run), 'limits.json'), 'utf8'));
    assert.equal(saved.messages.length, MESSAGE_CAP);
    assert.ok(saved.thanks > 0);
    assert.ok(posted.has((await request(run, '/api/settings', { session: true })).text));
    assert.equal(run.child.exitCode, null, 'still running');
    t.diagnostic(`${total} requests from ${CLIENTS} clients in ${SECONDS} s (${Object.entries(counts).map(([k, v]) => `${v} ${k}`).join(', ')}), ` +
      `0 errors, slowest ${slowest} ms; webhook called ${hook.requests.length} times`);
  } finally {
    for (const a of agents) a.destroy();
    await run.stop();
    await hook.close();
  }
});
