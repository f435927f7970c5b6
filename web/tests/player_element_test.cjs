// <flipbook-player> in headless Chromium, loaded by a <script src> from a
// page served on 127.0.0.1, each result compared with what flipbook and
// pageconv give on the same file. Usage: player_element_test.cjs WEBDIR
// NATIVEDIR (the build folders of the page and of the native programs).
'use strict';

const assert = require('node:assert/strict');
const child_process = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { launch_chromium } = require('./chromium.cjs');

const [web_dir, native_dir] = process.argv.slice(2).map((dir) => path.resolve(dir));
const SOURCE = path.resolve(__dirname, '..', '..');
const FLIPBOOK = path.join(native_dir, 'flipbook', 'flipbook');
const PAGECONV = path.join(native_dir, 'pageconv', 'pageconv');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-element-'));
const FILES = path.join(WORK, 'files');
const PAGE_FILE_HEADER_SIZE = 12;
const PAGE_BYTES = 2400;
// The short file's pages: enough to see frames go by, few enough to reach
// the end soon.
const SHORT_PAGES = 20;
// The element is shown at this width, twice its canvas's.
const SHOWN_WIDTH = 640;

// The test's page: the element's script and a way to make one that keeps
// its events in order, as words.
const PAGE = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>flipbook-player { width: ${SHOWN_WIDTH}px; }</style>
<script src="/web/flipbook_player.js"></script>
<script>
  const EVENTS = ['load', 'play', 'pause', 'frameupdate', 'ended', 'error'];
  function make(attributes) {
    const player = document.createElement('flipbook-player');
    player.events = [];
    for (const type of EVENTS) {
      player.addEventListener(type, (event) => player.events.push(type === 'frameupdate' ?
        type + ' ' + event.detail.frame : type === 'error' ? type + ' ' + event.detail : type));
    }
    for (const [name, value] of Object.entries(attributes)) player.setAttribute(name, value);
    document.body.appendChild(player);
    window.player = player;
    return player;
  }
</script></head><body></body></html>`;

// A native program's run: its status, standard output and standard error,
// run in FILES so that it names the files as the element does.
function native(program, args) {
  const run = child_process.spawnSync(program, args, { cwd: FILES });
  return { status: run.status, out: run.stdout.toString(), err: run.stderr.toString() };
}

// flipbook's message on standard error without the program's name: the
// element's words.
const words = (run) => run.err.split('\n')[0].replace(/^flipbook: /, '');

// The frames of a PBM stream as grey levels a pixel (black 0, white 255),
// with the size of each.
function pbm_frames(bytes) {
  const frames = [];
  for (let at = 0; at < bytes.length;) {
    const header = /^P4\n(\d+) (\d+)\n/.exec(bytes.subarray(at, at + 32).toString('latin1'));
    assert.ok(header, `a PBM frame at byte ${at}`);
    const [width, height] = [Number(header[1]), Number(header[2])];
    const row = Math.ceil(width / 8);
    at += header[0].length;
    const grey = [];
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) grey.push(bytes[at + y * row + (x >> 3)] & (0x80 >> (x & 7)) ? 0 : 255);
    }
    frames.push({ width, height, grey });
    at += row * height;
  }
  return frames;
}

function make_fixtures() {
  fs.mkdirSync(FILES);
  const life = fs.readFileSync(path.join(SOURCE, 'examples', 'life.pag'));
  fs.writeFileSync(path.join(FILES, 'life.pag'), life);
  assert.equal(native(PAGECONV, ['life.pag']).status, 0);
  const frames = fs.readFileSync(path.join(FILES, 'life.kdk'));
  // The first pages alone, the count in the header.
  const short = Buffer.from(life.subarray(0, PAGE_FILE_HEADER_SIZE + SHORT_PAGES * PAGE_BYTES));
  short.writeInt32LE(SHORT_PAGES, 8);
  fs.writeFileSync(path.join(FILES, 'short.pag'), short);
  // Cut inside a record, and inside a page.
  fs.writeFileSync(path.join(FILES, 'cut.kdk'), frames.subarray(0, 500000));
  fs.writeFileSync(path.join(FILES, 'cut.pag'), life.subarray(0, PAGE_FILE_HEADER_SIZE + 40 * PAGE_BYTES - 900));
  // Named with a space, escaped in its URL.
  fs.copyFileSync(path.join(FILES, 'cut.kdk'), path.join(FILES, 'cut copy.kdk'));
  const count = life.readInt32LE(8);
  assert.equal(native(FLIPBOOK, ['export', 'life.kdk', '--frames', `0-${count - 1}`, 'frames.pbm']).status, 0);
  return pbm_frames(fs.readFileSync(path.join(FILES, 'frames.pbm')));
}

// The test's page at /, the page's build folder's scripts under /web/ and
// the fixtures under /files/; nothing else.
function serve() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const [, folder, name] = /^\/(web|files)\/([^/]+)$/.exec(url.pathname) || [];
    const file = folder && path.join(folder === 'web' ? web_dir : FILES, decodeURIComponent(name));
    if (url.pathname === '/') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(PAGE);
    } else if (file && fs.existsSync(file)) {
      const type = file.endsWith('.js') ? 'text/javascript' : 'application/octet-stream';
      response.writeHead(200, { 'content-type': type });
      response.end(fs.readFileSync(file));
    } else {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not here');
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const events = (page) => page.evaluate(() => [...window.player.events]);
const until_event = (page, event) => page.waitForFunction((event) => window.player.events.includes(event), {}, event);
const property = (page, name) => page.evaluate((name) => window.player[name], name);

// The element's canvas's pixels as grey levels: null where a pixel is not an
// opaque grey.
function canvas_greys(page) {
  return page.evaluate(() => {
    const canvas = window.player.shadowRoot.querySelector('canvas[part="frame"]');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const grey = [];
    for (let i = 0; i < data.length; i += 4)
      grey.push(data[i] === data[i + 1] && data[i] === data[i + 2] && data[i + 3] === 255 ? data[i] : null);
    return grey;
  });
}

// The frames shown, from the frameupdate events' words.
const updates = (said) => said.filter((event) => event.startsWith('frameupdate ')).map((event) =>
  Number(event.split(' ')[1]));

const tests = [];
const test = (name, body) => tests.push({ name, body });

test('events come in order: load, play, each frame shown, then pause and, with loop off, ended', async (page) => {
  await page.evaluate(() => make({ src: '/files/short.pag', autoplay: '', fps: '60' }));
  await until_event(page, 'ended');
  const said = await events(page);
  assert.deepEqual(said.slice(0, 2), ['load', 'play']);
  assert.deepEqual(said.slice(-2), ['pause', 'ended']);
  const shown = updates(said);
  assert.equal(shown.length, said.length - 4, said.join(', '));
  assert.ok(shown.every((frame, i) => frame > (i ? shown[i - 1] : 0)), `frames go forward: ${shown}`);
  assert.equal(shown.at(-1), SHORT_PAGES - 1);
  assert.equal(await property(page, 'currentFrame'), SHORT_PAGES - 1);
  assert.equal(await property(page, 'frameCount'), SHORT_PAGES);
  assert.equal(await property(page, 'playing'), false);
  // With loop on, the last frame is followed by the first, and nothing ends.
  await page.evaluate(() => {
    window.player.events = [];
    window.player.loop = true;
    window.player.play();
  });
  await page.waitForFunction(() => window.player.events.includes('frameupdate 0'));
  await page.evaluate(() => window.player.pause());
  const looped = await events(page);
  assert.equal(looped[0], 'play');
  assert.equal(looped.at(-1), 'pause');
  assert.ok(!looped.includes('ended'), looped.join(', '));
  assert.equal(await page.evaluate(() => window.player.getAttribute('loop')), '', 'loop is the attribute');
});

test('currentFrame seeks, and the canvas holds the frame file\'s frames, scaled crisply', async (page, frames) => {
  await page.evaluate(() => make({ src: '/files/life.kdk' }));
  await until_event(page, 'load');
  const size = await page.evaluate(() => {
    const canvas = window.player.shadowRoot.querySelector('canvas[part="frame"]');
    const box = canvas.getBoundingClientRect();
    return { width: canvas.width, height: canvas.height, shown: [box.width, box.height],
      rendering: getComputedStyle(canvas).imageRendering, mode: window.player.shadowRoot.mode };
  });
  assert.deepEqual(size, { width: frames[0].width, height: frames[0].height,
    shown: [SHOWN_WIDTH, SHOWN_WIDTH * frames[0].height / frames[0].width], rendering: 'pixelated', mode: 'open' });
  assert.equal(await property(page, 'frameCount'), frames.length);
  assert.deepEqual(await canvas_greys(page), frames[0].grey, 'frame 0, shown on load');
  for (const frame of [1, 150, frames.length - 1]) {
    await page.evaluate((frame) => { window.player.currentFrame = frame; }, frame);
    await until_event(page, `frameupdate ${frame}`);
    assert.equal(await property(page, 'currentFrame'), frame);
    assert.deepEqual(await canvas_greys(page), frames[frame].grey, `frame ${frame}`);
  }
  // A frame past either end is the nearest end's.
  for (const [asked, got] of [[frames.length, frames.length - 1], [5, 5], [-1, 0]]) {
    await page.evaluate((frame) => { window.player.currentFrame = frame; }, asked);
    assert.equal(await property(page, 'currentFrame'), got, `asked for ${asked}`);
  }
  assert.ok(!(await events(page)).includes('play'), 'seeking does not play');
});

test('play() and pause(), and play() before the file has loaded', async (page) => {
  await page.evaluate(() => make({ src: '/files/life.pag' }));
  await until_event(page, 'load');
  assert.equal(await property(page, 'playing'), false, 'no autoplay without the attribute');
  await page.evaluate(() => window.player.play());
  assert.equal(await property(page, 'playing'), true);
  await until_event(page, 'frameupdate 2');
  await page.evaluate(() => window.player.pause());
  assert.equal(await property(page, 'playing'), false);
  const said = await events(page);
  assert.deepEqual([said[0], said[1], said.at(-1)], ['load', 'play', 'pause']);
  await page.evaluate(() => {
    window.player.remove();
    make({ src: '/files/life.pag' }).play();
  });
  await until_event(page, 'play');
  assert.deepEqual((await events(page)).slice(0, 2), ['load', 'play']);
  await page.evaluate(() => window.player.pause());
});

// flipbook play's speeds as it states them: its bounds in its refusal of a
// speed, its default in its help.
function play_speeds() {
  const [, min, max] = /from (\S+) to (\S+),/.exec(native(FLIPBOOK, ['play', 'life.pag', '--fps', 'abc']).err);
  const [, first] = /frames per second, default (\S+)/.exec(native(FLIPBOOK, ['play', '--help']).out);
  return { min: Number(min), max: Number(max), first: Number(first) };
}

test('focused, it takes flipbook play\'s keys; its controls keep their own', async (page, frames) => {
  const last = frames.length - 1;
  await page.evaluate(() => make({ src: '/files/life.kdk', controls: '' }));
  await until_event(page, 'load');
  await page.evaluate(() => window.player.focus());
  const steps = [['ArrowRight', 1], ['ArrowRight', 2], ['ArrowLeft', 1], ['End', last], ['ArrowRight', last],
    ['Home', 0], ['ArrowLeft', 0]];
  for (const [key, frame] of steps) {
    await page.keyboard.press(key);
    assert.equal(await property(page, 'currentFrame'), frame, `after ${key}`);
  }
  await page.evaluate(() => { window.player.loop = true; });
  for (const [key, frame] of [['ArrowLeft', last], ['ArrowRight', 0]]) {
    await page.keyboard.press(key);
    assert.equal(await property(page, 'currentFrame'), frame, `after ${key}, looping`);
  }
  const { first } = play_speeds();
  assert.equal(await property(page, 'fps'), first, 'flipbook play\'s speed at first');
  await page.keyboard.press('+');
  assert.equal(await property(page, 'fps'), first * 1.25);
  await page.keyboard.press('-');
  await page.keyboard.press('-');
  assert.equal(await property(page, 'fps'), first / 1.25);
  await page.keyboard.press('Space');
  assert.equal(await property(page, 'playing'), true, 'space plays');
  await page.keyboard.press('Space');
  assert.equal(await property(page, 'playing'), false, 'space pauses');
  // Its step button focused: space presses it, and plays nothing.
  await page.keyboard.press('Home');
  await page.evaluate(() => window.player.shadowRoot.querySelector('[part~="step-button"]').focus());
  await page.keyboard.press('Space');
  assert.equal(await property(page, 'currentFrame'), 1, 'the button is pressed');
  assert.equal(await property(page, 'playing'), false);
  // Not focused, it takes no key.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('ArrowRight');
  assert.equal(await property(page, 'currentFrame'), 1, 'a key with the focus elsewhere');
  assert.deepEqual(await page.evaluate(() => window.player.shadowRoot.querySelector('[part~="position"]').textContent),
    `1 of ${frames.length}`);
});

test('it does not autoplay when the user prefers reduced motion', async (page) => {
  for (const [value, plays] of [['reduce', false], ['no-preference', true]]) {
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value }]);
    await page.evaluate(() => {
      if (window.player) window.player.remove();
      make({ src: '/files/life.pag', autoplay: '' });
    });
    await until_event(page, 'load');
    assert.equal(await property(page, 'playing'), plays, value);
    assert.deepEqual((await events(page)).slice(0, 2), plays ? ['load', 'play'] : ['load'], value);
  }
  await page.evaluate(() => window.player.pause());
  await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  await page.evaluate(() => window.player.play());
  assert.equal(await property(page, 'playing'), true, 'play() plays all the same');
  await page.evaluate(() => window.player.pause());
  await page.emulateMediaFeatures([]);
});

test('a damaged file is an error event in flipbook\'s words', async (page, frames) => {
  for (const file of ['cut.kdk', 'cut.pag', 'cut copy.kdk']) {
    const expected = native(FLIPBOOK, ['info', file]);
    assert.equal(expected.status, 1, file);
    const fault = words(expected);
    assert.ok(fault.startsWith(`${file}: `), fault);
    await page.evaluate((file) => make({ src: `/files/${encodeURIComponent(file)}` }), file);
    await until_event(page, `error ${fault}`);
    assert.deepEqual(await events(page), [`error ${fault}`], file);
    assert.equal(await property(page, 'frameCount'), 0, file);
    // The same bytes through load(), named.
    const loaded = await page.evaluate(async (file) => {
      const bytes = new Uint8Array(await (await fetch(`/files/${encodeURIComponent(file)}`)).arrayBuffer());
      window.player.events = [];
      return window.player.load(bytes, file);
    }, file);
    assert.equal(loaded, false, file);
    assert.deepEqual(await events(page), [`error ${fault}`], `${file} loaded`);
    await page.evaluate(() => window.player.remove());
  }
  // A good file after a damaged one loads.
  const loaded = await page.evaluate(async () => {
    const bytes = await (await fetch('/files/life.pag')).arrayBuffer();
    make({}).events = [];
    return window.player.load(bytes, 'life.pag');
  });
  assert.equal(loaded, true);
  assert.deepEqual(await events(page), ['load']);
  assert.equal(await property(page, 'frameCount'), frames.length);
});

test('a src that cannot be fetched is an error event saying why', async (page, frames, errors) => {
  await page.evaluate(() => make({ src: '/files/missing.pag' }));
  await until_event(page, 'error /files/missing.pag: could not be fetched: 404 Not Found');
  // The browser's own report of the 404.
  errors.splice(0, errors.length, ...errors.filter((error) => !/404/.test(error)));
});

test('fps takes what flipbook play --fps takes, to its bounds, and refuses the rest in its words', async (page) => {
  const { min, max } = play_speeds();
  await page.evaluate(() => make({ src: '/files/life.pag' }));
  await until_event(page, 'load');
  for (const fps of [String(max), String(min), '12.5']) {
    await page.evaluate((fps) => { window.player.fps = fps; }, fps);
    assert.equal(await property(page, 'fps'), Number(fps), fps);
  }
  for (const fps of [String(max + 0.01), String(min - 0.01), 'abc', '']) {
    const refused = native(FLIPBOOK, ['play', 'life.pag', '--fps', fps]);
    assert.equal(refused.status, 2, fps);
    await page.evaluate((fps) => {
      window.player.events = [];
      window.player.setAttribute('fps', fps);
    }, fps);
    assert.deepEqual(await events(page), [`error ${words(refused)}`], fps);
    assert.equal(await property(page, 'fps'), 12.5, `${fps} leaves the speed`);
  }
  // The attribute as the element starts: its first speed.
  await page.evaluate(() => make({ src: '/files/life.pag', fps: '7' }));
  await until_event(page, 'load');
  assert.equal(await property(page, 'fps'), 7);
});

async function main() {
  const frames = make_fixtures();
  const server = await serve();
  const address = `http://127.0.0.1:${server.address().port}/`;
  const browser = await launch_chromium(WORK);
  let failed = 0;
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    for (const { name, body } of tests) {
      try {
        await page.goto(address);
        await body(page, frames, errors);
        assert.deepEqual(errors, [], 'no errors in the console');
        console.log(`ok    ${name}`);
      } catch (error) {
        ++failed;
        console.log(`FAIL  ${name}\n${error.stack}\n${errors.join('\n')}`);
      }
      errors.length = 0;
    }
  } finally {
    await browser.close();
    server.close();
    if (!process.env.KEEP) fs.rmSync(WORK, { recursive: true, force: true });
  }
  console.log(`${tests.length - failed} of ${tests.length} element tests passed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
