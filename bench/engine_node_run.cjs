// The engine's conversion in Node against pageconv, in the same run, as a
// script of Node's converts: through the npm package's convert (its
// CommonJS entry, as the page's build makes it), the page file's bytes in,
// pageconv's frame file back as one Uint8Array. Alternating with pageconv
// (spawn to exit) on the same file, whose frame file the first conversion
// (which starts the engine, and is left out) is compared with, byte for
// byte. A 5 100-page file (the target's), and whole_run's 51 000 pages of
// the page's benchmark, with no target. Usage:
// engine_node_run.cjs PACKAGE_ENTRY BENCHDIR [rounds] (the package's
// dist/flipbook.js and the benchmarks' build).
'use strict';

const child_process = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const [entry, bench_dir] = process.argv.slice(2, 4).map((file) => path.resolve(file));
const ROUNDS = Number(process.argv[4] || 9);
// The pages of each file: the target's, then the page's benchmark's.
const SIZES = [{ pages: 5100, target: 1.5 }, { pages: 51000, target: null }];
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-node-bench-'));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)} ms`;
const since_ms = (started) => Number(process.hrtime.bigint() - started) / 1e6;

function pageconv_ms(page_file) {
  const started = process.hrtime.bigint();
  const run = child_process.spawnSync(path.join(bench_dir, 'pageconv', 'pageconv'), [page_file], { cwd: WORK });
  const ms = since_ms(started);
  if (run.status !== 0) throw new Error('pageconv failed: ' + run.stderr);
  return ms;
}

async function main() {
  const { convert } = require(entry);
  console.log(`the package's convert in Node ${process.versions.node} against pageconv, median of ${ROUNDS} ` +
    'rounds, alternating');
  let met = true;
  for (const { pages, target } of SIZES) {
    const page_file = path.join(WORK, `long${pages}.pag`);
    const made = child_process.spawnSync(path.join(bench_dir, 'bench', 'whole_run'), ['--page-file', page_file,
      String(pages)]);
    if (made.status !== 0) throw new Error('whole_run --page-file failed');
    const bytes = new Uint8Array(fs.readFileSync(page_file));
    const name = path.basename(page_file);
    pageconv_ms(page_file);
    const expected = fs.readFileSync(page_file.replace(/pag$/, 'kdk'));
    if (!expected.equals(await convert(bytes, name))) throw new Error(`convert's frame file of ${name} is not pageconv's`);
    const native = [];
    const node = [];
    for (let round = 0; round < ROUNDS; ++round) {
      native.push(pageconv_ms(page_file));
      const converting = process.hrtime.bigint();
      await convert(bytes, name);
      node.push(since_ms(converting));
    }
    const ratio = median(node) / median(native);
    const verdict = target === null ? 'no target' : `target ${target}x: ${ratio <= target ? 'met' : 'MISSED'}`;
    if (target !== null) met &&= ratio <= target;
    console.log(`  ${pages} pages (${(expected.length / 1e6).toFixed(0)} MB out): pageconv ` +
      `${median(native).toFixed(1)} ms (spawn to exit), convert ${median(node).toFixed(1)} ms (called to its ` +
      `promise settled): ${ratio.toFixed(2)}x, ${verdict}`);
    console.log(`    the rounds: pageconv ${spread(native)}, convert ${spread(node)}`);
    fs.rmSync(page_file);
  }
  if (!met) console.log('a target missed');
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
}).finally(() => {
  fs.rmSync(WORK, { recursive: true, force: true });
  // The package's engine thread would keep Node waiting.
  process.exit();
});
