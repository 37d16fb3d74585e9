// The README's picture of the web page: the default board's page in headless Chromium,
// 5 s into the show with the message scrolling, in a window where the picture is doubled.
//
//   node scripts/web_screenshot.mjs [BUILD-DIR]     (writes docs/web-page.png)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from '../tests/web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(process.argv[2] || path.join(source, 'build'));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsad-web-shot-'));
const file = path.join(dir, 'board.html');
execFileSync(path.join(build, 'bbsad-make'), [path.join(source, 'boards/moonshell'), '--module',
  path.join(build, 'music/bbsad.mod'), '--html', '-o', file]);
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  pipe: true, args: ['--no-sandbox'] });
const page = await browser.newPage();
await page.setViewport({ width: 720, height: 540 });  // the README's iframe
await page.goto('file://' + file + '?test');
await page.waitForFunction(() => window.bbsadTest);
await page.evaluate(() => window.bbsadTest.ready);
await page.evaluate(() => { window.bbsadTest.runTo(350); window.bbsadTest.draw(350); });
await page.screenshot({ path: path.join(source, 'docs/web-page.png') });
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
