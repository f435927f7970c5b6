// The player: which frame is on screen, kept on requestAnimationFrame's
// clock against absolute deadlines, as flipbook play keeps time. Each frame
// is due a period after the one before was due, whenever it was drawn, so
// that the rate is the one asked for (a timer's delay, cut to whole
// milliseconds, played 60 a second at 62.5); a display slower than the rate,
// or a late tick, skips the frames whose time has passed. Falling far
// behind (a hidden tab, whose ticks stop) starts the schedule afresh rather
// than racing to catch up. The page's player, and each <flipbook-player>'s
// (flipbook_player.js).
'use strict';

// Further behind than this, the schedule starts afresh.
const PLAY_CATCH_UP_MS = 1000;

class Player {
  // show(index) puts frame index on screen; on_change() is told when the
  // frame, the speed or playing changes, and on_end() when playing stopped
  // by itself, at the last frame with loop off (after on_change()). It
  // plays once it has its speeds.
  constructor(show, on_change, on_end = () => {}) {
    this.show = show;
    this.on_change = on_change;
    this.on_end = on_end;
    this.count = 0;
    this.frame = 0;
    this.speeds = null;
    this.fps = null;
    this.loop = true;
    this.playing = false;
    this.deadline = 0;
    this.tick = this.tick.bind(this);
    this.request = 0;
  }

  period() { return 1000 / this.fps; }

  // flipbook play's speeds, as the engine states them: { min_fps, max_fps,
  // default_fps, step }, step what + and - multiply or divide the speed by.
  // The speed is then the default.
  take_speeds(speeds) {
    this.speeds = speeds;
    this.fps = speeds.default_fps;
  }

  // A new file of count frames, at its first frame, paused.
  load(count) {
    this.pause();
    this.count = count;
    this.go_to(0);
  }

  go_to(index) {
    if (this.count <= 0) return;
    if (index >= this.count) index = this.loop ? 0 : this.count - 1;
    if (index < 0) index = this.loop ? this.count - 1 : 0;
    this.frame = index;
    this.show(index);
    this.on_change();
  }

  step(by) {
    this.pause();
    this.go_to(this.frame + by);
  }

  play() {
    if (this.count <= 0 || this.playing) return;
    this.playing = true;
    this.deadline = performance.now() + this.period();
    this.request = requestAnimationFrame(this.tick);
    this.on_change();
  }

  pause() {
    if (!this.playing) return;
    this.playing = false;
    cancelAnimationFrame(this.request);
    this.on_change();
  }

  toggle() {
    if (this.playing) this.pause();
    else this.play();
  }

  // The frame on screen keeps its start; the next comes at the new speed.
  set_fps(fps) {
    this.deadline += 1000 / fps - this.period();
    this.fps = fps;
    this.on_change();
  }

  faster(factor) {
    this.set_fps(Math.min(this.speeds.max_fps, Math.max(this.speeds.min_fps, this.fps * factor)));
  }

  // text as flipbook play's --fps takes it (strtod's number, in the
  // speeds' bounds): { fps }, or { refusal } in flipbook's words.
  speed_of(text) {
    const fps = /^[ \t\n\v\f\r]*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(text) ? Number(text) : NaN;
    const { min_fps, max_fps } = this.speeds;
    if (fps >= min_fps && fps <= max_fps) return { fps };
    return { refusal: `flipbook: --fps: frames per second must be a number from ${min_fps} to ${max_fps}, ` +
      `not ${text}\n` };
  }

  // flipbook play's key, as KeyboardEvent.key names it, done: space plays
  // and pauses; the arrows step, and Home and End go to the first and the
  // last frame, pausing; + (or =, its key unshifted) and - change the speed
  // by its step. Whether key is one of them.
  press(key) {
    const actions = {
      ' ': () => this.toggle(),
      ArrowRight: () => this.step(1),
      ArrowLeft: () => this.step(-1),
      Home: () => { this.pause(); this.go_to(0); },
      End: () => { this.pause(); this.go_to(this.count - 1); },
      '+': () => this.faster(this.speeds.step),
      '=': () => this.faster(this.speeds.step),
      '-': () => this.faster(1 / this.speeds.step),
    };
    if (this.count <= 0 || !actions[key]) return false;
    actions[key]();
    return true;
  }

  tick(now) {
    if (!this.playing) return;
    const late = now - this.deadline;
    if (late >= 0) {
      if (!this.loop && this.frame === this.count - 1) {
        this.pause();
        this.on_end();
        return;
      }
      const period = this.period();
      const due = late > PLAY_CATCH_UP_MS ? 1 : 1 + Math.floor(late / period);
      const last = this.count - 1;
      this.go_to(this.loop ? (this.frame + due) % this.count : Math.min(this.frame + due, last));
      this.deadline = late > PLAY_CATCH_UP_MS ? now + period : this.deadline + due * period;
    }
    this.request = requestAnimationFrame(this.tick);
  }
}
