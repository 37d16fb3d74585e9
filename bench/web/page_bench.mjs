// The web page's figures: its size with the default board and their split; then in
// Chromium and in Firefox, each with a window (Xvfb) and real sound (a PulseAudio null sink
// of its own, recorded), the page opened from disk: the time from the click to the first
// frame and to the first sound heard, dropped frames over the whole show, the browser's
// CPU time against the show's length, and how the sound heard matches the recorder's.
// Prints figures; asserts nothing.
//
//   node bench/web/page_bench.mjs [BUILD-DIR]      (default: build)
//   BBSAD_TEST_DISPLAYS=41-49 picks the X displays it may use.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from '../../tests/web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js';
import { OUTPUT_HZ, compare, heldCapture, record, startDisplay, startSound }
  from '../../tests/web/hearing.mjs';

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

// Every process of this browser: the browser and its children, user and system time.
function cpuOf(browser) {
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
}

async function run(name) {
  const cleanups = [];
  const t = { after: (f) => cleanups.push(f) };
  try {
    const display = await startDisplay(t);
    const sound = await startSound(t, dir);
    const env = { ...sound.env, DISPLAY: display };
    const browser = name === 'firefox'
      ? await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr',
        headless: false, env })
      : await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: false, pipe: true,
        env, args: ['--no-sandbox', '--no-first-run', '--window-size=1100,800'] });
    cleanups.push(() => browser.close());
    const page = await browser.newPage();
    await page.setViewport({ width: 960, height: 720 });
    await page.goto('file://' + file);
    await page.waitForFunction(() => window.bbsadPage);
    const heard = record(sound);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const cpuBefore = cpuOf(browser);
    await page.mouse.click(480, 360);
    await page.waitForFunction(() => window.bbsadPage.stats.firstFrameMs > 0, { polling: 5 });
    await page.waitForFunction((ms) => window.bbsadPage.clock().pageUs > ms * 1000,
      { polling: 20, timeout: 60000 }, KEY_AT_MS);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.bbsadPage.stats.measuredEndMs > 0, { timeout: 60000 });
    const cpuAfter = cpuOf(browser);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const recording = heard.stop();
    const { stats, state, originMs } = await page.evaluate(() => ({
      stats: window.bbsadPage.stats, state: window.bbsadPage.state(),
      originMs: performance.timeOrigin }));
    const clickMs = originMs + stats.clickMs;
    const first = recording.samples.findIndex((x, i) =>
      Math.abs(x) > 1 / 64 && recording.firstMs + i * 1000 / OUTPUT_HZ > clickMs);
    const soundMs = recording.firstMs + first * 1000 / OUTPUT_HZ - clickMs;
    // The virtual PC's run of the same show, with the key where it went in.
    execFileSync(path.join(build, 'tests/web/web_reference'),
      ['--key-at', String(state.keyUs), '--out', path.join(dir, `reference-${name}`),
        '--program', path.join(build, 'bbsad')]);
    const capture = fs.readFileSync(path.join(dir, `reference-${name}`, 'capture.u8'));
    const musicEndUs = state.musicStartUs + state.musicStopCount * 1e6 / state.musicRate;
    const match = compare(recording, heldCapture(capture, state, musicEndUs + 1e6),
      originMs + stats.startMs, { musicStartUs: state.musicStartUs, musicEndUs });
    const showS = (stats.measuredEndMs - stats.startMs) / 1000;
    const cpu = cpuAfter - cpuBefore;
    console.log(`${name} (a window under Xvfb, sound into a null sink), from disk:`);
    console.log(`  click to first frame ${(stats.firstFrameMs - stats.clickMs).toFixed(0)} ms, ` +
      `to first sound heard ${soundMs.toFixed(0)} ms (the show runs ${stats.aheadMs.toFixed(0)} ` +
      'ms ahead of what is seen and heard)');
    console.log(`  frames drawn ${stats.frames} over ${showS.toFixed(2)} s, dropped (a 70 Hz ` +
      `refresh more than a display frame late) ${stats.dropped}`);
    console.log(`  whole browser CPU ${cpu.toFixed(2)} s against ${showS.toFixed(2)} s of show ` +
      `(${(100 * cpu / showS).toFixed(0)} %)`);
    console.log(`  sound heard against the recorder's: correlation ${match.correlation.toFixed(4)}, ` +
      `${match.faults.moved.length} skips or repeats, ${match.faults.silent.length} silences, ` +
      `at most ${match.lateMs.toFixed(1)} ms from the page's clock, ` +
      `${match.soundAfterStopMs.toFixed(1)} ms after the stop, ${stats.maps} clock maps` +
      (stats.soundError ? `; the sound did not start: ${stats.soundError}` : ''));
  } finally {
    for (const cleanup of cleanups.reverse()) await cleanup();
  }
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
console.log(`page with the default board: ${kb(pageBytes)} (${pageBytes} bytes)`);
console.log(`  show (WebAssembly, gzip+base64) ${kb(sizes.show)}, board ${kb(sizes.board)}, ` +
  `module ${kb(sizes.module)}, font ${kb(sizes.font)}, still ${kb(sizes.still)}, ` +
  `page glue (HTML, script, worklet) ${kb(sizes['page and script'])}`);
console.log(`  the show's module: ${kb(wasmBytes)} (${kb(linkedBytes)} before asyncify); ` +
  'code and data by object before linking: ' +
  Object.entries(split).map(([group, bytes]) => `${group} ${kb(bytes)}`).join(', ') +
  `; C and C++ libraries and asyncify the rest`);
for (const name of ['chromium', 'firefox']) await run(name);
fs.rmSync(dir, { recursive: true, force: true });
