// The installed package in headless Chromium (puppeteer-core from the page's
// tests, NODE_PATH): its ES module on a page served from 127.0.0.1 under a
// Content Security Policy that allows no eval and no fetch but from the
// page's origin, and its plain script on a page opened from file://; each
// result against flipbook's and pageconv's (FLIPBOOK, PAGECONV).
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const puppeteer = require('puppeteer-core');

// No 'unsafe-eval': WebAssembly itself needs 'wasm-unsafe-eval', and the
// engine's worker comes from a Blob URL.
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src blob:";
const dist = path.dirname(require.resolve('@pageconv/flipbook'));

let dir;
let server;
let browser;
let page;
const errors = [];

// A page of dir that loads script (an ES module when module is set) and
// then its own script, a file too, as the policy allows no inline script:
// window.result is what run (a function's text, given the API) gives.
function write_page(name, script, module, run) {
  const own = `window.result = (${run})(flipbook);\n`;
  if (module) fs.writeFileSync(path.join(dir, `${name}.js`), `import * as flipbook from './${script}';\n${own}`);
  else fs.writeFileSync(path.join(dir, `${name}.js`), own);
  const load = module ? `<script type="module" src="${name}.js"></script>`
    : `<script src="${script}"></script><script src="${name}.js"></script>`;
  fs.writeFileSync(path.join(dir, `${name}.html`), `<!doctype html>\n<meta charset="utf-8">\n${load}\n`);
}

async function result_of(url) {
  errors.length = 0;
  await page.goto(url);
  await page.waitForFunction('window.result !== undefined');
  return page.evaluate('window.result.then((value) => value, (error) => ({ error: String(error) }))');
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'flipbook-npm-browser-'));
  for (const entry of fs.readdirSync(dist)) fs.copyFileSync(path.join(dist, entry), path.join(dir, entry));
  fs.copyFileSync(path.join(process.env.EXAMPLES, 'life.pag'), path.join(dir, 'life.pag'));
  execFileSync(process.env.PAGECONV, [path.join(dir, 'life.pag')]);
  // Module scripts load only from the page's own origin, with the policy sent as a header.
  server = http.createServer((request, response) => {
    const file = path.join(dir, path.basename(request.url));
    // What the browser asks for of itself (a favicon) is nothing, not an error.
    if (!fs.existsSync(file)) {
      response.writeHead(204);
      response.end();
      return;
    }
    const type = file.endsWith('.html') ? 'text/html' : /\.m?js$/.test(file) ? 'text/javascript' : 'application/octet-stream';
    response.writeHead(200, { 'content-type': type, 'content-security-policy': POLICY });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', `--user-data-dir=${path.join(dir, 'profile')}`] });
  page = await browser.newPage();
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('the ES module under a strict policy opens, converts and exports as the programs do', async () => {
  write_page('module', 'flipbook.mjs', true, `async (flipbook) => {
    const bytes = new Uint8Array(await (await fetch('life.pag')).arrayBuffer());
    const animation = await flipbook.open(bytes, 'life.pag');
    const kdk = await flipbook.convert(bytes, 'life.pag');
    const gif = await flipbook.exportGif(animation, { frames: '0-9' });
    return { info: animation.info, kdk: Array.from(kdk), gif: Array.from(gif) };
  }`);
  const result = await result_of(`http://127.0.0.1:${server.address().port}/module.html`);
  assert.equal(result.error, undefined);
  const info = execFileSync(process.env.FLIPBOOK, ['info', 'life.pag'], { cwd: dir, encoding: 'utf8' });
  assert.equal(result.info, info);
  assert.ok(Buffer.from(result.kdk).equals(fs.readFileSync(path.join(dir, 'life.kdk'))));
  execFileSync(process.env.FLIPBOOK, ['export', 'life.pag', 'life.gif', '--frames', '0-9'], { cwd: dir });
  assert.ok(Buffer.from(result.gif).equals(fs.readFileSync(path.join(dir, 'life.gif'))));
  assert.deepEqual(errors, []);
});

test('the plain script from file:// makes and opens a page file', async () => {
  write_page('script', 'flipbook.js', false, `async (flipbook) => {
    const made = await flipbook.importPictures([{ width: 3, height: 2, data: new Uint8ClampedArray(24).fill(255) }]);
    return { info: (await flipbook.open(made, 'made.pag')).info, made: Array.from(made) };
  }`);
  const result = await result_of(`file://${path.join(dir, 'script.html')}`);
  assert.equal(result.error, undefined);
  fs.writeFileSync(path.join(dir, 'white.ppm'), Buffer.concat([Buffer.from('P6\n3 2\n255\n'), Buffer.alloc(18, 255)]));
  execFileSync(process.env.FLIPBOOK, ['import', 'made.pag', 'white.ppm'], { cwd: dir });
  assert.ok(Buffer.from(result.made).equals(fs.readFileSync(path.join(dir, 'made.pag'))));
  assert.equal(result.info, execFileSync(process.env.FLIPBOOK, ['info', 'made.pag'], { cwd: dir, encoding: 'utf8' }));
  assert.deepEqual(errors, []);
});

test('<flipbook-player> loads the package\'s engine from beside it and opens a file with it', async () => {
  // The element loads dist/flipbook.js itself, which then defines flipbook
  // too. The file: a page file of one blank page (its count, 1, the header's
  // third word).
  fs.writeFileSync(path.join(dir, 'element.js'), `window.result = (async () => {
    const player = document.createElement('flipbook-player');
    document.body.append(player);
    const bytes = new Uint8Array(12 + 2400);
    bytes[8] = 1;
    return { loaded: await player.load(bytes, 'blank.pag'), count: player.frameCount, api: typeof flipbook.open };
  })();\n`);
  fs.writeFileSync(path.join(dir, 'element.html'), '<!doctype html>\n<meta charset="utf-8">\n<body>\n' +
    '<script src="flipbook-player.js"></script><script src="element.js"></script>\n');
  assert.deepEqual(await result_of(`file://${path.join(dir, 'element.html')}`), { loaded: true, count: 1, api: 'function' });
  assert.deepEqual(errors, []);
});
