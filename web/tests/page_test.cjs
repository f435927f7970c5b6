// The page in headless Chromium, each result compared with what flipbook and
// pageconv give on the same file. Usage: page_test.cjs WEBDIR NATIVEDIR
// (the build folders of the page and of the native programs).
'use strict';

const assert = require('node:assert/strict');
const child_process = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch_chromium } = require('./chromium.cjs');

const [web_dir, native_dir] = process.argv.slice(2).map((dir) => path.resolve(dir));
const SOURCE = path.resolve(__dirname, '..', '..');
const FLIPBOOK = path.join(native_dir, 'flipbook', 'flipbook');
const PAGECONV = path.join(native_dir, 'pageconv', 'pageconv');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-page-'));
const FILES = path.join(WORK, 'files');
const DOWNLOADS = path.join(WORK, 'downloads');
const PAGE_FILE_HEADER_SIZE = 12;
const PAGE_BYTES = 2400;
const NAMED_COPIES = ['動画', 'life.pág', 'tmp', 'home', 'dev', 'proc'];
const LONG_NAME = 'a'.repeat(246) + '.pag';
// The page file of a long conversion: as long as a real film's.
const LONG_PAGES = 51000;

// A native program's standard output and error together, run in FILES so
// that it names the files as the page does: by their bare names.
function native(program, args) {
  const run = child_process.spawnSync('sh', ['-c', '"$0" "$@" 2>&1', program, ...args], { cwd: FILES });
  return { status: run.status, text: run.stdout.toString() };
}

function make_fixtures() {
  fs.mkdirSync(FILES);
  fs.mkdirSync(DOWNLOADS);
  fs.mkdirSync(path.join(FILES, 'folder'));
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
  fs.writeFileSync(path.join(FILES, 'huge.webm'), '');
  fs.truncateSync(path.join(FILES, 'huge.webm'), 2 ** 31);
  // Pictures to import: ffmpeg's, of odd size with transparent parts, and a
  // GIF whose later frames cover part of the screen; one second of video.
  // Alpha is 0 or 255: the browser holds pictures premultiplied, so that
  // colours under partial alpha come out of it changed.
  const ffmpeg = (args) => assert.equal(child_process.spawnSync('ffmpeg', ['-v', 'error', '-y', ...args],
    { cwd: FILES }).status, 0, args.join(' '));
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=97x61', '-vf',
    "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*lt(mod(X+Y,7),4)'",
    '-frames:v', '1', 'colour.png']);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=80x60:rate=5', '-t', '0.6', 'colour.gif']);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=25', '-t', '1', '-c:v', 'libvpx', 'clip.webm']);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=200x150', '-frames:v', '1', 'photo.jpg']);
  // One second at 25 frames a second whose first frame alone is white: only
  // a picture taken before 0.04 s is white.
  ffmpeg(['-f', 'lavfi', '-i', 'color=black:size=64x48:rate=25:duration=1', '-vf', "format=gray,geq=lum='255*eq(N,0)'",
    '-c:v', 'libvpx', '-pix_fmt', 'yuv420p', 'first-white.webm']);
  // The same frames timed from 10 s.
  ffmpeg(['-i', 'first-white.webm', '-c', 'copy', '-output_ts_offset', '10', 'first-white-at-10s.webm']);
  assert.equal(native(FLIPBOOK, ['export', 'life.pag', 'anim.gif', '--frames', '0-3']).status, 0);
  for (const frame of [0, 1, 150, 299])
    assert.equal(native(FLIPBOOK, ['export', 'life.pag', `frame${frame}.png`, '--frame', String(frame)]).status, 0);
  // A page file of one page, whose last frame is its first.
  assert.equal(native(FLIPBOOK, ['import', 'one.pag', 'frame150.png']).status, 0);
  assert.equal(native(FLIPBOOK, ['export', 'one.pag', 'one0.png', '--frame', '0']).status, 0);
  // Names of several bytes a character, the module's own directories, and
  // one of 250 bytes.
  for (const name of [...NAMED_COPIES, LONG_NAME]) fs.writeFileSync(path.join(FILES, name), life);
  // Every kind of netpbm image: raw grey of 8 and 16 bits, colour of 8 and 16
  // bits and a bitmap from ffmpeg; plain ones by hand, of odd maxvals (one
  // above 255), with comments; and two images in one file.
  for (const [name, format] of [['grey.pgm', 'gray'], ['grey16.pgm', 'gray16be'], ['colour.ppm', 'rgb24'],
    ['colour16.ppm', 'rgb48be'], ['bitmap.pbm', 'monob']])
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=41x23', '-frames:v', '1', '-pix_fmt', format, '-f', 'image2', name]);
  fs.writeFileSync(path.join(FILES, 'plain.pbm'), 'P1\n# a comment\n5 3\n10101\n0 1 0 1 0\n11100\n');
  fs.writeFileSync(path.join(FILES, 'plain.pgm'), 'P2 4 2 7\n0 1 2 3\n4 5 6 7\n');
  fs.writeFileSync(path.join(FILES, 'plain.ppm'), 'P3\n2 2\n1000\n0 0 0  1000 0 0\n0 999 0  1 2 1000\n');
  fs.writeFileSync(path.join(FILES, 'two.pgm'), Buffer.concat(['grey.pgm', 'plain.pgm'].map((name) =>
    fs.readFileSync(path.join(FILES, name)))));
  // LONG_PAGES pages: life's over and over, the count in the header.
  const pages = life.subarray(PAGE_FILE_HEADER_SIZE);
  const long = Buffer.alloc(PAGE_FILE_HEADER_SIZE + LONG_PAGES * PAGE_BYTES);
  life.copy(long, 0, 0, PAGE_FILE_HEADER_SIZE);
  long.writeInt32LE(LONG_PAGES, 8);
  for (let at = PAGE_FILE_HEADER_SIZE; at < long.length; at += pages.length) pages.copy(long, at);
  fs.writeFileSync(path.join(FILES, 'long.pag'), long);
  // LONG_PAGES small pictures in one file, for a long import.
  const picture = Buffer.concat([Buffer.from('P5\n4 3\n255\n'), Buffer.from([0, 40, 80, 120, 160, 200, 240, 255, 7, 99,
    180, 30])]);
  fs.writeFileSync(path.join(FILES, 'long.pgm'), Buffer.concat(Array(LONG_PAGES).fill(picture)));
  // Two animated GIFs one behind the other: flipbook reads every frame of
  // both, where a browser decodes the first GIF alone.
  fs.writeFileSync(path.join(FILES, 'two.gif'), Buffer.concat(['anim.gif', 'colour.gif'].map((name) =>
    fs.readFileSync(path.join(FILES, name)))));
  // Pictures the browser decodes: ffmpeg's APNG, img2webp's animation of
  // ffmpeg's PNGs (a lossy frame among lossless ones), cwebp's still, and a
  // JPEG whose signature hides no picture. BMP and TIFF, which the engine
  // reads itself.
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10', '-t', '0.5', '-f', 'apng', '-plays', '0', 'anim-apng.png']);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10', '-t', '0.3', 'webp-%d.png']);
  const tool = (program, args) => assert.equal(child_process.spawnSync(program, args, { cwd: FILES }).status, 0,
    `${program} ${args.join(' ')}`);
  tool('img2webp', ['-loop', '0', '-d', '100', 'webp-1.png', '-lossy', 'webp-2.png', '-lossless', 'webp-3.png', '-o',
    'anim.webp']);
  tool('cwebp', ['-quiet', 'colour.png', '-o', 'still.webp']);
  fs.writeFileSync(path.join(FILES, 'damaged.jpg'), Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]),
    Buffer.from('no picture follows')]));
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=41x23', '-frames:v', '1', '-pix_fmt', 'bgr24', 'colour.bmp']);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=41x23', '-frames:v', '1', '-pix_fmt', 'rgb24', 'colour.tiff']);
  // Two seconds of video cut to half its bytes: its header still states 2 s.
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=25', '-t', '2', '-c:v', 'libvpx', 'whole.webm']);
  const whole = fs.readFileSync(path.join(FILES, 'whole.webm'));
  fs.writeFileSync(path.join(FILES, 'cut.webm'), whole.subarray(0, whole.length / 2));
  return frames;
}

// Once no operation runs and the frame shown, if any, is drawn.
const settled = (page) => page.waitForFunction(() => {
  const field = (id) => document.getElementById(id);
  return field('state').hidden && (field('frame-count').textContent === '-' ||
    field('frame').dataset.drawn === field('frame-number').textContent);
});

// The files picked with #open, and what the page then shows; the picker is
// left as the page leaves it.
async function open(page, ...names) {
  const input = await page.$('#open');
  // Cleared, so that what the last file left is not taken for this one's.
  await page.evaluate(() => {
    for (const id of ['info', 'verdict']) document.getElementById(id).textContent = '';
  });
  await input.uploadFile(...names.map((name) => path.join(FILES, name)));
  // Two files other than pictures are verified.
  const verified = names.length === 2 && !names.some((name) => /\.(png|gif|jpg|webm)$/.test(name));
  await page.waitForFunction((verified) => document.getElementById('info').textContent !== '' &&
    (!verified || document.getElementById('verdict').textContent !== ''), {}, verified);
  await settled(page);
}

// What #message says after the click.
async function message_after(page, selector) {
  await page.$eval('#message', (element) => { element.textContent = ''; });
  await page.click(selector);
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  await settled(page);
  return text_of(page, 'message');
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

// Gives the page decode_png(base64): a PNG decoded by the browser, as
// { width, height, data } with four bytes a pixel.
async function add_png_decoder(page) {
  await page.evaluate(() => {
    window.decode_png = async (data) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + data;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return { width: image.width, height: image.height, data: context.getImageData(0, 0, image.width, image.height).data };
    };
  });
}

async function png_greys(page, file) {
  await add_png_decoder(page);
  return page.evaluate(async (data) => {
    const pixels = (await window.decode_png(data)).data;
    const grey = [];
    for (let i = 0; i < pixels.length; i += 4)
      grey.push(pixels[i] === pixels[i + 1] && pixels[i] === pixels[i + 2] && pixels[i + 3] === 255 ? pixels[i] : null);
    return grey;
  }, fs.readFileSync(file).toString('base64'));
}

async function seek(page, frame) {
  await page.$eval('#seek', (slider, value) => {
    slider.value = String(value);
    slider.dispatchEvent(new Event('input'));
  }, frame);
  assert.equal(await text_of(page, 'frame-number'), String(frame));
  await settled(page);
}

// The file downloaded under name, once whole.
async function arrived(name) {
  const file = path.join(DOWNLOADS, name);
  for (let tries = 0; tries < 600 && !fs.existsSync(file); ++tries) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), `${name} downloaded`);
  return fs.readFileSync(file);
}

// The file the page downloads after the click.
async function downloaded(page, click, name) {
  fs.rmSync(path.join(DOWNLOADS, name), { force: true });
  await page.click(click);
  return arrived(name);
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

test('the sample opens as examples/life.pag picked, and converts as pageconv converts it', async (page, frames) => {
  await page.click('#sample');
  await page.waitForFunction(() => document.getElementById('info').textContent !== '');
  await settled(page);
  // FILES holds examples/life.pag's copy under the sample's name.
  assert.equal(await text_of(page, 'info'), native(FLIPBOOK, ['info', 'life.pag']).text);
  assert.deepEqual(await canvas_greys(page), await png_greys(page, path.join(FILES, 'frame0.png')));
  const converted = await downloaded(page, '#convert', 'life.kdk');
  assert.ok(converted.equals(frames));
  assert.equal(await text_of(page, 'done'), `Made life.kdk, ${frames.length.toLocaleString('en')} bytes.`);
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

test('the seek slider\'s last position is the last frame', async (page) => {
  // The slider pushed one past its end stops at the last frame, drawn with
  // flipbook export's pixels: a slider one short stops before it, one past
  // it asks for a frame the file lacks.
  for (const [file, count, last_png] of [['life.pag', 300, 'frame299.png'], ['one.pag', 1, 'one0.png']]) {
    await open(page, file);
    await page.keyboard.press('Home');
    await page.$eval('#seek', (slider, value) => {
      slider.value = String(value);
      slider.dispatchEvent(new Event('input'));
    }, count);
    assert.equal(await page.$eval('#seek', (slider) => slider.value), String(count - 1), file);
    assert.equal(await text_of(page, 'frame-number'), String(count - 1), file);
    await settled(page);
    assert.deepEqual(await canvas_greys(page), await png_greys(page, path.join(FILES, last_png)), file);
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

// Both PNGs decoded by the browser: their sizes and how many pixels differ.
async function png_difference(page, file_a, file_b) {
  await add_png_decoder(page);
  const [a, b] = [file_a, file_b].map((file) => fs.readFileSync(file).toString('base64'));
  return page.evaluate(async (a, b) => {
    const decoded = await Promise.all([a, b].map(window.decode_png));
    let differ = 0;
    for (let i = 0; i < decoded[0].data.length; ++i) if (decoded[0].data[i] !== decoded[1].data[i]) ++differ;
    return { sizes: decoded.map((d) => `${d.width}x${d.height}`), differ };
  }, a, b);
}

async function set_fields(page, fields) {
  for (const [id, value] of Object.entries(fields))
    await page.$eval('#' + id, (input, value) => { input.value = value; }, value);
}

// The export fields and the options flipbook export takes for them.
const export_options = (frames, option, value) =>
  [...(frames ? ['--frames', frames] : []), ...(value ? [option, value] : [])];

// What the page names a download made of the file shown.
const made_name = (file, ending) => file.replace(/\.[^.]*$/, ending);

test('#export-gif and #export-apng download the GIF and APNG flipbook export writes, byte for byte', async (page) => {
  // A range of a page file, a whole frame file at the default rate, the last
  // frame alone, and a one-page file's only frame.
  for (const ending of ['.gif', '.apng']) {
    for (const [file, frames, fps] of [['life.pag', '10-40', '12'], ['life.kdk', '', ''], ['life.pag', '299', '50'],
      ['one.pag', '0', '']]) {
      const options = export_options(frames, '--fps', fps);
      assert.equal(native(FLIPBOOK, ['export', file, 'expected' + ending, ...options]).status, 0);
      await open(page, file);
      await set_fields(page, { frames, 'gif-fps': fps });
      const made = await downloaded(page, '#export-' + ending.slice(1), made_name(file, ending));
      assert.ok(made.equals(fs.readFileSync(path.join(FILES, 'expected' + ending))),
        `${file}${ending} ${options.join(' ')}`);
    }
  }
});

// ffprobe's codec, size and count of decoded frames of a video file's
// picture.
function probed(file) {
  const run = child_process.spawnSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0',
    '-show_entries', 'stream=codec_name,width,height,nb_read_frames', '-of', 'json', file]);
  assert.equal(run.status, 0, run.stderr.toString());
  return JSON.parse(run.stdout).streams[0];
}

// How a <video> of a page of its own in the same browser plays a file: its
// size once its metadata is in, and whether it ended, playing from its start.
async function played(page, file) {
  const player = await page.browser().newPage();
  try {
    fs.writeFileSync(path.join(WORK, 'play.html'), '<!DOCTYPE html><video muted></video>');
    await player.goto('file://' + path.join(WORK, 'play.html'));
    return await player.evaluate((source) => new Promise((resolve) => {
      const video = document.querySelector('video');
      video.addEventListener('error', () => resolve({ error: video.error && video.error.message }));
      video.addEventListener('ended', () =>
        resolve({ ended: true, width: video.videoWidth, height: video.videoHeight }));
      video.addEventListener('loadedmetadata', () => video.play());
      video.src = source;
    }), 'file://' + file);
  } finally {
    await player.close();
  }
}

test('#export-mp4 and #export-webm download H.264 and VP9 of the frames asked for, which Chromium plays', async (page) => {
  // A range of a page file at a rate of its own; a one-page file whole at
  // the default rate, fewer frames than there are between key frames.
  for (const [file, frames, fps, count] of [['life.pag', '10-39', '15', 30], ['one.pag', '', '', 1]]) {
    for (const [ending, codec] of [['.mp4', 'h264'], ['.webm', 'vp9']]) {
      await open(page, file);
      await set_fields(page, { frames, 'gif-fps': fps });
      const made = path.join(WORK, 'made' + ending);
      fs.writeFileSync(made, await downloaded(page, '#export-' + ending.slice(1), made_name(file, ending)));
      assert.deepEqual(probed(made), { codec_name: codec, width: 320, height: 240, nb_read_frames: String(count) },
        file + ending);
      assert.deepEqual(await played(page, made), { ended: true, width: 320, height: 240 }, file + ending);
    }
  }
});

test('where the browser has no VideoEncoder, the video buttons are disabled and say why', async (page) => {
  const script = await page.evaluateOnNewDocument(() => { delete window.VideoEncoder; });
  try {
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === 'yes');
    await open(page, 'life.pag');
    for (const [id, name] of [['export-mp4', 'MP4 (H.264)'], ['export-webm', 'WebM (VP9)']]) {
      assert.deepEqual(await page.$eval('#' + id, (button) => [button.disabled, button.title]),
        [true, `This browser has no WebCodecs VideoEncoder to encode ${name} with.`]);
    }
    assert.equal(await page.$eval('#export-gif', (button) => button.disabled), false);
  } finally {
    await page.removeScriptToEvaluateOnNewDocument(script.identifier);
  }
});

test('#export-sheet downloads a PNG with the pixels of flipbook export --sheet', async (page) => {
  // Every frame in the default columns; a part of a frame file whose last
  // row is short; one row, odd columns. Fewer frames than columns, by one
  // and by more, and one frame: the sheet as narrow as its frames.
  for (const [file, frames, columns] of [['life.pag', '', ''], ['life.kdk', '5-11', '3'], ['life.pag', '3-9', '7'],
    ['life.pag', '3-9', '8'], ['life.pag', '297-299', ''], ['one.pag', '', '2']]) {
    const options = export_options(frames, '--columns', columns);
    assert.equal(native(FLIPBOOK, ['export', file, 'expected.png', '--sheet', ...options]).status, 0);
    await open(page, file);
    await set_fields(page, { frames, 'sheet-columns': columns });
    const sheet = await downloaded(page, '#export-sheet', made_name(file, '-sheet.png'));
    fs.writeFileSync(path.join(WORK, 'sheet.png'), sheet);
    const compared = await png_difference(page, path.join(WORK, 'sheet.png'), path.join(FILES, 'expected.png'));
    assert.equal(compared.sizes[0], compared.sizes[1], `${file} ${options.join(' ')}`);
    assert.equal(compared.differ, 0, `${file} ${options.join(' ')}`);
  }
});

test('export fields flipbook refuses give its message, and nothing is downloaded', async (page) => {
  for (const name of fs.readdirSync(DOWNLOADS)) fs.rmSync(path.join(DOWNLOADS, name));
  // Ranges one frame past the last, which the cases that export the last
  // frame border, and far past it.
  const cases = [['life.pag', '#export-gif', { frames: '5-400', 'gif-fps': '' }, ['--frames', '5-400']],
    ['life.pag', '#export-gif', { frames: '299-300', 'gif-fps': '' }, ['--frames', '299-300']],
    ['life.pag', '#export-sheet', { frames: '300', 'sheet-columns': '' }, ['--sheet', '--frames', '300']],
    ['one.pag', '#export-gif', { frames: '1', 'gif-fps': '' }, ['--frames', '1']],
    ['one.pag', '#export-sheet', { frames: '0-1', 'sheet-columns': '' }, ['--sheet', '--frames', '0-1']],
    ['life.pag', '#export-gif', { frames: '5-2', 'gif-fps': '' }, ['--frames', '5-2']],
    // Fields are taken as they are, spaces and all.
    ['life.pag', '#export-gif', { frames: ' 7 ', 'gif-fps': '' }, ['--frames', ' 7 ']],
    ['life.pag', '#export-gif', { frames: '', 'gif-fps': '99' }, ['--fps', '99']],
    ['life.pag', '#export-apng', { frames: '299-300', 'gif-fps': '' }, ['--frames', '299-300']],
    ['life.pag', '#export-apng', { frames: '', 'gif-fps': '0' }, ['--fps', '0']],
    ['life.pag', '#export-mp4', { frames: '299-300', 'gif-fps': '' }, ['--frames', '299-300']],
    ['life.pag', '#export-webm', { frames: '', 'gif-fps': '51' }, ['--fps', '51']],
    ['life.pag', '#export-sheet', { frames: '', 'sheet-columns': '0' }, ['--sheet', '--columns', '0']]];
  for (const [file, button, fields, options] of cases) {
    const out = 'refused.' + (button === '#export-sheet' ? 'png' : button.slice('#export-'.length));
    const expected = native(FLIPBOOK, ['export', file, out, ...options]);
    assert.equal(expected.status, 2);
    await open(page, file);
    await set_fields(page, fields);
    assert.equal(await message_after(page, button), expected.text.split('\n')[0] + '\n', `${file} ${options.join(' ')}`);
  }
  await open(page, 'life.pag');
  // A sheet taller than a canvas: 300 rows of one frame.
  await set_fields(page, { frames: '', 'sheet-columns': '1' });
  assert.equal(await message_after(page, '#export-sheet'), 'flipbook: a contact sheet of 300 frames in 1 column would be 37204 ' +
    'pixels tall, more than the 32767 a browser\'s canvas holds; give fewer frames or more columns\n');
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(fs.readdirSync(DOWNLOADS), []);
});

// Pictures opened together and imported with flipbook import's options,
// set in the import fields.
async function set_import_fields(page, options) {
  await page.evaluate((options) => {
    const field = (id) => document.getElementById(id);
    field('import-fit').value = 'fit';
    field('import-dither').value = 'ordered';
    field('import-background').value = 'black';
    field('import-threshold').value = '';
    field('import-invert').checked = false;
    for (let i = 0; i < options.length; ++i) {
      const option = options[i].slice(2);
      if (['fit', 'fill', 'stretch'].includes(option)) field('import-fit').value = option;
      else if (option === 'invert') field('import-invert').checked = true;
      else field('import-' + option).value = options[++i];
    }
  }, options);
}

test('pictures imported give the page file flipbook import makes, byte for byte', async (page) => {
  // A grey palette PNG of the frame's size, an RGBA PNG of odd size with
  // holes, flipbook's own GIF, a GIF of ffmpeg's whose frames change in
  // part, sources of two kinds in order, and two GIFs in one file.
  const cases = [[['frame0.png'], []],
    [['colour.png'], ['--fill', '--dither', 'diffusion', '--background', 'white']],
    [['anim.gif'], ['--stretch', '--dither', 'none', '--threshold', '100', '--invert']],
    [['colour.gif', 'frame0.png'], ['--background', 'white']], [['two.gif'], ['--fill']]];
  for (const [files, options] of cases) {
    const expected = native(FLIPBOOK, ['import', 'expected.pag', ...files, ...options]);
    assert.equal(expected.status, 0, expected.text);
    await open(page, ...files);
    assert.ok(!(await page.$eval('#import', (button) => button.disabled)), 'import offered');
    await set_import_fields(page, options);
    const name = files[0].replace(/\.[^.]*$/, '.pag');
    const made = await downloaded(page, '#import', name);
    assert.ok(made.equals(fs.readFileSync(path.join(FILES, 'expected.pag'))), `${files.join(' ')} ${options.join(' ')}`);
    await page.waitForFunction((name) => document.getElementById('info').textContent.startsWith(name + ': page file'),
      {}, name);
  }
});

test('import options flipbook refuses give its message', async (page) => {
  // A threshold out of range, one with spaces, and one with a dither that
  // takes none.
  for (const options of [['--dither', 'none', '--threshold', '300'], ['--dither', 'none', '--threshold', ' 7 '],
    ['--dither', 'ordered', '--threshold', '100']]) {
    await open(page, 'frame0.png');
    await set_import_fields(page, options);
    const expected = native(FLIPBOOK, ['import', 'refused.pag', 'frame0.png', ...options]);
    assert.equal(expected.status, 2);
    assert.equal(await message_after(page, '#import'), expected.text.split('\n')[0] + '\n', options.join(' '));
  }
});

test('a video rate or a speed flipbook refuses gives its words, and nothing plays', async (page) => {
  // The edges of the rate (0 and below it), words, a number past a double's
  // range and one with spaces; the player's speed past either bound.
  for (const fps of ['0', '-1', 'abc', '1e400', ' 7 ', '1/0']) {
    await open(page, 'clip.webm');
    await set_import_fields(page, []);
    await page.$eval('#import-fps', (input, fps) => { input.value = fps; }, fps);
    const expected = native(FLIPBOOK, ['import', 'refused.pag', 'clip.webm', '--fps', fps]);
    assert.equal(expected.status, 2, fps);
    assert.equal(await message_after(page, '#import'), expected.text.split('\n')[0] + '\n', fps);
  }
  await open(page, 'life.pag');
  for (const fps of ['0', '-5', '0.09', '120.1', 'abc', '1e400', ' 7 ']) {
    await page.$eval('#fps', (input, fps) => { input.value = fps; }, fps);
    const expected = native(FLIPBOOK, ['play', 'life.pag', '--fps', fps]);
    assert.equal(expected.status, 2, fps);
    assert.equal(await message_after(page, '#play'), expected.text.split('\n')[0] + '\n', fps);
    assert.equal(await text_of(page, 'play'), 'Play', `${fps}: not playing`);
  }
  await page.$eval('#fps', (input) => { input.value = '30'; });
});

// flipbook play's speeds as it states them: its bounds in its refusal of a
// speed, its default in its help.
function play_speeds() {
  const [, min, max] = /from (\S+) to (\S+),/.exec(native(FLIPBOOK, ['play', 'life.pag', '--fps', 'abc']).text);
  const [, first] = /frames per second, default (\S+)/.exec(native(FLIPBOOK, ['play', '--help']).text);
  return { min, max, first };
}

test('the player starts at flipbook play\'s speed, plays at its bounds and + and - stop there', async (page) => {
  const { min, max, first } = play_speeds();
  assert.equal(await page.$eval('#fps', (input) => input.value), first, 'the speed at first');
  await open(page, 'life.pag');
  for (const [bound, key] of [[max, '+'], [min, '-']]) {
    await page.$eval('#fps', (input, fps) => { input.value = fps; input.dispatchEvent(new Event('change')); }, bound);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press(key);
    assert.equal(await page.$eval('#fps', (input) => input.value), bound, `${key} at ${bound}`);
    await page.click('#play');
    assert.equal(await text_of(page, 'play'), 'Pause', `plays at ${bound}`);
    await page.click('#play');
    assert.equal(await text_of(page, 'message'), '', `${bound} taken`);
  }
});

test('a JPEG, which flipbook does not read, imports as the browser decodes it', async (page) => {
  await open(page, 'photo.jpg');
  await set_import_fields(page, []);
  const made = await downloaded(page, '#import', 'photo.pag');
  assert.equal(made.readInt32LE(8), 1);
  assert.equal(made.length, PAGE_FILE_HEADER_SIZE + PAGE_BYTES);
  // testsrc's bars: neither all black nor all white.
  const page_bits = made.subarray(PAGE_FILE_HEADER_SIZE);
  assert.ok(page_bits.some((byte) => byte !== 0) && page_bits.some((byte) => byte !== 0xff));
  await page.waitForFunction(() => document.getElementById('frame-count').textContent === '1');
});

test('a short video imported at a chosen rate gives a page a tick', async (page) => {
  await open(page, 'clip.webm');
  await page.$eval('#import-fps', (input) => { input.value = '4'; });
  await set_import_fields(page, []);
  const made = await downloaded(page, '#import', 'clip.pag');
  // One second at 4 a second: pages at 0, 0.25, 0.5 and 0.75 s.
  assert.equal(made.readInt32LE(8), 4);
  assert.equal(made.length, PAGE_FILE_HEADER_SIZE + 4 * PAGE_BYTES);
});

// A page file's pictures, each PAGE_BYTES: its pages undone from the
// previous one, the first from a blank page.
function page_pictures(bytes) {
  const pictures = [];
  let previous = Buffer.alloc(PAGE_BYTES);
  for (let index = 0; index < bytes.readInt32LE(8); ++index) {
    const at = PAGE_FILE_HEADER_SIZE + index * PAGE_BYTES;
    const picture = Buffer.from(bytes.subarray(at, at + PAGE_BYTES).map((byte, i) => byte ^ previous[i]));
    pictures.push(picture);
    previous = picture;
  }
  return pictures;
}

test('a video\'s pictures are taken from its first frame\'s time, as flipbook imports its frames', async (page) => {
  // Frame 0 alone is white: a first picture taken after it is black. Timed
  // from 10 s, the same frames give the same pictures.
  const options = ['--dither', 'none'];
  const expected = native(FLIPBOOK, ['import', 'expected.pag', 'first-white.webm', ...options]);
  assert.equal(expected.status, 0, expected.text);
  const frames = page_pictures(fs.readFileSync(path.join(FILES, 'expected.pag')));
  assert.equal(frames.length, 25);
  for (const file of ['first-white.webm', 'first-white-at-10s.webm']) {
    await open(page, file);
    await page.$eval('#import-fps', (input) => { input.value = '4'; });
    await set_import_fields(page, options);
    const pictures = page_pictures(await downloaded(page, '#import', made_name(file, '.pag')));
    // 0, 0.25, 0.5 and 0.75 s in: frames 0, 6, 12 and 18 of 25 a second.
    assert.equal(pictures.length, 4, file);
    assert.ok(pictures[0].every((byte) => byte === 0xff), `${file}: the first picture is white`);
    pictures.forEach((picture, tick) =>
      assert.ok(picture.equals(frames[Math.floor(tick * 25 / 4)]), `${file}: tick ${tick}`));
  }
});

test('#convert downloads the frame file pageconv writes, byte for byte, each time', async (page, frames) => {
  // The second conversion replaces the frame file whose bytes the first
  // handed over, and the third is written into the storage of the first.
  await open(page, 'life.pag');
  for (let round = 0; round < 3; ++round) {
    const converted = await downloaded(page, '#convert', 'life.kdk');
    assert.equal(converted.length, frames.length, `round ${round}`);
    assert.ok(converted.equals(frames), `round ${round}`);
  }
});

// Page files long enough to be converted in parts (engine_client.js), of
// pages whose bits are drawn at random: one page short of the length from
// which they are, that length, one page more, and a length the parts
// divide unevenly. Each frame file against pageconv's, byte for byte, and
// the helpers the engine started for the parts.
test('a long page file converted in parts gives pageconv\'s frame file, whatever its length', async (page) => {
  const { from, most } = await page.evaluate(() => ({ from: EngineClient.PARTS_FROM_PAGES,
    most: Math.min(EngineClient.PARTS_MAX, navigator.hardwareConcurrency || 1) }));
  let seed = 7;
  const random_byte = () => {
    seed = (seed * 48271) % 2147483647;
    return seed & 0xff;
  };
  for (const count of [from - 1, from, from + 1, 2 * from + most - 1]) {
    const name = `parts${count}.pag`;
    const file = Buffer.alloc(PAGE_FILE_HEADER_SIZE + count * PAGE_BYTES);
    file.writeInt32LE(count, 8);
    for (let i = PAGE_FILE_HEADER_SIZE; i < file.length; ++i) file[i] = random_byte();
    fs.writeFileSync(path.join(FILES, name), file);
    assert.equal(native(PAGECONV, [name]).status, 0, name);
    await open(page, name);
    const converted = await downloaded(page, '#convert', name.replace(/pag$/, 'kdk'));
    assert.ok(converted.equals(fs.readFileSync(path.join(FILES, name.replace(/pag$/, 'kdk')))), name);
    await settled(page);
  }
  assert.equal(await page.evaluate(() => engine.helpers.length), most - 1);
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
  assert.match(expected.text, /frame0\.png: a PNG picture, \d+ × \d+\nflipbook: frame0\.png: /);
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

test('a file is told by its bytes, not its name', async (page) => {
  // 2 GiB of zeros named as a video is no video: refused on its size, with
  // nothing to import.
  await open(page, 'huge.webm');
  assert.equal(await text_of(page, 'info'),
    'huge.webm: 2147483648 bytes, more than the 1073741824 bytes this page reads into memory\n');
  assert.ok(await page.$eval('#import', (button) => button.disabled), 'nothing to import');
  // A PNG with no ending and one named as a JPEG import as flipbook imports
  // the PNG.
  assert.equal(native(FLIPBOOK, ['import', 'expected.pag', 'colour.png']).status, 0);
  for (const name of ['picture', 'really-png.jpg']) {
    fs.copyFileSync(path.join(FILES, 'colour.png'), path.join(FILES, name));
    await open(page, name);
    await set_import_fields(page, []);
    const made = await downloaded(page, '#import', name.replace(/\.[^.]*$/, '') + '.pag');
    assert.ok(made.equals(fs.readFileSync(path.join(FILES, 'expected.pag'))), name);
  }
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
  // The fields as a user finds them, for the picture in the docs.
  await set_fields(page, { frames: '', 'gif-fps': '', 'sheet-columns': '' });
  await page.screenshot({ path: path.join(web_dir, 'screenshot.png') });
});

// The name pageconv gives the frame file of a page file so named: the new
// file in a folder of its own.
function pageconv_name(name) {
  const folder = fs.mkdtempSync(path.join(WORK, 'named-'));
  fs.copyFileSync(path.join(FILES, name), path.join(folder, name));
  assert.equal(child_process.spawnSync(PAGECONV, [name], { cwd: folder }).status, 0, name);
  return fs.readdirSync(folder).find((file) => file !== name);
}

test('a name of several-byte characters or of the module\'s own directories is the file\'s own', async (page, frames) => {
  for (const name of NAMED_COPIES) {
    await open(page, name);
    assert.equal(await text_of(page, 'info'), native(FLIPBOOK, ['info', name]).text, name);
    assert.equal(await text_of(page, 'frame-count'), '300', name);
    const out = pageconv_name(name);
    const converted = await downloaded(page, '#convert', out);
    assert.ok(converted.equals(frames), name);
    assert.equal(await text_of(page, 'done'), `Made ${out}, ${frames.length.toLocaleString('en')} bytes.`, name);
  }
});

test('a name too long for a download is cut, its ending kept, and said so', async (page, frames) => {
  // pageconv's name is 250 bytes; with ".crdownload" behind it a download's
  // would pass 255.
  await open(page, LONG_NAME);
  const cut = 'a'.repeat(240) + '.kdk';
  assert.ok(pageconv_name(LONG_NAME).endsWith('.kdk'));
  const converted = await downloaded(page, '#convert', cut);
  assert.ok(converted.equals(frames));
  assert.match(await text_of(page, 'done'), /its name cut to 244 bytes/);
});

test('netpbm pictures of every kind import as flipbook imports them, byte for byte', async (page) => {
  const cases = [[['grey.pgm'], []], [['grey16.pgm'], ['--fill']], [['colour.ppm'], ['--dither', 'diffusion']],
    [['colour16.ppm'], ['--background', 'white']], [['bitmap.pbm'], ['--stretch']], [['plain.pbm'], []],
    [['plain.pgm'], ['--invert']], [['plain.ppm'], ['--dither', 'none', '--threshold', '90']], [['two.pgm'], []],
    [['plain.pgm', 'frame0.png', 'colour.ppm'], []]];
  for (const [files, options] of cases) {
    const expected = native(FLIPBOOK, ['import', 'expected.pag', ...files, ...options]);
    assert.equal(expected.status, 0, expected.text);
    await open(page, ...files);
    await set_import_fields(page, options);
    const made = await downloaded(page, '#import', files[0].replace(/\.[^.]*$/, '.pag'));
    assert.ok(made.equals(fs.readFileSync(path.join(FILES, 'expected.pag'))), `${files.join(' ')} ${options.join(' ')}`);
  }
});

test('the same file picked again after it changed is read again', async (page) => {
  fs.copyFileSync(path.join(FILES, 'life.pag'), path.join(FILES, 'again.pag'));
  await open(page, 'again.pag');
  assert.equal(await text_of(page, 'frame-count'), '300');
  fs.copyFileSync(path.join(FILES, 'one.pag'), path.join(FILES, 'again.pag'));
  await open(page, 'again.pag');
  assert.equal(await text_of(page, 'frame-count'), '1');
});

test('a folder dropped is named, not opened', async (page) => {
  await open(page, 'life.pag');
  await page.$eval('#message', (element) => { element.textContent = ''; });
  const cdp = await page.createCDPSession();
  for (const type of ['dragEnter', 'dragOver', 'drop'])
    await cdp.send('Input.dispatchDragEvent', { type, x: 100, y: 100,
      data: { items: [], files: [path.join(FILES, 'folder')], dragOperationsMask: 1 } });
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.equal(await text_of(page, 'message'), 'folder is a folder: open or drop the files in it, not the folder.\n');
  assert.equal(await text_of(page, 'frame-count'), '300', 'the file shown stays');
});

test('space, the arrows and + and - on a focused control are the control\'s', async (page) => {
  await open(page, 'life.pag');
  await page.focus('#loop');
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('#loop', (box) => box.checked), false, 'the box is unticked');
  assert.equal(await text_of(page, 'play'), 'Play', 'nothing plays');
  await page.keyboard.press('Space');
  await page.focus('#step');
  await page.keyboard.press('Space');
  assert.equal(await text_of(page, 'frame-number'), '1', 'the button is pressed');
  await page.evaluate(() => document.activeElement.blur());
  // Off the controls, + and - change the speed by flipbook play's step.
  await page.$eval('#fps', (input) => { input.value = '30'; input.dispatchEvent(new Event('change')); });
  await page.keyboard.press('+');
  assert.equal(await page.$eval('#fps', (input) => input.value), '37.5');
  await page.keyboard.press('-');
  await page.keyboard.press('-');
  assert.equal(await page.$eval('#fps', (input) => input.value), '24');
  await page.$eval('#fps', (input) => { input.value = '30'; input.dispatchEvent(new Event('change')); });
});

test('at a phone\'s width the page and its canvas fit the window', async (page) => {
  await page.setViewport({ width: 375, height: 800 });
  try {
    await open(page, 'life.pag');
    const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth,
      canvas: document.getElementById('frame').getBoundingClientRect().right }));
    assert.ok(widths.page <= 375, `the page is ${widths.page} px wide`);
    assert.ok(widths.canvas <= 375, `the canvas reaches ${widths.canvas} px`);
  } finally {
    await page.setViewport({ width: 900, height: 1000 });
  }
});

// The rate frames go by while the player plays at fps, measured on the
// page's clock over two seconds.
async function played_rate(page, fps) {
  await page.$eval('#fps', (input, fps) => { input.value = fps; input.dispatchEvent(new Event('change')); }, fps);
  await page.keyboard.press('Home');
  await page.click('#play');
  const rate = await page.evaluate(() => new Promise((resolve) => {
    const frame = () => Number(document.getElementById('frame-number').textContent);
    setTimeout(() => {
      const [start, first] = [performance.now(), frame()];
      setTimeout(() => resolve((frame() - first) * 1000 / (performance.now() - start)), 2000);
    }, 300);
  }));
  await page.click('#play');
  return rate;
}

test('the player shows 60 frames a second at 60 fps, and 30 at 30', async (page) => {
  await open(page, 'life.pag');
  for (const fps of [60, 30]) {
    const rate = await played_rate(page, String(fps));
    assert.ok(Math.abs(rate - fps) <= 1, `${rate} frames a second at ${fps}`);
  }
  await page.$eval('#fps', (input) => { input.value = '30'; input.dispatchEvent(new Event('change')); });
});

// The longest task on the page's main thread while body runs, in ms (0
// when none passed 50 ms, the least a long task takes).
async function longest_task(page, body) {
  await page.evaluate(() => {
    window.long_tasks = [];
    window.long_task_observer = new PerformanceObserver((list) =>
      window.long_tasks.push(...list.getEntries().map((entry) => entry.duration)));
    window.long_task_observer.observe({ type: 'longtask' });
  });
  await body();
  return page.evaluate(() => {
    window.long_task_observer.disconnect();
    return Math.max(0, ...window.long_tasks);
  });
}

test('a long file opened, converted, exported and imported never holds the page up, and shows its progress', async (page) => {
  const longest = await longest_task(page, async () => {
    await open(page, 'long.pag');
    assert.equal(await text_of(page, 'frame-count'), String(LONG_PAGES));
    // Every percentage the state shows, to hold them to 0 to 100.
    await page.evaluate(() => {
      window.shown_percentages = [];
      new MutationObserver(() => {
        const shown = / (\d+) %$/.exec(document.getElementById('state-text').textContent);
        if (shown) window.shown_percentages.push(Number(shown[1]));
      }).observe(document.getElementById('state-text'), { childList: true, characterData: true, subtree: true });
    });
    await page.click('#convert');
    // The state, a way to cancel it, and no second operation meanwhile.
    await page.waitForFunction(() => !document.getElementById('state').hidden);
    assert.ok(await page.$eval('#convert', (button) => button.disabled), 'convert disabled while it runs');
    assert.ok(!(await page.$eval('#cancel', (button) => button.hidden)), 'cancel offered');
    await page.waitForFunction(() => / \d+ %$/.test(document.getElementById('state-text').textContent) &&
      !document.getElementById('progress').hidden);
    await settled(page);
    assert.match(await text_of(page, 'done'), /^Made long\.kdk, [\d,]+ bytes\.$/);
    const percentages = await page.evaluate(() => window.shown_percentages);
    assert.ok(percentages.length > 0 && percentages.every((p) => p >= 0 && p <= 100), `shown: ${percentages}`);
    await set_fields(page, { frames: '', 'gif-fps': '' });
    await downloaded(page, '#export-gif', 'long.gif');
    await settled(page);
    await open(page, 'long.pgm');
    await set_import_fields(page, []);
    const made = await downloaded(page, '#import', 'long.pag');
    assert.equal(made.readInt32LE(8), LONG_PAGES);
    await settled(page);
  });
  assert.equal(longest, 0, `a task of ${longest} ms`);
});

test('cancel ends the work, and the file shown stays', async (page) => {
  await open(page, 'long.pag');
  await page.click('#convert');
  await page.waitForFunction(() => !document.getElementById('cancel').hidden);
  await page.click('#cancel');
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.equal(await text_of(page, 'message'), 'Converting long.pag: cancelled.\n');
  await settled(page);
  await seek(page, 1);
  assert.deepEqual(await canvas_greys(page), await png_greys(page, path.join(FILES, 'frame1.png')));
});

test('one import at a time: a second click and a file opened meanwhile are refused', async (page) => {
  assert.equal(native(FLIPBOOK, ['import', 'expected.pag', 'long.pgm']).status, 0);
  await open(page, 'long.pgm');
  await set_import_fields(page, []);
  fs.rmSync(path.join(DOWNLOADS, 'long.pag'), { force: true });
  await page.click('#import');
  await new Promise((r) => setTimeout(r, 80));
  assert.ok(await page.$eval('#import', (button) => button.disabled), 'import disabled while it runs');
  await page.$eval('#import', (button) => button.click());
  const input = await page.$('#open');
  await input.uploadFile(path.join(FILES, 'life.pag'));
  const made = await arrived('long.pag');
  await settled(page);
  assert.ok(made.equals(fs.readFileSync(path.join(FILES, 'expected.pag'))), 'the import\'s pages alone');
  assert.match(await text_of(page, 'info'), /^long\.pag: page file, valid/);
});

test('what was opened last is what is shown', async (page) => {
  // The long file's read and staging end after the small one's began.
  const input = await page.$('#open');
  await page.$eval('#info', (element) => { element.textContent = ''; });
  await input.uploadFile(path.join(FILES, 'long.pag'));
  await input.uploadFile(path.join(FILES, 'one.pag'));
  await page.waitForFunction(() => document.getElementById('info').textContent !== '');
  await settled(page);
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await text_of(page, 'frame-count'), '1');
  assert.equal(await text_of(page, 'info'), native(FLIPBOOK, ['info', 'one.pag']).text);
});

// Once the import's preview shows what the options as they stand give.
const previewed = (page) => page.waitForFunction(() => {
  const text = document.getElementById('preview-text');
  return text.textContent !== '' && !text.dataset.pending;
});

// The first page flipbook import makes of the sources with the options, as
// the grey levels of flipbook export's PNG of it.
async function first_page_greys(page, sources, options) {
  const made = native(FLIPBOOK, ['import', 'preview.pag', ...sources, ...options]);
  assert.equal(made.status, 0, made.text);
  assert.equal(native(FLIPBOOK, ['export', 'preview.pag', 'preview.png', '--frame', '0']).status, 0);
  return png_greys(page, path.join(FILES, 'preview.png'));
}

test('opening pictures previews the first page import makes, live as the options change', async (page) => {
  await open(page, 'colour.png', 'frame0.png');
  await previewed(page);
  assert.equal(await page.$eval('#info', (info) => info.dataset.kind), 'notice');
  assert.deepEqual(await page.$eval('#preview-picture', (picture) => [picture.hidden, picture.width, picture.height]),
    [false, 97, 61]);
  assert.equal(await text_of(page, 'preview-text'), 'colour.png (the first of the 2 files opened): 97 × 61; on the ' +
    'canvas, the page Import makes of it with these options.');
  assert.deepEqual(await canvas_greys(page), await first_page_greys(page, ['colour.png'], []), 'at first');
  // Each field changed as a user changes it, the options so far in force.
  const steps = [[() => page.select('#import-dither', 'diffusion'), 'dither', ['--dither', 'diffusion']],
    [() => page.select('#import-background', 'white'), 'background', ['--background', 'white']],
    [() => page.select('#import-fit', 'fill'), 'fit', ['--fill']],
    [() => page.click('#import-invert'), 'invert', ['--invert']],
    [() => page.select('#import-dither', 'none'), 'dither', ['--dither', 'none']],
    [() => page.type('#import-threshold', '90'), 'threshold', ['--threshold', '90']]];
  const fields = {};
  for (const [change, field, option] of steps) {
    await change();
    fields[field] = option;
    const options = Object.values(fields).flat();
    await previewed(page);
    assert.deepEqual(await canvas_greys(page), await first_page_greys(page, ['colour.png'], options), options.join(' '));
  }
  // A threshold with a dither that takes none: flipbook's refusal, drawn.
  await page.select('#import-dither', 'ordered');
  await previewed(page);
  const refused = native(FLIPBOOK, ['import', 'refused.pag', 'colour.png', '--dither', 'ordered', '--threshold', '90']);
  assert.equal(refused.status, 2);
  assert.equal(await text_of(page, 'preview-text'), refused.text.split('\n')[0] + '\n');
  assert.equal(await page.$eval('#preview-text', (text) => text.dataset.kind), 'fault');
  assert.ok((await canvas_greys(page)).some((grey) => grey !== 255), 'the refusal is drawn');
});

test('a GIF and a video preview their first page, and a page file shown ends the preview', async (page) => {
  // The engine's GIF reader counts the pages; a video's first frame alone is
  // taken, its first page flipbook's (the first frame is white).
  await open(page, 'colour.gif');
  await previewed(page);
  const gif_pages = native(FLIPBOOK, ['import', 'preview.pag', 'colour.gif']).text;
  assert.match(await text_of(page, 'preview-text'), new RegExp(`^colour\\.gif: 80 × 60; on the canvas, the first ` +
    `of the ${/(\d+) pages/.exec(gif_pages)[1]} pages Import makes of it with these options\\.$`));
  assert.deepEqual(await canvas_greys(page), await first_page_greys(page, ['colour.gif'], []));
  await open(page, 'first-white.webm');
  await page.select('#import-dither', 'none');
  await previewed(page);
  assert.match(await text_of(page, 'preview-text'), /^first-white\.webm: its first frame; on the canvas, the first page/);
  assert.deepEqual(await canvas_greys(page), await first_page_greys(page, ['first-white.webm'], ['--dither', 'none']));
  await page.click('#import-invert');
  await previewed(page);
  assert.deepEqual(await canvas_greys(page),
    await first_page_greys(page, ['first-white.webm'], ['--dither', 'none', '--invert']));
  await open(page, 'life.pag');
  assert.equal(await text_of(page, 'preview-text'), '');
  assert.ok(await page.$eval('#preview-picture', (picture) => picture.hidden));
});

test('the thumbnails pick a frame, by pointer and by keys, each with its time', async (page) => {
  await open(page, 'life.pag');
  const thumbnail = (frame) => `#timeline .thumbnail[data-frame="${frame}"]`;
  await page.waitForSelector(thumbnail(1) + '[data-drawn]');
  const fps = Number(await page.$eval('#fps', (input) => input.value));
  assert.equal(await page.$eval(thumbnail(1), (button) => button.textContent), `1 · ${(1 / fps).toFixed(2)} s`);
  await page.click(thumbnail(1));
  assert.equal(await text_of(page, 'frame-number'), '1');
  await settled(page);
  assert.deepEqual(await canvas_greys(page), await png_greys(page, path.join(FILES, 'frame1.png')));
  // One stop of the Tab key, the frame shown's; the keys move it.
  const stop = () => page.evaluate(() => [...document.querySelectorAll('#timeline .thumbnail')]
    .filter((button) => button.tabIndex === 0).map((button) => button.dataset.frame));
  assert.deepEqual(await stop(), ['1']);
  for (const [key, frame] of [['ArrowRight', '2'], ['ArrowLeft', '1'], ['ArrowLeft', '0'], ['ArrowLeft', '0'],
    ['End', '299'], ['Home', '0'], ['End', '299']]) {
    await page.keyboard.press(key);
    assert.equal(await text_of(page, 'frame-number'), frame, key);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.frame), frame, `${key}: the focus`);
    assert.deepEqual(await stop(), [frame], key);
  }
  await settled(page);
  assert.deepEqual(await canvas_greys(page), await png_greys(page, path.join(FILES, 'frame299.png')));
  await page.waitForSelector(thumbnail(299) + '[data-drawn]');
  assert.match(await text_of(page, 'time'), new RegExp(`^${(299 / fps).toFixed(2)} s of ${(300 / fps).toFixed(2)} s$`));
});

test('a long file\'s thumbnails are drawn only in view, scrolled with no long task', async (page) => {
  await open(page, 'long.pag');
  // Every thumbnail there is in view and drawn.
  const drawn_in_view = () => page.waitForFunction(() => {
    const strip = document.getElementById('timeline');
    const buttons = [...strip.querySelectorAll('.thumbnail')];
    return buttons.length > 0 && buttons.every((button) => button.dataset.drawn &&
      button.offsetLeft + button.offsetWidth > strip.scrollLeft &&
      button.offsetLeft < strip.scrollLeft + strip.clientWidth);
  });
  const longest = await longest_task(page, async () => {
    for (const share of [0.5, 1, 0.25, 0]) {
      await page.$eval('#timeline', (strip, share) => {
        strip.scrollLeft = share * (strip.scrollWidth - strip.clientWidth);
      }, share);
      await drawn_in_view();
    }
    await page.$eval('#timeline', (strip) => { strip.scrollLeft = strip.scrollWidth; });
    await drawn_in_view();
  });
  assert.equal(longest, 0, `a task of ${longest} ms`);
  assert.ok(await page.$(`#timeline .thumbnail[data-frame="${LONG_PAGES - 1}"]`), 'the last frame in view');
});

test('the video rate starts at the engine\'s, and a video imports at it', async (page) => {
  const { video_fps } = await page.evaluate(() => engine.ready);
  assert.ok(video_fps > 0);
  assert.equal(await page.$eval('#import-fps', (input) => input.value), String(video_fps));
  await open(page, 'clip.webm');
  await set_import_fields(page, []);
  const made = await downloaded(page, '#import', 'clip.pag');
  // One second of video.
  assert.equal(made.readInt32LE(8), video_fps);
});

test('a video cut short is said to end where flipbook finds it ends, and a whole one is not', async (page) => {
  const refused = native(FLIPBOOK, ['import', 'cut-video.pag', 'cut.webm', '--fps', '4']);
  const [, end, stated] = /ends at (\S+) s of the (\S+) s its container states: the file is cut short/.exec(refused.text);
  for (const [file, said] of [['cut.webm', true], ['whole.webm', false]]) {
    await open(page, file);
    await set_import_fields(page, []);
    await page.$eval('#import-fps', (input) => { input.value = '4'; });
    await downloaded(page, '#import', made_name(file, '.pag'));
    await settled(page);
    // The first tick after the last frame's end, at 4 a second.
    const first_after = (Math.ceil(Number(end) * 4) / 4).toFixed(3);
    assert.equal(await text_of(page, 'message'), said ? `cut.webm: its video ends at ${end} s of the ${stated} s the ` +
      'file states: the file is cut short, or its video stops before its other streams do; the pages from ' +
      `${first_after} s on repeat its last frame\n` : '', file);
  }
});

test('JPEG, WebP and APNG come in as the browser decodes them, every frame of an animation', async (page) => {
  // flipbook reads the APNG as an animation: as many pages.
  const apng = /(\d+) pages?/.exec(native(FLIPBOOK, ['import', 'apng.pag', 'anim-apng.png']).text);
  assert.ok(apng, 'flipbook imports the APNG');
  for (const [file, pages] of [['photo.jpg', 1], ['still.webp', 1], ['anim.webp', 3], ['anim-apng.png', Number(apng[1])]]) {
    await open(page, file);
    await set_import_fields(page, []);
    const made = await downloaded(page, '#import', made_name(file, '.pag'));
    assert.equal(made.readInt32LE(8), pages, file);
    assert.equal(made.length, PAGE_FILE_HEADER_SIZE + pages * PAGE_BYTES, file);
  }
  await open(page, 'damaged.jpg');
  await previewed(page);
  const undecoded = /^damaged\.jpg: this browser could not decode it as image\/jpeg: \S/;
  assert.match(await text_of(page, 'preview-text'), undecoded);
  assert.match(await message_after(page, '#import'), undecoded);
});

test('BMP and TIFF come in through the engine\'s readers, as flipbook imports them', async (page) => {
  for (const file of ['colour.bmp', 'colour.tiff']) {
    const expected = native(FLIPBOOK, ['import', 'expected.pag', file]);
    assert.equal(expected.status, 0, expected.text);
    await open(page, file);
    await set_import_fields(page, []);
    const made = await downloaded(page, '#import', made_name(file, '.pag'));
    assert.ok(made.equals(fs.readFileSync(path.join(FILES, 'expected.pag'))), file);
  }
  // Cut inside its pixels: the preview and Import say what flipbook says.
  fs.writeFileSync(path.join(FILES, 'cut.bmp'), fs.readFileSync(path.join(FILES, 'colour.bmp')).subarray(0, 100));
  const refused = native(FLIPBOOK, ['import', 'cut-bmp.pag', 'cut.bmp']);
  assert.notEqual(refused.status, 0);
  const words = refused.text.split('\n')[0].replace(/^flipbook: /, '') + '\n';
  await open(page, 'cut.bmp');
  await previewed(page);
  assert.equal(await text_of(page, 'preview-text'), words);
  assert.equal(await message_after(page, '#import'), words);
});

async function main() {
  const frames = make_fixtures();
  const browser = await launch_chromium(WORK);
  let failed = 0;
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: DOWNLOADS });
    await page.setViewport({ width: 900, height: 1000 });
    for (const { name, body } of tests) {
      try {
        // Each test on a page of its own: Chromium stops a page's downloads
        // after some dozens, and one test's state is not another's.
        await page.goto('file://' + path.join(web_dir, 'index.html'));
        await page.waitForFunction(() => document.body.dataset.ready === 'yes');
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
    if (!process.env.KEEP) fs.rmSync(WORK, { recursive: true, force: true });
  }
  console.log(`${tests.length - failed} of ${tests.length} page tests passed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
