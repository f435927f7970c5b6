// The page's side of its engine: a Worker made from a Blob of the module's
// code (flipbook.js, loaded into the page as a script but never started
// here) and engine_worker.js, so that a page opened from
// file:// needs no fetch. Requests go one at a time, their bytes
// transferred; cancelling ends the worker and starts a new one.
'use strict';

class EngineClient {
  constructor() {
    const source = ['var _scriptDir;\nvar createFlipbook = ', createFlipbook.toString(), ';\n',
      '(', flipbook_engine_worker.toString(), ')(createFlipbook);\n'];
    this.url = URL.createObjectURL(new Blob(source, { type: 'text/javascript' }));
    this.next_id = 0;
    this.waiting = new Map();
    this.start();
  }

  // A new worker; ready settles once its module has started, with the
  // engine's rules the page keeps to (web_rules in flipbook_web.cpp).
  start() {
    this.worker = new Worker(this.url);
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
    await this.ready;
    const id = ++this.next_id;
    const done = new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, on_progress, on_part }));
    this.worker.postMessage({ id, operation, args }, transfer);
    return done;
  }

  // Ends whatever runs: its requests fail with CANCELLED, and a new worker
  // starts, holding no file.
  cancel() {
    this.worker.terminate();
    this.fail_all(EngineClient.CANCELLED);
    this.start();
  }
}

EngineClient.CANCELLED = 'cancelled';
