// What a visitor hears and does, in a real browser with a window (Xvfb) playing into a
// PulseAudio null sink of the test's own: the page opened from disk, over http, in the
// README's own iframe snippet and in that iframe sandboxed, started by a click, its message
// ended by a key. The sink's
// recording must be the recorder's capture of the same show (with the key where it went
// in): correlated at 0.99 or more, no skip, repeat or silence inside the music, within
// 30 ms of the page's clock, nothing after the show stopped the music.
//   BBSAD_BROWSER=chromium|firefox
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { compare, heldCapture, record, startDisplay, startSound } from './hearing.mjs';
import { defaultPage, difference, reference, workDir } from './support.mjs';

const browserName = process.env.BBSAD_BROWSER || 'chromium';
const MESSAGE_US = 6000000;
const AFTER_STOP_MS = 5;
const README = path.join(import.meta.dirname, '../../README.md');

// The README's embedding snippet, as it stands.
function readmeIframe() {
  const text = fs.readFileSync(README, 'utf8');
  const snippet = text.match(/<iframe src="moonshell\.html"[^]*?<\/iframe>/);
  assert.ok(snippet, 'the README has no iframe snippet for moonshell.html');
  return snippet[0];
}

function serve(t, dir) {
  const server = http.createServer((request, response) => {
    const file = path.join(dir, path.normalize(decodeURIComponent(request.url.split('?')[0])));
    if (!file.startsWith(dir) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    fs.createReadStream(file).pipe(response);
  });
  t.after(() => server.close());
  return new Promise((resolve) => server.listen(0, '127.0.0.1',
    () => resolve(`http://127.0.0.1:${server.address().port}`)));
}

async function launch(t, display, sound) {
  const env = { ...sound.env, DISPLAY: display };
  const browser = browserName === 'firefox'
    ? await puppeteer.launch({ browser: 'firefox',
      executablePath: process.env.BBSAD_FIREFOX || '/usr/bin/firefox-esr', headless: false, env })
    : await puppeteer.launch({ executablePath: process.env.BBSAD_CHROMIUM || '/usr/bin/chromium',
      headless: false, pipe: true, env,
      args: ['--no-sandbox', '--no-first-run', '--window-size=900,700'] });
  t.after(() => browser.close());
  return browser;
}

// The canvas as it stands and the refresh the visitor sees, read together.
async function shown(frame) {
  const { refresh, text } = await frame.evaluate(() => {
    const canvas = document.querySelector('#bbsad canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 4) {
      binary += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    }
    return { refresh: Math.round(window.bbsadPage.clock().presentUs * 70 / 1e6), text: btoa(binary) };
  });
  return { refresh, rgb: Buffer.from(text, 'base64') };
}

const until = (frame, check, arg) => frame.waitForFunction(check,
  { timeout: 30000, polling: 50 }, arg);

test(`the visitor hears the show in ${browserName}, from disk, over http and in iframes`,
  async (t) => {
    const dir = workDir(t);
    const file = defaultPage(dir);
    fs.renameSync(file, path.join(dir, 'moonshell.html'));
    const embed = (name, iframe) => fs.writeFileSync(path.join(dir, name),
      `<!DOCTYPE html><html><body><p>A board's own page.</p>\n${iframe}\n</body></html>\n`);
    embed('embed.html', readmeIframe());
    // Sandboxed, the page has an opaque origin even over http.
    embed('sandboxed.html', readmeIframe().replace('<iframe ', '<iframe sandbox="allow-scripts" '));
    const origin = await serve(t, dir);
    const display = await startDisplay(t);
    const sound = await startSound(t, dir);
    const browser = await launch(t, display, sound);
    const ways = [
      { name: 'from disk', url: 'file://' + path.join(dir, 'moonshell.html') },
      { name: 'over http', url: `${origin}/moonshell.html` },
      { name: 'in the README\'s iframe', url: `${origin}/embed.html`, iframe: true },
      { name: 'in a sandboxed iframe', url: `${origin}/sandboxed.html`, iframe: true },
    ];
    for (const way of ways) {
      await t.test(way.name, async () => {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        await page.setViewport({ width: 880, height: 660 });
        await page.goto(way.url);
        let show = page.mainFrame();
        let at = { x: 400, y: 300 };
        if (way.iframe) {
          const element = await page.waitForSelector('iframe');
          show = await element.contentFrame();
          const box = await element.boundingBox();
          at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        }
        await until(show, () => window.bbsadPage);
        const recording = record(sound);
        await new Promise((resolve) => setTimeout(resolve, 300));
        await page.mouse.click(at.x, at.y);
        await until(show, (us) => window.bbsadPage.state() &&
          window.bbsadPage.clock().pageUs >= us, MESSAGE_US);
        const message = await shown(show);
        // A key typed as the visitor would: to whatever has the keyboard.
        await page.keyboard.press('Enter');
        await until(show, () => window.bbsadPage.stats.measuredEndMs > 0);
        await new Promise((resolve) => setTimeout(resolve, 500));
        const closing = await shown(show);
        const heard = recording.stop();
        const { state, stats, originMs } = await show.evaluate(() => ({
          state: window.bbsadPage.state(), stats: window.bbsadPage.stats,
          originMs: performance.timeOrigin }));
        assert.ok(!stats.soundError, `the sound did not start: ${stats.soundError}`);
        assert.ok(state.keyUs >= MESSAGE_US, `the key went in at ${state.keyUs} us`);
        assert.equal(state.exitCode, 0);

        const expected = reference(dir, { keyAtUs: state.keyUs,
          frames: [message.refresh, closing.refresh] });
        assert.equal(state.endUs, expected.summary.endUs);
        for (const [name, picture] of [['the message', message], ['the closing screen', closing]]) {
          const same = difference(picture.rgb, expected.frame(picture.refresh));
          assert.equal(same.count, 0, `${name}, refresh ${picture.refresh}: ${same.count} dots ` +
            `differ from the recorder's, the first at ${same.at}`);
        }
        const musicEndUs = state.musicStartUs + state.musicStopCount * 1e6 / state.musicRate;
        const held = heldCapture(expected.capture(), state, musicEndUs + 1e6);
        const result = compare(heard, held, originMs + stats.startMs,
          { musicStartUs: state.musicStartUs, musicEndUs });
        const figures = `correlation ${result.correlation.toFixed(4)}, ` +
          `${result.lateMs.toFixed(1)} ms from the page's clock, ` +
          `click to first frame ${(stats.firstFrameMs - stats.clickMs).toFixed(0)} ms ` +
          `(loaded at ${(stats.loadedMs - stats.clickMs).toFixed(0)}, worklet at ` +
          `${(stats.workletMs - stats.clickMs).toFixed(0)}, the context runs at ${(stats.runningMs - stats.clickMs).toFixed(0)}, its output ` +
          `at ${(stats.outputMs - stats.clickMs).toFixed(0)}), ` +
          `${stats.maps} clock maps, ahead ${Number(stats.aheadMs).toFixed(0)} ms, ` +
          `moved ${JSON.stringify(result.faults.moved.slice(0, 4))}, ` +
          `silent ${JSON.stringify(result.faults.silent.slice(0, 4))}, ` +
          `after the stop ${result.soundAfterStopMs.toFixed(1)} ms`;
        t.diagnostic(figures);
        assert.ok(result.correlation >= 0.99, figures);
        assert.equal(result.faults.moved.length, 0, `skips or repeats: ${figures}`);
        assert.equal(result.faults.silent.length, 0, `silences: ${figures}`);
        assert.ok(Math.abs(result.lateMs) <= 30, figures);
        // A resampler's filter (Chromium's context runs at 44.1 kHz into the 48 kHz sink)
        // rings on for a millisecond or two after the last sample: that is no music.
        assert.ok(result.soundAfterStopMs <= AFTER_STOP_MS,
          `${result.soundAfterStopMs} ms of sound after the show stopped the music`);
        assert.deepEqual(errors, []);
        await page.close();
      });
    }
  });
