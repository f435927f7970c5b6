// The page in headless Chromium against the native programs, in the same
// run: converting a 5100-page file (whole_run's, the sample played forward
// and back) in the page against pageconv on it, and the time to draw a frame
// of it, of the frame file and on a seek. Usage: page_run.cjs WEBDIR
// BENCHDIR [rounds] (the page's build and the benchmarks' build).
'use strict';

const child_process = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [web_dir, bench_dir] = process.argv.slice(2, 4).map((dir) => path.resolve(dir));
const ROUNDS = Number(process.argv[4] || 9);
const PAGES = 5100;
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-page-bench-'));
const PAGE_FILE = path.join(WORK, 'long.pag');
// The targets: the page converts in at most this many times pageconv's
// time, and draws a frame in under this many milliseconds (60 a second).
const CONVERT_TARGET = 2;
const DRAW_TARGET_MS = 2;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];

// pageconv on the file, spawn to exit, the frame file removed after each.
function pageconv_ms() {
  const started = process.hrtime.bigint();
  const run = child_process.spawnSync(path.join(bench_dir, 'pageconv', 'pageconv'), [PAGE_FILE], { cwd: WORK });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (run.status !== 0) throw new Error('pageconv failed: ' + run.stderr);
  return ms;
}

async function open(page, file) {
  const input = await page.$('#open');
  await page.evaluate(() => { document.getElementById('info').textContent = ''; });
  await input.uploadFile(file);
  await page.waitForFunction(() => document.getElementById('frame-count').textContent !== '-' &&
    document.getElementById('info').textContent !== '');
}

// The page's conversion of the file shown as #convert runs it, the frame
// file read out of the module, without the download: milliseconds.
const page_convert_ms = (page) => page.evaluate(() => {
  const started = performance.now();
  const name = shown.name;
  const result = call_with('web_convert', [name]);
  const out = name.slice(0, -3) + 'kdk';
  engine.FS.chmod(out, 0o644);
  const bytes = engine.read_file_reused(out);
  const ms = performance.now() - started;
  if (result.status !== 0 || bytes.length === 0) throw new Error(result.text);
  return ms;
});

// Each frame drawn in order, as playing draws them, then frames far apart
// as a seek draws them: the milliseconds of each.
const draw_ms = (page) => page.evaluate(() => {
  const times = (order) => order.map((index) => {
    const started = performance.now();
    show_frame(index);
    return performance.now() - started;
  });
  const count = shown.count;
  const in_order = times([...Array(count).keys()]);
  const seeks = times([...Array(200).keys()].map((k) => (k * 2654435761) % count));
  return { in_order, seeks };
});

async function main() {
  const made = child_process.spawnSync(path.join(bench_dir, 'bench', 'whole_run'), ['--page-file', PAGE_FILE, String(PAGES)]);
  if (made.status !== 0) throw new Error('whole_run --page-file failed');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--user-data-dir=' + path.join(WORK, 'profile')] });
  try {
    const page = await browser.newPage();
    await page.goto('file://' + path.join(web_dir, 'index.html'));
    await page.waitForFunction(() => document.body.dataset.ready === 'yes');
    await open(page, PAGE_FILE);
    const first_native = pageconv_ms();
    const first_web = await page_convert_ms(page);
    // Alternating, so that a slower spell of the shared machine falls on both.
    const native = [];
    const web = [];
    for (let round = 0; round < ROUNDS; ++round) {
      native.push(pageconv_ms());
      web.push(await page_convert_ms(page));
    }
    const page_file = await draw_ms(page);
    await open(page, path.join(WORK, 'long.kdk'));
    const frame_file = await draw_ms(page);
    const ratio = median(web) / median(native);
    console.log(`the page against pageconv on a ${PAGES}-page file, median of ${ROUNDS} rounds`);
    console.log(`  pageconv ${median(native).toFixed(1)} ms (spawn to exit), the page ${median(web).toFixed(1)} ms ` +
      `(web_convert and the frame file read out): ${ratio.toFixed(2)}x, target ${CONVERT_TARGET}x: ` +
      (ratio <= CONVERT_TARGET ? 'met' : 'MISSED'));
    console.log(`  the first round, left out of the medians: pageconv ${first_native.toFixed(1)} ms, the page ` +
      `${first_web.toFixed(1)} ms (${(first_web / first_native).toFixed(2)}x)`);
    console.log(`a frame drawn (web_draw and putImageData), ms: median, 99th percentile, slowest; target ` +
      `${DRAW_TARGET_MS} ms`);
    let missed = ratio > CONVERT_TARGET;
    for (const [name, times] of [['page file, in order', page_file.in_order], ['page file, seeks', page_file.seeks],
      ['frame file, in order', frame_file.in_order], ['frame file, seeks', frame_file.seeks]]) {
      const typical = quantile(times, 0.99);
      missed ||= typical >= DRAW_TARGET_MS;
      console.log(`  ${name.padEnd(22)} ${median(times).toFixed(2)} ${typical.toFixed(2)} ` +
        `${Math.max(...times).toFixed(2)}: ${typical < DRAW_TARGET_MS ? 'met' : 'MISSED'}`);
    }
    if (missed) console.log('a target missed');
  } finally {
    await browser.close();
    fs.rmSync(WORK, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
