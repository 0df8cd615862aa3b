// What you still need: the section under a plan that misses its target, the list in a queue
// entry, the searches that work them out, and copying and printing the list.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { SEARCHING, defaults, items, rewriteAnswers, setup, visit, zeros } from './lib.mjs';

const env = setup();

const grades = (values) => Object.assign(zeros(), values);
const CLIPBOARD = { permissions: ['clipboard-read', 'clipboard-write'] };
const WORKING = 'Working out what you still need…';
const ANY = 'Add any one of these to what the plan starts with; each alone is enough:';
const EXAMPLE = { ...defaults(), abs: 15, m: grades({ 0: 6, 2: 1, 3: 3, 4: 27, 5: 2 }), f: grades({ 4: 2, 5: 1 }), copies: [{ xp: 0, count: 2 }] };
// The Example as a spell: every grade counts, and the search settles every kind at once.
const SPELL = { ...EXAMPLE, mode: 'spell' };
const SPELL_FIRST = '350 × Mote of Infinitesimal Potential';
// The player's record: the standard plan reaches +6, the best route +7.
const PLAYER = { ...defaults(), abs: 18, goal: 8, preserve: true, m: grades({ 2: 37, 3: 17 }), copies: [{ xp: 0, count: 3 }] };

// Waits until every search is answered: the form's route and what it needs, and the queue's.
const settled = (page) => page.waitForFunction(([searching, working]) => {
  const at = (id) => document.getElementById(id).textContent;
  const entries = [...document.querySelectorAll('#queue > li')];
  const form = document.getElementById('shortfall').hidden ? '' : at('shortfallSay');
  return at('deeperStatus') !== '' && at('deeperStatus') !== searching && form !== working
    && entries.every((li) => !li.textContent.includes(searching) && !li.textContent.includes(working));
}, [SEARCHING, WORKING], { timeout: 30000 });

// The section as the player sees it: null while it is hidden.
const section = (page) => page.evaluate(() => {
  const at = (id) => document.getElementById(id);
  const shown = (id) => (at(id).hidden ? null : at(id).textContent);
  if (at('shortfall').hidden) return null;
  return {
    head: at('shortfallHead').textContent, say: at('shortfallSay').textContent,
    lines: [...at('shortfallList').children].map((li) => li.textContent), note: shown('shortfallNote'), copy: shown('shortfallCopy'),
  };
});

// Every search the page asks its worker for, and whether one was asked while another ran.
const watchJobs = (page) => page.addInitScript(() => {
  window.jobs = [];
  window.beside = false;
  let running = 0;
  const Original = Worker;
  window.Worker = class extends Original {
    postMessage(message) {
      window.beside ||= running > 0;
      running++;
      window.jobs.push([message.run, message.budgetMs]);
      super.postMessage(message);
    }
    set onmessage(handler) {
      super.onmessage = (e) => {
        running--;
        handler(e);
      };
    }
  };
});

test('what the Example still needs stands under its plan at both widths, and goes once the target is met', async (t) => {
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
    const name = `${viewport.width} px`;
    const page = await visit(t, env.browser, env.web.url, { record: EXAMPLE }, { viewport });
    await settled(page);
    const item = await section(page);
    // In 2 s the search settles some kinds only: what it lists holds, and it says more may exist.
    assert.deepEqual({ ...item, lines: item.lines.includes('3 × Void-Touched Potential') }, {
      head: 'To reach +10', say: ANY, lines: true,
      note: 'The list may be incomplete: not every material was settled in the time allowed.', copy: 'Copy what I still need',
    }, name);
    assert.deepEqual(item.lines.map((line) => line.replace(/^[\d,]+ × /, '')).filter((x) => !/^(Mote|Fragment) of /.test(x)),
      ['Void-Touched Potential', 'spare copy at 0 XP'], `${name}: Motes and Fragments first, then Void-Touched, then copies`);
    const where = await page.evaluate(() => {
      const box = (sel) => document.querySelector(sel).getBoundingClientRect();
      return { afterPlan: box('#shortfall').top >= box('#steps').bottom, beforeActions: box('#shortfall').bottom <= box('#copyPlan').top,
        fits: document.documentElement.scrollWidth <= innerWidth };
    });
    assert.deepEqual(where, { afterPlan: true, beforeActions: true, fits: true }, name);

    await page.click('#spell');
    await settled(page);
    const spell = await section(page);
    assert.deepEqual([spell.lines.length, spell.lines[0], spell.lines.at(-1), spell.note], [21, SPELL_FIRST, '1 × Void-Touched Potential', null],
      `${name}: a spell lists every grade of both kinds, and no copies`);
    await page.selectOption('#goal', '9');
    await page.click('#calculate');
    await settled(page);
    assert.equal(await section(page), null, `${name}: the target is met`);
    assert.deepEqual(page.errors, [], name);
  }
});

test('the list is worked out after the form\'s route, before the queue\'s searches, one at a time, once per record', async (t) => {
  const heal = { mode: 'spell', abs: 0, goal: 10, label: 'Heal' };
  const cases = [
    ['the best route misses', { ...PLAYER, queue: [heal] }, [['best', 3000], ['shortfall', 2000], ['best', 1000], ['shortfall', 1000]]],
    // The standard plan misses +7 and the best route reaches it: there is nothing to work out.
    ['the best route reaches the target', { ...PLAYER, goal: 7 }, [['best', 3000]]],
  ];
  for (const [name, stored, jobs] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: stored, setup: watchJobs });
    await settled(page);
    await page.waitForFunction((count) => window.jobs.length === count, jobs.length);
    // The same record calculated again: its answers are kept.
    await page.click('#calculate');
    await settled(page);
    assert.deepEqual(await page.evaluate(() => [window.jobs, window.beside]), [jobs, false], name);
  }
});

test('a standard plan that misses while the best route reaches the target says so, with no list', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: { ...PLAYER, goal: 7 } });
  await settled(page);
  assert.equal(await section(page), null, 'the best route on screen meets the target');
  await page.click('#showDeeper');
  assert.deepEqual(await section(page), { head: 'To reach +7', say: 'The best route reaches +7 with what the plan starts with; the standard plan is shown.',
    lines: [], note: null, copy: null });
});

test('with nothing to list, the section says why, in words that agree with the route search', async (t) => {
  const cases = [
    ['not settled in time', (a) => ('needs' in a ? { needs: [], exhaustive: false } : a),
      'What you still need could not be worked out in the time allowed.'],
    // Every route covered and none reaches the target: then no kind does within its cap.
    ['nothing within the limits', (a) => ('needs' in a ? { needs: [], exhaustive: true } : a),
      "No single material reaches +10 within the game's limits (999,999 of a grade, 3 Void-Touched Potential in all, 1,023 spare copies)."],
    // The route search ran out of time; the list's search found a route with what is held.
    ['a route not found in time', (a) => ('needs' in a ? { needs: [], exhaustive: true } : { ...a, exhaustive: false }),
      'A route reaches +10 with what the plan starts with, but the search did not find it in the time allowed.'],
  ];
  for (const [name, change, say] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: EXAMPLE, setup: (p) => rewriteAnswers(p, change) });
    await settled(page);
    assert.deepEqual(await section(page), { head: 'To reach +10', say, lines: [], note: null, copy: null }, name);
  }
});

test('Copy what I still need copies the list as plain text, or offers it in a box; a printout has it after the plan', async (t) => {
  const page = await visit(t, env.browser, env.web.url, { record: SPELL }, CLIPBOARD);
  await settled(page);
  const { lines } = await section(page);
  const want = ['To reach +10', ANY, ...lines].join('\n');
  await page.click('#shortfallCopy');
  await page.waitForFunction(() => document.getElementById('shortfallStatus').textContent === 'List copied.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), want);
  assert.equal(await page.textContent('#resultAnnounce'), 'List copied.');

  await page.emulateMedia({ media: 'print' });
  const printed = (await page.locator('.results').innerText()).split('\n').filter((line) => line.trim());
  const steps = await items(page, 'steps');
  const at = printed.indexOf('To reach +10');
  assert.ok(at > printed.findIndex((line) => line.startsWith(steps.at(-1))), printed.join('\n'));
  assert.deepEqual(printed.slice(at, at + 3), ['To reach +10', ANY, SPELL_FIRST]);
  assert.ok(!printed.includes('Copy what I still need'), printed.join('\n'));
  assert.equal(await page.locator('#shortfallStatus').isVisible(), false, 'the status of a copy is not printed');

  const bare = await visit(t, env.browser, env.web.url, {
    record: SPELL, setup: (p) => p.addInitScript(() => Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined })),
  });
  await settled(bare);
  await bare.click('#shortfallCopy');
  const box = bare.getByRole('textbox', { name: 'What you still need, as text', exact: true });
  assert.deepEqual(await box.evaluate((el) => [el.value, el === document.activeElement, el.selectionEnd]), [want, true, want.length]);
});

test('a queue entry that misses lists what it still needs on what the entries before it leave', async (t) => {
  // Three Motes of Infinitesimal: the first entry takes one, so the second, one rank from its
  // target, needs one more of any grade, where the whole bag would have sufficed.
  const queue = [{ mode: 'spell', abs: 0, goal: 1, label: 'Heal' }, { mode: 'spell', abs: 0, goal: 2, label: 'Nuke' }];
  const page = await visit(t, env.browser, env.web.url, { record: { ...defaults(), mode: 'spell', goal: 2, m: grades({ 0: 3 }), queue } });
  await settled(page);
  const entries = () => page.$$eval('#queue > li', (lis) => lis.map((li) => {
    const fold = li.querySelector('details.qneeds');
    return fold && { head: fold.querySelector('summary').textContent, open: fold.open, lines: [...fold.querySelectorAll('li')].map((x) => x.textContent) };
  }));
  const [heal, nuke] = await entries();
  assert.equal(heal, null, 'the first entry meets its target');
  assert.deepEqual({ ...nuke, lines: nuke.lines.slice(0, 2) }, { head: 'To reach +2', open: false,
    lines: ['1 × Mote of Infinitesimal Potential', '1 × Mote of Minor Potential'] });
  await page.locator('#queue details.qneeds summary').click();
  assert.equal(await page.locator('#queue details.qneeds ul').isVisible(), true);
});
