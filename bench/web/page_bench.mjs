// The web page's figures: its size with the default board and their split, the time from
// the click to the first frame, dropped frames over the whole show, and the page's CPU
// time against the show's length. Prints figures; asserts nothing.
//
//   node bench/web/page_bench.mjs [BUILD-DIR]      (default: build)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from '../../tests/web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = path.resolve(process.argv[2] || path.join(source, 'build'));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsad-web-bench-'));
const file = path.join(dir, 'board.html');
const KEY_AT_MS = 6000;

const info = execFileSync(path.join(build, 'bbsad-make'),
  ['--info', path.join(source, 'boards/moonshell'), '--module', path.join(build, 'music/bbsad.mod')],
  { encoding: 'utf8' });
execFileSync(path.join(build, 'bbsad-make'), [path.join(source, 'boards/moonshell'), '--module',
  path.join(build, 'music/bbsad.mod'), '--html', '-o', file]);
const sizes = Object.fromEntries([...info.match(/web page: .*/)[0]
  .matchAll(/(show|board|module|font|still|page and script) (\d+)/g)].map((m) => [m[1], Number(m[2])]));
const pageBytes = fs.statSync(file).size;

// The show's module by what went into it: each object's code and data before linking.
function sectionBytes(object) {
  const bytes = fs.readFileSync(object);
  let total = 0;
  for (let at = 8; at < bytes.length;) {
    const id = bytes[at++];
    let size = 0;
    for (let shift = 0; ; shift += 7) {
      const b = bytes[at++];
      size |= (b & 0x7f) << shift;
      if (!(b & 0x80)) break;
    }
    if (id === 10 || id === 11) total += size;  // code, data
    at += size;
  }
  return total;
}
const objects = path.join(build, 'hosts/web/wasm');
// By the folder each object's file is in.
const groupOf = (source) => {
  if (/^(show|screen|palette)\//.test(source)) return 'program';
  if (/^runtime\//.test(source)) return 'run-time';
  if (/^replayer\//.test(source)) return 'replayer';
  if (/^hosts\/vga\/vga_picture/.test(source)) return 'picture';
  return 'page machine and host';
};
const split = {};
for (const line of fs.readFileSync(path.join(objects, 'objects.txt'), 'utf8').trim().split('\n')) {
  const [object, source] = line.split(' ');
  const group = groupOf(source);
  split[group] = (split[group] || 0) + sectionBytes(path.join(objects, object));
}
const wasmBytes = fs.statSync(path.join(build, 'bbsad.wasm')).size;
const linkedBytes = fs.statSync(path.join(build, 'hosts/web/bbsad_linked.wasm')).size;

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  pipe: true, args: ['--no-sandbox', '--mute-audio'] });
const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 960 });
await page.goto('file://' + file);
const cpuOf = () => {
  // Every process of this browser: the browser and its children, user and system time.
  const pids = [browser.process().pid];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (pids.includes(Number(fields[1]))) pids.push(Number(entry));
    } catch { /* gone */ }
  }
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* gone */ }
  }
  return ticks / 100;
};
const cpuBefore = cpuOf();
const metricsBefore = await page.metrics();
await page.mouse.click(640, 480);
await page.waitForFunction(() => window.bbsadPage.stats.firstFrameMs > 0, { polling: 5 });
await new Promise((resolve) => setTimeout(resolve, KEY_AT_MS));
await page.keyboard.press('Space');
await page.waitForFunction(() => window.bbsadPage.stats.measuredEndMs > 0, { timeout: 60000 });
const stats = await page.evaluate(() => window.bbsadPage.stats);
const metricsAfter = await page.metrics();
const cpuAfter = cpuOf();
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });

const showS = (stats.measuredEndMs - stats.startMs) / 1000;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
console.log(`page with the default board: ${kb(pageBytes)} (${pageBytes} bytes)`);
console.log(`  show (WebAssembly, gzip+base64) ${kb(sizes.show)}, board ${kb(sizes.board)}, ` +
  `module ${kb(sizes.module)}, font ${kb(sizes.font)}, still ${kb(sizes.still)}, ` +
  `page glue (HTML, script, worklet) ${kb(sizes['page and script'])}`);
console.log(`  the show's module: ${kb(wasmBytes)} (${kb(linkedBytes)} before asyncify); ` +
  'code and data by object before linking: ' +
  Object.entries(split).map(([group, bytes]) => `${group} ${kb(bytes)}`).join(', ') +
  `; C and C++ libraries and asyncify the rest`);
console.log(`click to first frame: ${(stats.firstFrameMs - stats.clickMs).toFixed(1)} ms`);
console.log(`frames drawn: ${stats.frames} over ${showS.toFixed(2)} s, dropped (a 70 Hz ` +
  `refresh more than a display frame late): ${stats.dropped}`);
console.log(`page main-thread task time: ${(metricsAfter.TaskDuration - metricsBefore.TaskDuration).toFixed(2)} s` +
  `, whole browser CPU: ${(cpuAfter - cpuBefore).toFixed(2)} s, against ${showS.toFixed(2)} s of show` +
  ` (${(100 * (cpuAfter - cpuBefore) / showS).toFixed(0)} %)`);
