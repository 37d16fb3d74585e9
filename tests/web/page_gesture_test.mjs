// A click or a tap on the page ends the message as a key does: the first gesture starts the
// show, the next one, while the message scrolls, ends it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { defaultPage, launch, open, workDir } from './support.mjs';

const MESSAGE_US = 5000000;  // the message scrolls from about 4.3 s on

const GESTURES = [
  { name: 'a click', act: (page) => page.mouse.click(400, 300) },
  { name: 'a tap', act: (page) => page.touchscreen.tap(400, 300) },
];

test('a click or a tap starts the show and ends the message', async (t) => {
  const file = defaultPage(workDir(t));
  const browser = await launch(t);
  await Promise.all(GESTURES.map(({ name, act }) => t.test(name, async () => {
    const page = await open(browser, file);
    await page.setViewport({ width: 800, height: 600, hasTouch: name === 'a tap' });
    await act(page);
    await page.waitForFunction(
      (us) => window.bbsadPage.state() && window.bbsadPage.state().nowUs >= us,
      { timeout: 30000, polling: 20 }, MESSAGE_US);
    assert.equal(await page.evaluate(() => window.bbsadPage.state().keyUs), 0);
    await act(page);
    await page.waitForFunction(() => window.bbsadPage.state().ended,
      { timeout: 30000, polling: 20 });
    const state = await page.evaluate(() => window.bbsadPage.state());
    assert.ok(state.keyUs >= MESSAGE_US, `the ${name} went in at ${state.keyUs} us`);
    assert.equal(state.exitCode, 0);
    assert.deepEqual(page.errors, []);
  })));
});
