// flipbook export's MP4 and WebM played by headless Chromium's <video>: each
// reaches its end, at the size it was written. Usage:
// video_playback_test.cjs NATIVEDIR (the build folder of the native
// programs).
'use strict';

const assert = require('node:assert/strict');
const child_process = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch_chromium } = require('./chromium.cjs');

const native_dir = path.resolve(process.argv[2]);
const SOURCE = path.resolve(__dirname, '..', '..');
const FLIPBOOK = path.join(native_dir, 'flipbook', 'flipbook');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-video-'));
// A second of the sample at its default rate, at the default scale and at
// 8, its largest.
const CASES = [
  { name: 'life.mp4', scale: 2, width: 320, height: 240 },
  { name: 'life.webm', scale: 2, width: 320, height: 240 },
  { name: 'large.mp4', scale: 8, width: 1280, height: 960 },
  { name: 'large.webm', scale: 8, width: 1280, height: 960 },
];

// Plays the video file in a <video> of a page beside it: its size once its
// metadata is in, and whether it ended, playing from its start.
async function played(page, name) {
  fs.writeFileSync(path.join(WORK, 'play.html'), '<!DOCTYPE html><video muted></video>');
  await page.goto('file://' + path.join(WORK, 'play.html'));
  return page.evaluate((source) => new Promise((resolve) => {
    const video = document.querySelector('video');
    video.addEventListener('error', () => resolve({ error: video.error && video.error.message, code: video.error && video.error.code }));
    video.addEventListener('ended', () => resolve({ ended: true, width: video.videoWidth, height: video.videoHeight }));
    video.addEventListener('loadedmetadata', () => video.play());
    video.src = source;
  }), name);
}

async function main() {
  for (const c of CASES) {
    const run = child_process.spawnSync(FLIPBOOK, ['export', path.join(SOURCE, 'examples', 'life.pag'),
      path.join(WORK, c.name), '--frames', '0-29', '--scale', String(c.scale)]);
    assert.equal(run.status, 0, run.stderr.toString());
  }
  const browser = await launch_chromium(WORK, ['--autoplay-policy=no-user-gesture-required']);
  let failed = 0;
  try {
    const page = await browser.newPage();
    for (const c of CASES) {
      try {
        assert.deepEqual(await played(page, c.name), { ended: true, width: c.width, height: c.height });
        console.log(`ok    ${c.name} plays to its end`);
      } catch (error) {
        ++failed;
        console.log(`FAIL  ${c.name}\n${error.stack}`);
      }
    }
  } finally {
    await browser.close();
    if (!process.env.KEEP) fs.rmSync(WORK, { recursive: true, force: true });
  }
  console.log(`${CASES.length - failed} of ${CASES.length} video playback tests passed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
