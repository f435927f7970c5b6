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
  // Two files other than pictures are verified.
  const verified = names.length === 2 && !names.some((name) => /\.(png|gif|jpg|webm)$/.test(name));
  await page.waitForFunction((verified) => document.getElementById('info').textContent !== '' &&
    (!verified || document.getElementById('verdict').textContent !== ''), {}, verified);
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

test('#export-gif downloads the GIF flipbook export writes, byte for byte', async (page) => {
  // A range of a page file, a whole frame file at the default rate, the last
  // frame alone, and a one-page file's only frame.
  for (const [file, frames, fps] of [['life.pag', '10-40', '12'], ['life.kdk', '', ''], ['life.pag', '299', '50'],
    ['one.pag', '0', '']]) {
    const options = export_options(frames, '--fps', fps);
    assert.equal(native(FLIPBOOK, ['export', file, 'expected.gif', ...options]).status, 0);
    await open(page, file);
    await set_fields(page, { frames, 'gif-fps': fps });
    const gif = await downloaded(page, '#export-gif', made_name(file, '.gif'));
    assert.ok(gif.equals(fs.readFileSync(path.join(FILES, 'expected.gif'))), `${file} ${options.join(' ')}`);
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
    ['life.pag', '#export-gif', { frames: '', 'gif-fps': '99' }, ['--fps', '99']],
    ['life.pag', '#export-sheet', { frames: '', 'sheet-columns': '0' }, ['--sheet', '--columns', '0']]];
  for (const [file, button, fields, options] of cases) {
    const out = button === '#export-gif' ? 'refused.gif' : 'refused.png';
    const expected = native(FLIPBOOK, ['export', file, out, ...options]);
    assert.equal(expected.status, 2);
    await open(page, file);
    await set_fields(page, fields);
    await page.click(button);
    assert.equal(await text_of(page, 'message'), expected.text.split('\n')[0] + '\n', `${file} ${options.join(' ')}`);
  }
  await open(page, 'life.pag');
  // A sheet taller than a canvas: 300 rows of one frame.
  await set_fields(page, { frames: '', 'sheet-columns': '1' });
  await page.click('#export-sheet');
  assert.equal(await text_of(page, 'message'), 'flipbook: a contact sheet of 300 frames in 1 column would be 37204 ' +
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
  // part, and sources of two kinds in order.
  const cases = [[['frame0.png'], []],
    [['colour.png'], ['--fill', '--dither', 'diffusion', '--background', 'white']],
    [['anim.gif'], ['--stretch', '--dither', 'none', '--threshold', '100', '--invert']],
    [['colour.gif', 'frame0.png'], ['--background', 'white']]];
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
  await open(page, 'frame0.png');
  await set_import_fields(page, ['--dither', 'none', '--threshold', '300']);
  await page.click('#import');
  const expected = native(FLIPBOOK, ['import', 'refused.pag', 'frame0.png', '--dither', 'none', '--threshold', '300']);
  assert.equal(expected.status, 2);
  assert.equal(await text_of(page, 'message'), expected.text.split('\n')[0] + '\n');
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

test('a video of 2 GiB is not read to be shown, and its import fails as the browser says', async (page) => {
  await open(page, 'huge.webm');
  assert.equal(await text_of(page, 'info'),
    'huge.webm: 2147483648 bytes, more than the 1073741824 bytes this page reads into memory\n');
  assert.ok(!(await page.$eval('#import', (button) => button.disabled)), 'import offered');
  await page.click('#import');
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.equal(await text_of(page, 'message'), 'huge.webm: this browser cannot decode it\n');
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
  await set_fields(page, { frames: '', 'gif-fps': '', 'sheet-columns': '', 'import-fps': '10' });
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
    await page.setViewport({ width: 900, height: 1000 });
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
