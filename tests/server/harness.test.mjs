// The harness itself, where a fault of it would show only as noise or as
// litter: temporary folders, however many, go at exit without a warning.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { test } from 'node:test';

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
