#!/usr/bin/env node
// The browser build's figures for docs/performance.md (make web-bench):
//   1. download size: every file of the site, raw and gzip -9, and the
//      gzipped total of what one page load fetched;
//   2. page load (navigation start) to the first drawn frame, over fresh
//      browser contexts (cold cache), in headless Chromium on localhost;
//   3. the time the game's main-loop callback takes per display frame and
//      the interval between display frames: the real page on its title, and
//      the frame-time page (bench/web/bench_main.cpp) on the title and in a
//      flight with 20 crows on screen.
// Nothing here passes or fails on a time: it prints what it measured.
//
// The game's page is measured unchanged: an init script, run before the
// page's own scripts, wraps requestAnimationFrame (the game's main loop
// runs in its callbacks) and counts WebGL draw calls. "The first drawn
// frame" is the first requestAnimationFrame callback in which the game made
// a WebGL draw call; its time is performance.now() at that callback's end,
// which counts from navigation start. The browser shows that frame at its
// next composite, within a display frame.
//
// node bench/web/run.js [--site build/web/site] [--bench build/web/bench] [--loads 5]
//                       [--title-frames 600] [--json FILE] [--shot FILE.png]
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const harness = require('../../tests/web/harness.js');

const kViewport = {width: 640, height: 480};

function parseArgs(argv) {
  const options = {site: 'build/web/site', bench: 'build/web/bench', loads: 5, titleFrames: 600, json: null,
                   shot: null};
  for (let i = 0; i < argv.length; ++i) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${flag} needs a value`);
      return argv[++i];
    };
    if (flag === '--site') options.site = value();
    else if (flag === '--bench') options.bench = value();
    else if (flag === '--loads') options.loads = Number(value());
    else if (flag === '--title-frames') options.titleFrames = Number(value());
    else if (flag === '--json') options.json = value();
    else if (flag === '--shot') options.shot = value();
    else throw new Error(`unknown option ${flag}`);
  }
  return options;
}

// Runs in the page before any of its scripts.
function pageHook() {
  const record = {callbacks: [], firstCallbackMs: null, firstDrawMs: null, drawCalls: 0, instantiatedMs: null};
  window.myupoPerf = record;
  // When the game's code is compiled and instantiated.
  for (const name of ['instantiate', 'instantiateStreaming']) {
    const original = WebAssembly[name];
    if (!original) continue;
    WebAssembly[name] = function (...args) {
      return original.apply(this, args).then((result) => {
        if (record.instantiatedMs === null) record.instantiatedMs = performance.now();
        return result;
      });
    };
  }
  for (const type of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!type) continue;
    for (const name of ['drawArrays', 'drawElements']) {
      const original = type.prototype[name];
      type.prototype[name] = function (...args) {
        ++record.drawCalls;
        return original.apply(this, args);
      };
    }
  }
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = function (callback) {
    return request(function (frameMs) {
      const startMs = performance.now();
      const drawsBefore = record.drawCalls;
      try {
        return callback(frameMs);
      } finally {
        const endMs = performance.now();
        const draws = record.drawCalls - drawsBefore;
        if (record.firstCallbackMs === null) record.firstCallbackMs = startMs;
        if (draws > 0 && record.firstDrawMs === null) record.firstDrawMs = endMs;
        record.callbacks.push({frameMs, startMs, callbackMs: endMs - startMs, draws});
      }
    });
  };
}

function quantile(values, q) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
const median = (values) => quantile(values, 0.5);
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

function gzipSize(file) {
  return childProcess.execFileSync('gzip', ['-9', '-c', file], {maxBuffer: 1 << 30}).length;
}

function siteFiles(folder) {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, {withFileTypes: true}).sort((a, b) => a.name.localeCompare(b.name))) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(path.relative(folder, full));
    }
  };
  walk(folder);
  return out;
}

function fetchRaw(url, acceptEncoding) {
  return new Promise((resolve, reject) => {
    http.get(url, {headers: {'Accept-Encoding': acceptEncoding}}, (response) => {
      response.resume();
      response.on('end', resolve);
    }).on('error', reject);
  });
}

function sizes(folder) {
  return siteFiles(folder).map((name) => {
    const file = path.join(folder, name);
    return {name, raw: fs.statSync(file).size, gzip: gzipSize(file)};
  });
}

// Frame figures from callback durations and the start times of the
// display frames they ran in.
function frameFigures(callbacks) {
  const durations = callbacks.map((c) => c.callbackMs);
  const intervals = [];
  for (let i = 1; i < callbacks.length; ++i) intervals.push(callbacks[i].startMs - callbacks[i - 1].startMs);
  const spanMs = callbacks[callbacks.length - 1].startMs - callbacks[0].startMs;
  return {
    frames: callbacks.length,
    callbackMedianMs: median(durations),
    callbackP95Ms: quantile(durations, 0.95),
    callbackMeanMs: mean(durations),
    callbackMaxMs: Math.max(...durations),
    intervalMedianMs: median(intervals),
    intervalP95Ms: quantile(intervals, 0.95),
    framesPerSecond: (callbacks.length - 1) / (spanMs / 1000),
  };
}

async function pageLoad(browser, url, {titleFrames = 0} = {}) {
  const context = await browser.newContext({viewport: kViewport});
  try {
    await context.addInitScript(pageHook);
    const page = await context.newPage();
    const errors = [];
    const fetched = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('requestfinished', (request) => fetched.push(new URL(request.url()).pathname));
    await page.goto(url);
    await page.waitForFunction(() => window.myupoPerf.firstDrawMs !== null || window.myupoPerf.failed,
                               null, {timeout: 120000, polling: 100});
    const load = await page.evaluate(() => {
      const resources = {};
      for (const entry of performance.getEntriesByType('resource')) {
        resources[new URL(entry.name).pathname] = {startMs: entry.startTime, endMs: entry.responseEnd};
      }
      const nav = performance.getEntriesByType('navigation')[0];
      return {
        firstCallbackMs: window.myupoPerf.firstCallbackMs,
        firstDrawMs: window.myupoPerf.firstDrawMs,
        instantiatedMs: window.myupoPerf.instantiatedMs,
        domContentLoadedMs: nav ? nav.domContentLoadedEventEnd : null,
        resources,
        isolated: window.crossOriginIsolated,
      };
    });
    const pixels = await harness.canvasPixels(page);
    let lit = 0;
    for (let i = 0; i < pixels.rgba.length; i += 4) lit += pixels.rgba[i] + pixels.rgba[i + 1] + pixels.rgba[i + 2] > 30;
    load.litPixels = lit;
    load.fetched = fetched;
    load.errors = errors;
    if (titleFrames > 0) {
      // Two seconds on the title to settle, then the frames timed.
      await page.waitForTimeout(2000);
      const from = await page.evaluate(() => window.myupoPerf.callbacks.length);
      await page.waitForFunction((n) => window.myupoPerf.callbacks.length >= n, from + titleFrames,
                                 {timeout: 120000, polling: 500});
      load.title = await page.evaluate((range) => window.myupoPerf.callbacks.slice(range[0], range[1]),
                                       [from, from + titleFrames]);
    }
    return load;
  } finally {
    await context.close();
  }
}

async function benchPage(browser, url, shot) {
  const context = await browser.newContext({viewport: kViewport});
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(url);
    if (shot) {
      // A look at the flight while it is timed (the screenshot itself
      // costs frames: not for the figures).
      await page.waitForFunction(() => Module.myupoBench.frames.some((f) => f.phase === 'flight' && !f.warm) ||
                                       Module.myupoBench.done, null, {timeout: 120000, polling: 100});
      await page.screenshot({path: shot});
    }
    await page.waitForFunction(() => Module.myupoBench.done, null, {timeout: 300000, polling: 500});
    const result = await page.evaluate(() => Module.myupoBench);
    if (result.failed || errors.length) throw new Error(`the frame-time page failed: ${errors.join('; ')}`);
    return result.frames;
  } finally {
    await context.close();
  }
}

// What the browser alone gives here: display frames on an empty page, and
// on a page that only clears a 640×480 WebGL canvas each frame.
async function emptyPages(browser, frames) {
  const out = {};
  for (const kind of ['empty', 'webgl']) {
    const context = await browser.newContext({viewport: kViewport});
    try {
      const page = await context.newPage();
      await page.setContent('<!doctype html><body style="margin:0;background:#000"></body>');
      out[kind] = await page.evaluate(([withGl, n]) => new Promise((resolve) => {
        let gl = null;
        if (withGl) {
          const canvas = document.createElement('canvas');
          canvas.width = 640;
          canvas.height = 480;
          document.body.appendChild(canvas);
          gl = canvas.getContext('webgl');
        }
        const callbacks = [];
        let warm = 60;
        const step = () => {
          const startMs = performance.now();
          if (gl) {
            gl.clearColor(Math.random(), 0.5, 0.5, 1);
            gl.clear(gl.COLOR_BUFFER_BIT);
          }
          if (warm > 0) --warm;
          else callbacks.push({startMs, callbackMs: performance.now() - startMs});
          if (callbacks.length < n) requestAnimationFrame(step);
          else resolve(callbacks);
        };
        requestAnimationFrame(step);
      }), [kind === 'webgl', frames]);
    } finally {
      await context.close();
    }
  }
  return out;
}

const ms = (value) => value.toFixed(2);
const kb = (bytes) => (bytes / 1024).toFixed(1);

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const loadBefore = fs.readFileSync('/proc/loadavg', 'utf8').trim();
  const out = {date: new Date().toISOString(), loadBefore, cpus: os.cpus().length, cpuModel: os.cpus()[0].model};

  out.sizes = sizes(options.site);

  const site = await harness.serve(options.site);
  const bench = await harness.serve(options.bench);
  // The server compresses a file on its first request and keeps it, as a
  // host's cache or precompressed files would: done before anything is timed.
  for (const server of [site, bench]) {
    const folder = server === site ? options.site : options.bench;
    for (const name of siteFiles(folder)) {
      for (const coding of ['gzip', 'br']) await fetchRaw(server.url + name, coding);
    }
  }
  const browser = await harness.launch();
  out.chromium = browser.version();
  try {
    out.loads = [];
    for (let i = 0; i < options.loads; ++i) {
      const load = await pageLoad(browser, site.url + 'index.html');
      out.loads.push(load);
      console.log(`load ${i + 1}: first drawn frame at ${ms(load.firstDrawMs)} ms ` +
                  `(main loop's first callback ${ms(load.firstCallbackMs)} ms), ${load.litPixels} lit pixels` +
                  (load.errors.length ? `, page errors: ${load.errors.join('; ')}` : ''));
    }
    const title = await pageLoad(browser, site.url + 'index.html', {titleFrames: options.titleFrames});
    out.pageTitle = frameFigures(title.title);
    out.pageTitle.drawsPerCallback = median(title.title.map((c) => c.draws));
    out.isolated = title.isolated;
    const baseline = await emptyPages(browser, 300);
    out.emptyPage = frameFigures(baseline.empty);
    out.webglPage = frameFigures(baseline.webgl);
    const frames = await benchPage(browser, bench.url + 'bench.html', options.shot);
    for (const phase of ['title', 'flight']) {
      const timed = frames.filter((f) => f.phase === phase && !f.warm);
      out[`bench_${phase}`] = {
        ...frameFigures(timed),
        gameFramesPerDisplayFrame: mean(timed.map((f) => f.gameFrames)),
        crowsAliveMin: Math.min(...timed.map((f) => f.crowsAlive)),
        crowsOnScreenMin: Math.min(...timed.map((f) => f.crowsOnScreen)),
      };
    }
  } finally {
    await browser.close();
    await site.close();
    await bench.close();
  }
  out.loadAfter = fs.readFileSync('/proc/loadavg', 'utf8').trim();

  // The report.
  console.log(`\n${out.date}, ${out.cpus} × ${out.cpuModel}, Chromium ${out.chromium} headless (WebGL on SwiftShader)`);
  console.log(`load average before: ${out.loadBefore}; after: ${out.loadAfter}`);
  console.log('\nDownload size (gzip -9):');
  for (const s of out.sizes) console.log(`  ${s.name.padEnd(42)} ${kb(s.raw).padStart(9)} KB  ${kb(s.gzip).padStart(9)} KB`);
  const fetched = new Set(out.loads[0].fetched.map((p) => (p === '/' ? 'index.html' : p.slice(1))));
  const pageFiles = out.sizes.filter((s) => fetched.has(s.name));
  const total = pageFiles.reduce((a, s) => a + s.gzip, 0);
  const totalRaw = pageFiles.reduce((a, s) => a + s.raw, 0);
  out.pageLoad = {files: pageFiles.map((s) => s.name), raw: totalRaw, gzip: total};
  console.log(`  one page load fetches ${pageFiles.map((s) => s.name).join(', ')}: ` +
              `${(totalRaw / 1e6).toFixed(2)} MB raw, ${(total / 1e6).toFixed(2)} MB gzipped ` +
              `(aim under 3 MB: ${total < 3e6 ? 'met' : 'missed'})`);
  const firstDraws = out.loads.map((l) => l.firstDrawMs);
  const firstCallbacks = out.loads.map((l) => l.firstCallbackMs);
  const resourceEnd = (name) => median(out.loads.map((l) => (l.resources[name] || {}).endMs));
  console.log(`\nNavigation start to the first drawn frame, ${out.loads.length} fresh contexts: median ` +
              `${ms(median(firstDraws))} ms (each: ${firstDraws.map(ms).join(', ')})`);
  console.log(`  medians: index.wasm in at ${ms(resourceEnd('/index.wasm'))} ms, index.data in at ` +
              `${ms(resourceEnd('/index.data'))} ms, code instantiated at ` +
              `${ms(median(out.loads.map((l) => l.instantiatedMs)))} ms, main loop's first callback ` +
              `${ms(median(firstCallbacks))} ms, from it to the first drawn frame's end ` +
              `${ms(median(out.loads.map((l) => l.firstDrawMs - l.firstCallbackMs)))} ms`);
  console.log(`\nMain-loop callback per display frame (performance.now(); crossOriginIsolated ${out.isolated}):`);
  const row = (label, f) =>
    console.log(`  ${label.padEnd(36)} median ${ms(f.callbackMedianMs)} ms, p95 ${ms(f.callbackP95Ms)} ms, ` +
                `mean ${ms(f.callbackMeanMs)} ms; interval median ${ms(f.intervalMedianMs)} ms, ` +
                `p95 ${ms(f.intervalP95Ms)} ms, ${f.framesPerSecond.toFixed(1)} frames/s over ${f.frames}`);
  row('empty page (no game)', out.emptyPage);
  row('640×480 WebGL clear only (no game)', out.webglPage);
  row('game page, title', out.pageTitle);
  row('frame-time page, title', out.bench_title);
  row('frame-time page, flight, 20 crows', out.bench_flight);
  console.log(`  game page, title: ${out.pageTitle.drawsPerCallback} WebGL draw calls per display frame (median)`);
  console.log(`  flight: crows alive ≥ ${out.bench_flight.crowsAliveMin}, wholly on screen ≥ ` +
              `${out.bench_flight.crowsOnScreenMin}; game frames per display frame ` +
              `${out.bench_flight.gameFramesPerDisplayFrame.toFixed(3)} (title ` +
              `${out.bench_title.gameFramesPerDisplayFrame.toFixed(3)})`);
  if (options.json) fs.writeFileSync(options.json, JSON.stringify(out, null, 1));
}

main().catch((error) => {
  console.error(`web-bench: ${error.stack || error.message}`);
  process.exit(1);
});
