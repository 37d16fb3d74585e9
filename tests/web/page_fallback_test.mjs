// A browser without WebAssembly, or without Web Audio's worklets, gets the sentence that
// says so, and the still; no play button that could not play.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { defaultPage, launch, workDir } from './support.mjs';

// What the browser lacks, taken away before the page's script runs.
const BROWSERS = [
  { name: 'without WebAssembly', lacks: () => { delete globalThis.WebAssembly; } },
  { name: 'without Web Audio', lacks: () => { delete window.AudioContext; delete window.webkitAudioContext; } },
  { name: 'without audio worklets',
    lacks: () => { delete Object.getPrototypeOf(AudioContext.prototype).audioWorklet; } },
];

test('a browser that cannot play the show gets the sentence and the still', async (t) => {
  const file = defaultPage(workDir(t));
  const browser = await launch(t);
  for (const { name, lacks } of BROWSERS) {
    await t.test(name, async () => {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.evaluateOnNewDocument(lacks);
      await page.goto('file://' + file);
      const seen = await page.evaluate(async () => {
        const still = document.querySelector('#bbsad img');
        await still.decode();
        const visible = (selector) => {
          const element = document.querySelector(selector);
          return !element.hidden && element.getBoundingClientRect().height > 0;
        };
        return {
          sentence: document.querySelector('#bbsad .sorry').textContent,
          sorry: visible('#bbsad .sorry'), play: visible('#bbsad .play'),
          still: [still.naturalWidth, still.naturalHeight], stillShown: visible('#bbsad img'),
        };
      });
      assert.ok(seen.sorry, 'the sentence is shown');
      assert.match(seen.sentence, /WebAssembly and Web Audio/);
      assert.equal(seen.play, false, 'no play button that could not play');
      assert.deepEqual(seen.still, [720, 400]);
      assert.ok(seen.stillShown);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

// A sound that cannot start is said in one line, and the show plays on without it: a
// browser whose worklets refuse every script (as Chromium refuses blob: ones from disk),
// or whose audio output cannot be opened.
const SOUNDLESS = [
  { name: 'a worklet refused', breaks: () => {
    AudioWorklet.prototype.addModule = () => Promise.reject(new Error('refused here')); },
    reason: /^The sound could not start \(refused here\): the show plays silent\.$/ },
  { name: 'no audio output', breaks: () => {
    const offered = window.AudioContext.prototype;
    window.AudioContext = function AudioContext() { throw new Error('no output device'); };
    window.AudioContext.prototype = offered; },
    reason: /^The sound could not start \(no output device\): the show plays silent\.$/ },
];

test('a sound that cannot start is said in one line and the show plays silent', async (t) => {
  const file = defaultPage(workDir(t));
  const browser = await launch(t);
  await Promise.all(SOUNDLESS.map(({ name, breaks, reason }) => t.test(name, async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.evaluateOnNewDocument(breaks);
    await page.goto('file://' + file);
    await page.setViewport({ width: 800, height: 600 });
    await page.mouse.click(400, 300);
    await page.waitForFunction(() => window.bbsadPage.state() &&
      window.bbsadPage.state().nowUs >= 5000000, { timeout: 30000, polling: 20 });
    const line = await page.evaluate(() => {
      const sorry = document.querySelector('#bbsad .sorry');
      return { text: sorry.textContent, shown: !sorry.hidden && sorry.getBoundingClientRect().height > 0,
        lines: Math.round(sorry.querySelector('span').getBoundingClientRect().height / 24) };
    });
    assert.ok(line.shown, 'the line is shown');
    assert.match(line.text, reason);
    assert.equal(line.lines, 1, 'one line');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.bbsadPage.state().ended,
      { timeout: 30000, polling: 20 });
    assert.equal(await page.evaluate(() => window.bbsadPage.state().exitCode), 0);
    assert.deepEqual(errors, []);
    await page.close();
  })));
});
