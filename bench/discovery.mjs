// Speed of one discovery scan against find(1) over the same tree and depth.
// Run: node bench/discovery.mjs [runs]   (after building build/linux/rankwise)
//
// Generates a tree like a games folder (200,000 files in 20,000 folders,
// a few exports, nothing deeper than a scan looks) under a temporary folder,
// starts the executable with that tree as its working directory, and times
// /api/inventories and `find -maxdepth 5` alternately. Prints the median of
// the per-run ratios scan / find and, where strace is installed, the system
// calls of one scan (the server's threads, attached to while it runs) and
// of one find; then removes the tree.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { request, start } from '../tests/server/harness.mjs';

const runs = Number(process.argv[2]) || 7;
const EXPORTS = 6;

// 20 games, each with 10 × 10 × 10 asset folders below it: 20,000 folders at
// the deepest level a scan enters (four names below the root) and 2,220
// above them. Each deepest folder holds 9 files, each other one 9 as well.
function generate(top) {
  let files = 0;
  let folders = 0;
  const exports = [];
  const touch = (p) => { fs.closeSync(fs.openSync(p, 'w')); files++; };
  const fill = (dir, tag) => {
    fs.mkdirSync(dir);
    folders++;
    for (let k = 0; k < 9; k++) touch(path.join(dir, `${tag}_asset_${String(k).padStart(4, '0')}.pak`));
  };
  for (let g = 0; g < 20; g++) {
    const game = path.join(top, `Game ${g} Launcher`);
    fill(game, `game${g}`);
    for (let a = 0; a < 10; a++) {
      const da = path.join(game, `data${a}`);
      fill(da, `d${a}`);
      for (let b = 0; b < 10; b++) {
        const db = path.join(da, `bundle${b}`);
        fill(db, `b${b}`);
        for (let c = 0; c < 10; c++) fill(path.join(db, `chunk${c}`), `c${c}`);
      }
    }
  }
  for (let e = 0; e < EXPORTS; e++) {
    const where = path.join(top, `Game ${e * 3} Launcher`, `data${e}`, `bundle${e}`);
    const file = path.join(where, `Char${e}_Server-Inventory.txt`);
    fs.writeFileSync(file, 'Location\tName\tCount\n');
    files++;
    exports.push(file);
  }
  return { files, folders, exports };
}

// The "total" line of strace -c's summary.
const totalCalls = (file) => Number(/^\S+\s+\S+\s+\S+\s+(\d+)(?:\s+\d+)?\s+total$/m.exec(fs.readFileSync(file, 'utf8'))[1]);

// System calls of one scan and of one find, or null without strace. The
// scan's count includes the server's handling of that one request.
async function countCalls(run, tree, devNull) {
  if (spawnSync('strace', ['-V'], { stdio: 'ignore' }).status !== 0) return null;
  const out = path.join(work, 'strace');
  const tracer = spawn('strace', ['-f', '-c', '-o', `${out}.scan`, '-p', String(run.child.pid)], { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  tracer.stderr.on('data', (d) => { said += d; });
  // strace says "Process N attached" on standard error once it has.
  for (let i = 0; i < 500 && !/attached/.test(said); i++) await new Promise((r) => setTimeout(r, 10));
  assert.match(said, /attached/, 'strace attached to the server');
  const res = await request(run, '/api/inventories', { session: true });
  assert.equal(res.status, 200);
  const ended = new Promise((r) => tracer.on('exit', r));
  tracer.kill('SIGINT');
  await ended;
  const r = spawnSync('strace', ['-f', '-c', '-o', `${out}.find`, 'find', tree, '-maxdepth', '5'], { stdio: ['ignore', devNull, 'inherit'] });
  assert.equal(r.status, 0, 'find under strace');
  return { scan: totalCalls(`${out}.scan`), find: totalCalls(`${out}.find`) };
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rankwise-bench-'));
const tree = path.join(work, 'games');
let run;
const cleanUp = () => fs.rmSync(work, { recursive: true, force: true });
process.on('exit', cleanUp);
process.on('SIGINT', () => process.exit(130));

try {
  fs.mkdirSync(tree);
  const t0 = process.hrtime.bigint();
  const made = generate(tree);
  console.error(`tree: ${made.files} files in ${made.folders} folders (${(ms(t0) / 1000).toFixed(1)} s to make)`);

  run = await start({ cwd: tree });
  const devNull = fs.openSync('/dev/null', 'w');
  const find = () => {
    const t = process.hrtime.bigint();
    const r = spawnSync('find', [tree, '-maxdepth', '5'], { stdio: ['ignore', devNull, 'inherit'] });
    assert.equal(r.status, 0, 'find');
    return ms(t);
  };
  const scan = async () => {
    const t = process.hrtime.bigint();
    const res = await request(run, '/api/inventories', { session: true });
    const took = ms(t);
    assert.equal(res.status, 200);
    assert.equal(JSON.parse(res.text).files.length, EXPORTS, 'every export is found');
    return took;
  };

  await scan();
  find();
  const ratios = [];
  const scans = [];
  const finds = [];
  for (let i = 0; i < runs; i++) {
    // Alternating which goes first evens out what one leaves in the caches.
    let s, f;
    if (i % 2) { f = find(); s = await scan(); } else { s = await scan(); f = find(); }
    scans.push(s);
    finds.push(f);
    ratios.push(s / f);
  }
  console.error(`scan ms: ${scans.map((x) => x.toFixed(0)).join(' ')}; find ms: ${finds.map((x) => x.toFixed(0)).join(' ')}`);
  console.log(`discovery: median scan ${median(scans).toFixed(0)} ms, find ${median(finds).toFixed(0)} ms, median ratio scan/find ${median(ratios).toFixed(2)} over ${runs} runs`);
  const calls = await countCalls(run, tree, devNull);
  if (calls) console.log(`discovery: system calls of one scan ${calls.scan}, of one find ${calls.find} (ratio ${(calls.scan / calls.find).toFixed(2)})`);
} finally {
  await run?.stop();
  cleanUp();
}
