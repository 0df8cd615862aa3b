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

function embed(webhook) {
  const out = tempDir('rankwise-embed-');
  const args = [`-DWEB=${path.join(root, 'web')}`, `-DOUT=${out}`];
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
