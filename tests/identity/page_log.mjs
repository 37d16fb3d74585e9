// node page_log.mjs PAGE.html OUT.log [test]: plays a made page in headless Chromium on its
// own clock, as a visitor would, presses a key 6 s into the show and writes the page's
// frame log (?framelog) into OUT.log; with `test`, on the test's virtual clock instead, a
// refresh at a time.
import fs from 'node:fs';
import { launch, open } from '../web/support.mjs';

const [file, out, mode] = process.argv.slice(2);
const KEY_AT_US = 6000000;
const cleanups = [];
const browser = await launch({ after: (done) => cleanups.push(done) },
  ['--autoplay-policy=no-user-gesture-required']);
try {
  if (mode === 'test') {
    const page = await open(browser, file, '?test&framelog');
    await page.waitForFunction(() => window.bbsadTest);
    const log = await page.evaluate(async (keyAtUs) => {
      await window.bbsadTest.ready;
      window.bbsadTest.keyAt(keyAtUs);
      for (let refresh = 0; refresh < 70 * 60; ++refresh) {
        const state = window.bbsadTest.runTo(refresh);
        window.bbsadTest.draw(refresh);
        if (state.ended && refresh * 1e6 / 70 > state.endUs) break;
      }
      return window.bbsadTest.frameLog();
    }, KEY_AT_US);
    fs.writeFileSync(out, log);
    if (page.errors.length) throw new Error(page.errors.join('\n'));
  } else {
    const page = await open(browser, file, '?autoplay&framelog');
    const until = (test, arg) => page.waitForFunction(test, { timeout: 60000, polling: 20 }, arg);
    await until((at) => window.bbsadPage && window.bbsadPage.state() &&
      window.bbsadPage.state().nowUs >= at, KEY_AT_US);
    await page.keyboard.press('Space');
    await until(() => window.bbsadPage.stats.measuredEndMs > 0);
    // The last picture goes up at the end's refresh.
    await new Promise((resolve) => setTimeout(resolve, 200));
    fs.writeFileSync(out, await page.evaluate(() => window.bbsadPage.frameLog()));
    if (page.errors.length) throw new Error(page.errors.join('\n'));
  }
} finally {
  for (const done of cleanups) await done();
}
