// The page's engine, run in a Worker so that no long call blocks the page:
// the module's code and this function's text are handed to the worker as
// one Blob (engine_client.js), since a page opened from file:// may fetch
// neither. Requests come as { id, operation, args } with their bytes
// transferred, and each is answered with { id, result } or { id, error }, in
// order, one at a time; progress comes between as { id, progress: [done,
// total] }, and a frame file made comes in parts between as { id, part },
// each part's buffer transferred. port is what it takes requests from and
// answers to: the worker's global scope, or one the caller makes where the
// engine runs on its own thread (the package's, under Node).
//
// A file the page hands over is copied once into the module's memory, into
// one of the engine's slots (web_hold), where the engine reads it in place
// and names it by the user's name: no file system, directory or name rule
// of the module meets it.
'use strict';

function flipbook_engine_worker(createFlipbook, port = self) {
  // The engine's slots: a file shown, or the two verified (the page file is
  // then shown from its slot), and a picture being imported.
  const SHOWN = 0;
  const SECOND = 1;
  const SOURCE = 2;
  // A frame file's parts are gathered up to this many bytes before each goes
  // to the page, so that a part is a message and a task of the page's.
  const PART_BYTES = 8 * 1024 * 1024;
  // The kinds of pictures the engine's readers import (pictures.kind_of's
  // names); the browser decodes the rest.
  const ENGINE_READS = ['gif', 'netpbm', 'bmp', 'tiff'];
  // Progress is posted at most this often: each message costs the page a
  // task of its own.
  const PROGRESS_PERIOD_MS = 100;
  // The type of what is made with no type of its own (page and frame files),
  // so that the browser adds no ending of its own to the name.
  const BINARY = 'application/octet-stream';
  let engine = null;
  // Standard output and error, both in the order written, and each alone.
  let printed = { out: [], err: [], both: [] };
  // Each call's own: told of each byte written and each byte range read.
  let on_output = null;
  let on_read = null;
  // The file shown: its slot and its user's name.
  let shown = null;
  // The part of a frame file being gathered, and how much of it is filled.
  let part = null;
  let part_used = 0;
  let request_id = 0;
  let last_progress = 0;
  // The engine's rules (web_rules): the frame's size, the kinds' numbers and
  // flipbook play's speeds.
  let rules = null;

  const text_of = (bytes) => new TextDecoder().decode(new Uint8Array(bytes));

  function captured(call) {
    printed = { out: [], err: [], both: [] };
    const status = call();
    return { status, text: text_of(printed.both), out: text_of(printed.out), err: text_of(printed.err) };
  }

  function progress(done, total, always) {
    const now = performance.now();
    if (!always && now - last_progress < PROGRESS_PERIOD_MS) return;
    last_progress = now;
    port.postMessage({ id: request_id, progress: [done, total] });
  }

  // An engine's function of numbers and strings, its words captured: all
  // of them, and standard error's alone.
  function call(name, args) {
    const types = args.map((arg) => (typeof arg === 'number' ? 'number' : 'string'));
    const result = captured(() => engine.ccall(name, 'number', types, args));
    return { status: result.status, text: result.text, err: result.err };
  }

  // The bytes copied into the engine's slot, replacing what it held.
  function hold(slot, bytes) {
    const at = engine._web_hold(slot, bytes.byteLength);
    if (at === 0) throw new Error(`out of memory for a file of ${bytes.byteLength} bytes`);
    engine.HEAPU8.set(new Uint8Array(bytes), at);
  }

  // A slot emptied, so that memory holds near one file's worth.
  const release = (slot) => engine._web_hold(slot, 0);

  // flipbook info's text of the file held in slot, its frame count (0 when
  // it does not open), its kind (web_kind's: a page file's or a frame
  // file's number of the rules, -1 none) and flipbook info --json's facts
  // (null when memory ran out); it is then the file shown.
  function show(slot, name) {
    const info = call('web_info', [slot, name]).text;
    const count = call('web_open', [slot, name]).status;
    shown = { slot, name };
    const facts = engine.ccall('web_facts', 'string', ['number', 'string'], [slot, name]);
    return { info, count: Math.max(count, 0), kind: engine._web_kind(), facts: facts ? JSON.parse(facts) : null };
  }

  const kind_in = (slot, name) => {
    call('web_open', [slot, name]);
    return engine._web_kind();
  };

  // A part of the frame file being made (web_part_out), gathered and
  // posted to the page in parts of PART_BYTES, the last with what is left.
  function take_part(at, size) {
    for (let from = at; from < at + size;) {
      if (part === null) {
        part = new Uint8Array(PART_BYTES);
        part_used = 0;
      }
      const length = Math.min(at + size - from, PART_BYTES - part_used);
      part.set(engine.HEAPU8.subarray(from, from + length), part_used);
      part_used += length;
      from += length;
      if (part_used === PART_BYTES) post_part();
    }
    return 0;
  }

  function post_part() {
    if (part === null) return;
    const buffer = part_used === PART_BYTES ? part.buffer : part.slice(0, part_used).buffer;
    part = null;
    port.postMessage({ id: request_id, part: buffer }, [buffer]);
  }

  const operations = {
    open({ bytes, name }) {
      hold(SHOWN, bytes);
      release(SECOND);
      return { result: show(SHOWN, name) };
    },

    // A page file and a frame file in either order, told apart by content:
    // flipbook verify's verdict, and the page file is then shown.
    verify({ files }) {
      const slots = [SHOWN, SECOND];
      files.forEach(({ bytes }, i) => hold(slots[i], bytes));
      const kinds = files.map(({ name }, i) => kind_in(slots[i], name));
      const page = kinds[1] === rules.page_file && kinds[0] !== rules.page_file ? 1 : 0;
      const verified = call('web_verify', [slots[page], files[page].name, slots[1 - page], files[1 - page].name]);
      const same = verified.status === 0;
      return { result: { ...show(slots[page], files[page].name), verdict: verified.text, same, shown: page } };
    },

    // A frame of the file shown as RGBA, or null when it cannot be read.
    frame({ index }) {
      const at = engine._web_draw(index);
      if (at === 0) return { result: null };
      const rgba = engine.HEAPU8.slice(at, at + rules.frame_width * rules.frame_height * 4);
      return { result: rgba.buffer, transfer: [rgba.buffer] };
    },

    // pageconv's frame file of the file shown, in parts posted as they are
    // made, and its name: the user's name as pageconv names the frame file
    // of it; with end, its header and frames before end alone (the first
    // part of a conversion in parts, engine_client.js). Progress: the dots
    // pageconv writes, one for each page after the first in pass 1 and one
    // for each frame in pass 2.
    convert({ count, end = 0 }) {
      const out_name = engine.ccall('web_frame_file_name', 'string', ['string'], [shown.name]);
      const failed = converted_range(shown.slot, shown.name, 0, end, count);
      return { result: failed || { name: out_name, type: BINARY } };
    },

    // Frames first to end - 1 (0: to the last) of the frame file of a page
    // file of count pages handed over, named name: a later part of a
    // conversion in parts, from the page file of its own page_part made.
    convert_part({ bytes, name, first, end, count }) {
      hold(SOURCE, bytes);
      try {
        return { result: converted_range(SOURCE, name, first, end, count) || {} };
      } finally {
        release(SOURCE);
      }
    },

    // The page file of its own for pages first to end - 1 of the file shown
    // (web_page_part), and the file's name; null when the file shown is no
    // whole page file of those pages.
    page_part({ first, end }) {
      const made_part = call('web_page_part', [first, end]).status === 0;
      const bytes = made_part ? made().buffer : null;
      call('web_page_part', [0, 0]);
      return made_part ? { result: { bytes, name: shown.name }, transfer: [bytes] } : { result: null };
    },

    // flipbook export's --frames, --fps (option), --loop and --scale.
    export_gif({ frames, option, loop = '', scale = '' }) {
      return exported('web_export_gif', [frames, option, loop, scale],
        () => ({ blob: new Blob([made()], { type: 'image/gif' }) }));
    },

    // The same fields, as an animated PNG.
    export_apng({ frames, option, loop = '', scale = '' }) {
      return exported('web_export_apng', [frames, option, loop, scale],
        () => ({ blob: new Blob([made()], { type: 'image/apng' }) }));
    },

    // The frames and rate of a video of the file shown (web_video_plan),
    // which the page encodes frame by frame: { first, last, fps }, or
    // { failed } with flipbook's words.
    video_plan({ frames, option }) {
      const planned = captured(() => engine.ccall('web_video_plan', 'string', ['string', 'string'], [frames, option]));
      return { result: planned.status ? JSON.parse(planned.status) : { failed: planned.text } };
    },

    // The sheet's grey drawn on a canvas and encoded as PNG by the browser.
    async export_sheet({ frames, option }) {
      const result = exported('web_export_sheet', [frames, option], () => {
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
    // readers from the file held, every frame of a GIF; the rest decoded
    // by the browser, every frame of an animation.
    async import_file({ bytes, type, kind, name }) {
      if (ENGINE_READS.includes(kind)) {
        hold(SOURCE, bytes);
        try {
          const read = call('web_import_file', [SOURCE, name]);
          if (read.status !== 0) throw new Error(read.text.replace(/^flipbook: |\n$/g, ''));
        } finally {
          release(SOURCE);
        }
      } else {
        for await (const picture of decoded(bytes, type)) add_page(picture);
      }
      return { result: null };
    },

    // The page file made, held and shown under its user's name, and its
    // bytes as a Blob.
    import_end({ name }) {
      engine._web_import_end();
      const bytes = made();
      hold(SHOWN, bytes.buffer);
      release(SECOND);
      return { result: { ...show(SHOWN, name), blob: new Blob([bytes], { type: BINARY }) } };
    },

    // The first page an import with these options would make of a source
    // (a file as import_file takes it, or a picture as import_samples does)
    // as RGBA, and the pages it makes of it; or flipbook's words, of the
    // options or (of_source) of the source. Nothing of it stays.
    async preview({ options, file, picture }) {
      const begun = operations.import_begin({ options }).result;
      if (begun.failed) return { result: { failed: begun.failed } };
      try {
        if (file) await operations.import_file(file);
        else operations.import_samples(picture);
        const at = engine._web_draw_import_page();
        const rgba = engine.HEAPU8.slice(at, at + rules.frame_width * rules.frame_height * 4);
        return { result: { rgba: rgba.buffer, pages: engine._web_import_end() }, transfer: [rgba.buffer] };
      } catch (error) {
        engine._web_import_end();
        return { result: { failed: error.message, of_source: true } };
      }
    },
  };

  // The part of the conversion of the page file of count pages in slot,
  // named name, of frames first to end - 1 (0: to the last), posted in
  // parts: null, or { failed, message } with pageconv's words.
  function converted_range(slot, name, first, end, count) {
    let dots = 0;
    const total = count - 1 + (end > 0 ? end : count) - first;
    on_output = (byte) => { if (byte === 0x2e) progress(++dots, total); };
    part = null;
    const converted = call('web_convert_range', [slot, name, first, end]);
    if (converted.status !== 0) {
      part = null;
      return { failed: converted.text, message: converted.err };
    }
    post_part();
    return null;
  }

  // What the last export or import made, copied out of the module's memory.
  function made() {
    const at = engine._web_made();
    return engine.HEAPU8.slice(at, at + engine._web_made_size());
  }

  // An export of the file shown with the fields' texts as flipbook export's
  // options: what take makes of it, or flipbook's words. Progress: how far
  // through the file the frames read reach.
  function exported(name, fields, take) {
    on_read = (end, size) => progress(end, size);
    const result = call(name, fields);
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

  // A browser without ImageDecoder draws the picture instead: its first
  // frame alone, through a canvas, which holds colours under partial alpha
  // premultiplied.
  async function drawn_picture(bytes, type) {
    const bitmap = await createImageBitmap(new Blob([bytes], { type }),
      { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const [width, height] = [bitmap.width, bitmap.height];
    const drawing = new OffscreenCanvas(width, height).getContext('2d');
    drawing.drawImage(bitmap, 0, 0);
    bitmap.close();
    const samples = new Uint8Array(drawing.getImageData(0, 0, width, height).data.buffer);
    return { samples, width, height, channels: 4, wide: false, maxval: 255 };
  }

  // The pictures of an image file as 8-bit RGBA, not premultiplied, the
  // stored values as they are (no colour conversion): every frame of an
  // animation, composed as a viewer shows it. What the browser cannot
  // decode is said to be so, with its words.
  async function* decoded(bytes, type) {
    let decoder = null;
    try {
      if (typeof ImageDecoder === 'undefined') {
        yield await drawn_picture(bytes, type);
        return;
      }
      decoder = new ImageDecoder({ data: bytes, type, premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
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
    } catch (error) {
      throw new Error(`this browser could not decode it as ${type}: ${error.message}`);
    } finally {
      if (decoder) decoder.close();
    }
  }

  // One request after another: a request that waits (a decode) holds the
  // next back, so that the engine's state is never shared.
  let queue = Promise.resolve();
  port.onmessage = (event) => {
    queue = queue.then(async () => {
      const { id, operation, args } = event.data;
      request_id = id;
      on_read = on_output = null;
      try {
        const { result, transfer } = await operations[operation](args);
        port.postMessage({ id, result }, transfer || []);
      } catch (error) {
        port.postMessage({ id, error: error.message || String(error) });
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
    printed[stream].push(byte & 0xff);
    printed.both.push(byte & 0xff);
    if (stream === 'out' && on_output) on_output(byte & 0xff);
  };
  createFlipbook({
    preRun: [(module) => module.FS.init(null, writer('out'), writer('err'))],
    on_read: (end, size) => { if (on_read) on_read(end, size); },
    on_part: take_part,
  }).then((module) => {
    engine = module;
    rules = JSON.parse(engine.ccall('web_rules', 'string', [], []));
    port.postMessage({ ready: true, rules });
  }, (error) => port.postMessage({ failed: String(error) }));
}
