#!/usr/bin/env node
// Smoke run of a built page: serves FOLDER on 127.0.0.1, opens it in headless
// Chromium, waits until the canvas shows something other than black, and
// fails on a page error or a picture that never comes. A --check module adds
// the page's own checks: it exports async ({page, harness, pixels}) and
// throws on a fault.
//
// node tests/web/smoke.js FOLDER [--page index.html] [--size 640x480]
//                              [--shot FILE.png] [--check MODULE.js] [--timeout-ms 30000]
'use strict';
const path = require('node:path');
const harness = require('./harness.js');

function parseArgs(argv) {
  const options = {page: 'index.html', size: '640x480', shot: null, check: null, timeoutMs: 30000};
  const rest = [];
  for (let i = 0; i < argv.length; ++i) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${flag} needs a value`);
      return argv[++i];
    };
    if (flag === '--page') options.page = value();
    else if (flag === '--size') options.size = value();
    else if (flag === '--shot') options.shot = value();
    else if (flag === '--check') options.check = value();
    else if (flag === '--timeout-ms') options.timeoutMs = Number(value());
    else if (flag.startsWith('--')) throw new Error(`unknown option ${flag}`);
    else rest.push(flag);
  }
  if (rest.length !== 1) throw new Error('one FOLDER is needed');
  const [width, height] = options.size.split('x').map(Number);
  return {...options, folder: rest[0], width, height};
}

function litPixels(image) {
  let lit = 0;
  for (let i = 0; i < image.rgba.length; i += 4) {
    if (image.rgba[i] + image.rgba[i + 1] + image.rgba[i + 2] > 30) ++lit;
  }
  return lit;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const server = await harness.serve(options.folder);
  const browser = await harness.launch();
  const errors = [];
  try {
    const page = await browser.newPage({viewport: {width: options.width, height: options.height}});
    page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      console.log(`[page ${message.type()}] ${message.text()}`);
      if (message.type() === 'error') errors.push(`console error: ${message.text()}`);
    });
    page.on('response', (response) => {
      if (response.status() >= 400) errors.push(`${response.status()} for ${response.url()}`);
    });
    const started = Date.now();
    await page.goto(server.url + options.page);
    let pixels = await harness.canvasPixels(page);
    while (litPixels(pixels) === 0 && errors.length === 0) {
      if (Date.now() - started > options.timeoutMs) throw new Error(`the canvas stayed black for ${options.timeoutMs} ms`);
      await page.waitForTimeout(250);
      pixels = await harness.canvasPixels(page);
    }
    if (errors.length) throw new Error(errors.join('\n'));
    console.log(`smoke: first picture after ${Date.now() - started} ms, canvas ${pixels.width}x${pixels.height}, ` +
                `${litPixels(pixels)} lit pixels`);
    if (options.check) {
      await require(path.resolve(options.check))({page, harness, pixels});
    }
    if (options.shot) await page.screenshot({path: options.shot});
    if (errors.length) throw new Error(errors.join('\n'));
    console.log('smoke: passed');
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(`smoke: FAILED: ${error.message}`);
  process.exit(1);
});
