// The page's side of its engine: a Worker made from a Blob of the module's
// code (flipbook.js, loaded into the page as a script but never started
// here) and engine_worker.js, so that a page opened from
// file:// needs no fetch. Requests go one at a time, their bytes
// transferred; cancelling ends the worker and starts a new one. Where there
// is no Worker (Node), make_worker gives something that answers as one.
//
// A conversion of a long page file runs in parts at once, the first in the
// engine's worker, each later one in a helper (another worker of the same
// code) from the page file of its own part that the engine makes
// (conversion::page_file_part): its frames from 1 on are the part's. Each
// part's pieces reach on_part in order, those of a later part held until
// the parts before it are done, so that what is made is pageconv's frame
// file, byte for byte, in a share of the time.
'use strict';

class EngineClient {
  // make_worker() gives a new worker: by default a Worker of the module's
  // code and engine_worker.js from a Blob URL, made once, and then
  // conversions run in parts.
  constructor(make_worker = null) {
    this.make_worker = make_worker || EngineClient.page_worker;
    // The helpers, started at the first long page file: none where the
    // worker is the caller's.
    this.helpers = make_worker ? null : [];
    this.next_id = 0;
    this.waiting = new Map();
    this.start();
  }

  // A new worker; ready settles once its module has started, with the
  // engine's rules the page keeps to (web_rules in flipbook_web.cpp).
  start() {
    this.worker = this.make_worker();
    this.ready = new Promise((resolve, reject) => { this.started = { resolve, reject }; });
    this.worker.onmessage = (event) => this.receive(event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.fail_all(event.message || 'the engine stopped');
    };
  }

  receive(message) {
    if (message.ready) return this.started.resolve(message.rules);
    if (message.failed) return this.started.reject(new Error(message.failed));
    const waiting = this.waiting.get(message.id);
    if (!waiting) return;
    if (message.progress) {
      if (waiting.on_progress) waiting.on_progress(...message.progress);
      return;
    }
    if (message.part) {
      waiting.on_part(message.part);
      return;
    }
    this.waiting.delete(message.id);
    if ('error' in message) waiting.reject(new Error(message.error));
    else waiting.resolve(message.result);
  }

  fail_all(reason) {
    for (const waiting of this.waiting.values()) waiting.reject(new Error(reason));
    this.waiting.clear();
  }

  // The operation's result; on_progress(done, total) as the worker tells
  // it, and on_part(buffer) given each part of what it makes in parts (a
  // frame file), in order, before the result. Buffers in transfer move to
  // the worker.
  async run(operation, args = {}, transfer = [], on_progress = null, on_part = null) {
    if (operation === 'convert' && this.helpers && args.count >= EngineClient.PARTS_FROM_PAGES)
      return this.convert_in_parts(args.count, on_progress, on_part);
    const result = await this.request(operation, args, transfer, on_progress, on_part);
    if (this.helpers && result && result.count >= EngineClient.PARTS_FROM_PAGES &&
        result.kind === (await this.ready).page_file)
      this.start_helpers();
    return result;
  }

  // One request of the worker's.
  async request(operation, args, transfer = [], on_progress = null, on_part = null) {
    await this.ready;
    const id = ++this.next_id;
    const done = new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, on_progress, on_part }));
    this.worker.postMessage({ id, operation, args }, transfer);
    return done;
  }

  // Ends whatever runs: its requests fail with CANCELLED, and a new worker
  // starts, holding no file (and new helpers, when they had started).
  cancel() {
    this.worker.terminate();
    this.fail_all(EngineClient.CANCELLED);
    this.start();
    for (const helper of this.helpers || []) helper.cancel();
  }

  // As many helpers as the processor has cores to spare, up to
  // PARTS_MAX - 1, started once.
  start_helpers() {
    const count = Math.min(EngineClient.PARTS_MAX, navigator.hardwareConcurrency || 1) - 1;
    while (this.helpers.length < count) this.helpers.push(new EngineClient(EngineClient.page_worker));
  }

  // The file shown's frame file, of count pages, converted in parts at once
  // (see above): the first part's result, or the first failure among the
  // parts. Where the engine makes no part's page file (memory runs out,
  // or the file shown is not whole), the conversion runs in one piece, in
  // pageconv's words.
  async convert_in_parts(count, on_progress, on_part) {
    this.start_helpers();
    const parts = this.helpers.length + 1;
    const bounds = Array.from({ length: parts + 1 }, (_, k) => Math.floor(count * k / parts));
    const sizes = bounds.slice(1).map((end, k) => end - bounds[k]);
    // Each part's progress, of its pass 1 and its frames: the first's over
    // the whole file, a later one's over its own pages.
    const done = sizes.map(() => 0);
    const totals = sizes.map((size, k) => (k === 0 ? count - 1 + size : 2 * size));
    const report = (k) => (so_far) => {
      done[k] = so_far;
      if (on_progress) on_progress(done.reduce((a, b) => a + b), totals.reduce((a, b) => a + b));
    };
    const held = sizes.map(() => []);
    const finished = sizes.map(() => false);
    let passing = 0;
    const delivery = new PieceDelivery(on_part);
    const take = (k) => (piece) => (k === passing ? delivery.give(piece) : held[k].push(piece));
    const finish = (k) => (result) => {
      finished[k] = !result.failed;
      while (passing < parts && finished[passing]) {
        passing += 1;
        if (passing < parts) held[passing].splice(0).forEach((piece) => delivery.give(piece));
      }
      return result;
    };
    // A part's request that fails is met where the parts are awaited, or
    // by no one when a step before failed (a cancel): never unhandled.
    const later = [];
    const kept = (request) => {
      request.catch(() => {});
      return request;
    };
    for (let k = 1; k < parts; ++k) {
      const made = await this.request('page_part', { first: bounds[k], end: bounds[k + 1] });
      if (made === null) {
        delivery.close();
        await Promise.all(later);
        return this.request('convert', { count }, [], on_progress, on_part);
      }
      later.push(kept(this.helpers[k - 1].request('convert_part', { bytes: made.bytes, name: made.name, first: 1,
        end: 0, count: sizes[k] + 1 }, [made.bytes], report(k), take(k)).then(finish(k))));
    }
    const first = kept(this.request('convert', { count, end: bounds[1] }, [], report(0), take(0)).then(finish(0)));
    try {
      const results = await Promise.all([first, ...later]);
      await delivery.given();
      return results.find((result) => result.failed) || results[0];
    } finally {
      delivery.close();
    }
  }
}

// Pieces handed to on_part in order, one a task, so that the pieces of a
// part held back, handed on at once when the parts before it are done, make
// no long task of the page's (each is copied into a Blob there).
class PieceDelivery {
  constructor(on_part) {
    this.on_part = on_part;
    this.queue = [];
    this.idle = true;
    this.drained = null;
    this.channel = new MessageChannel();
    this.channel.port1.onmessage = () => this.next();
  }

  give(piece) {
    this.queue.push(piece);
    if (this.idle) this.next();
  }

  next() {
    const piece = this.queue.shift();
    this.idle = piece === undefined;
    if (this.idle) {
      if (this.drained) this.drained();
      return;
    }
    this.on_part(piece);
    this.channel.port2.postMessage(null);
  }

  // Settles once every piece given has been handed on.
  async given() {
    if (!this.idle) await new Promise((resolve) => { this.drained = resolve; });
  }

  close() {
    this.channel.port1.close();
  }
}

EngineClient.CANCELLED = 'cancelled';
// A page file of this many pages or more is converted in parts, at most
// PARTS_MAX of them: fewer pages convert in less than a helper's pass.
EngineClient.PARTS_FROM_PAGES = 2000;
EngineClient.PARTS_MAX = 4;

EngineClient.page_worker = () => new Worker(EngineClient.worker_url());

EngineClient.worker_url = () => {
  if (!EngineClient.url) {
    const source = ['var _scriptDir;\nvar createFlipbook = ', createFlipbook.toString(), ';\n',
      '(', flipbook_engine_worker.toString(), ')(createFlipbook);\n'];
    EngineClient.url = URL.createObjectURL(new Blob(source, { type: 'text/javascript' }));
  }
  return EngineClient.url;
};
