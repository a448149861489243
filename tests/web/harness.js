// Runs a built page in headless Chromium for checks: the site's own server
// on 127.0.0.1 (scripts/web/serve.js), the browser through playwright-core,
// and the canvas's pixels as the page shows them (a screenshot, so a WebGL
// canvas reads as well as a 2D one, decoded here with node's own zlib).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const {serve} = require('../../scripts/web/serve.js');

// Debian's Chromium; the flags let it run as root in a container, draw WebGL
// in software and keep off the network (a closed machine refuses Chromium's
// own connections, many at a time). Headless Chromium starts audio without
// a gesture whatever its autoplay flag says (seen with Chromium 156).
async function launch() {
  const {chromium} = require('playwright-core');
  return chromium.launch({
    executablePath: process.env.MYUPO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--enable-unsafe-swiftshader', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-quic', '--autoplay-policy=no-user-gesture-required'],
  });
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Decodes an 8-bit, non-interlaced greyscale, RGB or RGBA PNG (what Chromium's
// screenshots are) to RGBA.
function decodePng(buffer) {
  if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let offset = 8;
  let header = null;
  const chunks = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const data = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {width: data.readUInt32BE(0), height: data.readUInt32BE(4), depth: data[8], colour: data[9], lace: data[12]};
    } else if (type === 'IDAT') {
      chunks.push(data);
    }
    offset += 12 + length;
  }
  const channels = header && {0: 1, 2: 3, 4: 2, 6: 4}[header.colour];
  if (!header || header.depth !== 8 || !channels || header.lace !== 0) {
    throw new Error(`unsupported PNG: ${JSON.stringify(header)}`);
  }
  const {width, height} = header;
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predictor === undefined) throw new Error(`bad PNG filter ${filter}`);
      rows[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const s = rows.subarray(i * channels, (i + 1) * channels);
    const grey = channels <= 2;
    rgba[i * 4] = s[0];
    rgba[i * 4 + 1] = grey ? s[0] : s[1];
    rgba[i * 4 + 2] = grey ? s[0] : s[2];
    rgba[i * 4 + 3] = channels === 4 ? s[3] : channels === 2 ? s[1] : 255;
  }
  return {width, height, rgba};
}

// The canvas as shown, in CSS pixels of the page.
async function canvasPixels(page, selector = 'canvas') {
  const shot = await page.locator(selector).screenshot({scale: 'css', animations: 'allow'});
  const image = decodePng(shot);
  image.at = (x, y) => Array.from(image.rgba.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 3));
  return image;
}

// How many times the game's main loop has run, read in the page: emscripten's
// Browser object counts its passes, and each display frame runs the game
// frames then due.
function loopCount() {
  return (window.Browser && Browser.mainLoop.currentFrameNumber) || 0;
}

// Waits until the game's main loop has run `loops` more times.
async function loopsRun(page, loops, timeout = 30000) {
  const start = await page.evaluate(loopCount);
  await page.waitForFunction((target) => window.Browser && Browser.mainLoop.currentFrameNumber >= target, start + loops,
                             {polling: 'raf', timeout});
}

module.exports = {serve, launch, decodePng, canvasPixels, loopCount, loopsRun};
