// The picture of the page in docs/web.md: the page in headless Chromium, as
// the page's tests drive it, with examples/life.pag opened through its picker
// and a frame of it shown. Usage: screenshot.cjs WEBDIR OUT.png (WEBDIR the
// page's build folder, which holds puppeteer-core after make test-web):
//   NODE_PATH=build/web/node_modules node web/tests/screenshot.cjs build/web docs/web.png
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [web_dir, out] = process.argv.slice(2).map((file) => path.resolve(file));
const EXAMPLE = path.resolve(__dirname, '..', '..', 'examples', 'life.pag');
// The frame shown: one of the example's busier ones.
const FRAME = 120;
const VIEWPORT = { width: 900, height: 1100 };

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-screenshot-'));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--user-data-dir=' + profile] });
  try {
    const page = await browser.newPage();
    await page.setViewport(VIEWPORT);
    await page.goto('file://' + path.join(web_dir, 'index.html'));
    await page.waitForFunction(() => document.body.dataset.ready === 'yes');
    await (await page.$('#open')).uploadFile(EXAMPLE);
    await page.waitForFunction(() => document.getElementById('frame-count').textContent !== '-');
    await page.$eval('#seek', (slider, frame) => {
      slider.value = String(frame);
      slider.dispatchEvent(new Event('input'));
    }, FRAME);
    // The frame and every thumbnail in view drawn.
    await page.waitForFunction((frame) => document.getElementById('frame').dataset.drawn === String(frame) &&
      [...document.querySelectorAll('#timeline .thumbnail')].every((button) => button.dataset.drawn), {}, FRAME);
    await page.screenshot({ path: out, fullPage: true });
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
