// Headless Chromium as the page's tests drive it, through puppeteer-core:
// Debian's chromium, quiet (no network of its own, no updates, no sync),
// with a profile in the test's own folder.
'use strict';

const path = require('node:path');
const puppeteer = require('puppeteer-core');

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A browser whose profile is WORK/profile; extra_flags are added to the
// quiet ones.
function launch_chromium(work, extra_flags = []) {
  return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: [...FLAGS, ...extra_flags, '--user-data-dir=' + path.join(work, 'profile')] });
}

module.exports = { launch_chromium };
