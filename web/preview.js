// The live preview of an import: the first picture opened (or a video's
// first frame) and the first page flipbook import makes of it with the
// options as they stand, drawn again whenever an option changes. The page is
// the engine's own (the worker's preview, import's code on the same pixels),
// so that what is shown is what Import makes. Previews that pile up while
// one is made are folded into the latest.
'use strict';

// The picture is drawn no wider than its place, or this where that is not
// laid out yet.
const PREVIEW_PICTURE_WIDTH = 320;

class ImportPreview {
  // engine: the EngineClient. view: { picture (a canvas), text (an element
  // for the words), draw_page(rgba), draw_refusal(text) } for the page
  // shown on the main canvas. options() gives the import fields' texts,
  // may_run() whether the engine may be asked now (no import under way).
  constructor(engine, view, options, may_run) {
    this.engine = engine;
    this.view = view;
    this.options = options;
    this.may_run = may_run;
    this.source = null;
    this.wanted = false;
    this.running = false;
    // Counts the sources shown, so that a late preview of one before is
    // dropped.
    this.showing = 0;
  }

  // A new source to preview: { file, kind, type } as pictures.kind_of tells
  // it, count the files opened with it, and for a video its first frame
  // ({ samples, width, height }, RGBA), which the preview hands the engine
  // in place of the file.
  async show(source, count, first_frame = null) {
    const showing = ++this.showing;
    this.source = { ...source, count, first_frame, size: null };
    this.view.picture.hidden = false;
    if (first_frame) this.draw_picture(first_frame);
    else await this.draw_file_picture(this.source);
    if (showing !== this.showing) return;
    this.update();
  }

  // Nothing is previewed.
  clear() {
    ++this.showing;
    this.source = null;
    this.view.picture.hidden = true;
    this.view.text.textContent = '';
    delete this.view.text.dataset.pending;
  }

  // The options changed, or the engine is free again: a new preview.
  update() {
    if (!this.source || !this.may_run()) return;
    this.view.text.dataset.pending = 'yes';
    this.wanted = true;
    if (!this.running) this.run();
  }

  // The engine may be asked again: a preview held back meanwhile is made.
  resume() {
    if (this.view.text.dataset.pending) this.update();
  }

  async run() {
    this.running = true;
    while (this.wanted && this.source && this.may_run()) {
      this.wanted = false;
      const showing = this.showing;
      const { file, kind, type, first_frame } = this.source;
      let args;
      let transfer;
      if (first_frame) {
        const samples = first_frame.samples.slice().buffer;
        args = { picture: { samples, width: first_frame.width, height: first_frame.height, channels: 4, wide: false,
          maxval: 255 } };
        transfer = [samples];
      } else {
        const bytes = await file.arrayBuffer();
        // An import begun meanwhile goes first; this waits for resume().
        if (!this.may_run()) {
          this.wanted = true;
          break;
        }
        if (showing !== this.showing) continue;
        args = { file: { bytes, kind, type, name: file.name } };
        transfer = [bytes];
      }
      let result;
      try {
        result = await this.engine.run('preview', { options: this.options(), ...args }, transfer);
      } catch {
        // Cancelled with the worker, or the engine stopped: nothing to show.
        delete this.view.text.dataset.pending;
        break;
      }
      if (showing !== this.showing || this.wanted) continue;
      this.say(result);
    }
    this.running = false;
  }

  say(result) {
    const { file, count, first_frame, size } = this.source;
    const text = this.view.text;
    delete text.dataset.pending;
    if (result.failed) {
      // A source's fault is said as Import says it, named.
      const name = result.of_source && !result.failed.startsWith(`${file.name}:`) ? `${file.name}: ` : '';
      text.textContent = result.of_source ? `${name}${result.failed}\n` : result.failed;
      text.dataset.kind = 'fault';
      this.view.draw_refusal(text.textContent);
      return;
    }
    this.view.draw_page(new Uint8Array(result.rgba));
    const what = first_frame ? 'its first frame' : size ? `${size.width} × ${size.height}` : 'not shown: ' +
      'this browser cannot draw it';
    const made = first_frame ? 'the first page Import makes of it' : result.pages === 1 ? 'the page Import makes of it' :
      `the first of the ${result.pages} pages Import makes of it`;
    const others = count > 1 ? ` (the first of the ${count} files opened)` : '';
    text.textContent = `${file.name}${others}: ${what}; on the canvas, ${made} with these options.`;
    text.dataset.kind = 'facts';
  }

  draw_picture({ samples, width, height }) {
    const canvas = this.view.picture;
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(samples), width, height), 0, 0);
    this.source.size = { width, height };
  }

  // The picture as the browser draws it, where it can (not netpbm, nor
  // TIFF in most browsers: the engine reads those), into the record's size;
  // decoded and shrunk to the canvas's width at most off the page's thread.
  async draw_file_picture(record) {
    const canvas = this.view.picture;
    let bitmap;
    try {
      bitmap = await createImageBitmap(record.file);
      record.size = { width: bitmap.width, height: bitmap.height };
      const most = canvas.parentElement.clientWidth || PREVIEW_PICTURE_WIDTH;
      if (bitmap.width > most) {
        const shrunk = await createImageBitmap(bitmap, { resizeWidth: most, resizeQuality: 'medium' });
        bitmap.close();
        bitmap = shrunk;
      }
    } catch {
      canvas.hidden = true;
      return;
    }
    if (record !== this.source) return bitmap.close();
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    bitmap.close();
  }
}
