// A browser without WebAssembly gets the sentence that says so, and the still.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { defaultPage, launch, workDir } from './support.mjs';

test('without WebAssembly the page says so and shows the still', async (t) => {
  const file = defaultPage(workDir(t));
  const browser = await launch(t);
  // The browser as one without WebAssembly meets the page: no WebAssembly object at all.
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; });
  await page.goto('file://' + file);
  const seen = await page.evaluate(async () => {
    const still = document.querySelector('#bbsad img');
    await still.decode();
    const visible = (selector) => {
      const element = document.querySelector(selector);
      return !element.hidden && element.getBoundingClientRect().height > 0;
    };
    return {
      wasm: typeof WebAssembly, sentence: document.querySelector('#bbsad .sorry').textContent,
      sorry: visible('#bbsad .sorry'), play: visible('#bbsad .play'),
      still: [still.naturalWidth, still.naturalHeight], stillShown: visible('#bbsad img'),
    };
  });
  assert.equal(seen.wasm, 'undefined', 'the browser was started without WebAssembly');
  assert.ok(seen.sorry, 'the sentence is shown');
  assert.match(seen.sentence, /WebAssembly/);
  assert.equal(seen.play, false, 'no play button that could not play');
  assert.deepEqual(seen.still, [720, 400]);
  assert.ok(seen.stillShown);
  assert.deepEqual(page.errors, []);
});
