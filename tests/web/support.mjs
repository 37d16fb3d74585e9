// What the page tests share: the build's files, the tools that make a page and its
// reference, and a headless Chromium of the system's own.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the tests run from ctest)`);
  return value;
};

export const WIDTH = 720;
export const HEIGHT = 400;

// A folder of this test's own, so that tests run side by side.
export function workDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsad-web-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export function bbsadMake(args) {
  return execFileSync(env('BBSAD_MAKE'), args, { encoding: 'utf8' });
}

// The default board's page.
export function defaultPage(dir) {
  const file = path.join(dir, 'board.html');
  bbsadMake([env('BBSAD_BOARD_DIR'), '--module', env('BBSAD_MODULE_FILE'), '--html', '-o', file]);
  return file;
}

// The virtual PC's run of the same show with the key at `keyAtUs`: its summary, the
// pictures of `frames` and its sound.
export function reference(dir, { keyAtUs, frames = [], program = env('BBSAD_PROGRAM'),
                                 tool = env('WEB_REFERENCE') }) {
  const out = fs.mkdtempSync(path.join(dir, 'reference-'));
  const args = ['--key-at', String(keyAtUs), '--out', out];
  if (program) args.push('--program', program);
  for (const k of frames) args.push('--frame', String(k));
  execFileSync(tool, args);
  return {
    summary: JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8')),
    frame: (k) => fs.readFileSync(path.join(out, `frame-${k}.rgb`)),
    capture: () => fs.readFileSync(path.join(out, 'capture.u8')),
    replayer: () => fs.readFileSync(path.join(out, 'replayer.u8')),
  };
}

export async function launch(t, args = []) {
  const browser = await puppeteer.launch({
    executablePath: process.env.BBSAD_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    pipe: true,  // no debugging port: parallel runs never meet
    args: ['--no-sandbox', '--no-first-run', '--mute-audio', ...args],
  });
  t.after(() => browser.close());
  return browser;
}

export async function open(browser, file, query = '') {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.goto('file://' + file + query);
  return page;
}

// The page on the test's virtual clock.
export async function openOnVirtualClock(browser, file) {
  const page = await open(browser, file, '?test');
  await page.waitForFunction(() => window.bbsadTest);
  await page.evaluate(() => window.bbsadTest.ready);
  return page;
}

// The canvas's dots as three bytes each, as the reference pictures are kept.
export async function canvasRgb(page) {
  const text = await page.evaluate(() => {
    const canvas = document.querySelector('#bbsad canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 4) {
      binary += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    }
    return btoa(binary);
  });
  return Buffer.from(text, 'base64');
}

// How many dots differ, and where the first one is.
export function difference(a, b) {
  let count = 0;
  let first = -1;
  for (let i = 0; i < Math.min(a.length, b.length); i += 3) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
      if (first < 0) first = i / 3;
      ++count;
    }
  }
  const at = first < 0 ? 'none' : `${first % WIDTH},${Math.floor(first / WIDTH)}`;
  return { count, at, sizes: a.length === b.length };
}
