// Two copies of the program on one data folder, as a double click starts
// them: their saves never meet, and they share one feedback quota.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { dataDir, request, start, tempDir, wine } from './harness.mjs';
import { startWebhook } from './webhook.mjs';

// One after the other: the first start copies the executable into `work`.
async function twoCopies(t) {
  const work = tempDir();
  const a = await start({ keep: work });
  t.after(() => a.stop());
  const b = await start({ keep: work });
  t.after(() => b.stop());
  return [a, b];
}

const say = (run, message) => request(run, '/api/message', { session: true, method: 'POST', body: JSON.stringify({ message }) });

test('saves of two copies at once all succeed', async (t) => {
  const copies = await twoCopies(t);
  const rounds = wine ? 25 : 100;
  const posted = new Set();
  // Two clients a copy, so each copy always has the next save waiting.
  const statuses = await Promise.all(copies.flatMap((run, c) => [0, 1].map(async (client) => {
    const got = [];
    for (let i = 0; i < rounds; i++) {
      const body = JSON.stringify({ copy: c, client, i, pad: 'x'.repeat(4000) });
      posted.add(body);
      got.push((await request(run, '/api/settings', { session: true, method: 'POST', body })).status);
    }
    return got;
  })));
  const all = statuses.flat();
  assert.deepEqual(all.filter((s) => s !== 200), [], `${all.length} saves`);
  const dir = dataDir(copies[0]);
  assert.deepEqual(fs.readdirSync(dir), ['settings.json'], 'no temporary file left');
  assert.ok(posted.has(fs.readFileSync(path.join(dir, 'settings.json'), 'utf8')), 'one posted body, whole');
});

test('two copies share one quota of 10 messages an hour', async (t) => {
  const hook = await startWebhook();
  t.after(() => hook.close());
  const copies = await twoCopies(t);
  // Under Wine the process ids are the launchers': every sender is null.
  hook.from = wine ? [] : copies.map((run) => run.child.pid);
  hook.answer = { delay: 10 };
  const replies = await Promise.all(Array.from({ length: 16 }, (_, i) => say(copies[i % 2], `message ${i}`)));
  const delivered = replies.filter((r) => r.status === 200).map((r) => JSON.parse(r.text).remaining);
  assert.deepEqual(delivered.sort((x, y) => x - y), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], 'each delivery counts those of both copies');
  for (const r of replies.filter((x) => x.status !== 200)) assert.deepEqual([r.status, r.text], [429, '{"error":"10 messages per rolling hour"}\n']);
  assert.equal(hook.requests.length, 10);
  if (!wine) {
    const from = hook.requests.map((r) => r.sender);
    for (const run of copies) assert.ok(from.includes(run.child.pid), `copy ${run.child.pid} delivered some`);
    assert.ok(from.every((pid) => hook.from.includes(pid)), 'all from the two copies');
  }
  const saved = JSON.parse(fs.readFileSync(path.join(dataDir(copies[0]), 'limits.json'), 'utf8'));
  assert.equal(saved.messages.length, 10);
});

test('a copy waits while another process holds the quota lock, and goes on once that one is killed', { skip: wine && "a POSIX lock holder; Wine's locks are its own" }, async (t) => {
  const hook = await startWebhook();
  t.after(() => hook.close());
  const run = await start();
  t.after(() => run.stop());
  hook.from = [run.child.pid];
  assert.equal((await say(run, 'first')).status, 200);
  // A holder that never lets go by itself: flock(2), as the program takes it.
  const holder = spawn('perl', ['-e', 'use Fcntl ":flock"; open(my $f, "<", $ARGV[0]) or die $!; flock($f, LOCK_EX) or die $!; $| = 1; print "held\\n"; sleep 600',
    path.join(dataDir(run), 'limits.lock')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const gone = new Promise((resolve) => holder.on('exit', resolve));
  t.after(async () => { if (holder.exitCode === null && holder.signalCode === null) { holder.kill('SIGKILL'); await gone; } });
  await new Promise((resolve, reject) => {
    holder.stdout.on('data', (d) => { if (String(d).includes('held')) resolve(); });
    holder.on('exit', (code) => reject(new Error(`the lock holder ended with ${code}`)));
  });
  let answered = false;
  const reply = say(run, 'second').then((res) => { answered = true; return res; });
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(answered, false, 'answered while another held the lock');
  assert.equal(hook.requests.length, 1, 'delivered while another held the lock');
  holder.kill('SIGKILL');
  await gone;
  const res = await reply;
  assert.deepEqual([res.status, res.text], [200, '{"ok":true,"remaining":8}\n']);
  assert.equal(hook.requests.length, 2);
});
