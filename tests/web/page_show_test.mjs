// The whole show on the page's own clock in headless Chromium: hidden behind another tab
// for a while, it keeps the show's time; a key typed through the browser at 8 s ends the
// message, the show lasts what the virtual PC says it lasts with
// that key, and the sound the page hands its audio worklet is the recorder's capture,
// sample for sample.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { defaultPage, launch, open, reference, workDir } from './support.mjs';

const KEY_AT_US = 8000000;
const HIDE_AT_US = 2000000;
const HIDDEN_MS = 3000;

const showUs = (page) => page.evaluate(() => window.bbsadPage.state().nowUs);
const untilShowUs = (page, us) => page.waitForFunction(
  (at) => window.bbsadPage && window.bbsadPage.state() && window.bbsadPage.state().nowUs >= at,
  { timeout: 30000, polling: 20 }, us);

test('the show on the page clock ends on a key, keeps its length and plays the capture',
  async (t) => {
    const dir = workDir(t);
    const file = defaultPage(dir);
    const browser = await launch(t, ['--autoplay-policy=no-user-gesture-required']);
    const page = await open(browser, file, '?autoplay&capture');
    await untilShowUs(page, HIDE_AT_US);
    const other = await browser.newPage();
    await other.bringToFront();
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
    const hiddenFromUs = await showUs(page);
    await new Promise((resolve) => setTimeout(resolve, HIDDEN_MS));
    await page.bringToFront();
    await page.waitForFunction(() => document.visibilityState === 'visible');
    // Back in front, the show stands where the clock says, not where it was left.
    const { presentUs, pageUs } = await page.evaluate(() => window.bbsadPage.clock());
    assert.ok(presentUs - hiddenFromUs >= HIDDEN_MS * 1000 * 0.9,
      `hidden for ${HIDDEN_MS} ms, the show moved on ${presentUs - hiddenFromUs} us`);
    assert.ok(pageUs - presentUs < 100000, `the show is ${pageUs - presentUs} us behind`);
    await untilShowUs(page, KEY_AT_US);
    const before = await page.evaluate(() => window.bbsadPage.state());
    assert.equal(before.ended, false, 'the message waits for a key');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.bbsadPage.stats.measuredEndMs > 0,
      { timeout: 30000, polling: 20 });
    const { state, stats, music } = await page.evaluate(() => ({
      state: window.bbsadPage.state(), stats: window.bbsadPage.stats,
      music: Array.from(window.bbsadPage.music()),
    }));
    assert.equal(state.exitCode, 0);
    assert.ok(state.keyUs >= KEY_AT_US && state.keyUs < KEY_AT_US + 200000,
      `the key went in at ${state.keyUs} us`);

    const expected = reference(dir, { keyAtUs: state.keyUs });
    assert.equal(expected.summary.keyUs, state.keyUs);
    assert.equal(state.endUs, expected.summary.endUs, 'the show ends where the virtual PC ends it');
    const measuredUs = (stats.measuredEndMs - stats.startMs) * 1000;
    const nominalUs = expected.summary.endUs;
    assert.ok(Math.abs(measuredUs - nominalUs) <= nominalUs * 0.01,
      `the page took ${measuredUs.toFixed(0)} us, the show lasts ${nominalUs} us`);

    assert.equal(state.musicStartUs, expected.summary.musicStartUs);
    assert.equal(state.musicStopCount, expected.summary.musicCount);
    const capture = expected.capture();
    assert.equal(music.length, capture.length, 'as many samples as the recorder captured');
    const first = music.findIndex((sample, i) => sample !== capture[i]);
    assert.equal(first, -1, `the sound differs from sample ${first} on`);
    assert.deepEqual(page.errors, []);
  });
