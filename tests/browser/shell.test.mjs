// The page's frame: head, header, navigation, guide tables, rules, footer,
// web-mode detection, the responsive layout, print styles and screenshots.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OFFLINE, confirmations, rows, setup, shotPath, visit } from './lib.mjs';

const env = setup();

const NAMES = ['Infinitesimal', 'Minor', 'Lesser', 'Potential', 'Major', 'Greater', 'Superior', 'Grand', 'Ascendant', 'Infinite'];
const ITEM_M = [1, 1, 2, 4, 5, 6, 7, 8, 9, 10];
const ITEM_F = [2, 3, 4, 6, 8, 11, 16, 22, 32, 45];
const COSTS = [
  ['+1', 1, 1, 1, 1], ['+2', 2, 3, 0, 2], ['+3', 4, 7, 0, 2], ['+4', 8, 15, 3, 4], ['+5', 16, 31, 4, 5],
  ['+6', 32, 63, 5, 6], ['+7', 64, 127, 6, 10], ['+8', 128, 255, 7, 12], ['+9', 256, 511, 8, 19], ['+10', 512, 1023, '—', '—'],
];
const strings = (table) => table.map((row) => row.map(String));
const links = (page, selector) =>
  page.$$eval(selector, (as) => as.map((a) => [a.textContent.trim(), a.getAttribute('href')]));

test('head, header, navigation, sections and footer', async (t) => {
  const requests = [];
  const page = await visit(t, env.browser, env.web.url, { setup: (p) => p.on('request', (r) => requests.push(r.url())) });
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    title: document.title,
    viewport: document.querySelector('meta[name=viewport]').content,
    description: document.querySelector('meta[name=description]').content,
    scheme: document.querySelector('meta[name=color-scheme]').content,
    icon: document.querySelector('link[rel=icon]').getAttribute('href'),
    // The engine first; the route search is text for its worker, never run on the page.
    scripts: [...document.scripts].map((s) => [s.type, s.id, /^\s*const engine\b/m.test(s.textContent)]),
    webhook: typeof WEBHOOK,
  }));
  assert.deepEqual(head, {
    lang: 'en', charset: 'UTF-8', title: 'Rankwise 1.3 | EverQuest Legends', viewport: 'width=device-width,initial-scale=1',
    description: 'Plan EverQuest Legends item, spell and discipline upgrades with Motes, Fragments, Void-Touched and duplicate items.',
    scheme: 'dark', icon: 'rankwise.ico', scripts: [['', '', true], ['text/plain', 'route-search', false], ['', '', false]], webhook: 'string',
  });
  // Nothing but the page and its icon is ever fetched in web mode; the route search's
  // worker starts from a blob of the page's own text.
  const blob = `blob:${env.web.url}[0-9a-f-]{36}`;
  for (const url of requests) assert.match(url, new RegExp(`^(${env.web.url}(rankwise\\.ico)?|${blob})$`));
  assert.ok(env.web.paths.every((p) => p === '/' || p === '/rankwise.ico'), env.web.paths.join());

  assert.equal(await page.textContent('header .eyebrow'), 'EverQuest Legends · unofficial fan tool · v1.3');
  assert.equal(await page.textContent('header h1'), 'Rankwise');
  assert.equal(await page.textContent('header .lead'),
    "Plan your next upgrade. Enter your inventory once, compare routes, and keep the materials you don't need to spend.");
  assert.deepEqual(await links(page, 'header a'), [['Start calculating', '#calculator'],
    ...(OFFLINE ? [['Download Offline Version', 'rankwise.exe']] : []), ['Previous version (1.2)', 'legacy.html']]);
  if (OFFLINE) assert.equal(await page.getAttribute('#download', 'download'), '');
  assert.deepEqual(await links(page, 'nav a'), [
    ['Calculator', '#calculator'], ['Mote & Fragment guide', '#guide'], ['Rules / sources', '#rules'], ['Thank the Dev', '#feedback']]);
  assert.deepEqual(await page.$$eval('main > section', (s) => s.map((x) => x.id)), ['calculator', 'guide', 'rules', 'feedback']);
  assert.equal((await page.textContent('footer')).trim(),
    'Rankwise 1.3 · Unofficial fan project. Not affiliated with Daybreak or Game Jawn. All calculations run locally. Previous version');
  assert.deepEqual(await links(page, 'footer a'), [['Previous version', 'legacy.html']]);
  assert.equal(await page.textContent('#rules h2'), 'Rules and evidence · December 3, 2026');
  const sources = await page.$$eval('#rules a', (as) => as.map((a) => [a.textContent, a.target, a.rel, /^https:\/\//.test(a.href)]));
  assert.deepEqual(sources.map((s) => s[0]), ['EQL Wiki Mote Guide', 'Measured merging guide', 'NPC exchange records', 'Nov 17 patch', 'Kunark announcement']);
  for (const s of sources) assert.deepEqual(s.slice(1), ['_blank', 'noopener noreferrer', true]);
  // The plan panel is heard through one polite region, which sums up each calculation; the
  // panel itself is none, or one keystroke would read out all it rewrites.
  const live = await page.evaluate(() => [...document.querySelectorAll('.results [aria-live], .results [role="status"], .results [role="alert"]')]
    .filter((x) => !x.closest('#sharing, #queueSection')).map((x) => [x.id, x.getAttribute('aria-live')]));
  assert.deepEqual(live, [['resultAnnounce', 'polite']]);
  assert.equal(await page.evaluate(() => document.getElementById('plan').closest('[aria-live]')), null);
});

test('the guide tables show the published values', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  assert.deepEqual(await rows(page, 'refTable'),
    strings(NAMES.map((g, i) => [g, ITEM_M[i], ITEM_F[i], 2 ** i, 2 ** (i + 1), `+${i}`])));
  assert.deepEqual(await rows(page, 'costTable'), strings(COSTS));
  assert.equal(await page.locator('#costTable').isVisible(), false, 'the cost table starts folded');
});

test('only the executable on 127.0.0.1 with a session parameter means app mode', async (t) => {
  const local = `http://127.0.0.1:${env.web.port}/`;
  const cases = [
    ['a host name', `${env.web.url}?session=abc`, false],
    ['the address without a session', local, false],
    ['the address with another parameter', `${local}?sessions=1`, false],
    ['the address with an empty session', `${local}?session=`, true],
  ];
  for (const [name, url, app] of cases) {
    env.web.paths.length = 0;
    const page = await visit(t, env.browser, url);
    const state = await page.evaluate(() => [APP, document.getElementById('download')?.hidden ?? null, document.getElementById('find').hidden]);
    assert.deepEqual(state, [app, OFFLINE ? app : null, !app], name);
    const legacy = app ? 'legacy.html?session=' : 'legacy.html';
    assert.deepEqual((await links(page, 'header a, footer a')).filter(([, h]) => h.startsWith('legacy')).map(([, h]) => h),
      [legacy, legacy], name);
    assert.equal(env.web.paths.includes('/api/settings'), app, name);
  }
});

const layout = (page) => page.evaluate(() => {
  const css = (sel) => getComputedStyle(document.querySelector(sel));
  const columns = (sel) => css(sel).gridTemplateColumns.split(' ').length;
  const width = (sel) => document.querySelector(sel).getBoundingClientRect().width;
  return {
    calc: columns('.calc'),
    ratio: Math.round((width('#form') / width('.results')) * 10) / 10,
    sticky: css('.results').position,
    fields: columns('.fields'),
    guide: columns('.cols'),
    copy: columns('.copy'),
    remove: Math.round(width('.copy .remove')) === Math.round(width('.copy')),
    rank: css('#resultRank').fontSize,
    panel: css('.panel').paddingTop,
    page: css('.page').paddingTop,
    overflow: document.documentElement.scrollWidth > innerWidth,
  };
});

test('the layout narrows to one column at 850 px and one field per line at 390 px', async (t) => {
  const cases = [
    [1280, { calc: 2, ratio: 1.3, sticky: 'sticky', fields: 3, guide: 2, copy: 4, remove: false, rank: '60px', panel: '20px', page: '20px', overflow: false }],
    [850, { calc: 1, ratio: 1, sticky: 'static', fields: 2, guide: 1, copy: 4, remove: false, rank: '48px', panel: '12px', page: '14px', overflow: false }],
    [390, { calc: 1, ratio: 1, sticky: 'static', fields: 1, guide: 1, copy: 2, remove: true, rank: '48px', panel: '12px', page: '14px', overflow: false }],
  ];
  for (const [width, want] of cases) {
    const page = await visit(t, env.browser, env.web.url, { record: { copies: [{ xp: 0, count: 1 }] } }, { viewport: { width, height: 900 } });
    assert.deepEqual(await layout(page), want, `${width} px`);
  }
  const page = await visit(t, env.browser, env.web.url);
  const palette = await page.evaluate(() => {
    const css = getComputedStyle(document.documentElement);
    return ['--bg', '--panel', '--line', '--text', '--muted', '--accent', '--violet', '--good'].map((p) => css.getPropertyValue(p).trim());
  });
  assert.deepEqual(palette, ['#10141e', '#1a2230', '#354154', '#edf2fa', '#b3bfd0', '#e6bd72', '#cfb5ff', '#9ee3b8']);
});

test('the printout holds the plan, the guide and the rules, black on white', async (t) => {
  const page = await visit(t, env.browser, env.web.url);
  await page.emulateMedia({ media: 'print' });
  const shown = await page.evaluate(() =>
    ['header', 'nav', '#form', '#feedback', 'footer', '.actions', '#copyPlan', '.results', '#guide', '#rules']
      .map((sel) => [sel, document.querySelector(sel).checkVisibility()]));
  assert.deepEqual(Object.fromEntries(shown), {
    header: false, nav: false, '#form': false, '#feedback': false, footer: false, '.actions': false, '#copyPlan': false,
    '.results': true, '#guide': true, '#rules': true,
  });
  const looks = await page.evaluate(() => {
    const css = (sel) => getComputedStyle(document.querySelector(sel));
    return {
      calc: css('.calc').display, results: css('.results').position, body: css('body').backgroundColor,
      panel: css('.results').backgroundColor, rank: css('#resultRank').color, muted: css('#resultProgress').color,
      details: css('details').breakInside,
    };
  });
  assert.deepEqual(looks, {
    calc: 'block', results: 'static', body: 'rgb(255, 255, 255)', panel: 'rgb(255, 255, 255)', rank: 'rgb(0, 0, 0)',
    muted: 'rgb(0, 0, 0)', details: 'avoid',
  });
  // Folded sections open for printing and fold again afterwards.
  await page.evaluate(() => dispatchEvent(new Event('beforeprint')));
  assert.equal(await page.locator('#costTable').isVisible(), true);
  await page.evaluate(() => dispatchEvent(new Event('afterprint')));
  assert.equal(await page.locator('#costTable').isVisible(), false);
});

test('screenshots at 1280 px, 390 px and in print', async (t) => {
  for (const [width, name, print] of [[1280, 'page-1280.png', false], [390, 'page-390.png', false], [1280, 'page-print.png', true]]) {
    const page = await visit(t, env.browser, env.web.url, {}, { viewport: { width, height: 900 } });
    confirmations(page, true);
    await page.click('#example');
    if (print) {
      await page.emulateMedia({ media: 'print' });
      await page.evaluate(() => dispatchEvent(new Event('beforeprint')));
    }
    await page.screenshot({ path: shotPath(name), fullPage: true });
  }
});

test('the first Tab reaches "Skip to your plan", which takes the focus to the plan', async (t) => {
  for (const width of [1280, 390]) {
    const page = await visit(t, env.browser, env.web.url, { record: { abs: 15, m: [6] } }, { viewport: { width, height: 900 } });
    await page.keyboard.press('Tab');
    const skip = await page.evaluate(() => {
      const at = document.activeElement;
      const box = at.getBoundingClientRect();
      return [at.textContent, at.getAttribute('href'), box.top >= 0 && box.bottom <= innerHeight && box.width > 0];
    });
    assert.deepEqual(skip, ['Skip to your plan', '#plan', true], `${width} px`);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement.id === 'plan');
    // The next Tab lands on the plan's first control.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.closest('#plan') !== null), true, `${width} px`);
  }
});
