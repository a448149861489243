// The game in headless Chromium, as a player and a host meet it: the title
// where the desktop tests look for it, a flight, the result screen, the
// ranking kept across a reload and merged between two tabs, the host's
// settings, Esc on the title, phones held either way, pads, taps too quick
// for a frame, sound held back until the first key, a console without
// errors, and the site sent compressed, each file once. Pixels are read at the game's 640x480 positions
// from the canvas as shown, so the page's scale does not matter.
//
// The tests wait on the game itself, never on the clock alone: on what
// it draws, on how often its main loop has run and on what it stores. They
// run side by side, each in a Chromium of its own, so one flight's waiting
// overlaps another's.
//
// node --test tests/web/browser_test.js   (MYUPO_WEB_SITE: the built site,
// build/web/site by default; MYUPO_WEB_SHOTS: a folder to keep screenshots in;
// MYUPO_WEB_TESTS_AT_ONCE: how many tests run side by side, one a core by
// default)
'use strict';
const {test, describe, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawn} = require('node:child_process');
const harness = require('./harness.js');
const {pictureFit} = require('../../web/scale.js');

const kSite = process.env.MYUPO_WEB_SITE || path.join(__dirname, '../../build/web/site');
const kShots = process.env.MYUPO_WEB_SHOTS || '';
// Each test's Chromium keeps about one core busy drawing WebGL in software;
// with more tests than cores the pages' frame rates fall to where the game
// drops time (it makes up no more than a quarter second a frame).
const kAtOnce = Number(process.env.MYUPO_WEB_TESTS_AT_ONCE || os.availableParallelism());

// Colours and places the desktop end-to-end tests use (tests/e2e/e2e_lib.py).
const WHITE = [255, 255, 255];
const YELLOW = [255, 255, 0];
const TITLE_SHADOW = [255, 200, 2];
const GAME_OVER = [255, 255, 200];
const GAME_OVER_SHADOW = [150, 150, 0];
const CHOICE = [230, 230, 230];
const DIM = [100, 100, 120];
const PROMPT_PANEL = [100, 100, 200];
const PANEL_PROMPT = [200, 389, 440, 410];
const PANEL_RANKING = [410, 130, 620, 375];
const PANEL_TEXT = [10, 150, 400, 360];
const ROW_SPACE = [280, 301];
const ROW_ESC = [302, 320];
const ROW_THANKS = [322, 342];

// Runs `body` with a fresh browser context in a Chromium of its own, closed
// afterwards whatever happens. Chromium draws all its pages' WebGL on one
// thread of one process, so tests side by side in one Chromium would share
// its frames; in their own they share the machine's cores.
// Every page keeps its WebGL drawing buffer after showing it, so the
// game's picture can be read back from the canvas (640x480, whatever the
// page's scale).
async function inBrowser(options, body) {
  const browser = await harness.launch();
  try {
    return await body(await newContext(browser, options));
  } finally {
    await browser.close();
  }
}

async function newContext(browser, options) {
  const context = await browser.newContext(options);
  await context.addInitScript(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, attributes) {
      const keep = /webgl/.test(type) ? Object.assign({}, attributes, {preserveDrawingBuffer: true}) : attributes;
      return getContext.call(this, type, keep);
    };
    // Whether the page compiled its code as it downloaded.
    const compileStreaming = WebAssembly.compileStreaming;
    WebAssembly.compileStreaming = function (source) {
      return compileStreaming.call(this, source).then((module) => {
        window.myupoStreamed = true;
        return module;
      });
    };
  });
  return context;
}

function pictureOf(width, height, rgba, rowsUp) {
  return {
    width,
    height,
    at(x, y) {
      const i = ((rowsUp ? height - 1 - y : y) * width + x) * 4;
      return [rgba[i], rgba[i + 1], rgba[i + 2]];
    },
  };
}

// The picture as the game drew it, read in the page from the canvas's
// drawing buffer (the framebuffer SDL happens to have bound is put back).
function readDrawingBuffer() {
  const gl = window.Module && Module.ctx;
  if (!gl) return {width: 640, height: 480, data: ''};  // the game has not started yet
  const bound = gl.getParameter(gl.FRAMEBUFFER_BINDING);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  const {width, height} = gl.canvas;
  const rgba = new Uint8Array(width * height * 4);
  gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
  gl.bindFramebuffer(gl.FRAMEBUFFER, bound);
  let text = '';
  for (let i = 0; i < rgba.length; i += 8192) text += String.fromCharCode.apply(null, rgba.subarray(i, i + 8192));
  return {width, height, data: btoa(text)};
}

function pictureRead(read) {
  assert.deepEqual([read.width, read.height], [640, 480], 'the canvas holds the picture at its own size');
  const rgba = read.data ? Buffer.from(read.data, 'base64') : Buffer.alloc(640 * 480 * 4);
  return pictureOf(read.width, read.height, rgba, true);
}

async function screen(page) {
  return pictureRead(await page.evaluate(readDrawingBuffer));
}

const {loopCount, loopsRun} = harness;

// Page scripts run by playwright count as a user's gesture. Through the
// page's DevTools session they do not: the sound test reads the page that
// way until its first key.
const sessions = new WeakMap();
async function quietly(page, fn) {
  if (!sessions.has(page)) sessions.set(page, page.context().newCDPSession(page));
  const session = await sessions.get(page);
  const {result, exceptionDetails} = await session.send(
      'Runtime.evaluate', {expression: `(${fn})()`, returnByValue: true, awaitPromise: true});
  if (exceptionDetails) throw new Error(`page script failed: ${JSON.stringify(exceptionDetails)}`);
  return result.value;
}

const quietScreen = async (page) => pictureRead(await quietly(page, readDrawingBuffer));

// The picture as the page shows it (a screenshot of the scaled canvas), each
// logical pixel sampled at its centre. Takes no page script, so it does not
// count as a user's gesture.
async function shown(page) {
  const shot = await harness.canvasPixels(page);
  const picture = pictureOf(shot.width, shot.height, shot.rgba, false);
  return {
    at: (x, y) => picture.at(Math.min(shot.width - 1, Math.floor(((x + 0.5) * shot.width) / 640)),
                             Math.min(shot.height - 1, Math.floor(((y + 0.5) * shot.height) / 480))),
  };
}

const near = (p, colour, tol = 12) => p.every((v, i) => Math.abs(v - colour[i]) <= tol);

function count(s, [x0, y0, x1, y1], colour, tol = 12) {
  let n = 0;
  for (let y = y0; y < y1; ++y) {
    for (let x = x0; x < x1; ++x) n += near(s.at(x, y), colour, tol);
  }
  return n;
}

// A panel drawn at alpha 128 exactly over [x0, x1) x [y0, y1): down its left
// and right edges each inside pixel is its outside neighbour blended with
// the colour (the median over the rows, so text touching an edge is fine).
function panelPlaced(s, [x0, y0, x1, y1], colour) {
  const blend = (p) => p.map((v, i) => (v * 127 + colour[i] * 128) / 255);
  const off = (inside, outside) => Math.max(...inside.map((v, i) => Math.abs(v - blend(outside)[i])));
  const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const left = [];
  const right = [];
  for (let y = y0 + 1; y < y1 - 1; ++y) {
    left.push(off(s.at(x0, y), s.at(x0 - 1, y)));
    right.push(off(s.at(x1 - 1, y), s.at(x1, y)));
  }
  return median(left) <= 4 && median(right) <= 4;
}

const titleShown = (s) => count(s, [150, 15, 490, 100], TITLE_SHADOW) > 100;
const gameOverShown = (s) =>
  count(s, [250, 115, 390, 145], GAME_OVER) > 40 && count(s, [250, 115, 390, 145], GAME_OVER_SHADOW) > 10;
// The title's logo is white there too.
const counterShown = (s) => !titleShown(s) && count(s, [240, 15, 400, 45], WHITE) > 20;
const row = (s, [top, bottom], colour) => count(s, [100, top, 540, bottom], colour);
const choicesShown = (s) => row(s, ROW_SPACE, CHOICE) + row(s, ROW_SPACE, YELLOW) > 40;

// Which cells of a right-aligned "%Nd" field hold a character: the middle
// 8 px of each 10 px cell on the 20 px row from top.
function cells(s, top, left, width) {
  const out = [];
  for (let i = 0; i < width; ++i) out.push(count(s, [left + i * 10 + 1, top, left + (i + 1) * 10 - 1, top + 20], WHITE) > 0);
  return out;
}
const fieldShows = (shown, text) => shown.join() === shown.map((_, i) => i >= shown.length - text.length).join();

// The title's rows "%2d位 : %8d m" at x 420, y 140 + 20 * place.
function rankingRowProblems(s, values) {
  const problems = [];
  values.forEach((value, i) => {
    const top = 160 + 20 * i;
    const place = cells(s, top, 420, 2);
    const number = cells(s, top, 490, 8);
    if (!fieldShows(place, String(i + 1)) || !fieldShows(number, String(value))) {
      problems.push(`place ${i + 1} (${value}): ${[...place, ...number].map((c) => (c ? '#' : '.')).join('')}`);
    }
  });
  return problems;
}

async function waitFor(page, done, what, timeoutMs = 30000, read = screen) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const s = await read(page);
    if (done(s)) return s;
    if (Date.now() > deadline) {
      await keep(page, `timeout-${what.replace(/\W+/g, '-')}`);
      throw new Error(`timed out waiting for ${what}`);
    }
    await page.waitForTimeout(100);
  }
}

// Polls an async check until it holds.
async function until(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function keep(page, name) {
  if (kShots) {
    fs.mkdirSync(kShots, {recursive: true});
    await page.screenshot({path: path.join(kShots, name + '.png')});
  }
}

// A key held while the game's main loop runs `loops` times, so the game
// sees it down at any frame rate.
async function hold(page, key, loops = 2) {
  await page.keyboard.down(key);
  try {
    await loopsRun(page, loops);
  } finally {
    await page.keyboard.up(key);
  }
}

// A wing beat: Space down for one pass of the game's loop, as a quick tap
// (held across two slow frames it would count as a dive).
const beat = (page) => hold(page, 'Space', 1);

// Wing beats in a player's rhythm. The game's clock keeps the page's time,
// so the pause between beats is game time too.
async function beats(page, count) {
  for (let i = 0; i < count; ++i) {
    await page.waitForTimeout(600);
    await beat(page);
  }
}

// From the title: Space held until the game shows it held (a busy machine
// may run few frames), then let go.
async function startFlight(page) {
  await page.keyboard.down('Space');
  try {
    await waitFor(page, (s) => count(s, PANEL_PROMPT, YELLOW) > 100, 'the prompt held in yellow');
  } finally {
    await page.keyboard.up('Space');
  }
  return waitFor(page, counterShown, 'the distance counter');
}

// Space held in a dive until "Game Over", then the result screen's choices.
async function diveToResult(page) {
  await page.keyboard.down('Space');
  try {
    await waitFor(page, gameOverShown, '"Game Over"');
  } finally {
    await page.keyboard.up('Space');
  }
  return waitFor(page, choicesShown, 'the result screen\'s choices');
}

// From the title: a flight of a few wing beats that gets past the 0 m line,
// then a dive held until "Game Over", then the result screen's choices.
async function flyToResult(page, count = 8) {
  await startFlight(page);
  await beats(page, count);
  return diveToResult(page);
}

// The kept replays' names in the page's storage: [{distance, bytes}, …].
async function shelvedReplays(page) {
  const text = await page.evaluate(() => localStorage.getItem('myupo /__replays.dat'));
  if (text === null || !text.startsWith('myupo replays 1\n')) return [];
  const out = [];
  let at = 'myupo replays 1\n'.length;
  while (at < text.length) {
    const end = text.indexOf('\n', at);
    const [name, length] = text.slice(at, end).split(' ');
    out.push({distance: Number(name.split('-')[1]), bytes: Number(length)});
    at = end + 1 + Number(length);
  }
  return out;
}

async function storedRanking(page) {
  const text = await page.evaluate(() => localStorage.getItem('myupo /__ranking.dat'));
  return text === null ? null : text.trim().split('\n').map(Number);
}

let server;
const problems = [];
// How the site's files came, by name: compressed or not.
const codings = new Map();
// Each page load's code and data: whether the code compiled as it came, and
// what started their downloads.
const loads = [];

// A page with every error it shows recorded. At the picture's own size the
// screenshots that follow the game are quick: a busy machine must not let
// the result screen's choices come before a dive's release.
async function open(context, size = {width: 640, height: 480}, read = screen, url = server.url) {
  const page = await context.newPage();
  await page.setViewportSize(size);
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}\n${error.stack}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  const fetched = new Set();
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`);
    if (response.url().startsWith(server.url)) {
      const name = path.basename(new URL(response.url()).pathname) || 'index.html';
      codings.set(name, response.headers()['content-encoding']);
      // Each load fetches a file once: the page's early downloads are the ones the game takes.
      if (fetched.has(name)) problems.push(`${name} fetched twice in one load`);
      fetched.add(name);
    }
  });
  page.on('request', (request) => {
    if (request.isNavigationRequest()) fetched.clear();
  });
  await page.goto(url);
  await waitFor(page, titleShown, 'the title', 30000, read);
  // Read without a user's gesture, for the sound test.
  loads.push(await quietly(page, () => ({
    streamed: window.myupoStreamed === true,
    downloads: performance.getEntriesByType('resource').filter((e) => /index\.(wasm|data)$/.test(e.name))
                   .map((e) => `${e.name.split('/').pop()} by ${e.initiatorType}`).sort(),
  })));
  return page;
}

before(async () => {
  assert.ok(fs.existsSync(path.join(kSite, 'index.html')), `no site at ${kSite}: run make web`);
  server = await harness.serve(kSite);
});

after(async () => {
  if (server) await server.close();
});

describe('the game in a page', {concurrency: kAtOnce}, () => {
  // The longest first, so it is never the one left running alone.
  const rankingTest = 'a held dive ends in the result screen; the ranking survives a reload and two tabs merge';
  test(rankingTest, () => inBrowser({}, async (context) => {
    const first = await open(context);
    const second = await open(context);  // open while nothing is stored yet

    // Only the tab in front runs its game (the others get no frames).
    await first.bringToFront();
    await flyToResult(first);
    await keep(first, 'result');
    const afterFirst = await storedRanking(first);
    assert.ok(afterFirst && afterFirst[0] > 0, `the flight was saved: ${afterFirst}`);
    // The flight's replay is kept beside the ranking, under its distance.
    let shelved = [];
    await until(async () => (shelved = await shelvedReplays(first)).length === 1, 'the kept replay');
    assert.equal(shelved[0].distance, afterFirst[0], 'the kept replay is the ranked flight');
    assert.ok(shelved[0].bytes > 24, `a replay file: ${shelved[0].bytes} bytes`);

    // The second tab loaded an empty table; its save must keep the first's entry.
    await second.bringToFront();
    await flyToResult(second, 6);
    const both = await storedRanking(second);
    assert.equal(both.filter((v) => v > 0).length, 2, `both tabs' flights are stored: ${both}`);
    await until(async () => (await shelvedReplays(second)).length === 2, 'both tabs\' kept replays');
    assert.ok(both.includes(afterFirst[0]));

    await first.bringToFront();
    await first.reload();
    await waitFor(first, titleShown, 'the title after a reload', 30000);
    await loopsRun(first, 2);
    assert.deepEqual(rankingRowProblems(await screen(first), both), [], 'the title shows the stored ranking');
    await keep(first, 'title-after-reload');
  }));

  // Early as well: with the board's other tests at the end, it would be left running alone.
  test('a tab that sends its flight to the board leaves in the storage the one another tab could not send',
       (t) => onBoard(t, (host, board) => inBrowser({}, async (context) => {
         // Not open(): the browser logs the refused connections while the board is away.
         const tab = async () => {
           const page = await context.newPage();
           await page.setViewportSize({width: 640, height: 480});
           await page.goto(host.url);
           await waitFor(page, sharedHeading, 'the shared board\'s heading (a seed in hand)');
           return page;
         };
         const [first, second] = [await tab(), await tab()];
         await board.say('stop');
         await second.bringToFront();  // only the tab in front gets frames
         await flyToResult(second, 0);
         let waiting = [];
         await until(async () => (waiting = await outboxNames(first)).length === 1, 'the second tab\'s flight stored');
         // Closed while the board is away: its flight lives on only in the storage.
         await second.close();
         await board.say('start');
         await first.bringToFront();
         await flyToResult(first, 0);
         await until(async () => (await board.top()).length === 1, 'the first tab\'s flight on the board');
         await until(async () => (await outboxNames(first)).length <= 1, 'the sent flight gone from the storage');
         assert.deepEqual(await outboxNames(first), waiting, 'the closed tab\'s flight still stored');
         // The page opened again finds it and sends it.
         await first.reload();
         await until(async () => (await board.top()).length === 2, 'the closed tab\'s flight on the board');
         await until(async () => (await outboxOf(first)) === '', 'the storage emptied');
       })));

  // A board its server has not made (or took away) after handing out a seed:
  // the title says so in the ranking panel, and the flight refused with 404
  // stays in the storage and is tried again.
  test('with a board not made, the title says ボード未登録 and the refused flight waits to be sent again',
       () => inBrowser({}, async (context) => {
         const answers = {};
         const host = await harness.serve(kSite, answers);
         try {
           const board = '/api/v1/boards/not-made';
           const none = {status: 404, type: 'application/json', body: '{"error":"no such board"}'};
           answers[board + '/seeds'] = {status: 201, type: 'application/json',
                                        body: '{"seed":"0123456789abcdef","expires":"2026-12-15T05:00:00Z"}'};
           answers[board + '/flights'] = none;
           answers[board + '/top'] = none;
           answers['/__config.dat'] = {body: `0\n3\n0\n${host.url.replace(/\/$/, '')}${board}\n`, type: 'text/plain'};
           // Not open(): the 404s are this test's point.
           const page = await context.newPage();
           await page.setViewportSize({width: 640, height: 480});
           const sent = [];
           page.on('request', (r) => r.url().endsWith(board + '/flights') && sent.push(Date.now()));
           await page.goto(host.url);
           // The heading, one line under it where the first row would be, and no rows.
           const notMade = (s) => titleShown(s) && sharedHeading(s) && count(s, [420, 162, 620, 178], WHITE) > 20 &&
                                  count(s, [420, 182, 620, 360], WHITE) === 0;
           await waitFor(page, notMade, 'ボード未登録 on the title');
           await keep(page, 'title-board-not-made');
           await flyToResult(page);
           await until(async () => (await outboxNames(page)).length === 1, 'the flight kept in the page\'s storage');
           await until(async () => sent.length >= 2, 'the refused flight tried again', 30000);
           assert.ok(sent[1] - sent[0] >= 700, `tried again after a wait: ${sent[1] - sent[0]} ms`);
           assert.equal((await outboxNames(page)).length, 1, 'still kept after the second 404');
           await page.keyboard.press('Escape');
           await waitFor(page, notMade, 'ボード未登録 on the title after the flight');
         } finally {
           await host.close();
         }
       }));

  const ways = [
    [{width: 1280, height: 960}, 'key'],  // a whole scale, 2
    [{width: 1366, height: 768}, 'click'],  // a fractional one, 1.6
    [{width: 800, height: 600}, 'touch'],  // 1.25
  ];
  for (const [size, way] of ways) {
    const name = `the title is where the desktop draws it at ${size.width}x${size.height}; a ${way} starts a flight`;
    test(name, () => inBrowser({hasTouch: way === 'touch'}, async (context) => {
      const page = await open(context, size);
      const fit = pictureFit(size.width, size.height);
      const box = await page.locator('canvas').boundingBox();
      assert.deepEqual([box.x, box.y, box.width, box.height].map(Math.round), [fit.left, fit.top, fit.width, fit.height]);
      await loopsRun(page, 2);
      const s = await screen(page);
      await keep(page, `title-${size.width}x${size.height}`);
      for (const [name, panel, colour] of [['prompt', PANEL_PROMPT, PROMPT_PANEL], ['ranking', PANEL_RANKING, DIM],
                                           ['text', PANEL_TEXT, DIM]]) {
        assert.ok(panelPlaced(s, panel, colour), `${size.width}x${size.height}: the ${name} panel`);
      }
      assert.deepEqual(rankingRowProblems(s, Array(10).fill(0)), [], 'ten empty ranking rows');
      const onPage = await shown(page);
      assert.ok(titleShown(onPage), `${size.width}x${size.height}: the page shows the title`);
      assert.deepEqual(rankingRowProblems(onPage, Array(10).fill(0)), [], 'the page shows the ranking rows');
      assert.ok(count(s, PANEL_PROMPT, YELLOW) < 20, 'the prompt is not yellow before Space');

      // Alt+Enter asks the browser for full screen and leaves it again.
      await page.keyboard.press('Alt+Enter');
      await page.waitForFunction(() => document.fullscreenElement !== null, null, {timeout: 10000});
      await page.keyboard.press('Alt+Enter');
      await page.waitForFunction(() => document.fullscreenElement === null, null, {timeout: 10000});

      // Space, a click or a touch on the picture, held, then let go.
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      const touch = way === 'touch' ? await context.newCDPSession(page) : null;
      if (way === 'click') {
        await page.mouse.move(x, y);
        await page.mouse.down();
      } else if (touch) {
        await touch.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y}]});
      } else {
        await page.keyboard.down('Space');
      }
      const held = await waitFor(page, (t) => count(t, PANEL_PROMPT, YELLOW) > 100, `the prompt held in yellow (${way})`);
      assert.ok(titleShown(held), 'still the title while held');
      if (way === 'click') {
        await page.mouse.up();
      } else if (touch) {
        await touch.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
      } else {
        await page.keyboard.up('Space');
      }
      const flying = await waitFor(page, counterShown, 'the distance counter');
      assert.ok(!titleShown(flying), 'the title left for the flight');
      await keep(page, `flight-${size.width}x${size.height}`);
    }));
  }

  const hostCases = [
    // name, what __config.dat answers, whether the Esc line and the thanks line show
    ['exhibition off', {body: '0\n', type: 'text/plain'}, true, false],
    ['one flight a visitor', {body: '1\n1\n', type: 'text/plain'}, false, true],
    // Error pages leave the defaults: three flights a visitor.
    ['an HTML error page', {body: '<!doctype html><h1>Not Found</h1>\n', type: 'text/html'}, false, false],
    ['a text error page', {body: 'Not Found\n', type: 'text/plain'}, false, false],
  ];
  for (const [name, answer, escLine, thanksLine] of hostCases) {
    test(`the host's settings beside the page are used; an error page with status 200 is not: ${name}`, async () => {
      const host = await harness.serve(kSite, {'/__config.dat': answer});
      try {
        await inBrowser({}, async (context) => {
          const page = await open(context, undefined, screen, host.url);
          await flyToResult(page, 0);
          // The choices' lines are drawn together; two more frames to be sure.
          await loopsRun(page, 2);
          const s = await screen(page);
          const what = JSON.stringify(answer.body);
          assert.equal(row(s, ROW_ESC, CHOICE) > 40, escLine, `${what}: the Esc line`);
          assert.equal(row(s, ROW_THANKS, CHOICE) > 40, thanksLine, `${what}: the thanks line`);
        });
      } finally {
        await host.close();
      }
    });
  }

  test('an idle title shows the longest kept flight as a demo; a key brings the title back and starts nothing',
       async () => {
         // Two seconds untouched before a demo: long enough that a slow frame
         // between the key's release and the look at the screen is not taken
         // for a flight the release started.
         const host = await harness.serve(kSite, {'/__config.dat': {body: '0\n3\n2\n', type: 'text/plain'}});
         try {
           await inBrowser({}, async (context) => {
             const page = await open(context, undefined, screen, host.url);
             await flyToResult(page, 0);
             await until(async () => (await shelvedReplays(page)).length === 1, 'the kept replay');
             const ranked = await storedRanking(page);
             await hold(page, 'Escape');
             await waitFor(page, titleShown, 'the title again');
             // Two seconds untouched: the flight shows without the title's panels.
             const demo = await waitFor(page, (s) => !titleShown(s) && count(s, [0, 0, 640, 480], WHITE) > 20,
                                        'the demo', 15000);
             await keep(page, 'demo');
             assert.ok(!titleShown(demo), 'the demo shows no title');
             await page.keyboard.down('Space');
             await waitFor(page, titleShown, 'the title back at a key', 5000);
             await page.keyboard.up('Space');
             await loopsRun(page, 10);
             assert.ok(titleShown(await screen(page)), 'the key and its release started no flight');
             assert.deepEqual(await storedRanking(page), ranked, 'the demo added nothing to the ranking');
           });
         } finally {
           await host.close();
         }
       });

  test('Esc on the title starts the game afresh in the page', () => inBrowser({}, async (context) => {
    const page = await open(context);
    // The debug lines (D) show this run's state; a new run starts without them.
    // Several times: the platform closes and opens again each time.
    const debugLines = (s) => count(s, [0, 0, 200, 100], WHITE) > 200;
    for (let run = 0; run < 4; ++run) {
      await hold(page, 'KeyD');
      await waitFor(page, debugLines, 'the debug lines');
      await hold(page, 'Escape');
      const s = await waitFor(page, (t) => !debugLines(t) && titleShown(t), 'the title of a new run');
      assert.ok(panelPlaced(s, PANEL_RANKING, DIM), 'the title overlay is drawn');
    }
    await startFlight(page);
  }));

  // Pads through the browser's Gamepad API, which a test cannot plug in: the
  // page's navigator.getGamepads answers with pads the test makes up, in the
  // standard layout (Back is button 8), and "gamepadconnected" announces one
  // that arrives.
  function makeUpPads() {
    const pads = [];
    navigator.getGamepads = () => pads.slice();
    const plug = (index) => {
      pads[index] = {id: `pad ${index} (STANDARD GAMEPAD)`, index, connected: true, mapping: 'standard',
                     timestamp: performance.now(), axes: [0, 0, 0, 0],
                     buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}))};
      return pads[index];
    };
    window.myupoPads = {
      plug(index) {
        const event = new Event('gamepadconnected');
        event.gamepad = plug(index);
        window.dispatchEvent(event);
      },
      press(index, button, down) {
        pads[index].buttons[button] = {pressed: down, touched: down, value: down ? 1 : 0};
        pads[index].timestamp = performance.now();
      },
    };
    plug(0);  // there before the game starts
  }

  // A press, a release and a tap made in the page in one go (one task), so
  // the game's next frame sees the press already let go.
  function instantTap(way) {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    const at = {clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true};
    if (way === 'Space' || way === 'Escape') {
      const key = way === 'Space' ? {key: ' ', code: 'Space', keyCode: 32, which: 32} :
                                    {key: 'Escape', code: 'Escape', keyCode: 27, which: 27};
      for (const type of ['keydown', 'keyup']) window.dispatchEvent(new KeyboardEvent(type, Object.assign({}, at, key)));
    } else if (way === 'touch') {
      const touch = new Touch(Object.assign({identifier: 1, target: canvas}, at));
      canvas.dispatchEvent(new TouchEvent('touchstart', Object.assign({touches: [touch], targetTouches: [touch], changedTouches: [touch]}, at)));
      canvas.dispatchEvent(new TouchEvent('touchend', Object.assign({touches: [], targetTouches: [], changedTouches: [touch]}, at)));
    } else {
      canvas.dispatchEvent(new MouseEvent('mousedown', Object.assign({button: 0, buttons: 1}, at)));
      canvas.dispatchEvent(new MouseEvent('mouseup', Object.assign({button: 0, buttons: 0}, at)));
    }
  }

  // Whether the title's logo is drawn, read in the page from its corner of
  // the drawing buffer only, so it can be polled every display frame.
  function titleDrawn() {
    const gl = window.Module && Module.ctx;
    if (!gl) return false;
    const bound = gl.getParameter(gl.FRAMEBUFFER_BINDING);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    const [x0, y0, x1, y1] = [150, 15, 490, 100];
    const rgba = new Uint8Array((x1 - x0) * (y1 - y0) * 4);
    gl.readPixels(x0, 480 - y1, x1 - x0, y1 - y0, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    gl.bindFramebuffer(gl.FRAMEBUFFER, bound);
    let n = 0;
    for (let i = 0; i < rgba.length; i += 4) {
      n += Math.abs(rgba[i] - 255) <= 12 && Math.abs(rgba[i + 1] - 200) <= 12 && Math.abs(rgba[i + 2] - 2) <= 12;
    }
    return n > 100;
  }

  // The title left for a flight, or back: polled every display frame.
  const leftTitle = (page, after, timeout = 10000) =>
      page.waitForFunction(`!(${titleDrawn})()`, null, {polling: 'raf', timeout})
          .catch(() => { throw new Error(`the title still shows after ${after}`); });
  const backAtTitle = (page, after) =>
      page.waitForFunction(`(${titleDrawn})()`, null, {polling: 'raf', timeout: 10000})
          .catch(() => { throw new Error(`no title after ${after}`); });

  // A phone's screen at each size in turn (a phone turned): the page as wide
  // and high as the screen, nothing to scroll, the whole picture inside it
  // at 4:3, placed by the same rule as elsewhere; upright and sideways the
  // screen shows the title. The page is loaded upright, as a phone's browser
  // first lays it out.
  async function fitsPhone(page, ratio, sizes) {
    for (const [i, size] of sizes.entries()) {
      const what = `${size.width}x${size.height} at ${ratio}x`;
      await page.setViewportSize(size);
      const fit = pictureFit(size.width * ratio, size.height * ratio);
      const measure = () => {
        const box = document.getElementById('canvas').getBoundingClientRect();
        const root = document.documentElement;
        return {box: [box.left, box.top, box.width, box.height], window: [innerWidth, innerHeight],
                scroll: [root.scrollWidth, root.scrollHeight, scrollX, scrollY]};
      };
      // Once the page has placed the canvas for this size (or not, and the checks say how).
      await page.waitForFunction((width) => Math.round(document.getElementById('canvas').getBoundingClientRect().width *
                                                       devicePixelRatio) === width,
                                 fit.width, {polling: 'raf', timeout: 5000}).catch(() => {});
      const {box, window, scroll} = await page.evaluate(measure);
      assert.deepEqual(window, [size.width, size.height], `${what}: the page is as wide as the screen`);
      assert.ok(scroll[0] <= size.width && scroll[1] <= size.height && scroll[2] === 0 && scroll[3] === 0,
                `${what}: nothing to scroll: ${scroll}`);
      const [left, top, width, height] = box;
      assert.ok(left >= 0 && top >= 0 && left + width <= size.width + 0.01 && top + height <= size.height + 0.01,
                `${what}: the canvas ${box} lies inside the screen`);
      assert.ok(Math.abs(width * 3 - height * 4) <= 4 / ratio, `${what}: 4:3 kept: ${box}`);
      assert.deepEqual(box.map((v) => Math.round(v * ratio)), [fit.left, fit.top, fit.width, fit.height], `${what}: placed`);
      if (i < 2) {
        await waitFor(page, titleShown, `the title shown at ${what}`, 10000, shown);
        await keep(page, `phone-${size.width}x${size.height}-${ratio}x`);
      }
    }
    await page.setViewportSize(sizes[0]);
  }
  const phone = (size, ratio) => ({viewport: size, deviceScaleFactor: ratio, isMobile: true, hasTouch: true});

  test('on a phone at 3x held upright or sideways the whole picture fits the screen; a touch starts a flight',
       () => inBrowser(phone({width: 412, height: 915}, 3), async (context) => {
    const page = await open(context, {width: 412, height: 915});
    await fitsPhone(page, 3, [{width: 412, height: 915}, {width: 915, height: 412}, {width: 360, height: 740}]);
    // A touch on the picture, held, then let go.
    const box = await page.locator('canvas').boundingBox();
    const touch = await context.newCDPSession(page);
    const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
    await touch.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [at]});
    await waitFor(page, (t) => count(t, PANEL_PROMPT, YELLOW) > 100, 'the prompt held by a touch');
    await touch.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    await leftTitle(page, 'a touch');
    await keep(page, 'phone-flight-3x');
  }));

  test('on a phone at 1x the whole picture fits either way; a pad\'s buttons are Space and its Back Esc, ' +
       'plugged in before or during play; no instant tap is lost',
       () => inBrowser(phone({width: 360, height: 740}, 1), async (context) => {
    await context.addInitScript(makeUpPads);
    const page = await open(context, {width: 360, height: 740});
    await fitsPhone(page, 1, [{width: 360, height: 740}, {width: 740, height: 360}, {width: 412, height: 915}]);
    // A button held for three display frames: the browser's pads are read, not heard.
    const pad = (index, button) => page.evaluate(async ([i, b]) => {
      myupoPads.press(i, b, true);
      for (let n = 0; n < 3; ++n) await new Promise((resolve) => requestAnimationFrame(resolve));
      myupoPads.press(i, b, false);
    }, [index, button]);
    // The pad there from the start: A starts a flight.
    await pad(0, 0);
    await leftTitle(page, 'the pad\'s A');
    await keep(page, 'pad-flight');
    // One plugged in during the flight: its Back leaves for the title, its Y
    // starts another flight.
    await page.evaluate(() => myupoPads.plug(1));
    await pad(1, 8);
    await backAtTitle(page, 'the pad\'s Back');
    await pad(1, 3);
    await leftTitle(page, 'the second pad\'s Y');
    await pad(0, 8);
    await backAtTitle(page, 'the first pad\'s Back');

    // Instant taps on the title each start a flight; an instant Esc leaves
    // it. Run in the page, watching every display frame.
    const lost = await page.evaluate(`(async () => {
      const tap = ${instantTap};
      const titleDrawn = ${titleDrawn};
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const until = async (done, frames) => {
        for (let i = 0; i < frames; ++i) {
          await frame();
          if (done()) return true;
        }
        return false;
      };
      const lost = {};
      for (const way of ['Space', 'touch', 'click']) {
        lost[way] = 0;
        for (let i = 0; i < 10; ++i) {
          tap(way);
          if (!(await until(() => !titleDrawn(), 120))) {
            ++lost[way];
            continue;
          }
          tap('Escape');
          if (!(await until(titleDrawn, 600))) throw new Error('no title after an instant Esc');
        }
      }
      return lost;
    })()`);
    assert.deepEqual(lost, {Space: 0, touch: 0, click: 0}, 'instant taps lost out of ten');
  }));

  const soundTest = 'sound waits for the first key and never holds the game back; the sounds and the tune play';
  test(soundTest, () => inBrowser({}, async (context) => {
    // Headless Chromium never locks audio, so the page's audio is locked the
    // way a visitor's browser locks it: it starts suspended and resumes only
    // within a user's gesture. Until the first key the page is read only
    // through its DevTools session, which is no gesture, and it reports
    // every change of the audio's state itself. The loudest sample of every
    // buffer SDL mixes is kept, with the buffer's length in seconds.
    await context.addInitScript(() => {
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        constructor(...args) {
          super(...args);
          super.suspend();
        }
        resume() {
          return navigator.userActivation.isActive ? super.resume() : Promise.resolve();
        }
      };
      window.webkitAudioContext = window.AudioContext;
      let said = '';
      const report = () => {
        const audio = window.Module && Module.SDL2 && Module.SDL2.audioContext;
        const state = audio ? audio.state : 'none';
        if (state !== said) console.log(`audio: ${(said = state)}`);
        requestAnimationFrame(report);
      };
      requestAnimationFrame(report);
      window.myupoMix = [];
      const createScriptProcessor = BaseAudioContext.prototype.createScriptProcessor;
      BaseAudioContext.prototype.createScriptProcessor = function (...args) {
        const node = createScriptProcessor.apply(this, args);
        const handler = Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, 'onaudioprocess');
        Object.defineProperty(node, 'onaudioprocess', {
          get: () => handler.get.call(node),
          set: (mix) => handler.set.call(node, mix && function (event) {
            mix.call(this, event);
            let peak = 0;
            for (let c = 0; c < event.outputBuffer.numberOfChannels; ++c) {
              for (const v of event.outputBuffer.getChannelData(c)) peak = Math.max(peak, Math.abs(v));
            }
            window.myupoMix.push([peak, event.outputBuffer.duration]);
          }),
        });
        return node;
      };
    });
    const states = [];
    context.on('console', (message) => {
      const said = /^audio: (\w+)$/.exec(message.text());
      if (said) states.push(said[1]);
    });
    const page = await open(context, undefined, quietScreen);
    // The title for a good many of the game's frames, with audio locked.
    const audioState = () => {
      const audio = window.Module && Module.SDL2 && Module.SDL2.audioContext;
      return audio ? audio.state : 'none';
    };
    const start = await quietly(page, loopCount);
    await until(async () => (await quietly(page, loopCount)) >= start + 30, 'the game\'s loop on the title');
    assert.equal(await quietly(page, audioState), 'suspended', 'locked before any key');
    assert.ok(!states.includes('running'), `never running before a key: ${states}`);
    assert.ok(titleShown(await quietScreen(page)), 'the title runs meanwhile');
    await startFlight(page);
    await until(async () => (await quietly(page, audioState)) === 'running', 'the audio running after the first key')
        .catch(() => {});
    assert.equal(await quietly(page, audioState), 'running', 'running after the first key');
    // The flight's start sound (a WAV) is in the mix. The tune (Ogg Vorbis)
    // starts at the 0 m line, where the counter has just appeared: it is in
    // the next second of the mix, when nothing else sounds.
    const mix = () => page.evaluate(() => window.myupoMix);
    const atCounter = (await mix()).length;
    assert.ok((await mix()).some(([peak]) => peak > 0.05), 'the start sound is mixed');
    const second = [];
    await until(async () => {
      second.length = 0;
      let seconds = 0;
      for (const [peak, duration] of (await mix()).slice(atCounter)) {
        if (seconds >= 1) break;
        second.push(peak);
        seconds += duration;
      }
      return seconds >= 1;
    }, 'a second of the mix after the 0 m line');
    assert.ok(second.some((peak) => peak > 0.002), 'the tune plays from the 0 m line');
  }));

  // The ranking panel's heading line: "共有ランキング" (7 characters) ends
  // left of where "飛距離ランキング" (8) does.
  function headingRight(s) {
    let right = -1;
    for (let y = 138; y < 162; ++y) {
      for (let x = 418; x < 620; ++x) {
        if (near(s.at(x, y), WHITE, 40)) right = Math.max(right, x);
      }
    }
    return right;
  }
  const sharedHeading = (s) => headingRight(s) > 0 && headingRight(s) < 570;

  // A board for a page on host: the ranking server on a database of its own
  // (tests/e2e/board_test.py --serve), with host's origin let through.
  // Returns {address, say(word), end()}, or null when no server is built.
  async function startBoard(host) {
    const ranking = process.env.MYUPO_RANKING_SERVER || path.join(__dirname, '../../build/debug/myupo-ranking');
    if (!fs.existsSync(ranking)) return null;
    const board = spawn('/usr/bin/python3', [path.join(__dirname, '../e2e/board_test.py'), '--serve', ranking,
                                             host.url.replace(/\/$/, '')], {stdio: ['pipe', 'pipe', 'inherit']});
    const ended = new Promise((resolve) => board.once('exit', resolve));
    const lines = [];
    let waiting = null;
    let text = '';
    board.stdout.on('data', (chunk) => {
      text += chunk;
      for (let end; (end = text.indexOf('\n')) >= 0; text = text.slice(end + 1)) lines.push(text.slice(0, end));
      if (waiting && lines.length) waiting();
    });
    const next = () => new Promise((resolve, reject) => {
      const take = () => {
        waiting = null;
        resolve(lines.shift());
      };
      if (lines.length) take();
      else {
        waiting = take;
        ended.then(() => reject(new Error('the board ended')));
      }
    });
    const address = await next();
    return {
      address,
      say: async (word) => {
        board.stdin.write(word + '\n');
        assert.equal(await next(), word === 'stop' ? 'stopped' : 'started');
      },
      top: async () => (await (await fetch(`${address}/top?n=10`)).json()).top.map((e) => e.distance),
      end: async () => {
        board.stdin.end();
        await ended;
      },
    };
  }

  const outboxOf = (page) => page.evaluate(() => localStorage.getItem('myupo /__outbox.dat') || '');
  // The names of the flights waiting there, oldest first.
  async function outboxNames(page) {
    const text = await outboxOf(page);
    const names = [];
    for (let at = 0; at < text.length;) {
      const end = text.indexOf('\n', at);
      const [name, length] = text.slice(at, end).split(' ');
      names.push(name);
      at = end + 1 + Number(length);
    }
    return names;
  }

  // A host whose __config.dat names a real board, for run(host, board);
  // skipped where no ranking server was built.
  async function onBoard(t, run) {
    const answers = {};
    const host = await harness.serve(kSite, answers);
    const board = await startBoard(host);
    if (!board) {
      t.skip('no ranking server built (make test-debug builds it)');
      await host.close();
      return;
    }
    try {
      answers['/__config.dat'] = {body: `0\n3\n0\n${board.address}\n`, type: 'text/plain'};
      await run(host, board);
    } finally {
      await board.end();
      await host.close();
    }
  }

  test('with a shared board on the host\'s fourth line, the flight goes to it and the title shows its ten best',
       (t) => onBoard(t, (host, board) => inBrowser({}, async (context) => {
         const page = await open(context, undefined, screen, host.url);
         await waitFor(page, sharedHeading, 'the shared board\'s heading');
         await flyToResult(page);
         const stored = await storedRanking(page);
         let top = [];
         await until(async () => (top = await board.top()).length === 1, 'the flight on the board');
         assert.equal(top[0], stored[0], 'the board holds the page\'s flight');
         await page.keyboard.press('Escape');
         const s = await waitFor(page, (s) => titleShown(s) && sharedHeading(s), 'the title with the shared board');
         assert.deepEqual(rankingRowProblems(s, [stored[0], ...Array(9).fill(0)]), [], 'the board\'s ten best');
         await keep(page, 'title-shared-board');
         assert.equal(await outboxOf(page), '', 'nothing waits to be sent');
       })));

  test('with the board away the page keeps its flight in its storage, and sends it after a reload once it is back',
       (t) => onBoard(t, (host, board) => inBrowser({}, async (context) => {
         // Not open(): the browser logs the refused connections as errors,
         // as it should, and those are this test's point.
         const page = await context.newPage();
         await page.setViewportSize({width: 640, height: 480});
         await page.goto(host.url);
         await waitFor(page, sharedHeading, 'the shared board\'s heading (a seed in hand)');
         await board.say('stop');
         await flyToResult(page);
         const stored = await storedRanking(page);
         await until(async () => (await outboxOf(page)).length > 0, 'the flight kept in the page\'s storage');
         await page.keyboard.press('Escape');
         await waitFor(page, (s) => titleShown(s) && !sharedHeading(s), 'the local table on the title');
         await page.reload();
         await waitFor(page, titleShown, 'the title after a reload');
         assert.ok((await outboxOf(page)).length > 0, 'still kept after the reload');
         await board.say('start');
         let top = [];
         await until(async () => (top = await board.top()).length === 1, 'the kept flight on the board', 60000);
         assert.equal(top[0], stored[0], 'the board holds the page\'s flight');
         await until(async () => (await outboxOf(page)) === '', 'the page\'s storage emptied');
         await waitFor(page, sharedHeading, 'the shared board\'s heading again');
       })));

});

test('the page logged no error', () => {
  assert.deepEqual(problems, []);
});

test('the site came compressed as a host should send it', () => {
  for (const file of ['index.html', 'index.js', 'index.wasm', 'index.data']) {
    assert.match(String(codings.get(file)), /^(gzip|br)$/, `${file}: ${codings.get(file)}`);
  }
});

test('every page compiled its code as it downloaded; code and data downloads started with the page', () => {
  assert.ok(loads.length > 0);
  for (const load of loads) {
    assert.ok(load.streamed, 'compiled as it downloaded');
    assert.deepEqual(load.downloads, ['index.data by link', 'index.wasm by link']);
  }
});
