// The package's API: the page's engine (engine_client.js and
// engine_worker.js, joined before this file with the module) behind a few
// promises. In a browser the engine runs in a Worker made from a Blob URL,
// as the page's does; where there is no Worker (Node) it runs on the
// calling thread, through a port that answers as a worker would. Every
// text is flipbook's or pageconv's, as the engine words it.
'use strict';

const flipbook_api = (() => {
  // The name a file goes by in the engine's words when the caller gives it
  // none.
  const UNNAMED = 'animation';
  const UNNAMED_PAGE_FILE = 'page file';
  const UNNAMED_FRAME_FILE = 'frame file';

  let client = null;

  // The engine on this thread: its port and the client's worker, each
  // handing the other what it posts.
  function thread_worker() {
    const worker = { onmessage: null, onerror: null, terminate() {} };
    const port = { onmessage: null, postMessage: (data) => worker.onmessage({ data }) };
    worker.postMessage = (data) => port.onmessage({ data });
    flipbook_engine_worker(createFlipbook, port);
    return worker;
  }

  function engine() {
    if (!client) client = typeof Worker === 'function' ? new EngineClient() : new EngineClient(thread_worker);
    return client;
  }

  // The engine shows one file at a time, so calls run one after another:
  // each shows its file, and an Animation's is shown again when another
  // call showed another. held is the Animation whose file is shown.
  let queue = Promise.resolve();
  let held = null;

  function exclusive(task) {
    const run = queue.then(task);
    queue = run.catch(() => {});
    return run;
  }

  // The engine's words as an Error's message: their last line, without
  // its line end (flipbook's message follows what it printed before).
  const message_of = (text) => text.replace(/\n$/, '').split('\n').pop();

  // A copy of file's bytes (a Uint8Array, a Node Buffer, any view or an
  // ArrayBuffer), which the caller may change or hand on after the call.
  function bytes_of(file, what) {
    if (file instanceof ArrayBuffer) return new Uint8Array(file.slice(0));
    if (ArrayBuffer.isView(file)) return new Uint8Array(new Uint8Array(file.buffer, file.byteOffset, file.byteLength));
    throw new TypeError(`${what} must be a Uint8Array or an ArrayBuffer, not ${typeof file}`);
  }

  // A field as flipbook's option takes its text; empty for its default.
  const field = (value) => (value === undefined || value === null ? '' : String(value));

  // The file shown by the engine, a copy of bytes handed over: what
  // flipbook info says of it (the worker's open).
  function show(bytes, name) {
    const copy = new Uint8Array(bytes);
    held = null;
    return engine().run('open', { bytes: copy.buffer, name }, [copy.buffer]);
  }

  // A shown file's facts as flipbook info --json gives them, without the
  // name, and its fault as flipbook info prints it, or null.
  function facts_of(shown) {
    const facts = { ...shown.facts };
    delete facts.file;
    return { facts, fault: facts.valid ? null : message_of(shown.info) };
  }

  class Animation {
    constructor(bytes, name, shown) {
      const { facts, fault } = facts_of(shown);
      this.name = name;
      this.kind = facts.kind;
      this.valid = facts.valid;
      this.count = shown.count;
      this.facts = facts;
      this.fault = fault;
      this.info = shown.info;
      this.bytes = bytes;
    }

    // The engine showing this file: shown again when another call showed
    // another.
    async show() {
      if (this.bytes === null) throw new Error(`${this.name} was closed`);
      if (!this.valid) throw new Error(this.fault);
      if (held === this) return;
      await show(this.bytes, this.name);
      held = this;
    }

    frame(index) {
      return exclusive(async () => {
        await this.show();
        if (!Number.isInteger(index)) throw new TypeError(`a frame's index is a whole number, not ${index}`);
        const rgba = await engine().run('frame', { index });
        if (rgba === null) {
          // A frame the file has not: said as flipbook export --frames says it.
          const refused = await engine().run('export_gif', { frames: String(index), option: '' });
          throw new Error(message_of(refused.failed));
        }
        const rules = await engine().ready;
        const pixels = new Uint8Array(rgba);
        const indices = new Uint8Array(pixels.length / 4);
        for (let i = 0; i < indices.length; ++i) indices[i] = pixels[4 * i] ? rules.high_colour : rules.low_colour;
        return indices;
      });
    }

    close() {
      this.bytes = null;
      if (held === this) held = null;
    }
  }

  async function open(file, name = UNNAMED) {
    const bytes = bytes_of(file, 'open\'s file');
    return exclusive(async () => {
      const shown = await show(bytes, String(name));
      if (shown.facts === null || shown.facts.kind === null) throw new Error(message_of(shown.info));
      const animation = new Animation(bytes, String(name), shown);
      held = animation;
      return animation;
    });
  }

  async function convert(page_file, name = UNNAMED) {
    const bytes = bytes_of(page_file, 'convert\'s page file');
    return exclusive(async () => {
      const shown = await show(bytes, String(name));
      const parts = [];
      const made = await engine().run('convert', { count: shown.count }, [], null, (part) => parts.push(part));
      if (made.failed !== undefined) throw new Error(message_of(made.message));
      const frame_file = new Uint8Array(parts.reduce((size, part) => size + part.byteLength, 0));
      let at = 0;
      for (const part of parts) {
        frame_file.set(new Uint8Array(part), at);
        at += part.byteLength;
      }
      return frame_file;
    });
  }

  async function verify(page_file, frame_file, page_name = UNNAMED_PAGE_FILE, frame_name = UNNAMED_FRAME_FILE) {
    const files = [[page_file, page_name, 'verify\'s page file'], [frame_file, frame_name, 'verify\'s frame file']]
      .map(([file, name, what]) => ({ bytes: bytes_of(file, what).buffer, name: String(name) }));
    return exclusive(async () => {
      held = null;
      const verified = await engine().run('verify', { files }, files.map(({ bytes }) => bytes));
      return { same: verified.same, text: verified.verdict };
    });
  }

  async function exportGif(file, options = {}) {
    const animation = file instanceof Animation ? file : null;
    const bytes = animation ? null : bytes_of(file, 'exportGif\'s file');
    return exclusive(async () => {
      if (animation) {
        await animation.show();
      } else {
        const shown = await show(bytes, UNNAMED);
        if (shown.facts === null || !shown.facts.valid) throw new Error(message_of(shown.info));
      }
      const made = await engine().run('export_gif', { frames: field(options.frames), option: field(options.fps),
        loop: field(options.loop), scale: field(options.scale) });
      if (made.failed !== undefined) throw new Error(message_of(made.failed));
      return new Uint8Array(await made.blob.arrayBuffer());
    });
  }

  async function importPictures(pictures, options = {}) {
    if (!Array.isArray(pictures)) throw new TypeError('importPictures takes an array of pictures');
    const taken = pictures.map(({ width, height, data }, i) => {
      if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0)
        throw new RangeError(`picture ${i}: its width and height must be whole numbers above 0, not ${width} x ${height}`);
      if (!(data instanceof Uint8Array || data instanceof Uint8ClampedArray) || data.length !== width * height * 4)
        throw new RangeError(`picture ${i}: its data must be ${width * height * 4} bytes of RGBA (${width} x ${height} x 4)`);
      return { samples: new Uint8Array(data).buffer, width, height, channels: 4, wide: false, maxval: 255 };
    });
    return exclusive(async () => {
      const [fit, background, dither] = (await engine().ready).import_defaults;
      const fields = [field(options.fit ?? fit), field(options.background ?? background),
        field(options.dither ?? dither), field(options.threshold), options.invert ? 'invert' : ''];
      held = null;
      const begun = await engine().run('import_begin', { options: fields });
      if (begun.failed) throw new Error(message_of(begun.failed));
      for (const picture of taken) await engine().run('import_samples', picture, [picture.samples]);
      const made = await engine().run('import_end', { name: UNNAMED });
      return new Uint8Array(await made.blob.arrayBuffer());
    });
  }

  return { open, convert, verify, exportGif, importPictures, Animation };
})();
