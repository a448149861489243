// The game in headless Chromium, as a player and a host meet it: the title
// where the desktop tests look for it, a flight, the result screen, the
// ranking kept across a reload and merged between two tabs, the host's
// settings, Esc on the title, sound held back until the first key, and a
// console without errors. Pixels are read at the game's 640x480 positions
// from the canvas as shown, so the page's scale does not matter.
//
// node --test tests/web/browser_test.js   (MYUPO_WEB_SITE: the built site,
// build/web/site by default; MYUPO_WEB_SHOTS: a folder to keep screenshots in)
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const harness = require('./harness.js');
const {pictureFit} = require('../../web/scale.js');

const kSite = process.env.MYUPO_WEB_SITE || path.join(__dirname, '../../build/web/site');
const kShots = process.env.MYUPO_WEB_SHOTS || '';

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

// Every page keeps its WebGL drawing buffer after showing it, so the
// game's picture can be read back from the canvas (640x480, whatever the
// page's scale).
async function newContext(target = browser, options = {}) {
  const context = await target.newContext(options);
  await context.addInitScript(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, attributes) {
      const keep = /webgl/.test(type) ? Object.assign({}, attributes, {preserveDrawingBuffer: true}) : attributes;
      return getContext.call(this, type, keep);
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

// The picture as the game drew it, read from the canvas's drawing buffer
// (the framebuffer SDL happens to have bound is put back).
async function screen(page) {
  const read = await page.evaluate(() => {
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
  });
  assert.deepEqual([read.width, read.height], [640, 480], 'the canvas holds the picture at its own size');
  const rgba = read.data ? Buffer.from(read.data, 'base64') : Buffer.alloc(640 * 480 * 4);
  return pictureOf(read.width, read.height, rgba, true);
}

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

async function keep(page, name) {
  if (kShots) {
    fs.mkdirSync(kShots, {recursive: true});
    await page.screenshot({path: path.join(kShots, name + '.png')});
  }
}

async function tap(page, key = 'Space', ms = 120) {
  await page.keyboard.down(key);
  await page.waitForTimeout(ms);
  await page.keyboard.up(key);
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

// From the title: a flight of a few wing beats that gets past the 0 m line,
// then a dive held until "Game Over", then the result screen's choices.
async function flyToResult(page, beats = 8) {
  await startFlight(page);
  for (let i = 0; i < beats; ++i) {
    await page.waitForTimeout(600);
    await tap(page);
  }
  await page.keyboard.down('Space');
  try {
    await waitFor(page, gameOverShown, '"Game Over"');
  } finally {
    await page.keyboard.up('Space');
  }
  return waitFor(page, choicesShown, 'the result screen\'s choices');
}

async function storedRanking(page) {
  const text = await page.evaluate(() => localStorage.getItem('myupo /__ranking.dat'));
  return text === null ? null : text.trim().split('\n').map(Number);
}

let server;
let browser;
const problems = [];

// A page with every error it shows recorded. At the picture's own size the
// screenshots that follow the game are quick: a busy machine must not let
// the result screen's choices come before a dive's release.
async function open(context, size = {width: 640, height: 480}, read = screen) {
  const page = await context.newPage();
  await page.setViewportSize(size);
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}\n${error.stack}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`);
  });
  await page.goto(server.url);
  await waitFor(page, titleShown, 'the title', 30000, read);
  return page;
}

before(async () => {
  assert.ok(fs.existsSync(path.join(kSite, 'index.html')), `no site at ${kSite}: run make web`);
  server = await harness.serve(kSite);
  browser = await harness.launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

test('the title is where the desktop draws it, at whole and fractional scales; Space, a click or a touch starts a flight', async () => {
  const ways = [
    [{width: 1280, height: 960}, 'key'],  // a whole scale, 2
    [{width: 1366, height: 768}, 'click'],  // a fractional one, 1.6
    [{width: 800, height: 600}, 'touch'],  // 1.25
  ];
  for (const [size, way] of ways) {
    const context = await newContext(browser, {hasTouch: way === 'touch'});
    const page = await open(context, size);
    const fit = pictureFit(size.width, size.height);
    const box = await page.locator('canvas').boundingBox();
    assert.deepEqual([box.x, box.y, box.width, box.height].map(Math.round), [fit.left, fit.top, fit.width, fit.height]);
    await page.waitForTimeout(500);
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
    await context.close();
  }
});

test('a held dive ends in the result screen; the ranking survives a reload and two tabs merge', async () => {
  const context = await newContext();
  const first = await open(context);
  const second = await open(context);  // open while nothing is stored yet

  await first.bringToFront();
  await flyToResult(first);
  await keep(first, 'result');
  const afterFirst = await storedRanking(first);
  assert.ok(afterFirst && afterFirst[0] > 0, `the flight was saved: ${afterFirst}`);

  // The second tab loaded an empty table; its save must keep the first's entry.
  await second.bringToFront();
  await flyToResult(second, 6);
  const both = await storedRanking(second);
  assert.equal(both.filter((v) => v > 0).length, 2, `both tabs' flights are stored: ${both}`);
  assert.ok(both.includes(afterFirst[0]));

  await first.bringToFront();
  await first.reload();
  await waitFor(first, titleShown, 'the title after a reload', 30000);
  await first.waitForTimeout(300);
  assert.deepEqual(rankingRowProblems(await screen(first), both), [], 'the title shows the stored ranking');
  await keep(first, 'title-after-reload');
  await context.close();
});

test('the host\'s settings beside the page are used; an error page with status 200 is not', async () => {
  const cases = [
    // what __config.dat answers                          Esc line  thanks line
    [{body: '0\n', type: 'text/plain'}, true, false],     // exhibition off
    [{body: '1\n1\n', type: 'text/plain'}, false, true],  // one flight a visitor
    [{body: '<!doctype html><h1>Not Found</h1>\n', type: 'text/html'}, false, false],  // defaults: 3 flights
    [{body: 'Not Found\n', type: 'text/plain'}, false, false],
  ];
  const realServer = server;
  try {
    for (const [answer, escLine, thanksLine] of cases) {
      server = await harness.serve(kSite, {'/__config.dat': answer});
      const context = await newContext();
      try {
        const page = await open(context);
        await flyToResult(page, 0);
        await page.waitForTimeout(200);
        const s = await screen(page);
        const what = JSON.stringify(answer.body);
        assert.equal(row(s, ROW_ESC, CHOICE) > 40, escLine, `${what}: the Esc line`);
        assert.equal(row(s, ROW_THANKS, CHOICE) > 40, thanksLine, `${what}: the thanks line`);
      } finally {
        await context.close();
        await server.close();
      }
    }
  } finally {
    server = realServer;
  }
});

test('Esc on the title starts the game afresh in the page', async () => {
  const context = await newContext();
  const page = await open(context);
  // The debug lines (D) show this run's state; a new run starts without them.
  // Several times: the platform closes and opens again each time.
  const debugLines = (s) => count(s, [0, 0, 200, 100], WHITE) > 200;
  for (let run = 0; run < 4; ++run) {
    await tap(page, 'KeyD', 300);
    await waitFor(page, debugLines, 'the debug lines');
    await page.keyboard.down('Escape');
    await page.waitForTimeout(300);
    await page.keyboard.up('Escape');
    const s = await waitFor(page, (t) => !debugLines(t) && titleShown(t), 'the title of a new run');
    assert.ok(panelPlaced(s, PANEL_RANKING, DIM), 'the title overlay is drawn');
  }
  await startFlight(page);
  await context.close();
});

test('sound waits for the first key and never holds the game back', async () => {
  // Headless Chromium never locks audio, so the page's audio is locked the
  // way a visitor's browser locks it: it starts suspended and resumes only
  // within a user's gesture. The page reports the state itself, since
  // playwright's own page scripts would count as a gesture.
  const context = await newContext();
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
    setInterval(() => {
      const audio = window.Module && Module.SDL2 && Module.SDL2.audioContext;
      console.log(`audio: ${audio ? audio.state : 'none'}`);
    }, 100);
  });
  let audio = 'none';
  context.on('console', (message) => {
    const said = /^audio: (\w+)$/.exec(message.text());
    if (said) audio = said[1];
  });
  const page = await open(context, undefined, shown);
  const title = await shown(page);
  await page.waitForTimeout(1500);
  assert.equal(audio, 'suspended', 'locked before any key');
  assert.ok(titleShown(await shown(page)) && titleShown(title), 'the title runs meanwhile');
  await startFlight(page);
  await page.waitForTimeout(300);
  assert.equal(audio, 'running', 'running after the first key');
  await context.close();
});

test('the page logged no error', () => {
  assert.deepEqual(problems, []);
});
