// The game's own checks for tests/web/smoke.js (--check): the page places
// the picture by the full-screen rule and keeps keys from scrolling, and
// Space starts a flight (the picture changes). It waits on the game's main
// loop and its picture, not on the clock.
// node tests/web/smoke.js build/web/site --size 1280x720 --check tests/web/game_check.js
'use strict';
const assert = require('node:assert/strict');
const {pictureFit} = require('../../web/scale.js');

function differingPixels(a, b) {
  let count = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    if (Math.abs(a.rgba[i] - b.rgba[i]) + Math.abs(a.rgba[i + 1] - b.rgba[i + 1]) +
        Math.abs(a.rgba[i + 2] - b.rgba[i + 2]) > 48) {
      ++count;
    }
  }
  return count;
}

module.exports = async ({page, harness}) => {
  const view = page.viewportSize();
  const fit = pictureFit(view.width, view.height);
  const box = await page.locator('canvas').boundingBox();
  assert.deepEqual([box.x, box.y, box.width, box.height].map(Math.round), [fit.left, fit.top, fit.width, fit.height],
                   'canvas placed by the scale rule');
  const rendering = await page.locator('canvas').evaluate((canvas) => getComputedStyle(canvas).imageRendering);
  assert.equal(rendering, 'pixelated');

  // The title a few frames on, then Space held for two passes of the game's
  // loop (pressed, then held) and let go: the flight starts.
  await harness.loopsRun(page, 10);
  const title = await harness.canvasPixels(page);
  await page.keyboard.down('Space');
  try {
    await harness.loopsRun(page, 2);
  } finally {
    await page.keyboard.up('Space');
  }
  let changed = 0;
  for (const deadline = Date.now() + 30000; changed <= title.width * title.height * 0.05;) {
    assert.ok(Date.now() < deadline, `Space left the title (${changed} pixels changed)`);
    changed = differingPixels(title, await harness.canvasPixels(page));
  }
  console.log(`game check: ${changed} of ${title.width * title.height} pixels changed after Space`);
  for (const key of ['Space', 'ArrowDown', 'PageDown', 'End']) await page.keyboard.press(key);
  const scroll = await page.evaluate(() => [window.scrollX, window.scrollY]);
  assert.deepEqual(scroll, [0, 0], 'keys do not scroll the page');
};
