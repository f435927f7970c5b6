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
  for (const id of ['play', 'step', 'step-back', 'seek', 'export-png']) $(id).disabled = !enabled;
  $('convert').disabled = !(enabled && shown.kind === PAGE_FILE);
}

function show_frame(index) {
  const pixels = engine._web_draw(index);
  if (pixels === 0) {
    pause();
    draw_message('frame ' + index + ' cannot be read: the file has changed since it was opened');
    return;
  }
  const rgba = new Uint8ClampedArray(engine.HEAPU8.buffer, pixels, FRAME_WIDTH * FRAME_HEIGHT * 4);
  context.putImageData(new ImageData(new Uint8ClampedArray(rgba), FRAME_WIDTH, FRAME_HEIGHT), 0, 0);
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

async function open_files(files) {
  $('message').textContent = '';
  $('verdict').textContent = '';
  if (!engine || files.length === 0) return;
  if (files.length > 2) {
    $('message').textContent = 'Open one file to show it, or a page file and a frame file to verify.';
    return;
  }
  const too_large = files.find((file) => file.size > MAX_FILE_BYTES);
  if (too_large) {
    refuse(`${file_name(too_large)}: ${too_large.size} bytes, more than the ${MAX_FILE_BYTES} bytes ` +
      'this page reads into memory\n');
    return;
  }
  const names = [];
  for (const file of files) names.push(await store(file));
  if (names.length === 2) verify_pair(names);
  else show_file(names[0]);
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
  download(engine.FS.readFile(out), out, 'application/octet-stream');
}

function export_png() {
  const base = shown.name.replace(/\.[^.]*$/, '');
  const name = base + '-' + shown.frame + '.png';
  canvas.toBlob((blob) => download(blob, name, 'image/png'), 'image/png');
}

function on_key(event) {
  if (shown.count <= 0 || event.target.tagName === 'INPUT' && event.target.type === 'number') return;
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
