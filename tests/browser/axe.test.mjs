// Accessibility as axe-core judges it, on both pages in their main states at both widths:
// none on the current page, and on the previous page exactly what it has always had, so
// that neither can slip unnoticed.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { confirmations, harness, setup, visit } from './lib.mjs';
import { openLegacy } from './legacy.mjs';

const env = setup();
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const WIDTHS = [1280, 390];
// The previous page as it shipped: its return strip stands outside every landmark, and at
// 390 px its Fragment table scrolls sideways without a way in by keyboard.
const LEGACY = {
  1280: ['region: .returnStrip'],
  390: ['region: .returnStrip', 'scrollable-region-focusable: #fragments > .tableWrap'],
};

// Each violation as "rule: element, element".
async function violations(page) {
  await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`));
}

const openFolds = (page) => page.evaluate(() => document.querySelectorAll('details').forEach((d) => (d.open = true)));

// The Example, two upgrades queued, a plan shared, every fold open and the deeper search done.
async function mainState(page) {
  confirmations(page, true);
  await page.click('#example');
  await page.click('#queueAdd');
  await page.click('#spell');
  await page.click('#queueAdd');
  await page.click('#item');
  await page.click('#share');
  await page.locator('#shareCode').waitFor();
  await page.waitForFunction(() => !/^Checking/.test(document.getElementById('deeperStatus').textContent), null, { timeout: 10000 });
  await openFolds(page);
  await page.waitForFunction(() => [...document.querySelectorAll('#queue ol')].every((ol) => ol.children.length > 0));
}

test('the current page has no violation, on a website and inside the program', async (t) => {
  const r = await harness.start();
  t.after(() => r.stop());
  for (const [mode, url] of [['web', env.web.url], ['app', r.url]]) {
    for (const width of WIDTHS) {
      const page = await visit(t, env.browser, url, {}, { viewport: { width, height: 900 } });
      await mainState(page);
      assert.deepEqual(await violations(page), [], `${mode}, ${width} px`);
    }
  }
});

test('the previous page has exactly the violations it shipped with', async (t) => {
  for (const width of WIDTHS) {
    for (const tab of ['#spellTab', '#itemTab']) {
      const page = await openLegacy(t, env.browser, env.web.url, { viewport: { width, height: 900 } });
      await page.click(tab);
      await openFolds(page);
      assert.deepEqual(await violations(page), LEGACY[width], `${tab}, ${width} px`);
    }
  }
});
