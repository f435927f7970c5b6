// The page's engine, run in a Worker so that no long call blocks the page:
// the module's code and this function's text are handed to the worker as
// one Blob (engine_client.js), since a page opened from file:// may fetch
// neither. Requests come as { id, operation, args } with their bytes
// transferred, and each is answered with { id, result } or { id, error }, in
// order, one at a time; progress comes between as { id, progress: [done,
// total] }.
//
// A file the page hands over is staged in the module's in-memory file system
// under a name of the page's own, never the user's: the module's
// directories, standard input's "-" and the name rules of the programs
// never meet a user's name. What the engine says of a staged file is said
// under the name flipbook would print for the user's.
'use strict';

function flipbook_engine_worker(createFlipbook) {
  const STAGING = '/opened';
  // The kinds of pictures the engine's readers import (pictures.kind_of's
  // names); the browser decodes the rest.
  const ENGINE_READS = ['gif', 'netpbm'];
  // Progress is posted at most this often: each message costs the page a
  // task of its own.
  const PROGRESS_PERIOD_MS = 100;
  // The type of what is made with no type of its own (page and frame files),
  // so that the browser adds no ending of its own to the name.
  const BINARY = 'application/octet-stream';
  let engine = null;
  // Standard output and error, both in the order written, and output alone.
  let printed = { out: [], both: [] };
  // Each call's own: told of each byte written and each byte range read.
  let on_output = null;
  let on_read = null;
  let staged_count = 0;
  // The staged files and the names the user's files have, path: name.
  let staged = new Map();
  // The file shown: its staged path and its user's name.
  let shown = null;
  let request_id = 0;
  let last_progress = 0;
  // The engine's rules (web_rules): the frame's size, the kinds' numbers and
  // flipbook play's speeds.
  let rules = null;

  const text_of = (bytes) => new TextDecoder().decode(new Uint8Array(bytes));

  function captured(call) {
    printed = { out: [], both: [] };
    const status = call();
    return { status, text: text_of(printed.both), out: text_of(printed.out) };
  }

  function progress(done, total, always) {
    const now = performance.now();
    if (!always && now - last_progress < PROGRESS_PERIOD_MS) return;
    last_progress = now;
    self.postMessage({ id: request_id, progress: [done, total] });
  }

  // The name as flipbook prints it: its control characters escaped.
  const printed_name = (name) => captured(() => engine.ccall('web_print_name', 'number', ['string'], [name])).out;

  // The engine's words with the staged files' paths put back as the user's
  // names. A staged path is a fixed directory and a number, so that none is
  // part of another or of the engine's own words.
  function named(text) {
    for (const [path, name] of [...staged].sort((a, b) => b[0].length - a[0].length))
      text = text.split(path).join(printed_name(name));
    return text;
  }

  function call(name, words) {
    const result = captured(() => engine.ccall(name, 'number', words.map(() => 'string'), words));
    return { status: result.status, text: named(result.text) };
  }

  // The files staged before are dropped once nothing holds them open, so
  // that memory holds near one file's worth: the file shown, or the two
  // verified.
  function drop_staged(keep) {
    for (const path of [...staged.keys()]) {
      if (keep.includes(path)) continue;
      engine.FS.unlink(path);
      staged.delete(path);
    }
  }

  // The bytes as a staged file, taken without a copy. Named to end as a
  // page file's name does, so that pageconv's frame file of it is the same
  // path ending in "kdk".
  function stage(bytes, name) {
    const path = `${STAGING}/${++staged_count}.pag`;
    const stream = engine.FS.open(path, 'w');
    engine.FS.write(stream, new Uint8Array(bytes), 0, bytes.byteLength, 0, true);
    engine.FS.close(stream);
    staged.set(path, name);
    return path;
  }

  // flipbook info's text of the staged file, its frame count (0 when it does
  // not open) and its kind (web_kind's: a page file's or a frame file's
  // number of the rules, -1 none); it is then the file shown.
  function show(path) {
    const info = call('web_info', [path]).text;
    const count = engine.ccall('web_open', 'number', ['string'], [path]);
    shown = { path, name: staged.get(path) };
    return { info, count: Math.max(count, 0), kind: engine._web_kind() };
  }

  const kind_of_staged = (path) => {
    engine.ccall('web_open', 'number', ['string'], [path]);
    return engine._web_kind();
  };

  const operations = {
    open({ bytes, name }) {
      const path = stage(bytes, name);
      const result = show(path);
      drop_staged([path]);
      return { result };
    },

    // A page file and a frame file in either order, told apart by content:
    // flipbook verify's verdict, and the page file is then shown.
    verify({ files }) {
      const paths = files.map(({ bytes, name }) => stage(bytes, name));
      const kinds = paths.map(kind_of_staged);
      const page = kinds[1] === rules.page_file && kinds[0] !== rules.page_file ? 1 : 0;
      const verdict = call('web_verify', [paths[page], paths[1 - page]]).text;
      const result = show(paths[page]);
      drop_staged(paths);
      return { result: { ...result, verdict, shown: page } };
    },

    // A frame of the file shown as RGBA, or null when it cannot be read.
    frame({ index }) {
      const at = engine._web_draw(index);
      if (at === 0) return { result: null };
      const rgba = engine.HEAPU8.slice(at, at + rules.frame_width * rules.frame_height * 4);
      return { result: rgba.buffer, transfer: [rgba.buffer] };
    },

    // pageconv's frame file of the file shown, as a Blob, and its name: the
    // user's name as pageconv names the frame file of it. Progress: the dots
    // pageconv writes, one for each page after the first in pass 1 and one
    // for each frame in pass 2.
    convert({ count }) {
      const out_name = engine.ccall('web_frame_file_name', 'string', ['string'], [shown.name]);
      if (out_name === '') return { result: { failed: call('web_convert', [shown.name]).text } };
      const out_path = engine.ccall('web_frame_file_name', 'string', ['string'], [shown.path]);
      staged.set(out_path, out_name);
      let dots = 0;
      on_output = (byte) => { if (byte === 0x2e) progress(++dots, 2 * count - 1); };
      try {
        const result = captured(() => engine.ccall('web_convert', 'number', ['string'], [shown.path]));
        if (result.status !== 0) return { result: { failed: named(text_of(printed.both)) } };
        // The module's file system leaves the new file without permission
        // bits (its fchmod sets none), so that it could not be read back.
        engine.FS.chmod(out_path, 0o644);
        const blob = new Blob([engine.read_file_reused(out_path)], { type: BINARY });
        return { result: { blob, name: out_name } };
      } finally {
        if (engine.FS.analyzePath(out_path).exists) engine.FS.unlink(out_path);
        staged.delete(out_path);
      }
    },

    export_gif({ frames, option }) {
      return exported('web_export_gif', frames, option, () => ({ blob: new Blob([made()], { type: 'image/gif' }) }));
    },

    // The sheet's grey drawn on a canvas and encoded as PNG by the browser.
    async export_sheet({ frames, option }) {
      const result = exported('web_export_sheet', frames, option, () => {
        const grey = made();
        const width = engine._web_made_width();
        const rgba = new Uint8ClampedArray(grey.length * 4);
        for (let i = 0; i < grey.length; ++i) {
          rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
          rgba[4 * i + 3] = 255;
        }
        return { pixels: new ImageData(rgba, width, grey.length / width) };
      });
      const pixels = result.result.pixels;
      if (!pixels) return result;
      const sheet = new OffscreenCanvas(pixels.width, pixels.height);
      sheet.getContext('2d').putImageData(pixels, 0, 0);
      return { result: { blob: await sheet.convertToBlob({ type: 'image/png' }) } };
    },

    import_begin({ options }) {
      const begun = call('web_import_begin', options);
      return { result: { failed: begun.status === 0 ? null : begun.text } };
    },

    // Samples of a picture decoded elsewhere (a video's frame, as RGBA).
    import_samples(picture) {
      add_page({ ...picture, samples: new Uint8Array(picture.samples) });
      return { result: null };
    },

    // Every picture of a file: GIF and netpbm read by flipbook's own
    // readers from the file staged, every frame of a GIF; the rest decoded
    // by the browser, every frame of an animation.
    async import_file({ bytes, type, kind, name }) {
      if (ENGINE_READS.includes(kind)) {
        const path = stage(bytes, name);
        try {
          const read = call('web_import_file', [path]);
          if (read.status !== 0) throw new Error(read.text.replace(/^flipbook: |\n$/g, ''));
        } finally {
          engine.FS.unlink(path);
          staged.delete(path);
        }
      } else {
        for await (const picture of decoded(bytes, type)) add_page(picture);
      }
      return { result: null };
    },

    // The page file made, staged and shown under its user's name, and its
    // bytes as a Blob.
    import_end({ name }) {
      engine._web_import_end();
      const bytes = made();
      const path = stage(bytes.buffer, name);
      const result = show(path);
      drop_staged([path]);
      return { result: { ...result, blob: new Blob([bytes], { type: BINARY }) } };
    },
  };

  // What the last export or import made, copied out of the module's memory.
  function made() {
    const at = engine._web_made();
    return engine.HEAPU8.slice(at, at + engine._web_made_size());
  }

  // An export of the file shown with the fields' texts as flipbook export's
  // options: what take makes of it, or flipbook's words. Progress: how far
  // through the file the frames read reach.
  function exported(name, frames, option, take) {
    on_read = (end, size) => progress(end, size);
    const result = call(name, [frames, option]);
    if (result.status !== 0) return { result: { failed: result.text } };
    return { result: take() };
  }

  function add_page({ samples, width, height, channels, wide, maxval }) {
    const at = engine._malloc(samples.length);
    if (at === 0) throw new Error(`out of memory for a picture of ${width} x ${height}`);
    engine.HEAPU8.set(samples, at);
    const taken = captured(() => engine._web_import_picture(at, width, height, channels, wide ? 1 : 0, maxval));
    engine._free(at);
    if (taken.status !== 0) throw new Error(taken.text.replace(/^flipbook: |\n$/g, ''));
  }

  // The pictures of an image file as 8-bit RGBA, not premultiplied, the
  // stored values as they are (no colour conversion): every frame of an
  // animation, composed as a viewer shows it.
  async function* decoded(bytes, type) {
    const decoder = new ImageDecoder({ data: bytes, type, premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    try {
      await decoder.tracks.ready;
      await decoder.completed;
      for (let index = 0; index < decoder.tracks.selectedTrack.frameCount; ++index) {
        const { image } = await decoder.decode({ frameIndex: index });
        const [width, height] = [image.displayWidth, image.displayHeight];
        const samples = new Uint8Array(width * height * 4);
        await image.copyTo(samples, { format: 'RGBA' });
        image.close();
        yield { samples, width, height, channels: 4, wide: false, maxval: 255 };
      }
    } finally {
      decoder.close();
    }
  }

  // One request after another: a request that waits (a decode) holds the
  // next back, so that the engine's state is never shared.
  let queue = Promise.resolve();
  self.onmessage = (event) => {
    queue = queue.then(async () => {
      const { id, operation, args } = event.data;
      request_id = id;
      on_read = on_output = null;
      try {
        const { result, transfer } = await operations[operation](args);
        self.postMessage({ id, result }, transfer || []);
      } catch (error) {
        self.postMessage({ id, error: error.message || String(error) });
      } finally {
        on_read = on_output = null;
      }
    });
  };

  // Standard output and error as plain devices, not terminals: the
  // programs' code then draws no progress bar, and a line comes whole,
  // whatever its bytes.
  const writer = (stream) => (byte) => {
    if (byte === null) return;
    if (stream === 'out') printed.out.push(byte & 0xff);
    printed.both.push(byte & 0xff);
    if (stream === 'out' && on_output) on_output(byte & 0xff);
  };
  createFlipbook({
    preRun: [(module) => module.FS.init(null, writer('out'), writer('err'))],
    on_read: (end, size) => { if (on_read) on_read(end, size); },
  }).then((module) => {
    engine = module;
    engine.FS.mkdir(STAGING);
    rules = JSON.parse(engine.ccall('web_rules', 'string', [], []));
    self.postMessage({ ready: true, rules });
  }, (error) => self.postMessage({ failed: String(error) }));
}
