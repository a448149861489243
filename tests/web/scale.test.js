// The picture's place in the browser window (web/scale.js). Run: node --test tests/web/
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {pictureFit} = require('../../web/scale.js');

test('whole-number scale while it covers 85 % of the limiting direction, else the fractional fit', () => {
  const cases = [
    // window        scale   width height left top
    [[640, 480], [1, 640, 480, 0, 0]],
    [[1920, 1080], [2, 1280, 960, 320, 60]],    // 2 covers 89 % of the height
    [[2560, 1440], [3, 1920, 1440, 320, 0]],
    [[3840, 2160], [4, 2560, 1920, 640, 120]],  // 4 covers 89 %
    [[1366, 768], [1.6, 1024, 768, 171, 0]],    // 1 would cover 63 %
    [[800, 600], [1.25, 800, 600, 0, 0]],       // 1 would cover 80 %
    [[700, 500], [1, 640, 480, 30, 10]],        // 1 covers 96 %
    [[2000, 564], [1, 640, 480, 680, 42]],      // 1 covers 85.1 %: still whole
    [[2000, 565], [565 / 480, 753, 565, 623, 0]], // 1 would cover 84.96 %
    [[1000, 2000], [1.5625, 1000, 750, 0, 625]], // width limits
    [[1500, 2000], [2, 1280, 960, 110, 520]],    // width limits, 2 covers 85.3 %
    [[320, 240], [0.5, 320, 240, 0, 0]],         // smaller than the picture: shrink
    [[639, 479], [479 / 480, 639, 479, 0, 0]],  // height limits
  ];
  for (const [[w, h], [scale, width, height, left, top]] of cases) {
    const fit = pictureFit(w, h);
    assert.ok(Math.abs(fit.scale - scale) < 1e-9, `${w}x${h}: scale ${fit.scale}, wanted ${scale}`);
    assert.deepEqual([fit.width, fit.height, fit.left, fit.top], [width, height, left, top], `${w}x${h}`);
  }
});

test('the picture never leaves the window and keeps 4:3 within a pixel', () => {
  for (let w = 100; w <= 4000; w += 37) {
    for (let h = 100; h <= 3000; h += 53) {
      const fit = pictureFit(w, h);
      assert.ok(fit.left >= 0 && fit.top >= 0, `${w}x${h}`);
      assert.ok(fit.left + fit.width <= w && fit.top + fit.height <= h, `${w}x${h}`);
      assert.ok(Math.abs(fit.width * 3 - fit.height * 4) <= 4, `${w}x${h}: ${fit.width}x${fit.height}`);
      // It touches the window in one direction, or is a whole scale covering 85 % of it.
      const cover = Math.max(fit.width / w, fit.height / h);
      assert.ok(cover >= 0.85 - 1e-9, `${w}x${h}: covers ${cover}`);
      if (cover < 0.999) assert.equal(fit.scale, Math.floor(fit.scale), `${w}x${h}`);
    }
  }
});

test('an empty or hidden window gets an empty picture', () => {
  for (const [w, h] of [[0, 0], [0, 480], [640, 0], [NaN, 480], [-1, 480]]) {
    assert.deepEqual(pictureFit(w, h), {scale: 0, width: 0, height: 0, left: 0, top: 0});
  }
});
