// Where the game's 640x480 picture goes in a browser window, by the same
// rule as full screen on the desktop: the largest whole-number scale (sharp,
// even pixels) as long as the picture then still covers at least 85 % of the
// window in its limiting direction; otherwise the largest fractional fit, so
// a window just short of a whole multiple is not left mostly empty.
// Sizes are in device pixels, so whole numbers stay whole on high-density
// screens; the page divides by devicePixelRatio for CSS.
'use strict';

const kMinCover = 0.85;

function pictureFit(windowWidth, windowHeight, pictureWidth = 640, pictureHeight = 480) {
  if (!(windowWidth > 0 && windowHeight > 0)) {
    return {scale: 0, width: 0, height: 0, left: 0, top: 0};
  }
  const fit = Math.min(windowWidth / pictureWidth, windowHeight / pictureHeight);
  const whole = Math.floor(fit);
  // In the limiting direction the fractional fit covers the window exactly,
  // so a whole scale covers whole / fit of it.
  const scale = whole >= 1 && whole >= kMinCover * fit ? whole : fit;
  const width = Math.min(windowWidth, Math.round(pictureWidth * scale));
  const height = Math.min(windowHeight, Math.round(pictureHeight * scale));
  return {
    scale,
    width,
    height,
    left: Math.floor((windowWidth - width) / 2),
    top: Math.floor((windowHeight - height) / 2),
  };
}

if (typeof module !== 'undefined') {
  module.exports = {pictureFit};
}
