// The harness itself, where a fault of it would show only as noise, as
// litter or as a silent wait: temporary folders, however many, go at exit
// without a warning, and a fake webhook whose port is taken says so at once.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { tempDir } from './harness.mjs';

test('temporary folders are all removed at exit, without a listener warning', () => {
  const harness = new URL('./harness.mjs', import.meta.url).href;
  const script = `const { tempDir } = await import(${JSON.stringify(harness)});
    for (let i = 0; i < 20; i++) console.log(tempDir('rankwise-harness-'));`;
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '', 'no warning');
  const dirs = r.stdout.trim().split('\n');
  assert.equal(dirs.length, 20);
  for (const d of dirs) assert.ok(!fs.existsSync(d), `${d} removed`);
});

// A process that starts the fake webhook on `port`, as a test file does,
// with the default wait, and says "listening" once it has the port.
function webhookProcess(port) {
  const file = path.join(tempDir('rankwise-hook-'), 'webhook.txt');
  fs.writeFileSync(file, `http://127.0.0.1:${port}/api/webhooks/1/token\n`);
  const webhook = new URL('./webhook.mjs', import.meta.url).href;
  const script = `const { startWebhook } = await import(${JSON.stringify(webhook)});
    const hook = await startWebhook(); console.log('listening'); await hook.close();`;
  const child = spawn(process.execPath, ['--input-type=module', '-e', script], {
    env: { ...process.env, RANKWISE_TEST_WEBHOOK: file }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  const run = { stdout: '', stderr: '', end: () => child.kill() };
  child.stdout.on('data', (d) => { run.stdout += d; });
  child.stderr.on('data', (d) => { run.stderr += d; });
  run.exit = new Promise((resolve) => child.on('close', (status) => resolve(status)));
  run.told = new Promise((resolve) => child.stderr.on('data', () => { if (run.stderr.includes('RANKWISE_TEST_WEBHOOK')) resolve(); }));
  return run;
}

test('a fake webhook whose port another test holds says which at once, then waits for it', { timeout: 120000 }, async () => {
  // This test's process stands in for the other test's fake webhook.
  const held = net.createServer();
  await new Promise((resolve) => held.listen(0, '127.0.0.1', resolve));
  const { port } = held.address();
  const run = webhookProcess(port);
  try {
    await Promise.race([run.told, run.exit]);
    assert.match(run.stderr, new RegExp(`port ${port} is taken by process ${process.pid} \\(.*node.*\\): another test.*Waiting`));
    assert.equal(run.stdout, '', 'still waiting');
    await new Promise((resolve) => held.close(resolve));
    assert.equal(await run.exit, 0, run.stderr);
    assert.equal(run.stdout, 'listening\n');
  } finally {
    held.close();
    run.end();
  }
});

test('a fake webhook whose port something else holds is refused at once, saying by whom', { timeout: 120000 }, async () => {
  const perl = spawn('perl', ['-MIO::Socket::INET', '-e',
    '$| = 1; $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1) or die; print $s->sockport, "\\n"; <STDIN>'],
  { stdio: ['pipe', 'pipe', 'inherit'] });
  let run;
  try {
    const port = Number(await new Promise((resolve) => perl.stdout.once('data', resolve)));
    run = webhookProcess(port);
    assert.notEqual(await run.exit, 0);
    assert.equal(run.stdout, '');
    assert.match(run.stderr, new RegExp(`port ${port} is taken by process ${perl.pid} \\(perl .*\\), which is not a test.*RANKWISE_TEST_WEBHOOK`));
  } finally {
    run?.end();
    perl.kill();
  }
});
