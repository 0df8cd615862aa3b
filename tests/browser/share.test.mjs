// Sharing a plan: the code of the saved record, the link on a website, opening a code or a
// link after asking, and bad input that changes nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { KEY, confirmations, defaults, harness, setup, stored, text, visit, zeros } from './lib.mjs';

const env = setup();

const CLIPBOARD = { permissions: ['clipboard-read', 'clipboard-write'] };
const WIDTHS = [1280, 390];
const ASK = 'Replace current settings, counts and queue with the shared plan?';
const grades = (values) => Object.assign(zeros(), values);
const code = (json) => `RW1.${Buffer.from(json, 'utf8').toString('base64url')}`;
const decoded = (c) => Buffer.from(c.slice(4), 'base64url').toString('utf8');
const named = (page, role, name) => page.getByRole(role, { name, exact: true });
const until = async (what, check) => {
  for (let i = 0; i < 200; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`timed out waiting for ${what}`);
};

// A record with the player's choices, a queue, and a label only a text reader leaves alone.
const PLAN = {
  ...defaults(), mode: 'spell', abs: 7, goal: 6, m: grades({ 0: 5, 4: 2 }), f: grades({ 3: 1 }), v: 1,
  standardPlan: true, afterQueue: true,
  queue: [{ label: 'Épée <img src=x onerror="window.hit=1">', mode: 'item', abs: 3, goal: 5, copies: [{ xp: 1, count: 2 }],
    legacy: false, preserve: true, condense: true, upgradeCopies: false, fmax: 4, noFCondense: false }],
};

test('a code round-trips: Share gives the stored record, and opening it elsewhere stores the same bytes', async (t) => {
  for (const width of WIDTHS) {
    const viewport = { width, height: 900 };
    // A website address with a query the link must not carry on.
    const page = await visit(t, env.browser, `${env.web.url}?session=abc&x=1#top`, { record: PLAN }, { ...CLIPBOARD, viewport });
    const saved = await stored(page);
    assert.equal(saved, JSON.stringify(PLAN), 'the record reader keeps every field');
    await named(page, 'button', 'Share').click();
    await page.waitForFunction(() => document.getElementById('shareStatus').textContent !== '');
    assert.equal(await text(page, 'shareStatus'), 'Share code copied. The link above opens this plan on this site.');
    const box = (id) => page.locator(`#${id}`).boundingBox();
    assert.ok((await box('shareLink')).y + (await box('shareLink')).height <= (await box('shareStatus')).y, `${width} px: the link stands above`);
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(decoded(copied), saved, `${width} px: the code holds the stored record`);
    assert.match(copied, /^RW1\.[A-Za-z0-9_-]+$/);
    assert.equal(await named(page, 'textbox', 'Share code').inputValue(), copied);
    const link = await named(page, 'textbox', 'Share link').inputValue();
    assert.equal(link, `${env.web.url}#r=${copied}`);
    await named(page, 'button', 'Copy link').click();
    await page.waitForFunction(() => document.getElementById('shareStatus').textContent === 'Link copied.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);

    // The link opened in a browser of its own asks at load; declined, nothing changes.
    const asked = [];
    let answer = false;
    const other = await visit(t, env.browser, link, {
      setup: (p) => p.on('dialog', (d) => {
        asked.push(d.message());
        return answer ? d.accept() : d.dismiss();
      }),
    }, { viewport });
    await until('the question', () => asked.length === 1);
    assert.deepEqual(asked, [ASK]);
    assert.equal(await stored(other), JSON.stringify(defaults()));
    assert.equal(await text(other, 'shareStatus'), '');
    assert.equal(new URL(other.url()).hash, '', 'the code leaves the address');
    // The link pasted into the address of the open page asks again; accepted, the plan opens.
    answer = true;
    await other.evaluate((hash) => { location.hash = hash; }, new URL(link).hash);
    await until('the plan', async () => (await stored(other)) === saved);
    assert.deepEqual(asked, [ASK, ASK]);
    assert.equal(await text(other, 'shareStatus'), 'Shared plan opened.');
    assert.equal(new URL(other.url()).hash, '');
    assert.deepEqual(other.errors, []);
  }
});

test('Open shared plan takes a code or a link, by keyboard, and asks first', async (t) => {
  const shared = JSON.stringify({ ...defaults(), abs: 15, m: grades({ 4: 3 }) });
  for (const [name, pasted] of [
    ['a code', code(shared)],
    ['a link, broken over lines by a chat program', `https://rankwise.example/planner/#r=${code(shared).slice(0, 30)}\n${code(shared).slice(30)}`],
  ]) {
    const page = await visit(t, env.browser, env.web.url);
    const before = await stored(page);
    const asked = [];
    let answer = false;
    page.on('dialog', (d) => {
      asked.push(d.message());
      return answer ? d.accept() : d.dismiss();
    });
    for (answer of [false, true]) {
      await named(page, 'textbox', 'Shared plan code or link').fill(pasted);
      await named(page, 'textbox', 'Shared plan code or link').press('Enter');
      assert.equal(asked.at(-1), ASK, name);
      assert.equal(await stored(page), answer ? shared : before, name);
      assert.equal(await text(page, 'resultRank'), answer ? '+4' : '+0', name);
    }
    assert.equal(asked.length, 2, name);
  }
});

test('bad input says why and changes nothing', async (t) => {
  const LONG = 'This is over 64 KiB, longer than any share code. Nothing was changed.';
  const NOT_CODE = 'This is not a Rankwise share code: a code starts with RW1. Nothing was changed.';
  const BROKEN = 'This share code does not decode; it may be cut short or altered. Nothing was changed.';
  const NOT_RECORD = 'This share code holds no plan. Nothing was changed.';
  const cases = [
    ['nothing pasted', '  ', 'Paste a share code or a link to a shared plan first.'],
    ['another prefix', code('{}').replace('RW1.', 'RW2.'), NOT_CODE],
    ['plain text', 'my sword plan', NOT_CODE],
    ['a link to something else', 'https://example.com/page', NOT_CODE],
    ['characters outside base64url', 'RW1.eyJ2Ijoz+/==', BROKEN],
    ['cut to a stray character', `${code('{"v":3}')}A`.slice(0, 9), BROKEN],
    ['not UTF-8', `RW1.${Buffer.from([0x7b, 0xff, 0x7d]).toString('base64url')}`, BROKEN],
    ['not JSON', code('{"v":3'), BROKEN],
    ['an empty code', 'RW1.', BROKEN],
    ['a list', code('[1,2]'), NOT_RECORD],
    ['null', code('null'), NOT_RECORD],
    ['a number', code('42'), NOT_RECORD],
    ['a string', code('"{}"'), NOT_RECORD],
    ['over 64 KiB', code(JSON.stringify({ ...defaults(), pad: 'x'.repeat(49200) })), LONG],
  ];
  assert.equal(cases.at(-1)[1].length > 65536, true);
  const page = await visit(t, env.browser, env.web.url, { record: PLAN });
  const before = await stored(page);
  const asked = confirmations(page, true);
  for (const [name, pasted, want] of cases) {
    await page.fill('#sharedCode', pasted);
    await named(page, 'button', 'Open shared plan').click();
    assert.equal(await text(page, 'shareStatus'), want, name);
    assert.equal(await stored(page), before, name);
  }
  assert.deepEqual(asked, []);
  assert.equal(await page.inputValue('#sharedCode'), cases.at(-1)[1], 'the field keeps what was pasted');

  // The same at load, from the address.
  const again = await visit(t, env.browser, `${env.web.url}#r=${code('[]')}`, { record: PLAN });
  await until('the status', async () => (await text(again, 'shareStatus')) === NOT_RECORD);
  assert.equal(await stored(again), before);
  assert.deepEqual(again.errors, []);
});

test('a record from a code is clamped like a stored one, and its text stays text', async (t) => {
  const wild = { mode: 'spell', abs: 'x', goal: 99, v: 9, m: [-4, 2.7, '5'], session: 'abc', copies: 3,
    queue: [...PLAN.queue, 5, { abs: 4000, fmax: 40 }] };
  const page = await visit(t, env.browser, env.web.url);
  confirmations(page, true);
  await page.fill('#sharedCode', code(JSON.stringify(wild)));
  await page.click('#openShared');
  const got = JSON.parse(await stored(page));
  assert.deepEqual(got, {
    ...defaults(), mode: 'spell', goal: 10, v: 3, m: grades({ 1: 2, 2: 5 }),
    queue: [PLAN.queue[0], { label: '', mode: 'item', abs: 1023, goal: 10, copies: [], legacy: false, preserve: false,
      condense: true, upgradeCopies: true, fmax: 8, noFCondense: false }],
  });
  assert.equal(await page.inputValue('#queue li input'), PLAN.queue[0].label);
  assert.equal(await page.locator('#queue img, #plan img').count(), 0);
  assert.equal(await page.evaluate(() => window.hit), undefined);
});

test('inside the program Share offers the code only, and an opened code reaches the settings store', async (t) => {
  const r = await harness.start();
  t.after(() => r.stop());
  const page = await visit(t, env.browser, r.url, {
    setup: (p) => p.addInitScript(() => {
      Clipboard.prototype.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
    }),
  });
  confirmations(page, true);
  await page.fill('#sharedCode', code(JSON.stringify(PLAN)));
  await page.click('#openShared');
  const saved = await stored(page);
  await until('the upload', async () => (await harness.request(r, '/api/settings', { session: true })).text === saved);

  // Without a clipboard the code is there to copy by hand, selected.
  await named(page, 'button', 'Share').click();
  await page.waitForFunction(() => document.getElementById('shareStatus').textContent !== '');
  assert.equal(await text(page, 'shareStatus'), 'Copy the share code above by hand.');
  const field = named(page, 'textbox', 'Share code');
  const value = await field.inputValue();
  assert.equal(decoded(value), saved);
  assert.equal(value.includes(r.token) || decoded(value).includes(r.token), false);
  assert.deepEqual(await field.evaluate((el) => [el === document.activeElement, el.selectionStart, el.selectionEnd]),
    [true, 0, value.length]);
  assert.equal(await page.locator('#shareLink').isVisible(), false);
  assert.equal(await named(page, 'button', 'Copy link').count(), 0);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), saved);
});
