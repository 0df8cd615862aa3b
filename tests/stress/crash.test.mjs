// The server killed (SIGKILL) while it saves, again and again: settings
// uploads and feedback deliveries are in flight each time. Nothing may be
// lost or half written: settings.json is always the last confirmed body or
// the one after it, limits.json is always a whole quota that holds every
// confirmed delivery, and the next start always goes on from there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { FAKETIME, dataDir, request, sanitizedClock, start, tempDir } from '../server/harness.mjs';
import { startWebhook } from '../server/webhook.mjs';

const TRIALS = 200;
const HOUR = 3600000;
const QUOTA_FILE = /^\{"thanks":(-?\d+),"messages":\[((?:-?\d+)(?:,-?\d+)*)?\]\}$/;

// A settings record of about `size` bytes that no other upload repeats.
const record = (name, size) => `{"upload":"${name}","pad":"${'x'.repeat(size)}"}`;

test(`${TRIALS} kills while saving lose nothing`, { skip: sanitizedClock, timeout: 900000 }, async (t) => {
  assert.ok(FAKETIME, 'libfaketime is missing: install the Debian package faketime');
  const hook = await startWebhook();
  // Answers that take a moment, some of them failures, so that kills land
  // before, during and after the webhook call and the save after it.
  let calls = 0;
  let accepted = 0; // answers with a success status in this trial
  hook.answer = () => {
    calls++;
    const status = calls % 9 === 0 ? 500 : 204;
    if (status === 204) accepted++;
    return { delay: (calls * 7) % 13, status };
  };
  const work = tempDir();
  const totals = { uploads: 0, confirmed: 0, feedback: 0, delivered: 0 };
  try {
    let settings = null; // what settings.json held after the last trial
    let quota = { thanks: 0, messages: [] };
    for (let trial = 0; trial < TRIALS; trial++) {
      // Each trial's clock runs two hours ahead of the last one's, so its
      // quota starts free again and its deliveries can be told apart.
      const offset = trial * 2 * HOUR;
      const env = { LD_PRELOAD: FAKETIME, FAKETIME: `+${offset / 1000}`, FAKETIME_DONT_FAKE_MONOTONIC: '1' };
      const begun = Date.now() + offset - 1000;
      const before = settings;
      accepted = 0;
      const run = await start({ keep: work, env }); // a refused start-up fails here
      const dir = dataDir(run);
      const post = (kind, body) => request(run, `/api/${kind}`, { session: true, method: 'POST', body, timeout: 10000 });

      // One upload in flight at a time, as the page does: the file may hold
      // the last confirmed body or the one sent after it, nothing else.
      const sent = [];
      let confirmed = -1;
      let alive = true;
      const uploads = (async () => {
        for (let i = 0; alive; i++) {
          const body = record(`${trial}.${i}`, 1000 + ((trial * 7919 + i * 104729) % 60000));
          sent.push(body);
          try {
            const res = await post('settings', body);
            assert.equal(res.status, 200, res.text);
            confirmed = i;
          } catch (e) {
            if (e instanceof assert.AssertionError) throw e;
            return;
          }
        }
      })();
      // Thank-you notes and messages from three clients at once.
      const acked = { thanks: 0, messages: 0 };
      let tried = 0;
      const feedback = Array.from({ length: 3 }, (_, c) => (async () => {
        for (let i = 0; alive; i++) {
          const thanks = (c + i) % 4 === 0;
          tried++;
          try {
            const res = await post(thanks ? 'thanks' : 'message', thanks ? '{}' : JSON.stringify({ message: `t${trial} c${c} #${i}` }));
            assert.ok([200, 429, 502].includes(res.status), res.text);
            if (res.status === 200) acked[thanks ? 'thanks' : 'messages']++;
          } catch (e) {
            if (e instanceof assert.AssertionError) throw e;
            return;
          }
        }
      })());

      await new Promise((r) => setTimeout(r, 15 + ((trial * 37) % 140)));
      run.child.kill('SIGKILL');
      await run.exited;
      alive = false;
      await Promise.all([uploads, ...feedback]);

      const settingsFile = path.join(dir, 'settings.json');
      if (fs.existsSync(settingsFile)) settings = fs.readFileSync(settingsFile, 'utf8');
      const allowed = confirmed >= 0 ? [sent[confirmed], sent[confirmed + 1]] : [before, sent[0]];
      assert.ok(allowed.includes(settings),
        `trial ${trial}: settings.json (${settings?.length} bytes) is neither the last confirmed upload nor the next`);

      const limitsFile = path.join(dir, 'limits.json');
      if (fs.existsSync(limitsFile)) {
        const text = fs.readFileSync(limitsFile, 'utf8');
        const m = QUOTA_FILE.exec(text);
        assert.ok(m, `trial ${trial}: limits.json is no whole quota: ${JSON.stringify(text.slice(0, 80))}`);
        quota = JSON.parse(text);
      }
      // Every confirmed delivery is on disk, and nothing is on disk that the
      // webhook didn't take.
      const recent = quota.messages.filter((m) => m >= begun).length;
      assert.ok(recent >= acked.messages, `trial ${trial}: ${acked.messages} messages confirmed, ${recent} saved`);
      if (acked.thanks > 0) assert.ok(quota.thanks >= begun, `trial ${trial}: a confirmed thank-you note is not saved`);
      assert.ok(recent + (quota.thanks >= begun ? 1 : 0) <= accepted, `trial ${trial}: more saved than the webhook took`);
      assert.ok(recent <= 10, `trial ${trial}: ${recent} messages in one hour`);

      totals.uploads += sent.length;
      totals.confirmed += confirmed + 1;
      totals.feedback += tried;
      totals.delivered += acked.thanks + acked.messages;
    }

    // The last state is served as it was left.
    const run = await start({ keep: work });
    try {
      const back = await request(run, '/api/settings', { session: true });
      assert.equal(back.text, settings ?? '{}');
    } finally {
      await run.stop();
    }
    t.diagnostic(`${TRIALS} kills; ${totals.uploads} settings uploads (${totals.confirmed} confirmed), ` +
      `${totals.feedback} feedback requests (${totals.delivered} confirmed deliveries); nothing lost or half written`);
  } finally {
    await hook.close();
  }
});
