// Idle shutdown, for real: this waits out the three idle minutes once.
// The decision itself is unit-tested with a fake clock; this shows that
// activity postpones it and that the process really ends, with status 0.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { request, start } from './harness.mjs';

test('ends with status 0 between 180 and 196 s after the last activity', { timeout: 300000 }, async () => {
  const run = await start();
  try {
    await new Promise((r) => setTimeout(r, 20000));
    // A refused request is no activity; an accepted one is.
    assert.equal((await request(run, '/api/ping', { session: 'nope' })).status, 403);
    assert.equal((await request(run, '/legacy.html')).status, 200);
    const pinged = Date.now();
    assert.equal((await request(run, '/api/nothing', { session: true })).status, 404);
    const { code } = await run.exited;
    const idle = (Date.now() - pinged) / 1000;
    assert.equal(code, 0);
    assert.ok(idle > 179 && idle < 197, `ended ${idle} s after the last activity`);
  } finally {
    await run.stop();
  }
});
