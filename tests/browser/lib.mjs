// Shared by the browser tests: the system's Chromium driven by playwright-core,
// the built site served from localhost, and the real executable for app mode.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const build = path.resolve(root, process.env.RANKWISE_BUILD || 'build/linux');
export const site = path.join(build, 'site');
export const out = path.join(root, 'tests/out');
// Only a build that puts the offline program into site/ has pages that offer it.
export const OFFLINE = fs.existsSync(path.join(site, 'rankwise.exe'));
process.env.RANKWISE_BIN ||= path.join(build, 'rankwise');
export const harness = await import('../server/harness.mjs');

export const KEY = 'rankwise13';
export const PUBLISHED_FXP = [2, 3, 4, 6, 8, 11, 16, 22, 32, 45];
export const zeros = () => new Array(10).fill(0);
// The record an empty form produces, fields in their stored order.
export const defaults = () => ({
  mode: 'item', abs: 0, goal: 10, m: zeros(), f: zeros(), v: 0, legacy: false, preserve: false,
  condense: true, upgradeCopies: true, fmax: 7, noFCondense: false, fxp: PUBLISHED_FXP.slice(),
  copies: [], bank: false,
});

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  throw new Error(`${name} not found on PATH`);
}

// Playwright gives every launch a fresh, temporary profile of its own.
export function launch() {
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: onPath('chromium'), headless: true, args });
}

// Starts Chromium (and, unless told otherwise, the site server) before a
// file's tests and ends both after them.
export function setup({ site: withSite = true } = {}) {
  const env = {};
  before(async () => {
    env.browser = await launch();
    if (withSite) env.web = await serve();
  });
  after(async () => {
    await env.browser?.close();
    await env.web?.close();
  });
  return env;
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.ico': 'image/x-icon' };

// Serves the built site as a website would, and notes every path asked for.
export async function serve(dir = site, host = '127.0.0.1') {
  const paths = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    paths.push(url.pathname);
    const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    const file = path.join(dir, name);
    if (name.includes('/') || name.includes('..') || !fs.existsSync(file)) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const { port } = server.address();
  return {
    port,
    paths,
    url: `http://localhost:${port}/`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// Opens the page and waits for its first calculation. `record` (a value, or a
// raw string) is placed in local storage before the page's scripts run on
// its first load; `setup(page)` runs before the page is loaded.
export async function open(context, url, { record, setup } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  if (record !== undefined) {
    const text = typeof record === 'string' ? record : JSON.stringify(record);
    await page.addInitScript(([key, value]) => {
      if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem(key, value);
      }
    }, [KEY, text]);
  }
  if (setup) await setup(page);
  await page.goto(url);
  await ready(page);
  return page;
}

export const ready = (page) => page.waitForFunction(() => document.getElementById('steps').children.length > 0);

export const SEARCHING = 'Checking every order of operations…';
// Waits until the deeper search has answered for the form's plan and for every queued
// upgrade: the route on screen, and every text about it, stays as it is from then on.
export const searched = (page) => page.waitForFunction((searching) => {
  const form = document.getElementById('deeperStatus').textContent;
  return form !== '' && form !== searching && [...document.querySelectorAll('#queue .qroute')].every((p) => p.textContent !== searching);
}, SEARCHING, { timeout: 30000 });

// Hands the page every answer of its route search changed by `change`, which runs in the
// page (so it names no constant of the test), as the search gives them when its budget runs
// out. A route's answer is { plan, exhaustive }; what a record still needs, { needs, exhaustive }.
export const rewriteAnswers = (page, change) => page.addInitScript((source) => {
  const rewrite = (0, eval)(source);
  const Original = Worker;
  window.Worker = class extends Original {
    set onmessage(handler) {
      super.onmessage = (e) => handler({ data: rewrite(e.data) });
    }
  };
}, change.toString());

// The record of the latest calculation, as stored.
export const stored = (page) => page.evaluate((key) => localStorage.getItem(key), KEY);
export const record = async (page) => JSON.parse(await stored(page));

// Answers every confirmation with `answer` and collects the questions.
export function confirmations(page, answer) {
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.message());
    if (answer) d.accept();
    else d.dismiss();
  });
  return asked;
}

export const text = (page, id) => page.locator(`#${id}`).textContent();
export const rows = (page, id) =>
  page.$$eval(`#${id} tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
// A step list's items as the planner words them, and apart from them where each step leaves
// the thing it acts on (null for an item without).
export const items = (page, id) => page.$$eval(`#${id} li`, (lis) => lis.map((li) => li.firstChild.textContent));
export const states = (page, id) => page.$$eval(`#${id} li`, (lis) => lis.map((li) => li.querySelector('.state')?.textContent ?? null));

export function shotPath(name) {
  fs.mkdirSync(out, { recursive: true });
  return path.join(out, name);
}

// A page in a context of its own, closed when the test `t` ends.
export async function visit(t, browser, url, options = {}, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  context.setDefaultTimeout(5000);
  t.after(() => context.close());
  return open(context, url, options);
}

// Counts the calculations of a page: each one stores its record once.
export function countSaves(page) {
  return page.addInitScript((key) => {
    window.saves = 0;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      if (k === key) window.saves++;
      return setItem.call(this, k, v);
    };
  }, KEY);
}
export const saves = (page) => page.evaluate(() => window.saves);
