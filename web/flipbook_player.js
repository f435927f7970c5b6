// <flipbook-player>: a page file or a frame file played on any page, by the
// engine and the player the project's page runs.
//
//   <script src="flipbook_player.js"></script>
//   <flipbook-player src="life.pag" controls autoplay loop fps="12"></flipbook-player>
//
// A classic script, loaded with no bundler. It loads what it needs from the
// folder it was itself loaded from, each as a classic script, in this order
// and only when the page has not loaded it already: flipbook.js (the
// engine's module, which defines createFlipbook), engine_worker.js,
// engine_client.js and player.js, the page's own scripts. Each element runs
// its own engine in a Worker made from a Blob URL of the module's code, as
// the page's does (engine_client.js), so that a CSP that allows blob:
// workers is all it asks for, and keeps time with the page's Player
// (player.js). src is fetched (same-origin, or cross-origin where CORS
// allows it) and opened by the engine.
//
// Attributes: src; autoplay (not when the user prefers reduced motion);
// loop; fps, as flipbook play's --fps takes it (its default when absent);
// controls. Properties: currentFrame (settable), frameCount, fps, loop,
// playing. Methods: play(), pause(), load(bytes, name) (an ArrayBuffer, a
// typed array or a Blob, copied; name is the file's in flipbook's words,
// "untitled" when not given), which gives a Promise of whether it loaded.
// Events: load once a file is open and its first frame shown; play; pause;
// frameupdate each time the canvas shows another frame (detail.frame);
// ended when it stops at the last frame with loop off (after pause); error,
// whose detail is flipbook's words for the file's fault (or for the fps
// refused, or why src could not be fetched).
//
// Its shadow root is open: <canvas part="frame"> of the engine's frame size,
// scaled by CSS with image-rendering: pixelated, as wide as the element
// (its own width by default). Focused (it is a stop of the Tab key), it
// takes flipbook play's keys: space plays and pauses, the arrows step, Home
// and End go to the first and the last frame, + and - change the speed.
// Its controls' parts and custom properties are listed in docs/web.md.
'use strict';

(() => {
  // The scripts the element needs, beside this one, each with a test of
  // whether the page has it already.
  const NEEDED = [
    ['flipbook.js', () => typeof createFlipbook !== 'undefined'],
    ['engine_worker.js', () => typeof flipbook_engine_worker !== 'undefined'],
    ['engine_client.js', () => typeof EngineClient !== 'undefined'],
    ['player.js', () => typeof Player !== 'undefined'],
  ];
  const HERE = document.currentScript.src;
  const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';
  // A file loaded with no name of its own is named so in flipbook's words.
  const UNTITLED = 'untitled';

  const TEMPLATE = document.createElement('template');
  TEMPLATE.innerHTML = `<style>
  :host { display: inline-block; vertical-align: top; background: var(--flipbook-player-background, #fff); }
  :host([hidden]) { display: none; }
  :host(:focus-visible) { outline: 2px solid var(--flipbook-player-accent, #1565c0); outline-offset: 2px; }
  canvas { display: block; width: 100%; height: auto; image-rendering: pixelated; }
  [part="controls"] { display: flex; align-items: center; gap: 0.4em; padding: 0.3em;
    background: var(--flipbook-player-controls-background, #222); color: var(--flipbook-player-controls-color, #fff);
    font: var(--flipbook-player-controls-font, 0.8em sans-serif); }
  [part="controls"][hidden] { display: none; }
  button { font: inherit; color: inherit; background: none; border: 1px solid currentColor; border-radius: 3px;
    padding: 0.1em 0.5em; }
  input { flex: 1 1 4em; min-width: 0; accent-color: var(--flipbook-player-accent, #1565c0); }
</style>
<canvas part="frame" role="img"></canvas>
<div part="controls" hidden>
  <button part="button play-button" type="button" disabled>Play</button>
  <button part="button step-back-button" type="button" aria-label="Previous frame" disabled>&lt;</button>
  <button part="button step-button" type="button" aria-label="Next frame" disabled>&gt;</button>
  <input part="seek" type="range" min="0" max="0" value="0" aria-label="Frame" disabled>
  <span part="position">-</span>
</div>`;

  // The script at url run, as a <script> of the page's.
  const add_script = (url) => new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = url;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${url} could not be loaded`));
    document.head.appendChild(script);
  });

  // Loaded once for every element of the page, one after another.
  let scripts = null;
  const load_scripts = () => {
    scripts = scripts || NEEDED.reduce((loaded, [name, present]) =>
      loaded.then(() => present() || add_script(new URL(name, HERE).href)), Promise.resolve());
    return scripts;
  };

  // The file's fault in flipbook info's words: its last line, which its
  // standard error takes, without the program's name.
  const fault_of = (info) => info.trimEnd().split('\n').pop().replace(/^flipbook: /, '');
  const words_of = (refusal) => refusal.replace(/^flipbook: |\n$/g, '');

  class FlipbookPlayer extends HTMLElement {
    static get observedAttributes() { return ['src', 'loop', 'fps', 'controls']; }

    constructor() {
      super();
      const root = this.attachShadow({ mode: 'open' });
      root.appendChild(TEMPLATE.content.cloneNode(true));
      const part = (name) => root.querySelector(`[part~="${name}"]`);
      this.canvas = part('frame');
      this.context = this.canvas.getContext('2d');
      this.controls = { bar: part('controls'), play: part('play-button'), back: part('step-back-button'),
        step: part('step-button'), seek: part('seek'), position: part('position') };
      this.engine = null;
      this.player = null;
      this.image = null;
      this.started = null;
      // Loads counts the loads begun, so that a late one's result is
      // dropped, and showings the files shown, so that a late frame is; the
      // load whose first frame is awaited, and whether play() came first.
      this.loads = 0;
      this.showings = 0;
      this.loading = null;
      this.play_asked = false;
      this.was_playing = false;
      // The frame wanted next, and whether one is on its way: frames come
      // from the worker one at a time, and only the latest wanted is asked
      // for. Asked counts the frames wanted; announced holds the events to
      // tell once those wanted before them are shown.
      this.wanted = null;
      this.fetching = false;
      this.asked = 0;
      this.announced = [];
      this.addEventListener('keydown', (event) => this.on_key(event));
      this.controls.play.addEventListener('click', () => (this.playing ? this.pause() : this.play()));
      // The controls are enabled while a file is shown (changed()).
      this.controls.back.addEventListener('click', () => this.player.step(-1));
      this.controls.step.addEventListener('click', () => this.player.step(1));
      this.controls.seek.addEventListener('input', () => {
        this.player.pause();
        this.player.go_to(Number(this.controls.seek.value));
      });
    }

    connectedCallback() {
      if (!this.hasAttribute('tabindex')) this.tabIndex = 0;
      this.start().catch((error) => this.fail(error.message));
    }

    disconnectedCallback() { this.pause(); }

    attributeChangedCallback(name, before, value) {
      if (name === 'src' && value !== null) this.open(() => this.fetched(value), this.name_of(value));
      if (name === 'controls') this.controls.bar.hidden = value === null;
      if (name === 'loop' && this.player) this.player.loop = value !== null;
      if (name === 'fps' && this.player) this.take_fps();
    }

    get currentFrame() { return this.player ? this.player.frame : 0; }
    set currentFrame(index) {
      if (!this.player || this.player.count <= 0) return;
      this.player.go_to(Math.min(Math.max(Math.trunc(Number(index)) || 0, 0), this.player.count - 1));
    }

    get frameCount() { return this.player ? this.player.count : 0; }
    get playing() { return Boolean(this.player && this.player.playing); }
    get fps() { return this.player ? this.player.fps : null; }
    set fps(fps) { this.setAttribute('fps', String(fps)); }
    get loop() { return this.hasAttribute('loop'); }
    set loop(loop) { this.toggleAttribute('loop', Boolean(loop)); }

    // Plays now, or once the file being loaded is.
    play() {
      if (this.player && this.player.count > 0) this.player.play();
      else this.play_asked = true;
    }

    pause() {
      this.play_asked = false;
      if (this.player) this.player.pause();
    }

    load(bytes, name = UNTITLED) {
      return this.open(async () => {
        if (bytes instanceof Blob) return bytes.arrayBuffer();
        return ArrayBuffer.isView(bytes) ? bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)
          : bytes.slice(0);
      }, name);
    }

    // The engine started and the player made, once for the element.
    start() {
      this.started = this.started || load_scripts().then(() => {
        this.engine = new EngineClient();
        this.player = new Player((index) => this.show(index), () => this.changed(), () => this.announce('ended'));
        this.player.loop = this.loop;
        return this.engine.ready;
      }).then((rules) => {
        this.canvas.width = rules.frame_width;
        this.canvas.height = rules.frame_height;
        this.image = new ImageData(rules.frame_width, rules.frame_height);
        this.player.take_speeds({ min_fps: rules.play_min_fps, max_fps: rules.play_max_fps,
          default_fps: rules.play_default_fps, step: rules.play_speed_step });
        if (this.hasAttribute('fps')) this.take_fps();
      });
      return this.started;
    }

    // The file's name in flipbook's words: the last part of its URL's path,
    // its escapes decoded where they decode.
    name_of(src) {
      const last = src.split(/[?#]/)[0].split('/').pop();
      try {
        return decodeURIComponent(last) || src;
      } catch {
        return last;
      }
    }

    async fetched(src) {
      let response;
      try {
        response = await fetch(new URL(src, document.baseURI));
      } catch (error) {
        throw new Error(`${src}: could not be fetched: ${error.message}`);
      }
      if (!response.ok) throw new Error(`${src}: could not be fetched: ${response.status} ${response.statusText}`);
      return response.arrayBuffer();
    }

    // Opens the bytes get_bytes() gives under name; whether they loaded, once
    // the load or error event says so (false when a later load came first).
    open(get_bytes, name) {
      const load = ++this.loads;
      return new Promise((resolve) => {
        const run = async () => {
          const bytes = await get_bytes();
          await this.start();
          if (load !== this.loads) return resolve(false);
          const result = await this.engine.run('open', { bytes, name }, [bytes]);
          if (load !== this.loads) return resolve(false);
          if (this.loading) this.loading.resolve(false);
          ++this.showings;
          this.wanted = null;
          this.canvas.setAttribute('aria-label', name);
          if (result.count <= 0) {
            this.refuse(fault_of(result.info));
            return resolve(false);
          }
          this.loading = { showing: this.showings, resolve };
          this.player.load(result.count);
        };
        run().catch((error) => {
          if (load !== this.loads) return resolve(false);
          this.refuse(error.message);
          resolve(false);
        });
      });
    }

    // Nothing is shown: error tells why.
    refuse(words) {
      this.loading = null;
      this.context.clearRect(0, 0, this.canvas.width, this.canvas.height);
      if (this.player) {
        this.player.load(0);
        this.changed();
      }
      this.fail(words);
    }

    fail(words) { this.dispatch('error', words); }

    dispatch(type, detail) { this.dispatchEvent(new CustomEvent(type, { detail })); }

    show(index) {
      this.wanted = { index, showing: this.showings, asked: ++this.asked };
      if (!this.fetching) this.draw_frames();
    }

    // play, pause and ended, told once the frames asked for before them are
    // shown (or passed over), so that their frameupdates come first.
    announce(type) {
      this.announced.push({ type, after: this.asked });
      if (!this.fetching) this.tell(this.asked);
    }

    tell(asked) {
      while (this.announced.length > 0 && this.announced[0].after <= asked) this.dispatch(this.announced.shift().type);
    }

    async draw_frames() {
      this.fetching = true;
      while (this.wanted !== null) {
        const wanted = this.wanted;
        this.wanted = null;
        await this.draw(wanted);
        this.tell(wanted.asked);
      }
      this.fetching = false;
      this.tell(this.asked);
    }

    async draw({ index, showing }) {
      let rgba;
      try {
        rgba = await this.engine.run('frame', { index });
      } catch (error) {
        if (showing === this.showings) this.refuse(error.message);
        return;
      }
      if (showing !== this.showings || this.wanted !== null) return;
      if (rgba === null) {
        this.player.pause();
        this.fail(`frame ${index} cannot be read`);
        return;
      }
      this.image.data.set(new Uint8Array(rgba));
      this.context.putImageData(this.image, 0, 0);
      if (this.loading && this.loading.showing === showing) this.loaded();
      else this.dispatch('frameupdate', { frame: index });
    }

    // The first frame of the file loaded is shown: it plays if asked to.
    loaded() {
      this.loading.resolve(true);
      this.loading = null;
      this.dispatch('load');
      const autoplay = this.hasAttribute('autoplay') && !matchMedia(REDUCED_MOTION).matches;
      if (autoplay || this.play_asked) this.player.play();
      this.play_asked = false;
    }

    // The fps attribute as flipbook play's --fps takes it: the speed, or
    // flipbook's words for its refusal.
    take_fps() {
      const speed = this.player.speed_of(this.getAttribute('fps'));
      if (speed.refusal) this.fail(words_of(speed.refusal));
      else this.player.set_fps(speed.fps);
    }

    changed() {
      const player = this.player;
      const count = player.count;
      this.controls.play.textContent = player.playing ? 'Pause' : 'Play';
      this.controls.seek.max = String(Math.max(count - 1, 0));
      this.controls.seek.value = String(player.frame);
      this.controls.position.textContent = count > 0 ? `${player.frame} of ${count}` : '-';
      for (const control of [this.controls.play, this.controls.back, this.controls.step, this.controls.seek])
        control.disabled = count <= 0;
      if (player.playing !== this.was_playing) {
        this.was_playing = player.playing;
        this.announce(player.playing ? 'play' : 'pause');
      }
    }

    // flipbook play's keys, but that a control with the focus keeps its own
    // (space presses a button, the arrows move the slider).
    on_key(event) {
      const target = event.composedPath()[0];
      if (target !== this && target.closest && target.closest('button, input')) return;
      if (event.ctrlKey || event.metaKey || event.altKey || !this.player) return;
      if (this.player.press(event.key)) event.preventDefault();
    }
  }

  customElements.define('flipbook-player', FlipbookPlayer);
})();
