// Shared by the tests of the previous-version page (legacy.html).

// The page has done its first calculation once the result note is written.
export const ready = (page) => page.waitForFunction(() => document.getElementById('resultNote').textContent !== '');

// Opens legacy.html under `base` in a context of its own, closed when the
// test `t` ends, and waits for the first calculation. `setup(page)` runs
// before the page loads; uncaught page errors are collected in page.errors.
export async function openLegacy(t, browser, base, { query = '', setup, viewport, context: contextOptions = {} } = {}) {
  const context = await browser.newContext(viewport ? { ...contextOptions, viewport } : contextOptions);
  context.setDefaultTimeout(5000);
  t.after(() => context.close());
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  if (setup) await setup(page);
  await page.goto(new URL(`legacy.html${query}`, base).href);
  await ready(page);
  return page;
}

export const grades = (values = {}) => Object.assign(new Array(10).fill(0), values);

// Fills the form as a player would; every input event recalculates at once.
export async function fill(page, { mode, start, progress, goal, m = {}, f = {}, v, condense, legacy } = {}) {
  if (mode) await page.click(mode === 'item' ? '#itemTab' : '#spellTab');
  if (start !== undefined) await page.selectOption('#startTier', String(start));
  if (progress !== undefined) await page.fill('#progressXp', String(progress));
  if (goal !== undefined) await page.selectOption('#goalTier', String(goal));
  for (const [i, n] of Object.entries(m)) await page.fill(`#mote${i}`, String(n));
  for (const [i, n] of Object.entries(f)) await page.fill(`#fragment${i}`, String(n));
  if (v !== undefined) await page.fill('#voidCount', String(v));
  if (condense !== undefined) await page.setChecked('#allowCondense', condense);
  if (legacy !== undefined && legacy !== (await page.evaluate(() => legacyMode))) await page.click('#legacyToggleBtn');
}

// What the results panel shows, as text.
export const results = (page) => page.evaluate(() => {
  const t = (id) => document.getElementById(id).textContent;
  const shown = (id) => !document.getElementById(id).hidden;
  const rows = (id) => [...document.getElementById(id).children].map((r) =>
    (r.children.length ? [...r.children].map((c) => c.textContent).filter((x) => x !== '') : [r.textContent]));
  return {
    mode: t('resultMode'),
    rank: t('finalRank'),
    goal: t('goalStatus'),
    progress: t('progressText'),
    pct: t('progressPct'),
    bar: document.getElementById('progressBar').style.width,
    usedXp: t('usedXp'),
    label: t('usedXpLabel'),
    pieces: t('motesUsed'),
    voidUsed: t('voidUsed'),
    left: t('blockedCount'),
    compare: shown('itemCompare') ? [t('directOnlyResult'), t('condensedResult'), t('condenseLoss'), t('leftItemValue')] : null,
    plan: rows('planRows'),
    condense: shown('conversionPlan') ? rows('conversionRows') : null,
    note: t('resultNote'),
  };
});
