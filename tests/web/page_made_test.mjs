// A page made from a made advert (bbsad-make --html --program) plays that advert's own
// board: the test board's art and message on the canvas and its module in the sound, as
// the virtual PC shows and plays them with the same board.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { bbsadMake, canvasRgb, difference, env, launch, openOnVirtualClock, reference,
  workDir } from './support.mjs';

const KEY_AT_US = 6000000;
const MESSAGE_REFRESH = 360;

test('a page of a made advert plays that advert\'s board', async (t) => {
  const dir = workDir(t);
  const board = env('BBSAD_TEST_BOARD');
  const advert = path.join(dir, 'tideline');
  const file = path.join(dir, 'tideline.html');
  bbsadMake([board, '--program', env('BBSAD_PROGRAM'), '-o', advert]);
  bbsadMake(['--html', '--program', advert, '-o', file]);
  // The virtual PC with the same board: the reference tool made into that advert.
  const tool = path.join(dir, 'tideline-reference');
  bbsadMake([board, '--image', env('WEB_REFERENCE'), '-o', tool]);
  const expected = reference(dir, { keyAtUs: KEY_AT_US, frames: [MESSAGE_REFRESH], program: '',
    tool });
  const moonshell = reference(dir, { keyAtUs: KEY_AT_US, frames: [MESSAGE_REFRESH] });

  const browser = await launch(t);
  const page = await openOnVirtualClock(browser, file);
  await page.evaluate((us) => window.bbsadTest.keyAt(us), KEY_AT_US);
  await page.evaluate((k) => { window.bbsadTest.runTo(k); window.bbsadTest.draw(k); },
    MESSAGE_REFRESH);
  const shown = await canvasRgb(page);
  const same = difference(shown, expected.frame(MESSAGE_REFRESH));
  assert.equal(same.count, 0, `${same.count} dots differ, the first at ${same.at}`);
  assert.ok(difference(shown, moonshell.frame(MESSAGE_REFRESH)).count > 0,
    'the made advert shows the default board');

  await page.evaluate(() => window.bbsadTest.runTo(100000));
  const music = await page.evaluate(() => window.bbsadTest.music());
  const capture = expected.capture();
  assert.equal(music.length, capture.length);
  assert.equal(music.findIndex((sample, i) => sample !== capture[i]), -1,
    'the sound is the advert\'s module as the recorder captures it');
  assert.ok(!capture.equals(moonshell.capture().subarray(0, capture.length)),
    'the test board\'s module sounds like the default one');
  assert.deepEqual(page.errors, []);
});

// An XBin's own glyphs travel in the program file before the module: the page must hand
// the show both, or the show stops at its first read of them.
test('the page of an XBin with its own font plays it, from the board and from its advert',
  async (t) => {
    const dir = workDir(t);
    const board = path.join(env('BBSAD_LOOK_BOARDS'), 'xbin-look');
    const advert = path.join(dir, 'xbin');
    bbsadMake([board, '--program', env('BBSAD_PROGRAM'), '-o', advert]);
    const tool = path.join(dir, 'xbin-reference');
    bbsadMake([board, '--image', env('WEB_REFERENCE'), '-o', tool]);
    const expected = reference(dir, { keyAtUs: KEY_AT_US, frames: [MESSAGE_REFRESH], program: '',
      tool });
    assert.equal(expected.summary.exitCode, 0);
    const browser = await launch(t);
    const sources = [
      { name: 'the board folder', args: [board] },
      { name: 'the made advert', args: ['--program', advert] },
    ];
    for (const source of sources) {
      const file = path.join(dir, 'xbin.html');
      bbsadMake([...source.args, '--html', '-o', file]);
      const page = await openOnVirtualClock(browser, file);
      // The still shows the art's glyphs in 8-dot cells too, as wide as the 9-dot picture.
      const still = await page.evaluate(async () => {
        const image = document.querySelector('#bbsad img');
        await image.decode();
        const box = image.getBoundingClientRect();
        return { width: image.naturalWidth, box: [box.width, box.height] };
      });
      assert.equal(still.width, 640, `${source.name}: the still's width`);
      assert.equal(still.box[0] * 3, still.box[1] * 4, `${source.name}: the still is shown 4:3`);
      await page.evaluate((us) => window.bbsadTest.keyAt(us), KEY_AT_US);
      await page.evaluate((k) => { window.bbsadTest.runTo(k); window.bbsadTest.draw(k); },
        MESSAGE_REFRESH);
      const same = difference(await canvasRgb(page), expected.frame(MESSAGE_REFRESH));
      assert.equal(same.count, 0, `${source.name}: ${same.count} dots differ, the first at ${same.at}`);
      const state = await page.evaluate(() => window.bbsadTest.runTo(100000));
      assert.equal(state.ended, true, source.name);
      assert.equal(state.exitCode, 0, source.name);
      assert.equal(state.endUs, expected.summary.endUs, source.name);
      const music = await page.evaluate(() => window.bbsadTest.music());
      assert.equal(Buffer.from(music).equals(expected.capture()), true,
        `${source.name}: the sound is not the recorder's capture`);
      assert.deepEqual(page.errors, [], source.name);
      await page.close();
    }
  });

test('bbsad-make --info tells the size of the board\'s page', () => {
  const info = bbsadMake(['--info', env('BBSAD_BOARD_DIR'), '--module', env('BBSAD_MODULE_FILE')]);
  const line = info.split('\n').find((l) => l.startsWith('web page:'));
  assert.match(line, /^web page: (\d+) bytes \(show \d+, board \d+, module \d+, font \d+, still \d+, page and script \d+\)$/);
});

test('bbsad-make --html refuses what makes no page, in one line, and writes nothing', (t) => {
  const dir = workDir(t);
  const notAdvert = path.join(dir, 'notes.txt');
  fs.writeFileSync(notAdvert, 'no board here\n');
  const out = path.join(dir, 'out.html');
  const board = env('BBSAD_TEST_BOARD');
  const cases = [
    { name: 'a file that is no advert', args: ['--html', '--program', notAdvert],
      status: 1, line: `bbsad-make: ${notAdvert}: no board block; not a bbsad program` },
    { name: 'a board and an advert at once', args: [board, '--html', '--program', notAdvert],
      status: 2, line: 'bbsad-make: --html makes the page of a board folder or of the advert ' +
        '--program names, not of both' },
    { name: 'a page for DOS', args: [board, '--html', '--dos'], status: 2,
      line: 'bbsad-make: --html makes a page, not a program: it takes neither --dos nor --image' },
  ];
  for (const c of cases) {
    const result = spawnSync(env('BBSAD_MAKE'), [...c.args, '-o', out], { encoding: 'utf8' });
    assert.equal(result.status, c.status, c.name);
    assert.equal(result.stderr.split('\n')[0], c.line, c.name);
    assert.equal(fs.existsSync(out), false, `${c.name}: something was written`);
  }
});
