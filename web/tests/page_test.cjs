// The page in headless Chromium, each result compared with what flipbook and
// pageconv give on the same file. Usage: page_test.cjs WEBDIR NATIVEDIR
// (the build folders of the page and of the native programs).
'use strict';

const assert = require('node:assert/strict');
const child_process = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [web_dir, native_dir] = process.argv.slice(2).map((dir) => path.resolve(dir));
const SOURCE = path.resolve(__dirname, '..', '..');
const FLIPBOOK = path.join(native_dir, 'flipbook', 'flipbook');
const PAGECONV = path.join(native_dir, 'pageconv', 'pageconv');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-page-'));
const FILES = path.join(WORK, 'files');
const DOWNLOADS = path.join(WORK, 'downloads');
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--user-data-dir=' + path.join(WORK, 'profile')];
const PAGE_FILE_HEADER_SIZE = 12;
const PAGE_BYTES = 2400;

// A native program's standard output and error together, run in FILES so
// that it names the files as the page does: by their bare names.
function native(program, args) {
  const run = child_process.spawnSync('sh', ['-c', '"$0" "$@" 2>&1', program, ...args], { cwd: FILES });
  return { status: run.status, text: run.stdout.toString() };
}

function make_fixtures() {
  fs.mkdirSync(FILES);
  fs.mkdirSync(DOWNLOADS);
  const life = fs.readFileSync(path.join(SOURCE, 'examples', 'life.pag'));
  fs.writeFileSync(path.join(FILES, 'life.pag'), life);
  fs.writeFileSync(path.join(FILES, '-life.pag'), life);
  assert.equal(native(PAGECONV, ['life.pag']).status, 0);
  const frames = fs.readFileSync(path.join(FILES, 'life.kdk'));
  // Page 150 with one pixel changed: still a valid page file, whose frames
  // from 150 on differ from life.kdk's.
  const changed = Buffer.from(life);
  changed[PAGE_FILE_HEADER_SIZE + 150 * PAGE_BYTES + 7] ^= 0x10;
  fs.writeFileSync(path.join(FILES, 'changed.pag'), changed);
  // Cut inside page 40, and inside a record short of the size at which the
  // frame file's header, read as a page file's, would make it a valid one.
  fs.writeFileSync(path.join(FILES, 'cut.pag'), life.subarray(0, PAGE_FILE_HEADER_SIZE + 40 * PAGE_BYTES - 900));
  fs.writeFileSync(path.join(FILES, 'cut.kdk'), frames.subarray(0, 500000));
  // 2 GiB of holes: refused on its size, never read.
  fs.writeFileSync(path.join(FILES, 'huge.pag'), life.subarray(0, PAGE_FILE_HEADER_SIZE));
  fs.truncateSync(path.join(FILES, 'huge.pag'), 2 ** 31);
  for (const frame of [0, 1, 150, 299])
    assert.equal(native(FLIPBOOK, ['export', 'life.pag', `frame${frame}.png`, '--frame', String(frame)]).status, 0);
  return frames;
}

async function open(page, ...names) {
  const input = await page.$('#open');
  // Cleared, so that what the last file left is not taken for this one's.
  await page.evaluate(() => {
    for (const id of ['info', 'verdict']) document.getElementById(id).textContent = '';
    document.getElementById('open').value = '';
  });
  await input.uploadFile(...names.map((name) => path.join(FILES, name)));
  await page.waitForFunction((count) => document.getElementById('info').textContent !== '' &&
    (count < 2 || document.getElementById('verdict').textContent !== ''), {}, names.length);
}

const text_of = (page, id) => page.$eval('#' + id, (element) => element.textContent);

// The canvas's pixels and a PNG's, decoded by the browser, as grey levels:
// null where a pixel is not grey.
async function canvas_greys(page) {
  return page.evaluate(() => {
    const data = document.getElementById('frame').getContext('2d').getImageData(0, 0, 320, 240).data;
    const grey = [];
    for (let i = 0; i < data.length; i += 4)
      grey.push(data[i] === data[i + 1] && data[i] === data[i + 2] && data[i + 3] === 255 ? data[i] : null);
    return grey;
  });
}

async function png_greys(page, file) {
  const base64 = fs.readFileSync(file).toString('base64');
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + data;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const grey = [];
    for (let i = 0; i < pixels.length; i += 4)
      grey.push(pixels[i] === pixels[i + 1] && pixels[i] === pixels[i + 2] && pixels[i + 3] === 255 ? pixels[i] : null);
    return grey;
  }, base64);
}

async function seek(page, frame) {
  await page.$eval('#seek', (slider, value) => {
    slider.value = String(value);
    slider.dispatchEvent(new Event('input'));
  }, frame);
  assert.equal(await text_of(page, 'frame-number'), String(frame));
}

// The file the page downloads next, once whole.
async function downloaded(page, click, name) {
  const file = path.join(DOWNLOADS, name);
  fs.rmSync(file, { force: true });
  await page.click(click);
  for (let tries = 0; tries < 200 && !fs.existsSync(file); ++tries) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), `${name} downloaded`);
  return fs.readFileSync(file);
}

const tests = [];
const test = (name, body) => tests.push({ name, body });

test('life.pag shows what flipbook info says, and its first frame', async (page) => {
  await open(page, 'life.pag');
  const expected = native(FLIPBOOK, ['info', 'life.pag']).text;
  assert.match(expected, /life\.pag: page file, valid/);
  assert.equal(await text_of(page, 'info'), expected);
  assert.equal(await text_of(page, 'frame-number'), '0');
  assert.equal(await text_of(page, 'frame-count'), '300');
});

test('a name that begins with "-" is a file, not an option', async (page) => {
  await open(page, '-life.pag');
  const expected = native(FLIPBOOK, ['info', '--', '-life.pag']).text;
  assert.match(expected, /^-life\.pag: page file, valid\n/);
  assert.equal(await text_of(page, 'info'), expected);
});

test('a frame file dropped on the page opens as one picked', async (page) => {
  await open(page, 'cut.pag');
  const bytes = fs.readFileSync(path.join(FILES, 'life.kdk')).toString('base64');
  await page.evaluate((data) => {
    const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], 'life.kdk');
    const transfer = new DataTransfer();
    transfer.items.add(file);
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await page.waitForFunction(() => document.getElementById('frame-count').textContent === '300');
  const expected = native(FLIPBOOK, ['info', 'life.kdk']).text;
  assert.match(expected, /life\.kdk: frame file, valid\n[^]*codes    per frame/);
  assert.equal(await text_of(page, 'info'), expected);
  assert.ok(await page.$eval('#convert', (button) => button.disabled), 'a frame file is not converted');
});

test('frames 0, 1, 150 and 299 drawn with the pixels of flipbook export', async (page) => {
  await open(page, 'life.pag');
  for (const frame of [0, 1, 150, 299]) {
    await seek(page, frame);
    const expected = await png_greys(page, path.join(FILES, `frame${frame}.png`));
    assert.equal(expected.length, 320 * 240);
    assert.deepEqual(await canvas_greys(page), expected, `frame ${frame}`);
  }
});

test('#export-png downloads the frame shown, with flipbook export pixels', async (page) => {
  await open(page, 'life.pag');
  await seek(page, 150);
  const png = await downloaded(page, '#export-png', 'life-150.png');
  fs.writeFileSync(path.join(WORK, 'exported.png'), png);
  assert.deepEqual(await png_greys(page, path.join(WORK, 'exported.png')),
    await png_greys(page, path.join(FILES, 'frame150.png')));
});

test('#convert downloads the frame file pageconv writes, byte for byte', async (page, frames) => {
  await open(page, 'life.pag');
  const converted = await downloaded(page, '#convert', 'life.kdk');
  assert.equal(converted.length, frames.length);
  assert.ok(converted.equals(frames));
});

test('damaged files show flipbook info fault, and the canvas says so', async (page) => {
  for (const name of ['cut.pag', 'cut.kdk']) {
    await open(page, name);
    const expected = native(FLIPBOOK, ['info', name]);
    assert.equal(expected.status, 1);
    assert.match(expected.text, /invalid\n[^]*flipbook: cut\./);
    assert.equal(await text_of(page, 'info'), expected.text);
    assert.equal(await text_of(page, 'frame-number'), '-');
    assert.ok((await canvas_greys(page)).some((grey) => grey !== 255), 'the fault is drawn');
    assert.ok(await page.$eval('#convert', (button) => button.disabled));
  }
});

test('a picture is refused with its reason', async (page) => {
  await open(page, 'frame0.png');
  const expected = native(FLIPBOOK, ['info', 'frame0.png']);
  assert.match(expected.text, /frame0\.png: a PNG picture\nflipbook: frame0\.png: /);
  assert.equal(await text_of(page, 'info'), expected.text);
  assert.ok(await page.$eval('#play', (button) => button.disabled));
});

test('a file of 2 GiB is refused on its size, and nothing is left shown', async (page) => {
  await open(page, 'life.pag');
  await open(page, 'huge.pag');
  assert.equal(await text_of(page, 'info'),
    'huge.pag: 2147483648 bytes, more than the 1073741824 bytes this page reads into memory\n');
  assert.equal(await text_of(page, 'frame-number'), '-');
  assert.ok(await page.$eval('#play', (button) => button.disabled));
  assert.ok((await canvas_greys(page)).some((grey) => grey !== 255), 'the refusal is drawn');
});

test('verify gives flipbook verify verdict on a good and a changed pair', async (page) => {
  for (const [page_file, frame_file, status] of [['life.pag', 'life.kdk', 0], ['changed.pag', 'life.kdk', 1]]) {
    const expected = native(FLIPBOOK, ['verify', page_file, frame_file]);
    assert.equal(expected.status, status);
    // The frame file first: the page tells them apart by content.
    await open(page, frame_file, page_file);
    assert.equal(await text_of(page, 'verdict'), expected.text);
  }
  assert.match(await text_of(page, 'verdict'), /frame 150 \(record at byte \d+\) differs at pixel/);
});

test('keys step, jump and play as flipbook play', async (page) => {
  await open(page, 'life.pag');
  const steps = [['ArrowRight', '1'], ['ArrowRight', '2'], ['ArrowLeft', '1'], ['End', '299'],
    ['ArrowRight', '0'], ['ArrowLeft', '299'], ['Home', '0']];
  for (const [key, frame] of steps) {
    await page.keyboard.press(key);
    assert.equal(await text_of(page, 'frame-number'), frame, `after ${key}`);
  }
  await page.keyboard.press('Space');
  await page.waitForFunction(() => Number(document.getElementById('frame-number').textContent) >= 3);
  await page.keyboard.press('Space');
  const stopped = await text_of(page, 'frame-number');
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await text_of(page, 'frame-number'), stopped, 'space pauses');
  await page.screenshot({ path: path.join(web_dir, 'screenshot.png') });
});

async function main() {
  const frames = make_fixtures();
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
  let failed = 0;
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: DOWNLOADS });
    await page.setViewport({ width: 900, height: 900 });
    await page.goto('file://' + path.join(web_dir, 'index.html'));
    await page.waitForFunction(() => document.body.dataset.ready === 'yes');
    for (const { name, body } of tests) {
      try {
        await body(page, frames);
        assert.deepEqual(errors, [], 'no errors in the console');
        console.log(`ok    ${name}`);
      } catch (error) {
        ++failed;
        console.log(`FAIL  ${name}\n${error.stack}\n${errors.join('\n')}`);
        errors.length = 0;
      }
    }
  } finally {
    await browser.close();
    fs.rmSync(WORK, { recursive: true, force: true });
  }
  console.log(`${tests.length - failed} of ${tests.length} page tests passed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
