// The page in headless Chromium against the native programs, in the same
// run, measured as a user meets the page: through its controls and the
// element ids docs/web.md names, nothing of its insides. A 51 000-page file
// (whole_run's, the sample played forward and back) converted by a click on
// #convert until the frame file's download has arrived, against pageconv on
// it, alternating; the longest task on the page's thread meanwhile; and
// frames drawn as the player shows them: stepped with the right arrow key,
// sought with #seek and played with #play, of the page file and of its frame
// file. Usage: page_run.cjs WEBDIR BENCHDIR [rounds] (the page's build and
// the benchmarks' build).
'use strict';

const child_process = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [web_dir, bench_dir] = process.argv.slice(2, 4).map((dir) => path.resolve(dir));
const ROUNDS = Number(process.argv[4] || 9);
// As long as a real film's.
const PAGES = 51000;
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-page-bench-'));
const PAGE_FILE = path.join(WORK, 'long.pag');
const FRAME_FILE = path.join(WORK, 'long.kdk');
const DOWNLOADS = path.join(WORK, 'downloads');
// The targets: the page converts, click to download, in at most this many
// times pageconv's time; no task holds its thread up longer than this
// meanwhile; a frame is drawn within this many milliseconds of being asked
// for (far inside a frame's time at 60 a second); and playing draws the
// frames a second asked for, within this many.
const CONVERT_TARGET = 1.5;
const LONG_TASK_TARGET_MS = 50;
const DRAW_TARGET_MS = 2;
const RATE_TOLERANCE = 1;
// Frames stepped in order from the first (the sample's 300 forward, back,
// forward and back), and frames sought far apart over the whole file.
const STEPS = 1200;
const SEEKS = 200;
// The player's speeds measured, and for how long each after its first
// frames (whose schedule begins with the click).
const PLAY_FPS = [60, 30];
const PLAY_WARM_UP_MS = 300;
const PLAY_MS = 3000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
const spread = (values) => `${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)} ms`;
const since_ms = (started) => Number(process.hrtime.bigint() - started) / 1e6;
const verdict = (met) => (met ? 'met' : 'MISSED');

// The chromium on PATH, else Debian's.
function chromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
    const file = path.join(dir, 'chromium');
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {
      // Not in this folder.
    }
  }
  return '/usr/bin/chromium';
}

// pageconv on the file, spawn to exit; its frame file stays for the page's
// to be compared with and opened.
function pageconv_ms() {
  const started = process.hrtime.bigint();
  const run = child_process.spawnSync(path.join(bench_dir, 'pageconv', 'pageconv'), [PAGE_FILE], { cwd: WORK });
  const ms = since_ms(started);
  if (run.status !== 0) throw new Error('pageconv failed: ' + run.stderr);
  return ms;
}

// Downloads as Chromium reports them: each is written to DOWNLOADS under its
// guid (so that a name used before is never changed to a new one), and
// next() settles when the next one has been written whole.
function watch_downloads(session) {
  let waiting = null;
  const names = new Map();
  session.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
  session.on('Browser.downloadProgress', (event) => {
    if (!waiting || (event.state !== 'completed' && event.state !== 'canceled')) return;
    const { resolve, reject } = waiting;
    waiting = null;
    if (event.state === 'canceled') reject(new Error(`the download of ${names.get(event.guid)} was cancelled`));
    else resolve({ name: names.get(event.guid), file: path.join(DOWNLOADS, event.guid), bytes: event.receivedBytes });
  });
  return { next: () => new Promise((resolve, reject) => { waiting = { resolve, reject }; }) };
}

// Nothing running, and the frame shown drawn.
const settled = (page) => page.waitForFunction(() => {
  const field = (id) => document.getElementById(id);
  return field('state').hidden && (field('frame-count').textContent === '-' ||
    field('frame').dataset.drawn === field('frame-number').textContent);
}, { polling: 'mutation' });

// Tasks on the page's thread longer than 50 ms (a long task's least) from
// now until longest_task() is asked.
const watch_long_tasks = (page) => page.evaluate(() => {
  window.bench_long_tasks = [];
  window.bench_long_task_observer = new PerformanceObserver((list) =>
    window.bench_long_tasks.push(...list.getEntries().map((entry) => entry.duration)));
  window.bench_long_task_observer.observe({ type: 'longtask' });
});

// The longest, in ms; 0 when none passed 50 ms.
const longest_task = (page) => page.evaluate(() => {
  const observer = window.bench_long_task_observer;
  window.bench_long_tasks.push(...observer.takeRecords().map((entry) => entry.duration));
  observer.disconnect();
  return Math.max(0, ...window.bench_long_tasks);
});

// The file picked with #open, until its count is shown and its first frame
// drawn: milliseconds, and the longest task meanwhile.
async function open(page, file, count) {
  await page.evaluate(() => { document.getElementById('info').textContent = ''; });
  await watch_long_tasks(page);
  const input = await page.$('#open');
  const started = process.hrtime.bigint();
  await input.uploadFile(file);
  await page.waitForFunction((count) => document.getElementById('frame-count').textContent === count &&
    document.getElementById('info').textContent !== '', { polling: 'mutation' }, String(count));
  await settled(page);
  const ms = since_ms(started);
  return { ms, longest: await longest_task(page) };
}

// One conversion of the file shown: from the click on #convert to the frame
// file downloaded whole (and to #done saying what was made, timed in the
// page from the click's event), and the longest task meanwhile. The
// download is checked against pageconv's frame file (byte for byte when
// whole is set, else by size) and removed.
async function page_convert(page, downloads, whole) {
  await watch_long_tasks(page);
  await page.evaluate(() => {
    const done = document.getElementById('done');
    done.textContent = '';
    window.bench_convert = {};
    document.getElementById('convert').addEventListener('click', () => {
      window.bench_convert.clicked = performance.now();
    }, { once: true, capture: true });
    const observer = new MutationObserver(() => {
      if (done.textContent === '') return;
      window.bench_convert.done = performance.now();
      observer.disconnect();
    });
    observer.observe(done, { childList: true, characterData: true, subtree: true });
  });
  const arrived = downloads.next();
  const started = process.hrtime.bigint();
  await page.click('#convert');
  const download = await arrived;
  const ms = since_ms(started);
  await settled(page);
  const longest = await longest_task(page);
  const { clicked, done } = await page.evaluate(() => window.bench_convert);
  const done_text = await page.$eval('#done', (element) => element.textContent);
  const expected = fs.statSync(FRAME_FILE).size;
  if (download.name !== path.basename(FRAME_FILE) || download.bytes !== expected ||
      fs.statSync(download.file).size !== expected ||
      (whole && !fs.readFileSync(download.file).equals(fs.readFileSync(FRAME_FILE))))
    throw new Error(`the page's download ${download.name} (${download.bytes} bytes) is not pageconv's ` +
      `frame file (${expected} bytes); #done: ${done_text}`);
  fs.rmSync(download.file);
  return { ms, done_ms: done - clicked, longest };
}

// Milliseconds from each step with the right arrow key, from the first
// frame, to its frame drawn (#frame's data-drawn), timed in the page. After
// a key Chromium draws its next frame before it runs the worker's answer,
// whenever that came, so each step is also timed from that frame (its
// animation frame's callback) on: the page's own part. Pairs [from the key,
// from the frame].
async function step_ms(page) {
  // The keys go to the page, not to a control that has the focus.
  await page.evaluate(() => {
    document.activeElement.blur();
    const canvas = document.getElementById('frame');
    window.bench_steps = [];
    window.bench_on_key = () => {
      const pressed = performance.now();
      let framed = null;
      requestAnimationFrame(() => { framed = performance.now(); });
      window.bench_drawn = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (canvas.dataset.drawn !== document.getElementById('frame-number').textContent) return;
          observer.disconnect();
          const drawn = performance.now();
          window.bench_steps.push([drawn - pressed, drawn - (framed === null ? pressed : framed)]);
          resolve();
        });
        observer.observe(canvas, { attributes: true, attributeFilter: ['data-drawn'] });
      });
    };
    window.addEventListener('keydown', window.bench_on_key, { capture: true });
  });
  await page.keyboard.press('Home');
  await page.evaluate(() => window.bench_drawn);
  await page.evaluate(() => { window.bench_steps = []; });
  for (let step = 1; step <= STEPS; ++step) {
    await page.keyboard.press('ArrowRight');
    await page.evaluate(() => window.bench_drawn);
  }
  const frame = await page.$eval('#frame-number', (element) => element.textContent);
  if (frame !== String(STEPS)) throw new Error(`${STEPS} steps from the first frame reached frame ${frame}`);
  return page.evaluate(() => {
    window.removeEventListener('keydown', window.bench_on_key, { capture: true });
    return window.bench_steps;
  });
}

// Milliseconds from each seek with #seek, as dragging it does (the slider
// set, its input event), to its frame drawn: frames far apart over the file.
const seek_ms = (page, count) => page.evaluate(async (frames) => {
  const canvas = document.getElementById('frame');
  const slider = document.getElementById('seek');
  const times = [];
  for (const index of frames) {
    const drawn = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (canvas.dataset.drawn !== String(index)) return;
        observer.disconnect();
        resolve(performance.now());
      });
      observer.observe(canvas, { attributes: true, attributeFilter: ['data-drawn'] });
    });
    const started = performance.now();
    slider.value = String(index);
    slider.dispatchEvent(new Event('input'));
    times.push(await drawn - started);
  }
  return times;
}, [...Array(SEEKS).keys()].map((k) => (k * 2654435761) % count));

// Playing at fps from #play's click to its next: the frames drawn a second
// (#frame's data-drawn, each change) over PLAY_MS after the warm-up, the
// frames shown (#frame-number) that were never drawn, and milliseconds from
// each frame shown to it drawn.
async function played(page, fps) {
  await page.$eval('#fps', (input, fps) => {
    input.value = String(fps);
    input.dispatchEvent(new Event('change'));
  }, fps);
  await page.evaluate(() => {
    const canvas = document.getElementById('frame');
    const number = document.getElementById('frame-number');
    const record = { shown: [], drawn: [] };
    window.bench_play = record;
    record.observers = [
      [canvas, { attributes: true, attributeFilter: ['data-drawn'] }, () => ['drawn', canvas.dataset.drawn]],
      [number, { childList: true, characterData: true, subtree: true }, () => ['shown', number.textContent]],
    ].map(([element, options, read]) => {
      const observer = new MutationObserver(() => {
        const [list, value] = read();
        record[list].push([performance.now(), value]);
      });
      observer.observe(element, options);
      return observer;
    });
  });
  await page.click('#play');
  await new Promise((resolve) => setTimeout(resolve, PLAY_WARM_UP_MS + PLAY_MS));
  await page.click('#play');
  await settled(page);
  return page.evaluate((warm_up, length) => {
    const { drawn, observers } = window.bench_play;
    for (const observer of observers) observer.disconnect();
    // Play and pause write the frame's number again: only changes count.
    const shown = window.bench_play.shown.filter(([, value], i, all) => i === 0 || value !== all[i - 1][1]);
    const from = shown[0][0] + warm_up;
    const within = (list) => list.filter(([time]) => time >= from && time < from + length);
    const drawn_in = within(drawn);
    const shown_in = within(shown);
    const drawn_at = new Map(drawn.map(([time, value]) => [value, time]));
    const lags = shown_in.filter(([, value]) => drawn_at.has(value)).map(([time, value]) => drawn_at.get(value) - time);
    return { rate: drawn_in.length * 1000 / length, undrawn: shown_in.filter(([, value]) => !drawn_at.has(value)).length,
      lags };
  }, PLAY_WARM_UP_MS, PLAY_MS);
}

// The player on the file shown: each way of asking for frames, printed;
// whether every target was met.
async function measure_drawing(page, name) {
  const count = Number(await page.$eval('#frame-count', (element) => element.textContent));
  let met = true;
  const line = (what, times, targeted = true) => {
    const typical = quantile(times, 0.99);
    if (targeted) met &&= typical < DRAW_TARGET_MS;
    console.log(`  ${(name + ', ' + what).padEnd(40)} ${median(times).toFixed(2)} ${typical.toFixed(2)} ` +
      `${Math.max(...times).toFixed(2)}: ` + (targeted ? verdict(typical < DRAW_TARGET_MS) :
      'no target, Chromium draws its next frame first'));
  };
  const steps = await step_ms(page);
  line(`${STEPS} steps, key to drawn`, steps.map(([from_key]) => from_key), false);
  line('steps, next frame to drawn', steps.map(([, from_frame]) => from_frame));
  line(`${SEEKS} seeks`, await seek_ms(page, count));
  for (const fps of PLAY_FPS) {
    const { rate, undrawn, lags } = await played(page, fps);
    const on_rate = Math.abs(rate - fps) <= RATE_TOLERANCE;
    met &&= on_rate;
    line(`playing at ${fps}`, lags);
    console.log(`  ${''.padEnd(40)} ${rate.toFixed(1)} frames drawn a second, ${undrawn} shown undrawn; ` +
      `target ${fps} ± ${RATE_TOLERANCE}: ${verdict(on_rate)}`);
  }
  return met;
}

async function main() {
  const made = child_process.spawnSync(path.join(bench_dir, 'bench', 'whole_run'), ['--page-file', PAGE_FILE, String(PAGES)]);
  if (made.status !== 0) throw new Error('whole_run --page-file failed');
  fs.mkdirSync(DOWNLOADS);
  const as_root = process.getuid && process.getuid() === 0;
  const browser = await puppeteer.launch({ executablePath: chromium(), headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--user-data-dir=' + path.join(WORK, 'profile'),
      ...(as_root ? ['--no-sandbox'] : [])] });
  try {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: DOWNLOADS,
      eventsEnabled: true });
    const downloads = watch_downloads(session);
    const page = await browser.newPage();
    await page.setViewport({ width: 900, height: 1000 });
    await page.goto('file://' + path.join(web_dir, 'index.html'));
    await page.waitForFunction(() => document.body.dataset.ready === 'yes');
    const opened = await open(page, PAGE_FILE, PAGES);
    const first_native = pageconv_ms();
    const first_web = await page_convert(page, downloads, true);
    // Alternating, so that a slower spell of the shared machine falls on both.
    const native = [];
    const web = [];
    for (let round = 0; round < ROUNDS; ++round) {
      native.push(pageconv_ms());
      web.push(await page_convert(page, downloads, false));
    }
    const ratio = median(web.map(({ ms }) => ms)) / median(native);
    const longest = Math.max(first_web.longest, ...web.map((round) => round.longest));
    const in_bytes = fs.statSync(PAGE_FILE).size;
    const out_bytes = fs.statSync(FRAME_FILE).size;
    console.log(`the page against pageconv on a ${PAGES}-page file (${(in_bytes / 1e6).toFixed(0)} MB in, ` +
      `${(out_bytes / 1e6).toFixed(0)} MB out), median of ${ROUNDS} rounds`);
    console.log(`  pageconv ${median(native).toFixed(1)} ms (spawn to exit), the page ` +
      `${median(web.map(({ ms }) => ms)).toFixed(1)} ms (#convert clicked to the frame file downloaded whole): ` +
      `${ratio.toFixed(2)}x, target ${CONVERT_TARGET}x: ${verdict(ratio <= CONVERT_TARGET)}`);
    console.log(`  the rounds: pageconv ${spread(native)}, the page ${spread(web.map(({ ms }) => ms))}`);
    console.log(`  the page from the click to #done: ${median(web.map(({ done_ms }) => done_ms)).toFixed(1)} ms ` +
      `(${spread(web.map(({ done_ms }) => done_ms))})`);
    console.log(`  the first round, left out of the medians: pageconv ${first_native.toFixed(1)} ms, the page ` +
      `${first_web.ms.toFixed(1)} ms (${(first_web.ms / first_native).toFixed(2)}x), ` +
      `${first_web.done_ms.toFixed(1)} ms to #done`);
    console.log(`  the longest task on the page's thread while converting, every round: ${longest.toFixed(0)} ms ` +
      `(0: none over 50 ms), the first round ${first_web.longest.toFixed(0)} ms; target ${LONG_TASK_TARGET_MS} ms: ` +
      verdict(longest <= LONG_TASK_TARGET_MS));
    console.log(`  the file opened with #open, to its first frame drawn: ${opened.ms.toFixed(1)} ms, the longest ` +
      `task ${opened.longest.toFixed(0)} ms: ${verdict(opened.longest <= LONG_TASK_TARGET_MS)}`);
    console.log(`a frame asked for to it drawn (#frame's data-drawn), ms: median, 99th percentile, slowest; ` +
      `target ${DRAW_TARGET_MS} ms`);
    let met = ratio <= CONVERT_TARGET && longest <= LONG_TASK_TARGET_MS && opened.longest <= LONG_TASK_TARGET_MS;
    met = (await measure_drawing(page, 'page file')) && met;
    await open(page, FRAME_FILE, PAGES);
    met = (await measure_drawing(page, 'frame file')) && met;
    if (!met) console.log('a target missed');
  } finally {
    await browser.close();
    fs.rmSync(WORK, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
