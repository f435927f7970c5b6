// The strip of thumbnails under the player: one a frame, each a button that
// goes to its frame, with its number and its time at the speed set. A file
// of 51 000 frames has as many places in the strip, but only the thumbnails
// in view exist, made and drawn as they come into view, one frame asked of
// the engine at a time, so that no task of the page's grows with the file.
// The strip is one stop of the Tab key: the arrows, Home and End move
// through it, going to the frames.
'use strict';

// A thumbnail is the frame shrunk by this in each direction, as wide as its
// button; its place in the strip is this much wider than it.
const THUMBNAIL_SHRINK = 4;
const THUMBNAIL_GAP_PX = 8;
// Frames drawn lately are kept for scrolling back, at most this many.
const THUMBNAILS_KEPT = 400;

class Timeline {
  // strip: the scrolling element; fetch(index) gives a frame's RGBA (or
  // null); go_to(index) goes to a frame; label(index) its words.
  constructor(strip, fetch, go_to, label) {
    this.strip = strip;
    this.fetch = fetch;
    this.go_to = go_to;
    this.label = label;
    this.track = document.createElement('div');
    this.track.className = 'track';
    strip.appendChild(this.track);
    this.count = 0;
    this.current = 0;
    this.size = null;
    // The buttons in view by frame, the thumbnails drawn lately (a Map kept
    // in the order drawn) and the frames still to draw, nearest first.
    this.buttons = new Map();
    this.drawn = new Map();
    this.queue = [];
    this.fetching = false;
    // Counts the files shown, so that a late frame of one before is dropped.
    this.showing = 0;
    this.scheduled = false;
    strip.addEventListener('scroll', () => this.schedule(), { passive: true });
    strip.addEventListener('keydown', (event) => this.on_key(event));
    new ResizeObserver(() => this.schedule()).observe(strip);
  }

  // The frame's size once the engine has said it.
  take_size(width, height) {
    this.size = { width: width / THUMBNAIL_SHRINK, height: height / THUMBNAIL_SHRINK, frame_width: width,
      frame_height: height };
    this.slot = this.size.width + THUMBNAIL_GAP_PX;
    this.strip.style.height = `${this.size.height + 40}px`;
  }

  // A new file of count frames (0: none).
  load(count) {
    ++this.showing;
    this.count = count;
    this.current = 0;
    for (const bitmap of this.drawn.values()) bitmap.close();
    this.drawn.clear();
    this.queue = [];
    for (const button of this.buttons.values()) button.remove();
    this.buttons.clear();
    this.strip.hidden = count <= 0;
    this.track.style.width = `${count * this.slot}px`;
    this.strip.scrollLeft = 0;
    this.render();
  }

  // The frame shown is index: marked, and brought into view.
  mark(index) {
    const before = this.buttons.get(this.current);
    if (before) this.set_current(before, false);
    this.current = index;
    const left = index * this.slot;
    const { scrollLeft, clientWidth } = this.strip;
    if (left < scrollLeft || left + this.slot > scrollLeft + clientWidth)
      this.strip.scrollLeft = Math.max(0, left - (clientWidth - this.slot) / 2);
    const button = this.buttons.get(index);
    if (button) this.set_current(button, true);
    this.schedule();
  }

  // The words of the thumbnails in view again (the speed changed).
  relabel() {
    for (const [index, button] of this.buttons) button.querySelector('span').textContent = this.label(index);
  }

  set_current(button, current) {
    button.tabIndex = current ? 0 : -1;
    if (current) button.setAttribute('aria-current', 'true');
    else button.removeAttribute('aria-current');
  }

  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => {
      this.scheduled = false;
      this.render();
    });
  }

  // The buttons of the frames in view, and no others; those not drawn yet
  // asked for.
  render() {
    if (!this.size || this.count <= 0) return;
    // A place begins with its button: place i shows while i · slot is
    // before the view's right edge and its button's end is after the left.
    const { scrollLeft, clientWidth } = this.strip;
    const first = Math.max(0, Math.floor((scrollLeft - this.size.width) / this.slot) + 1);
    const last = Math.min(this.count - 1, Math.ceil((scrollLeft + clientWidth) / this.slot) - 1);
    for (const [index, button] of this.buttons) {
      if (index >= first && index <= last) continue;
      // The focus stays in the strip when its button scrolls away.
      if (button === document.activeElement) continue;
      button.remove();
      this.buttons.delete(index);
    }
    for (let index = first; index <= last; ++index) if (!this.buttons.has(index)) this.add_button(index);
    this.queue = [];
    for (let index = first; index <= last; ++index) if (!this.drawn.has(index)) this.queue.push(index);
    if (this.queue.length > 0 && !this.fetching) this.fetch_queued();
  }

  add_button(index) {
    const button = document.createElement('button');
    button.className = 'thumbnail';
    button.dataset.frame = String(index);
    button.style.left = `${index * this.slot}px`;
    button.style.width = `${this.size.width}px`;
    const canvas = document.createElement('canvas');
    canvas.width = this.size.width;
    canvas.height = this.size.height;
    const words = document.createElement('span');
    words.textContent = this.label(index);
    button.append(canvas, words);
    button.setAttribute('aria-label', `frame ${index}`);
    this.set_current(button, index === this.current);
    button.addEventListener('click', () => this.go_to(index));
    this.track.appendChild(button);
    this.buttons.set(index, button);
    const drawn = this.drawn.get(index);
    if (drawn) this.paint(button, drawn);
  }

  paint(button, bitmap) {
    button.querySelector('canvas').getContext('2d').drawImage(bitmap, 0, 0);
    button.dataset.drawn = 'yes';
  }

  // The frames queued, one at a time, each shrunk off the page's thread.
  async fetch_queued() {
    this.fetching = true;
    while (this.queue.length > 0) {
      const index = this.queue.shift();
      const showing = this.showing;
      const rgba = await this.fetch(index);
      if (showing !== this.showing || rgba === null) continue;
      const { frame_width, frame_height, width, height } = this.size;
      const frame = new ImageData(new Uint8ClampedArray(rgba), frame_width, frame_height);
      const bitmap = await createImageBitmap(frame, { resizeWidth: width, resizeHeight: height, resizeQuality: 'medium' });
      if (showing !== this.showing || this.drawn.has(index)) {
        bitmap.close();
        continue;
      }
      this.keep(index, bitmap);
      const button = this.buttons.get(index);
      if (button) this.paint(button, bitmap);
    }
    this.fetching = false;
  }

  keep(index, bitmap) {
    this.drawn.set(index, bitmap);
    if (this.drawn.size <= THUMBNAILS_KEPT) return;
    const [oldest, old] = this.drawn.entries().next().value;
    old.close();
    this.drawn.delete(oldest);
  }

  // Arrows, Home and End on a thumbnail go through the frames, the focus
  // with them.
  on_key(event) {
    const steps = { ArrowRight: 1, ArrowLeft: -1, Home: -Infinity, End: Infinity };
    if (!(event.key in steps) || !event.target.classList.contains('thumbnail')) return;
    event.preventDefault();
    event.stopPropagation();
    const index = Math.min(this.count - 1, Math.max(0, this.current + steps[event.key]));
    this.go_to(index);
    this.render();
    const button = this.buttons.get(index);
    if (button) button.focus();
  }
}
