// The canvas at chosen refreshes equals the virtual PC's VGA picture of the same refresh,
// dot for dot, and differs from the refresh before or after.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { canvasRgb, defaultPage, difference, launch, openOnVirtualClock, reference, workDir }
  from './support.mjs';

const KEY_AT_US = 6000000;
const SEARCH = 12;  // refreshes looked through for one that differs from both neighbours
const INSTANTS = [
  { name: 'a strobe pass', from: 150 },
  { name: 'the advert with the message scrolling', from: 350 },
  { name: 'the closing screen', from: 640 },  // the cursor blinks there
];

test('the page draws the picture the virtual PC shows at the same refresh', async (t) => {
  const dir = workDir(t);
  const file = defaultPage(dir);
  const frames = INSTANTS.flatMap(({ from }) =>
    Array.from({ length: SEARCH + 2 }, (_, i) => from - 1 + i));
  const expected = reference(dir, { keyAtUs: KEY_AT_US, frames });
  const browser = await launch(t);
  const page = await openOnVirtualClock(browser, file);
  await page.evaluate((us) => window.bbsadTest.keyAt(us), KEY_AT_US);
  for (const { name, from } of INSTANTS) {
    await t.test(name, async () => {
      // A refresh whose picture differs from the one before, and after where there is one.
      const edges = [];
      for (let k = from; k < from + SEARCH; ++k) {
        const before = !expected.frame(k).equals(expected.frame(k - 1));
        const after = !expected.frame(k).equals(expected.frame(k + 1));
        if (before) edges.push({ k, after });
      }
      assert.ok(edges.length > 0, `the picture stands still from refresh ${from} on`);
      const { k: refresh, after } = edges.find((edge) => edge.after) || edges[0];
      await page.evaluate((k) => { window.bbsadTest.runTo(k); window.bbsadTest.draw(k); },
        refresh);
      const shown = await canvasRgb(page);
      const same = difference(shown, expected.frame(refresh));
      assert.ok(same.sizes, 'the canvas is 720x400');
      assert.equal(same.count, 0,
        `refresh ${refresh}: ${same.count} dots differ, the first at ${same.at}`);
      // A page one refresh early (or late) would be caught.
      for (const off of after ? [refresh - 1, refresh + 1] : [refresh - 1]) {
        assert.ok(difference(shown, expected.frame(off)).count > 0,
          `refresh ${off} looks the same as ${refresh}`);
      }
    });
  }
  const state = await page.evaluate(() => window.bbsadTest.state());
  assert.equal(state.ended, true);
  assert.equal(state.exitCode, 0);
  assert.equal(state.endUs, expected.summary.endUs);
  assert.deepEqual(page.errors, []);
});
