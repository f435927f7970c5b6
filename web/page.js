// The page's wiring: its controls, the files opened and what is made of
// them. The engine runs in a worker (engine_client.js, engine_worker.js);
// the player keeps time (player.js). One operation runs at a time, its state
// shown with a way to cancel it, and what was opened last is what is shown.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('frame');
const context = canvas.getContext('2d');
// The page hands a file whole to its engine, whose file system is in memory
// beside the module's own 2 GiB at most; a larger file is refused before a
// byte of it is read, so that the tab does not run out of memory.
const MAX_FILE_BYTES = 1024 * 1024 * 1024;
// Work that takes longer than this shows how far it has come.
const PROGRESS_AFTER_MS = 500;
// The canvas is shown at this many screen pixels a frame pixel, at most the
// window's width.
const FRAME_ZOOM = 2;

const pictures = flipbook_pictures();
const engine = new EngineClient();
// The engine's rules (web_rules in flipbook_web.cpp), once it has started:
// the frame's size, the kinds' numbers and flipbook play's speeds; and the
// frame drawn, of that size.
let rules = null;
let frame_image = null;
// The file shown: its name, kind, frame count and files (to stage again
// after a cancel); opened counts the opens, so that a late one's result is
// dropped, and showings the files shown, so that a late frame is.
let shown = { name: null, kind: null, count: 0, files: null };
let opened = 0;
let showings = 0;
// The operation running ({ label }), or null; an open alone may be replaced
// by the next.
let operation = null;
let sources = [];

// --- What the page says ---------------------------------------------------

function say(id, text, kind) {
  $(id).textContent = text;
  if (kind) $(id).dataset.kind = kind;
}

function clear_messages() {
  for (const id of ['message', 'verdict', 'done']) $(id).textContent = '';
  $('save').hidden = true;
}

// A fault or notice drawn on the canvas too, so that it is never left blank.
function draw_message(text) {
  context.fillStyle = '#fff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.fillStyle = '#000';
  context.font = '12px sans-serif';
  let y = 20;
  for (const line of text.split('\n')) {
    for (let at = 0; at < line.length && y < canvas.height; at += 48, y += 16)
      context.fillText(line.slice(at, at + 48), 8, y);
  }
  canvas.dataset.drawn = '';
}


// --- The player -------------------------------------------------------------

// The frame wanted next and whether one is on its way: frames come from the
// worker one at a time, and only the latest wanted is asked for.
let wanted = null;
let fetching = false;

async function fetch_frames() {
  fetching = true;
  while (wanted !== null) {
    const { index, showing } = wanted;
    wanted = null;
    let rgba;
    try {
      rgba = await engine.run('frame', { index });
    } catch {
      break;
    }
    if (showing !== showings) continue;
    if (rgba === null) {
      player.pause();
      draw_message(`frame ${index} cannot be read: the file has changed since it was opened`);
      continue;
    }
    if (wanted !== null) continue;
    frame_image.data.set(new Uint8Array(rgba));
    context.putImageData(frame_image, 0, 0);
    canvas.dataset.drawn = String(index);
  }
  fetching = false;
}

function show_frame(index) {
  wanted = { index, showing: showings };
  if (!fetching) fetch_frames();
}

const seconds = (frames) => (frames / player.fps).toFixed(2);

function player_changed() {
  const count = shown.count;
  say('frame-number', count > 0 ? String(player.frame) : '-');
  $('seek').value = String(player.frame);
  $('play').textContent = player.playing ? 'Pause' : 'Play';
  say('time', count > 0 ? `${seconds(player.frame)} s of ${seconds(count)} s` : '');
  if (count > 0) timeline.mark(player.frame);
  if (player.fps !== labelled_fps) {
    labelled_fps = player.fps;
    timeline.relabel();
  }
}

// The speed the thumbnails' times are given at.
let labelled_fps = null;

// A thumbnail's frame, or null when it cannot be read; its words.
const thumbnail_frame = (index) => engine.run('frame', { index }).catch(() => null);
const thumbnail_label = (index) => `${index} · ${seconds(index)} s`;
const go_to_frame = (index) => {
  player.pause();
  player.go_to(index);
};
const timeline = new Timeline($('timeline'), thumbnail_frame, go_to_frame, thumbnail_label);

const player = new Player(show_frame, player_changed);

// The text of #fps as flipbook play's --fps takes it (strtod's number, whole
// and in its bounds), or null with flipbook's words said.
function play_fps() {
  const speed = player.speed_of($('fps').value);
  if (speed.refusal) say('message', speed.refusal, 'fault');
  return speed.refusal ? null : speed.fps;
}

function toggle() {
  if (player.playing) return player.pause();
  const fps = play_fps();
  if (fps === null) return;
  player.set_fps(fps);
  player.play();
}

// --- Controls ---------------------------------------------------------------

const DOWNLOADS = ['export-png', 'export-gif', 'export-apng', 'export-mp4', 'export-webm', 'export-sheet'];
// Why a video button's format cannot be made in this browser, by button:
// null until the browser has been asked, and none once it can.
const video_refusals = Object.fromEntries(Object.keys(VIDEO_FORMATS).map((format) => [`export-${format}`, null]));

// Controls as the file shown and the operation running allow.
function set_controls() {
  const idle = operation === null || operation.open;
  const frames = idle && shown.count > 0;
  for (const id of ['play', 'step', 'step-back', 'seek', ...DOWNLOADS])
    $(id).disabled = !frames || id in video_refusals;
  $('convert').disabled = !(frames && shown.kind === rules.page_file);
  $('import').disabled = !(idle && sources.length > 0);
  for (const id of ['open', 'sample']) $(id).disabled = !idle;
  $('cancel').hidden = operation === null;
  $('state').hidden = operation === null;
}

// Runs work (given a progress callback) as the one operation, its state shown
// and cancellable; an open may be replaced by the next, and nothing else
// starts while one runs. Whether work finished.
async function run_operation(label, work, open = false) {
  if (operation && !operation.open) {
    say('message', `${operation.label} is under way: wait for it, or cancel it.\n`, 'fault');
    return false;
  }
  if (operation) engine.cancel();
  const current = { label, open, started: performance.now() };
  operation = current;
  say('state-text', `${label}…`);
  $('progress').hidden = true;
  $('progress').removeAttribute('value');
  const shown_after = setTimeout(() => { if (operation === current) $('progress').hidden = false; }, PROGRESS_AFTER_MS);
  set_controls();
  const on_progress = (done, total) => {
    if (operation !== current) return;
    $('progress').max = total;
    $('progress').value = done;
    say('state-text', `${label}… ${Math.floor(100 * done / total)} %`);
  };
  try {
    await work(on_progress);
    return true;
  } catch (error) {
    if (operation !== current) return false;
    if (error.message === EngineClient.CANCELLED) say('message', `${label}: cancelled.\n`, 'notice');
    else say('message', `${error.message}\n`, 'fault');
    return false;
  } finally {
    clearTimeout(shown_after);
    if (operation === current) {
      operation = null;
      set_controls();
      preview.resume();
    }
  }
}

// --- Files --------------------------------------------------------------------

// The kind of each file told by its first bytes: a picture or a video to
// import, or null for anything else (what flipbook info then names).
async function kinds_of(files) {
  return Promise.all(files.map(async (file) =>
    pictures.kind_of(new Uint8Array(await file.slice(0, pictures.HEAD_BYTES).arrayBuffer()))));
}

// What the worker says of a file opened (files, the first shown): #info,
// the frame count and kind.
function show_result(result, files) {
  ++showings;
  shown = { name: files[0].name, kind: result.kind, count: result.count, files };
  say('info', result.info, result.count > 0 ? 'facts' : 'fault');
  $('frame-count').textContent = result.count > 0 ? String(result.count) : '-';
  $('seek').max = String(Math.max(result.count - 1, 0));
  preview.clear();
  timeline.load(result.count);
  if (result.count > 0) player.load(result.count);
  else {
    player.load(0);
    player_changed();
    draw_message(result.info);
  }
  set_controls();
}

// Nothing is shown: only why (kind: how #info is marked).
function refuse(text, kind = 'fault') {
  ++showings;
  preview.clear();
  timeline.load(0);
  player.load(0);
  shown = { name: null, kind: null, count: 0, files: null };
  say('info', text, kind);
  $('frame-count').textContent = '-';
  player_changed();
  draw_message(text);
  set_controls();
}

const too_large = (file) => file.size > MAX_FILE_BYTES;
const size_refusal = (file) =>
  `${file.name}: ${file.size} bytes, more than the ${MAX_FILE_BYTES} bytes this page reads into memory\n`;

async function open_files(files) {
  if (files.length === 0) return;
  if (operation && !operation.open) {
    say('message', `${operation.label} is under way: wait for it, or cancel it.\n`, 'fault');
    return;
  }
  const open = ++opened;
  clear_messages();
  const kinds = await kinds_of(files);
  if (open !== opened) return;
  const all_pictures = kinds.every((kind) => kind !== null);
  if (files.length > 2 && !all_pictures) {
    say('message', 'Open one file to show it, a page file and a frame file to verify, or pictures to import.\n',
      'fault');
    return;
  }
  sources = all_pictures ? files.map((file, i) => ({ file, ...kinds[i] })) : [];
  $('import').textContent = sources.length ? `Import ${sources.length} file${sources.length === 1 ? '' : 's'} as a page ` +
    'file' : 'Import pictures as a page file';
  if (all_pictures && kinds[0].kind === 'video') {
    refuse(`${files[0].name}: a video (${kinds[0].type}); Import makes a page file of its pictures\n`, 'notice');
    preview_video(sources[0], open);
    return;
  }
  const shown_files = all_pictures ? files.slice(0, 1) : files;
  const large = shown_files.find(too_large);
  if (large) {
    refuse(size_refusal(large));
    return;
  }
  const staged = await run_operation(`Opening ${shown_files.map((file) => file.name).join(' and ')}`, async () => {
    const result = await stage(shown_files);
    if (open !== opened) return;
    if (result.verdict !== undefined) show_verdict(result.verdict);
    show_result(result, result.shown === 1 ? [shown_files[1], shown_files[0]] : shown_files);
  }, true);
  // A picture's facts are no fault: what Import makes of it is previewed.
  if (staged && open === opened && all_pictures) {
    $('info').dataset.kind = 'notice';
    preview.show(sources[0], sources.length);
  }
}

// A video's first frame previewed, as Import takes it; a video the browser
// cannot decode said so.
async function preview_video(source, open) {
  let first = null;
  try {
    for await (const frame of video_frames(source.file, 1, () => {})) {
      first = frame;
      break;
    }
  } catch (error) {
    if (open === opened) say('message', `${error.message}\n`, 'fault');
    return;
  }
  if (open === opened && first) preview.show(source, sources.length, first);
}

// The page's sample (sample.js, written by the build from the project's
// example) as the file it was made from, opened as if picked.
function open_sample() {
  const { name, hex } = flipbook_sample;
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  open_files([new File([bytes], name)]);
}

// The files handed to the engine: one to show, or two to verify.
async function stage(files) {
  const buffers = await Promise.all(files.map((file) => file.arrayBuffer()));
  const named = buffers.map((bytes, i) => ({ bytes, name: files[i].name }));
  return named.length === 2 ? engine.run('verify', { files: named }, buffers) : engine.run('open', named[0], buffers);
}

// Ends the operation running. The new worker has nothing staged: the file
// shown is handed to it again.
function cancel() {
  const again = operation && shown.files;
  engine.cancel();
  if (!again) return;
  const showing = showings;
  stage(shown.files).then(() => { if (showing === showings) player.go_to(player.frame); }, () => {});
}

// flipbook verify's verdict; a difference found is gone to.
function show_verdict(text) {
  const differs = /frame (\d+) \(record at byte \d+\) differs/.exec(text);
  say('verdict', text, /: verified|^[^\n]*ok/i.test(text) && !differs ? 'facts' : 'fault');
  if (differs) setTimeout(() => player.go_to(Number(differs[1])), 0);
}

// --- What is made -----------------------------------------------------------

// Hands what was made to the user, and says what it is (save.js).
const saver = new Saver(say, $('save'));
const deliver = (blob, name) => saver.deliver(blob, name);

// The name of the file shown without its ending, for what is made of it.
const base_name = () => shown.name.replace(/\.[^.]*$/, '');

function convert() {
  clear_messages();
  const name = shown.name;
  run_operation(`Converting ${name}`, async (on_progress) => {
    const made = new MadeParts();
    const result = await engine.run('convert', { count: shown.count }, [], on_progress, (part) => made.take(part));
    if (result.failed) say('message', result.failed, 'fault');
    else await deliver(made.blob(result.type), result.name);
  });
}

function export_png() {
  clear_messages();
  const name = `${base_name()}-${player.frame}.png`;
  canvas.toBlob((blob) => deliver(blob, name), 'image/png');
}

// An export of the file shown with the fields' texts, as they are, as
// flipbook export's options.
function export_with(operation_name, option_id, label, ending) {
  clear_messages();
  const name = base_name() + ending;
  run_operation(`${label} ${name}`, async (on_progress) => {
    const result = await engine.run(operation_name, { frames: $('frames').value, option: $(option_id).value }, [],
      on_progress);
    if (result.failed) say('message', result.failed, 'fault');
    else deliver(result.blob, name);
  });
}

// A video of the file shown in format (VIDEO_FORMATS's), of the frames
// and at the rate flipbook export takes of the fields, encoded by the
// browser.
function export_video(format) {
  clear_messages();
  const name = `${base_name()}.${format}`;
  run_operation(`Exporting ${name}`, async (on_progress) => {
    const plan = await engine.run('video_plan', { frames: $('frames').value, option: $('gif-fps').value });
    if (plan.failed) return say('message', plan.failed, 'fault');
    const size = { width: rules.frame_width, height: rules.frame_height };
    deliver(await encode_video(format, { ...plan, ...size }, (index) => engine.run('frame', { index }), on_progress),
      name);
  });
}

// Each video button disabled, its title saying why, where this browser
// cannot encode its format.
async function check_video() {
  for (const format of Object.keys(VIDEO_FORMATS)) {
    const id = `export-${format}`;
    const refusal = await video_unsupported(format, rules.frame_width, rules.frame_height);
    if (refusal === null) delete video_refusals[id];
    else video_refusals[id] = $(id).title = refusal;
  }
  set_controls();
}

// A video rate as flipbook import's --fps takes it, "N" or "N/D" in plain
// decimals above 0: the rate, or null with flipbook's words said.
function import_fps() {
  const text = $('import-fps').value;
  const decimal = (part, fraction) => (fraction ? /^(\d+\.?\d*|\.\d+)$/ : /^\d+$/).test(part);
  const [number, over = '1', more] = text.split('/');
  const rate = more === undefined && decimal(number, true) && decimal(over, false) ? Number(number) / Number(over) : NaN;
  if (rate > 0 && Number.isFinite(rate)) return rate;
  say('message', `flipbook: --fps: not RATE: ${text}\n`, 'fault');
  return null;
}

// The import fields' texts as they are, in web_import_begin's order (the
// fit, the background, the dither, the threshold, "invert" or ""):
// flipbook's own checks apply to them.
function import_options() {
  return [$('import-fit').value, $('import-background').value, $('import-dither').value,
    $('import-threshold').value, $('import-invert').checked ? 'invert' : ''];
}

// The fields whose change makes the preview again.
const IMPORT_FIELDS = ['import-fit', 'import-background', 'import-dither', 'import-threshold', 'import-invert'];

// The preview's page on the main canvas, which shows no frame of a file
// meanwhile.
function draw_preview_page(rgba) {
  frame_image.data.set(rgba);
  context.putImageData(frame_image, 0, 0);
  canvas.dataset.drawn = '';
}

// Previews run while no operation does: an import's requests to the engine
// must not be split by a preview's, and a picture opened is previewed once
// its open is done.
const preview = new ImportPreview(engine, { picture: $('preview-picture'), text: $('preview-text'),
  draw_page: draw_preview_page, draw_refusal: draw_message }, import_options, () => operation === null);

// The frame a seek of video to time shows, by its own time (the media time
// requestVideoFrameCallback gives), or null where the browser does not say
// within VIDEO_FRAME_WAIT_MS (one that has no such callback, or a seek that
// shows no new frame).
const VIDEO_FRAME_WAIT_MS = 1000;
async function shown_frame_time(video, time, event) {
  if (!video.requestVideoFrameCallback) return null;
  const shown = new Promise((resolve) => video.requestVideoFrameCallback((now, frame) => resolve(frame.mediaTime)));
  const sought = event('seeked');
  video.currentTime = time;
  await sought;
  return Promise.race([shown, new Promise((resolve) => setTimeout(() => resolve(null), VIDEO_FRAME_WAIT_MS))]);
}

// No video's frames are closer together than this, in seconds: a seek this
// far before a frame shows the frame before it.
const VIDEO_FRAME_BEFORE_S = 0.001;

// Where a video's frames end: its last frame's time and one interval more
// (the interval before it), or null where the browser does not say.
async function video_frames_end(video, start, event) {
  const last = await shown_frame_time(video, video.duration, event);
  if (last === null || last - VIDEO_FRAME_BEFORE_S <= start) return null;
  const before = await shown_frame_time(video, last - VIDEO_FRAME_BEFORE_S, event);
  return before === null || before >= last ? null : 2 * last - before;
}

// The words for a video whose ticks from first_tick on come after its last
// frame. The browser states the length of the whole file, not its video
// stream's (flipbook compares that one's frames with its own stated length),
// so that a video stream stopping before the file's sound looks the same.
function cut_video_notice(name, start, end, duration, first_tick) {
  const s = (seconds) => (seconds - start).toFixed(3);
  return `${name}: its video ends at ${s(end)} s of the ${s(duration)} s the file states: the file is cut short, ` +
    `or its video stops before its other streams do; the pages from ${s(first_tick)} s on repeat its last frame\n`;
}

// A video's frames at fps a second from its first frame's time, as a
// <video> element shows them when sought to each time. The element's times
// are the file's own: a video whose first frame is timed at 10 s loads at
// 10 s and its duration is where it ends. flipbook counts from there too.
// Once every frame is given, ticks that came after the video's last frame
// are said in #message.
async function* video_frames(file, fps, on_share) {
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  const url = URL.createObjectURL(file);
  const event = (name) => new Promise((resolve, reject) => {
    video.addEventListener(name, resolve, { once: true });
    video.addEventListener('error', () => reject(new Error(`${file.name}: this browser cannot decode it`)),
      { once: true });
  });
  try {
    const loaded = event('loadeddata');
    video.src = url;
    await loaded;
    const start = video.currentTime;
    const surface = new OffscreenCanvas(video.videoWidth, video.videoHeight);
    const drawing = surface.getContext('2d', { willReadFrequently: true });
    for (let tick = 0; start + tick / fps < video.duration; ++tick) {
      const sought = event('seeked');
      video.currentTime = start + tick / fps;
      await sought;
      drawing.drawImage(video, 0, 0);
      on_share((tick / fps) / (video.duration - start));
      yield { samples: drawing.getImageData(0, 0, video.videoWidth, video.videoHeight).data,
        width: video.videoWidth, height: video.videoHeight };
    }
    const end = await video_frames_end(video, start, event);
    const first_after = end === null ? null : start + Math.ceil((end - start) * fps) / fps;
    if (first_after !== null && first_after < video.duration)
      say('message', cut_video_notice(file.name, start, end, video.duration, first_after), 'notice');
  } finally {
    URL.revokeObjectURL(url);
  }
}

// The sources opened, one page a picture in order, as flipbook import makes
// them of the same pixels; the page file is handed over and shown.
function import_sources() {
  clear_messages();
  const fps = sources.some(({ kind }) => kind === 'video') ? import_fps() : null;
  if (fps === null && sources.some(({ kind }) => kind === 'video')) return;
  const taken = sources;
  const name = taken[0].file.name.replace(/\.[^.]*$/, '') + '.pag';
  run_operation(`Importing ${taken.length === 1 ? taken[0].file.name : `${taken.length} files`}`,
    async (on_progress) => {
      const begun = await engine.run('import_begin', { options: import_options() });
      if (begun.failed) {
        say('message', begun.failed, 'fault');
        return;
      }
      for (const [index, { file, kind, type }] of taken.entries()) {
        on_progress(index, taken.length);
        try {
          if (kind === 'video') {
            const share = (part) => on_progress(index + part, taken.length);
            for await (const { samples, width, height } of video_frames(file, fps, share)) {
              await engine.run('import_samples', { samples: samples.buffer, width, height, channels: 4, wide: false,
                maxval: 255 }, [samples.buffer]);
            }
          } else {
            if (too_large(file)) throw new Error(size_refusal(file).trimEnd().replace(/^[^:]*: /, ''));
            const bytes = await file.arrayBuffer();
            await engine.run('import_file', { bytes, kind, type, name: file.name }, [bytes]);
          }
        } catch (error) {
          if (error.message === EngineClient.CANCELLED) throw error;
          throw new Error(error.message.startsWith(file.name + ':') ? error.message : `${file.name}: ${error.message}`);
        }
      }
      const result = await engine.run('import_end', { name });
      deliver(result.blob, name);
      show_result(result, [new File([result.blob], name)]);
    });
}

// --- Keys, drops and the rest --------------------------------------------------

function on_key(event) {
  // A control with the focus takes its own keys: space presses a button or
  // ticks a box, arrows move a slider.
  if (event.target.closest && event.target.closest('button, input, select, textarea, a, summary')) return;
  if (shown.count <= 0 || event.ctrlKey || event.metaKey || event.altKey) return;
  // Space plays at #fps's speed, as #play does; the other keys are the
  // player's, and #fps shows a speed they change.
  if (event.key === ' ') {
    toggle();
  } else {
    const fps = player.fps;
    if (!player.press(event.key)) return;
    if (player.fps !== fps) $('fps').value = String(Number(player.fps.toPrecision(3)));
  }
  event.preventDefault();
}

// Files dropped; a folder among them is named, not opened.
function on_drop(event) {
  event.preventDefault();
  $('drop').classList.remove('over');
  const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
  const folder = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).find((entry) => entry &&
    entry.isDirectory);
  if (folder) {
    clear_messages();
    say('message', `${folder.name} is a folder: open or drop the files in it, not the folder.\n`, 'fault');
    return;
  }
  open_files([...event.dataTransfer.files]);
}

function wire() {
  $('open').addEventListener('change', (event) => {
    const files = [...event.target.files];
    // Cleared, so that the same file picked again, changed, is read again.
    event.target.value = '';
    open_files(files);
  });
  $('sample').addEventListener('click', open_sample);
  const drop = document.body;
  drop.addEventListener('dragover', (event) => { event.preventDefault(); $('drop').classList.add('over'); });
  drop.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  drop.addEventListener('drop', on_drop);
  document.addEventListener('paste', (event) => {
    const files = [...event.clipboardData.files];
    if (files.length > 0) open_files(files);
  });
  $('play').addEventListener('click', toggle);
  $('step').addEventListener('click', () => player.step(1));
  $('step-back').addEventListener('click', () => player.step(-1));
  $('seek').addEventListener('input', () => { player.pause(); player.go_to(Number($('seek').value)); });
  $('fps').addEventListener('change', () => {
    const fps = play_fps();
    if (fps !== null) {
      $('message').textContent = '';
      player.set_fps(fps);
    }
  });
  $('loop').addEventListener('change', () => { player.loop = $('loop').checked; });
  $('convert').addEventListener('click', convert);
  $('export-png').addEventListener('click', export_png);
  $('export-gif').addEventListener('click', () => export_with('export_gif', 'gif-fps', 'Exporting', '.gif'));
  $('export-apng').addEventListener('click', () => export_with('export_apng', 'gif-fps', 'Exporting', '.apng'));
  for (const format of Object.keys(VIDEO_FORMATS))
    $(`export-${format}`).addEventListener('click', () => export_video(format));
  $('export-sheet').addEventListener('click', () =>
    export_with('export_sheet', 'sheet-columns', 'Exporting', '-sheet.png'));
  $('import').addEventListener('click', import_sources);
  for (const id of IMPORT_FIELDS) $(id).addEventListener('input', () => preview.update());
  $('cancel').addEventListener('click', cancel);
  $('fullscreen').addEventListener('click', () => canvas.requestFullscreen());
  document.addEventListener('keydown', on_key);
}

wire();
set_controls();
// The canvas takes the engine's frame size, which clears it: what a file
// refused before then said stays said.
engine.ready.then((stated) => {
  rules = stated;
  canvas.width = rules.frame_width;
  canvas.height = rules.frame_height;
  canvas.style.width = `${FRAME_ZOOM * rules.frame_width}px`;
  canvas.style.aspectRatio = `${rules.frame_width} / ${rules.frame_height}`;
  timeline.take_size(rules.frame_width, rules.frame_height);
  $('import-fps').value = String(rules.video_fps);
  frame_image = new ImageData(rules.frame_width, rules.frame_height);
  player.take_speeds({ min_fps: rules.play_min_fps, max_fps: rules.play_max_fps, default_fps: rules.play_default_fps,
    step: rules.play_speed_step });
  $('fps').value = String(player.fps);
  draw_message($('info').textContent || 'Open a page file or a frame file.');
  return check_video();
}).then(() => {
  document.body.dataset.ready = 'yes';
}, (error) => {
  say('message', `The engine could not start: ${error.message}\n`, 'fault');
  draw_message('The engine could not start.');
});
