// Filling the webhook into the pages at build time: whatever the file
// holds, the pages get exactly its trimmed text as a string, and nothing in
// it can end the string or the script element.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';
import { bin, root, tempDir, wine } from './harness.mjs';

function embed(webhook, web = path.join(root, 'web'), extra = []) {
  const out = tempDir('rankwise-embed-');
  const args = [`-DWEB=${web}`, `-DOUT=${out}`, ...extra];
  if (webhook !== undefined) {
    const file = path.join(out, 'webhook.txt');
    fs.writeFileSync(file, webhook);
    args.push(`-DWEBHOOK_FILE=${file}`);
  }
  const r = spawnSync('cmake', [...args, '-P', path.join(root, 'cmake/embed.cmake')], { encoding: 'utf8' });
  return { ...r, out };
}

// The pages' names for the webhook constant.
const CONSTANT = { 'index.html': 'WEBHOOK', 'legacy.html': 'DISCORD_WEBHOOK' };

// The value of the page's webhook constant as its script would see it.
function webhookOf(html, name) {
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  const line = scripts.map((s) => new RegExp(`const ${name} = .*;`).exec(s)).find(Boolean);
  assert.ok(line, `a ${name} constant inside a whole script element`);
  return vm.runInNewContext(`${line[0].replace('const ', 'var ')} ${name}`);
}

test('the webhook reaches both pages as exactly its trimmed text', () => {
  const cases = [
    ['https://discord.com/api/webhooks/123/abc-DEF_ghi\n', 'https://discord.com/api/webhooks/123/abc-DEF_ghi'],
    ['  \r\n https://h/x?a=1&b=2 \r\n', 'https://h/x?a=1&b=2'],
    [`https://h/"</script><script>alert(1)</script>'\\x3c\\`, `https://h/"</script><script>alert(1)</script>'\\x3c\\`],
    ['', ''],
    [undefined, ''],
  ];
  for (const [file, expected] of cases) {
    const r = embed(file);
    assert.equal(r.status, 0, r.stderr);
    for (const page of ['index.html', 'legacy.html']) {
      const html = fs.readFileSync(path.join(r.out, 'site', page), 'utf8');
      assert.equal(webhookOf(html, CONSTANT[page]), expected, `${page}: ${JSON.stringify(file)}`);
      assert.doesNotMatch(html, /alert\(1\)<\/script>/, `${page}: the literal cannot end the script`);
    }
    // The executable gets the file's bytes as they are; it trims them itself.
    const assets = fs.readFileSync(path.join(r.out, 'assets.cpp'), 'utf8');
    const bytes = Buffer.from(file ?? '');
    assert.match(assets, new RegExp(`webhook\\(webhook_bytes, ${bytes.length}\\)`));
  }
});

test('a webhook that is not printable ASCII stops the build', () => {
  for (const file of ['https://h/caf\u00e9', 'https://h/a\tb', 'https://h/\u2028']) {
    const r = embed(file);
    assert.notEqual(r.status, 0, JSON.stringify(file));
    assert.match(r.stderr, /printable ASCII/);
  }
});

// The Linux build puts no offline program beside the pages, so they must not offer one.
test('a build without the offline program leaves its download link out of both pages', () => {
  for (const [extra, offered] of [[[], true], [['-DOFFLINE_EXE=ON'], true], [['-DOFFLINE_EXE=OFF'], false]]) {
    const r = embed('https://h/x', undefined, extra);
    assert.equal(r.status, 0, r.stderr);
    for (const page of ['index.html', 'legacy.html']) {
      const html = fs.readFileSync(path.join(r.out, 'site', page), 'utf8');
      assert.equal(/Download Offline Version|href="rankwise\.exe"/.test(html), offered, `${page} ${extra}`);
      assert.match(html, /Previous version \(1\.2\)|Return to Rankwise 1\.3/, `${page} ${extra}: the rest stays`);
    }
  }
});

// A web folder of its own: the template and sources given, and the other two assets.
function webDir(files) {
  const web = tempDir('rankwise-web-');
  const all = { 'legacy.html': '<script>const DISCORD_WEBHOOK = /*RANKWISE_WEBHOOK*/"";</script>\n', 'rankwise.ico': 'icon', ...files };
  for (const [name, text] of Object.entries(all)) {
    fs.mkdirSync(path.dirname(path.join(web, name)), { recursive: true });
    fs.writeFileSync(path.join(web, name), text);
  }
  return web;
}

test('the planner page is its template with each source in the place of its include line', () => {
  const web = webDir({
    'page.html': '@@first.js\n<p>@@first.js is named here, not included</p>\n@@ui/a.css\n@@ui/b.js\n@@c.js\n</html>\n',
    'first.js': 'one;\n@@c.js\n',
    'ui/a.css': 'two {}',
    'ui/b.js': '',
    'c.js': 'const WEBHOOK = /*RANKWISE_WEBHOOK*/"";\n',
  });
  const r = embed('https://h/x', web);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(fs.readFileSync(path.join(r.out, 'site', 'index.html'), 'utf8'),
    'one;\n@@c.js\n<p>@@first.js is named here, not included</p>\ntwo {}\nconst WEBHOOK = "https://h/x";\n</html>\n');
});

test('a source that could end its element early, or a faulty include line, stops the build', () => {
  const page = '<script>\n@@a.js\n</script>\n';
  const a = 'const WEBHOOK = /*RANKWISE_WEBHOOK*/"";\n';
  const cases = [
    [{ 'a.js': `${a}x = "</script><b>";\n` }, /a\.js holds "<\/script"/],
    [{ 'a.js': `${a}/* </STYLE */\n` }, /a\.js holds "<\/STYLE"/],
    [{ 'a.js': `${a}x = "<!--";\n` }, /a\.js holds "<!--"/],
    [{ 'page.html': `${page}@@b.js\n` }, /includes b\.js, which is missing/],
    [{ 'page.html': `${page}@@a.js\n` }, /includes a\.js twice/],
    [{ 'page.html': `${page}@@../a.js\n` }, /"@@\.\.\/a\.js" does not name/],
    [{ 'page.html': `${page}@@ a.js\n` }, /"@@ a\.js" does not name/],
    [{ 'page.html': '<script>\n@@a.js' }, /"@@a\.js" must end with a line feed/],
  ];
  for (const [files, message] of cases) {
    const r = embed(undefined, webDir({ 'page.html': page, 'a.js': a, ...files }));
    assert.notEqual(r.status, 0, JSON.stringify(files));
    assert.match(r.stderr.replace(/\s+/g, ' '), message, JSON.stringify(files));
  }
});

// The build itself, configured on a copy of the sources: the embed step must run again
// whenever any source of the page changes, or the template does, so that no build ships
// a page older than its sources.
test('a change to any source of the page, or to its template, embeds the page again', () => {
  const src = tempDir('rankwise-src-');
  for (const name of ['CMakeLists.txt', 'cmake', 'server', 'web']) {
    fs.cpSync(path.join(root, name), path.join(src, name), { recursive: true });
  }
  const build = path.join(src, 'build');
  const run = (...args) => {
    const r = spawnSync('cmake', args, { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stdout + r.stderr);
  };
  run('-S', src, '-B', build, '-DBUILD_TESTING=OFF');
  const page = () => {
    run('--build', build, '--target', 'embed_assets');
    return fs.readFileSync(path.join(build, 'site', 'index.html'), 'utf8');
  };
  const web = path.join(src, 'web');
  const template = fs.readFileSync(path.join(web, 'page.html'), 'utf8');
  const sources = [...template.matchAll(/^@@(.+)$/gm)].map((m) => m[1]);
  assert.ok(sources.length >= 4, 'the template names its sources');
  page();
  for (const name of sources) {
    const mark = `/* changed: ${name} */\n`;
    fs.appendFileSync(path.join(web, name), mark);
    assert.ok(page().includes(mark), `a change to ${name} reaches the page`);
  }
  // A source the template newly names is embedded, and from then on followed too.
  fs.writeFileSync(path.join(web, 'ui/extra.js'), 'const extra = 1;\n');
  fs.writeFileSync(path.join(web, 'page.html'), template.replace('@@ui/app.js\n', '@@ui/extra.js\n@@ui/app.js\n'));
  assert.match(page(), /const extra = 1;\n/);
  fs.writeFileSync(path.join(web, 'ui/extra.js'), 'const extra = 2;\n');
  assert.match(page(), /const extra = 2;\n/);
});

// A website is made of a build's site/ folder: every file its pages link
// to must be there, the executable that "Download Offline Version" offers
// included. Only the Windows build has that executable.
test('the site folder holds every file its pages link to', { skip: !wine && 'only the Windows build offers the executable' }, () => {
  const site = path.join(path.dirname(bin), 'site');
  for (const page of fs.readdirSync(site).filter((f) => f.endsWith('.html'))) {
    const html = fs.readFileSync(path.join(site, page), 'utf8');
    const targets = [...html.matchAll(/\b(?:href|src)="([^"#][^"]*)"/g)].map((m) => m[1])
      .filter((t) => !/^[a-z][a-z0-9+.-]*:/i.test(t) && !t.startsWith('/'));
    assert.ok(targets.includes('rankwise.exe'), `${page} offers the executable`);
    for (const target of targets) assert.ok(fs.existsSync(path.join(site, target)), `${page} links to ${target}, which is missing`);
  }
  assert.ok(fs.readFileSync(path.join(site, 'rankwise.exe')).equals(fs.readFileSync(bin)), 'the very executable of the build');
});
