// The page: files go into the module's in-memory file system under their own
// names, and flipbook's and pageconv's code runs on them there. What that
// code prints is caught line by line and shown in the page.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('frame');
const context = canvas.getContext('2d');
const FRAME_WIDTH = 320;
const FRAME_HEIGHT = 240;
const PAGE_FILE = 0;
// The page holds each file whole in memory, beside the module's own 2 GiB at
// most; a larger file is refused before a byte of it is read, so that the
// tab does not freeze or run out of memory.
const MAX_FILE_BYTES = 1024 * 1024 * 1024;

// The bytes the module writes to standard output and error, the streams'
// own and both in the order written.
let printed = { out: [], err: [], both: [] };
let engine = null;
let shown = { name: null, kind: -1, count: 0, frame: 0 };
let timer = null;
const frame_image = new ImageData(FRAME_WIDTH, FRAME_HEIGHT);

// Runs one call into the module and returns what it printed: both streams
// as the programs' output reads with 2>&1, and standard error's alone.
function captured(call) {
  printed = { out: [], err: [], both: [] };
  const status = call();
  const text_of = (bytes) => new TextDecoder().decode(new Uint8Array(bytes));
  return { status, text: text_of(printed.both), errors: text_of(printed.err) };
}

// Standard output and error as plain devices, not terminals: the programs'
// code then draws no progress bar, and a line reaches the page whole,
// whatever its bytes.
function capture_streams(module) {
  const writer = (stream) => (byte) => {
    if (byte === null) return;
    printed[stream].push(byte & 0xff);
    printed.both.push(byte & 0xff);
  };
  module.FS.init(null, writer('out'), writer('err'));
}

// A fault or notice drawn on the canvas too, so that it is never left blank.
function draw_message(text) {
  context.fillStyle = '#fff';
  context.fillRect(0, 0, FRAME_WIDTH, FRAME_HEIGHT);
  context.fillStyle = '#000';
  context.font = '12px sans-serif';
  let y = 20;
  for (const line of text.split('\n')) {
    for (let at = 0; at < line.length && y < FRAME_HEIGHT; at += 48, y += 16)
      context.fillText(line.slice(at, at + 48), 8, y);
  }
}

function set_controls(enabled) {
  for (const id of ['play', 'step', 'step-back', 'seek', 'export-png', 'export-gif', 'export-sheet'])
    $(id).disabled = !enabled;
  $('convert').disabled = !(enabled && shown.kind === PAGE_FILE);
}

function show_frame(index) {
  const pixels = engine._web_draw(index);
  if (pixels === 0) {
    pause();
    draw_message('frame ' + index + ' cannot be read: the file has changed since it was opened');
    return;
  }
  // One picture reused from frame to frame: a new one a frame would leave
  // the collector 300 KB to sweep up at each.
  frame_image.data.set(engine.HEAPU8.subarray(pixels, pixels + FRAME_WIDTH * FRAME_HEIGHT * 4));
  context.putImageData(frame_image, 0, 0);
  shown.frame = index;
  $('frame-number').textContent = String(index);
  $('seek').value = String(index);
}

function go_to(index) {
  if (shown.count <= 0) return;
  if (index >= shown.count) index = $('loop').checked ? 0 : shown.count - 1;
  if (index < 0) index = $('loop').checked ? shown.count - 1 : 0;
  show_frame(index);
}

function pause() {
  if (timer !== null) clearInterval(timer);
  timer = null;
  $('play').textContent = 'Play';
}

function play() {
  if (shown.count <= 0) return;
  pause();
  const fps = Math.min(60, Math.max(1, Number($('fps').value) || 30));
  timer = setInterval(() => {
    if (!$('loop').checked && shown.frame + 1 >= shown.count) pause();
    else go_to(shown.frame + 1);
  }, 1000 / fps);
  $('play').textContent = 'Pause';
}

function toggle() {
  if (timer === null) play();
  else pause();
}

// Names as the module's file system takes them, no directory in them, and
// none that flipbook reads as standard input.
function file_name(file) {
  const name = file.name.replace(/\//g, '_');
  return name === '' || name === '-' ? '_' + name : name;
}

async function store(file) {
  const name = file_name(file);
  if (engine.FS.analyzePath(name).exists) engine.FS.unlink(name);
  engine.FS.writeFile(name, new Uint8Array(await file.arrayBuffer()));
  return name;
}

function call_with(name, words) {
  const types = words.map(() => 'string');
  return captured(() => engine.ccall(name, 'number', types, words));
}

// Shows the file: flipbook info's text, then its first frame, or its fault.
function show_file(name) {
  pause();
  const info = call_with('web_info', [name]);
  $('info').textContent = info.text;
  const count = engine.ccall('web_open', 'number', ['string'], [name]);
  shown = { name, kind: engine._web_kind(), count: Math.max(count, 0), frame: 0 };
  $('frame-count').textContent = count > 0 ? String(count) : '-';
  $('seek').max = String(Math.max(count - 1, 0));
  set_controls(count > 0);
  if (count > 0) show_frame(0);
  else {
    $('frame-number').textContent = '-';
    draw_message(info.text);
  }
}

// Two files: the page file and the frame file, told apart by content, and
// flipbook verify's verdict on them; the page file is then shown.
function verify_pair(names) {
  const kinds = names.map((name) => {
    engine.ccall('web_open', 'number', ['string'], [name]);
    return engine._web_kind();
  });
  const page = kinds[1] === PAGE_FILE && kinds[0] !== PAGE_FILE ? 1 : 0;
  const verdict = call_with('web_verify', [names[page], names[1 - page]]);
  $('verdict').textContent = verdict.text;
  show_file(names[page]);
}

// Nothing is shown: only why.
function refuse(text) {
  pause();
  shown = { name: null, kind: -1, count: 0, frame: 0 };
  set_controls(false);
  $('info').textContent = text;
  $('frame-number').textContent = '-';
  $('frame-count').textContent = '-';
  draw_message(text);
}

// Pictures and video are what the browser decodes; they are imported, and
// told apart from page and frame files by the type the browser gives them.
const is_picture = (file) => /^(image|video)\//.test(file.type);
let pictures = [];

async function open_files(files) {
  $('message').textContent = '';
  $('verdict').textContent = '';
  if (!engine || files.length === 0) return;
  const all_pictures = files.every(is_picture);
  if (files.length > 2 && !all_pictures) {
    $('message').textContent = 'Open one file to show it, a page file and a frame file to verify, or pictures ' +
      'to import.';
    return;
  }
  pictures = all_pictures ? files : [];
  $('import').disabled = pictures.length === 0;
  $('import').textContent = `Import ${pictures.length || ''} picture${pictures.length === 1 ? '' : 's'} as a page file`;
  // Pictures and video are imported as the browser reads them, a video in
  // parts as its element plays it; only what is shown is read whole.
  const too_large = (all_pictures ? files.slice(0, 1) : files).find((file) => file.size > MAX_FILE_BYTES);
  if (too_large) {
    refuse(`${file_name(too_large)}: ${too_large.size} bytes, more than the ${MAX_FILE_BYTES} bytes ` +
      'this page reads into memory\n');
    return;
  }
  if (all_pictures) {
    // What flipbook says of the first, as a file to show: a picture is none.
    show_file(await store(files[0]));
    return;
  }
  const names = [];
  for (const file of files) names.push(await store(file));
  if (names.length === 2) verify_pair(names);
  else show_file(names[0]);
}

// The pictures of an image file as 8-bit RGBA, not premultiplied, the
// stored values as they are (no colour conversion): every frame of an
// animation, composed as a viewer shows it.
async function* image_frames(file) {
  if (typeof ImageDecoder !== 'undefined' && await ImageDecoder.isTypeSupported(file.type)) {
    const decoder = new ImageDecoder({ data: await file.arrayBuffer(), type: file.type,
      premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    try {
      await decoder.tracks.ready;
      await decoder.completed;
      for (let index = 0; index < decoder.tracks.selectedTrack.frameCount; ++index) {
        const { image } = await decoder.decode({ frameIndex: index });
        const rgba = new Uint8Array(image.displayWidth * image.displayHeight * 4);
        await image.copyTo(rgba, { format: 'RGBA' });
        yield { rgba, width: image.displayWidth, height: image.displayHeight };
        image.close();
      }
    } finally {
      decoder.close();
    }
    return;
  }
  const bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  const surface = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = surface.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  yield { rgba: context.getImageData(0, 0, bitmap.width, bitmap.height).data, width: bitmap.width,
    height: bitmap.height };
}

// A video's frames at fps a second from its first frame's time, as a
// <video> element shows them when sought to each time. The element's times
// are the file's own: a video whose first frame is timed at 10 s loads at
// 10 s and its duration is where it ends, so that ticks from 0 would take
// its first frame over and over for 10 s. flipbook counts from there too.
async function* video_frames(file, fps) {
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  const url = URL.createObjectURL(file);
  const event = (name) => new Promise((resolve, reject) => {
    video.addEventListener(name, resolve, { once: true });
    video.addEventListener('error', () => reject(new Error('this browser cannot decode it')), { once: true });
  });
  try {
    const loaded = event('loadeddata');
    video.src = url;
    await loaded;
    const start = video.currentTime;
    const surface = new OffscreenCanvas(video.videoWidth, video.videoHeight);
    const context = surface.getContext('2d', { willReadFrequently: true });
    for (let tick = 0; start + tick / fps < video.duration; ++tick) {
      const sought = event('seeked');
      video.currentTime = start + tick / fps;
      await sought;
      context.drawImage(video, 0, 0);
      yield { rgba: context.getImageData(0, 0, video.videoWidth, video.videoHeight).data, width: video.videoWidth,
        height: video.videoHeight };
    }
  } finally {
    URL.revokeObjectURL(url);
  }
}

// flipbook import's options from the fields, one a line.
function import_options() {
  const options = ['--' + $('import-fit').value, '--dither', $('import-dither').value, '--background',
    $('import-background').value];
  const threshold = $('import-threshold').value.trim();
  if ($('import-dither').value === 'none' && threshold !== '') options.push('--threshold', threshold);
  if ($('import-invert').checked) options.push('--invert');
  return options.join('\n');
}

// The pictures opened, one page each in order, as flipbook import makes
// them of the same 8-bit pixels; the page file is downloaded and shown.
async function import_pictures() {
  $('message').textContent = '';
  const begun = call_with('web_import_begin', [import_options()]);
  if (begun.status !== 0) {
    $('message').textContent = begun.errors;
    return;
  }
  const fps = Number($('import-fps').value);
  let file = null;
  try {
    for (file of pictures) {
      const frames = file.type.startsWith('video/') ? video_frames(file, fps > 0 ? fps : 10) : image_frames(file);
      for await (const { rgba, width, height } of frames) {
        const at = engine._malloc(rgba.length);
        if (at === 0) throw new Error(`out of memory for a picture of ${width} x ${height}`);
        engine.HEAPU8.set(rgba, at);
        const taken = captured(() => engine._web_import_picture(at, width, height));
        engine._free(at);
        if (taken.status !== 0) throw new Error(taken.errors.replace(/^flipbook: |\n$/g, ''));
      }
    }
  } catch (error) {
    engine._web_import_end();
    $('message').textContent = `${file_name(file)}: ${error.message}\n`;
    return;
  }
  engine._web_import_end();
  const name = file_name(pictures[0]).replace(/\.[^.]*$/, '') + '.pag';
  const bytes = made_bytes();
  if (engine.FS.analyzePath(name).exists) engine.FS.unlink(name);
  engine.FS.writeFile(name, bytes);
  download(bytes, name, 'application/octet-stream');
  show_file(name);
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// pageconv's frame file, named as pageconv names it: the last three bytes
// of the page file's name replaced by "kdk".
function convert() {
  const name = shown.name;
  const result = call_with('web_convert', [name]);
  if (result.status !== 0) {
    $('message').textContent = result.errors;
    return;
  }
  const out = name.slice(0, -3) + 'kdk';
  // The module's file system leaves the new file without permission bits
  // (its fchmod sets none), so that it could not be read back.
  engine.FS.chmod(out, 0o644);
  download(engine.read_file_reused(out), out, 'application/octet-stream');
}

// The name of the file shown without its ending, for what is made of it.
const base_name = () => shown.name.replace(/\.[^.]*$/, '');

function export_png() {
  const name = base_name() + '-' + shown.frame + '.png';
  canvas.toBlob((blob) => download(blob, name, 'image/png'), 'image/png');
}

// What the module made last, copied out of its memory.
function made_bytes() {
  const at = engine._web_made();
  return engine.HEAPU8.slice(at, at + engine._web_made_size());
}

// Runs an export of the file shown with the fields' texts as flipbook
// export's options: whether it made something, its fault shown otherwise.
function exported(call, option_id) {
  $('message').textContent = '';
  const result = call_with(call, [$('frames').value.trim(), $(option_id).value.trim()]);
  if (result.status !== 0) $('message').textContent = result.errors;
  return result.status === 0;
}

// flipbook export's GIF of the frames, byte for byte.
function export_gif() {
  if (exported('web_export_gif', 'gif-fps')) download(made_bytes(), base_name() + '.gif', 'image/gif');
}

// flipbook export --sheet's pixels, encoded by the browser.
function export_sheet() {
  if (!exported('web_export_sheet', 'sheet-columns')) return;
  const grey = made_bytes();
  const width = engine._web_made_width();
  const height = grey.length / width;
  const rgba = new Uint8ClampedArray(grey.length * 4);
  for (let i = 0; i < grey.length; ++i) {
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
    rgba[4 * i + 3] = 255;
  }
  const sheet = document.createElement('canvas');
  sheet.width = width;
  sheet.height = height;
  sheet.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
  sheet.toBlob((blob) => download(blob, base_name() + '-sheet.png', 'image/png'), 'image/png');
}

function on_key(event) {
  if (shown.count <= 0 || event.target.tagName === 'INPUT' && ['number', 'text'].includes(event.target.type)) return;
  const actions = {
    ' ': toggle,
    ArrowRight: () => { pause(); go_to(shown.frame + 1); },
    ArrowLeft: () => { pause(); go_to(shown.frame - 1); },
    Home: () => { pause(); show_frame(0); },
    End: () => { pause(); show_frame(shown.count - 1); },
  };
  const action = actions[event.key];
  if (!action) return;
  event.preventDefault();
  action();
}

function wire() {
  $('open').addEventListener('change', (event) => open_files([...event.target.files]));
  const drop = document.body;
  drop.addEventListener('dragover', (event) => { event.preventDefault(); $('drop').classList.add('over'); });
  drop.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').classList.remove('over');
    open_files([...event.dataTransfer.files]);
  });
  $('play').addEventListener('click', toggle);
  $('step').addEventListener('click', () => { pause(); go_to(shown.frame + 1); });
  $('step-back').addEventListener('click', () => { pause(); go_to(shown.frame - 1); });
  $('seek').addEventListener('input', () => { pause(); show_frame(Number($('seek').value)); });
  $('fps').addEventListener('change', () => { if (timer !== null) play(); });
  $('convert').addEventListener('click', convert);
  $('export-png').addEventListener('click', export_png);
  $('export-gif').addEventListener('click', export_gif);
  $('export-sheet').addEventListener('click', export_sheet);
  $('import').addEventListener('click', import_pictures);
  document.addEventListener('keydown', on_key);
}

wire();
draw_message('Open a page file or a frame file.');
createFlipbook({ preRun: [(module) => capture_streams(module)] }).then((module) => {
  engine = module;
  document.body.dataset.ready = 'yes';
}, (error) => {
  $('message').textContent = 'The engine could not start: ' + error;
  draw_message('The engine could not start.');
});
