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
