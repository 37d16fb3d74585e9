// The picture as the window shows it, at the sizes visitors open it: a laptop, the README's
// iframe, a phone, a 4K screen. Read back from a screenshot at the middle of each dot's
// pixels, it must give the canvas's 720x400 dots, every column and line; a scale that drops
// or doubles one shows a neighbour's dots there instead.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PNG } from 'pngjs';
import { HEIGHT, WIDTH, canvasRgb, defaultPage, difference, launch, openOnVirtualClock,
  workDir } from './support.mjs';

const KEY_AT_US = 6000000;
const REFRESH = 360;  // the advert with the message: text in every part of the screen
const SIZES = [
  { width: 800, height: 600, scale: 1 },   // the README's iframe
  { width: 1366, height: 768, scale: 1 },
  { width: 360, height: 640, scale: 1 },   // scrolled: 720 dots do not fit in 360
  { width: 1920, height: 1080, scale: 2 },  // 3840x2160 device pixels
  { width: 3840, height: 2160, scale: 1 },
];

test('every dot column and line of the picture is on the screen at any size', async (t) => {
  const file = defaultPage(workDir(t));
  const browser = await launch(t);
  const page = await openOnVirtualClock(browser, file);
  await page.evaluate((us) => window.bbsadTest.keyAt(us), KEY_AT_US);
  await page.evaluate((k) => { window.bbsadTest.runTo(k); window.bbsadTest.draw(k); }, REFRESH);
  const dots = await canvasRgb(page);
  for (const size of SIZES) {
    await t.test(`${size.width}x${size.height} at ${size.scale}x`, async () => {
      await page.setViewport({ width: size.width, height: size.height,
        deviceScaleFactor: size.scale });
      // Where the picture is larger than the window the page scrolls: each dot is read from
      // a screenshot of the window scrolled to where it shows.
      const scrolls = await page.evaluate(() => {
        const root = document.getElementById('bbsad');
        return { x: root.scrollWidth - root.clientWidth, y: root.scrollHeight - root.clientHeight };
      });
      const seen = Buffer.alloc(WIDTH * HEIGHT * 3);
      const read = new Uint8Array(WIDTH * HEIGHT);
      for (const left of [0, scrolls.x]) {
        for (const top of [0, scrolls.y]) {
          const box = await page.evaluate((x, y) => {
            const root = document.getElementById('bbsad');
            root.scrollLeft = x;
            root.scrollTop = y;
            const r = document.querySelector('#bbsad canvas').getBoundingClientRect();
            return { left: r.left, top: r.top, width: r.width, height: r.height };
          }, left, top);
          const wide = box.width * size.scale;
          const high = box.height * size.scale;
          assert.ok(wide >= WIDTH && high >= HEIGHT,
            `the picture is ${wide}x${high} pixels, fewer than its dots`);
          const shot = PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
          for (let y = 0; y < HEIGHT; ++y) {
            const py = Math.floor(box.top * size.scale + (y + 0.5) * high / HEIGHT);
            for (let x = 0; x < WIDTH; ++x) {
              const px = Math.floor(box.left * size.scale + (x + 0.5) * wide / WIDTH);
              if (px < 0 || py < 0 || px >= shot.width || py >= shot.height) continue;
              const from = (py * shot.width + px) * 4;
              shot.data.copy(seen, (y * WIDTH + x) * 3, from, from + 3);
              read[y * WIDTH + x] = 1;
            }
          }
        }
      }
      assert.equal(read.indexOf(0), -1, 'some dots are out of reach, even scrolled');
      const same = difference(seen, dots);
      assert.equal(same.count, 0,
        `${same.count} dots are not shown, the first at ${same.at}`);
    });
  }
  assert.deepEqual(page.errors, []);
});
