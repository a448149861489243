// The big screen's page in headless Chromium against a running server: it
// shows the board's ten places, then a flight is sent and its row must
// appear within two seconds, in the game's "%2d位 : %8d m". Then the same
// page against scripted answers: it asks again at once with the version it
// was given, backs off after failures, and marks an answer the server could
// not refresh, a lost server and a board not made.
//
//   node tests/server/board_page_browser.js PORT BOARD REPLAY [SHOT.png]
// Exit 0: seen in time; 77: no Chromium or playwright here; 1: a fault.
'use strict';
const fs = require('node:fs');

async function main() {
  const [port, board, replayPath, shot] = process.argv.slice(2);
  let harness;
  try {
    harness = require('../web/harness.js');
    require.resolve('playwright-core');
  } catch (e) {
    console.log('no playwright-core: ' + e.message);
    return 77;
  }
  if (!fs.existsSync(process.env.MYUPO_CHROMIUM || '/usr/bin/chromium')) {
    console.log('no Chromium');
    return 77;
  }
  const base = `http://127.0.0.1:${port}`;
  const browser = await harness.launch();
  try {
    const page = await browser.newPage({viewport: {width: 960, height: 720}});
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    const foreign = [];
    page.on('request', (r) => !r.url().startsWith(base) && foreign.push(r.url()));
    // Each top request and the version its answer gave, in order.
    const tops = [];
    page.on('request', (r) => r.url().includes('/top?') && tops.push({url: r.url(), version: undefined}));
    page.on('response', async (r) => {
      const asked = tops.find((t) => t.url === r.url() && t.version === undefined);
      if (asked) asked.version = r.ok() ? (await r.json().catch(() => ({}))).version : null;
    });
    await page.goto(`${base}/boards/${board}`);
    await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 10);
    const empty = await page.$$eval('#rows .row', (rows) => rows.map((row) => row.textContent));
    if (empty[0] !== ' 1位 :        0 m' || empty[9] !== '10位 :        0 m') {
      throw new Error('an empty board shows ' + JSON.stringify(empty));
    }

    const replay = fs.readFileSync(replayPath);
    const sent = await fetch(`${base}/api/v1/boards/${board}/flights`, {method: 'POST', body: replay});
    const answered = Date.now();
    const answer = await sent.json();
    if (sent.status !== 201) {
      throw new Error(`the flight was answered ${sent.status} ${JSON.stringify(answer)}`);
    }
    const row = await page.waitForSelector(`#rows .row[data-id="${answer.id}"]`, {timeout: 5000});
    const after = Date.now() - answered;
    const text = await row.textContent();
    const expected = ' 1位 : ' + String(answer.distance).padStart(8, ' ') + ' m';
    if (text !== expected) {
      throw new Error(`the row reads ${JSON.stringify(text)}, not ${JSON.stringify(expected)}`);
    }
    if (shot) {
      await page.screenshot({path: shot});
    }
    console.log(`the flight of ${answer.distance} m shown ${after} ms after it was kept`);
    if (after > 2000) {
      throw new Error(`shown ${after} ms after it was kept, more than 2 s`);
    }
    if (foreign.length > 0 || errors.length > 0) {
      throw new Error('other resources: ' + foreign.join(' ') + '; errors: ' + errors.join(' '));
    }
    if (new URL(tops[0].url).searchParams.has('wait')) {
      throw new Error('the first request waits on a version: ' + tops[0].url);
    }
    // A server that gives versions is asked to hold on the one it gave last.
    for (let i = 1; i < tops.length; i++) {
      const given = tops[i - 1].version;
      const asked = new URL(tops[i].url).searchParams.get('wait');
      if (typeof given === 'string' && asked !== given) {
        throw new Error(`request ${i} waits on ${asked}, not on the ${given} just given`);
      }
    }
    await scripted(browser, base, board);
    return 0;
  } finally {
    await browser.close();
  }
}

// The page on answers scripted one by one: each step answers one request
// (after `hold` ms) and checks it and what the page then shows.
async function scripted(browser, base, board) {
  const page = await browser.newPage({viewport: {width: 960, height: 720}});
  const faults = [];
  page.on('pageerror', (e) => faults.push(e.message));
  const row = (id, distance) => ({id, distance, at: '2026-12-15T04:00:00Z'});
  const a = row('a'.repeat(32), 500);
  const b = row('b'.repeat(32), 600);
  const ok = (top, version, stale = false) => ({status: 200, body: {board, top, version, stale}});
  const steps = [
    {answer: ok([a], 'v1'), wait: null, rows: [500], mark: ''},
    {answer: ok([b, a], 'v2'), wait: 'v1', hold: 500, at: 'at once', rows: [600, 500], fresh: [b.id], mark: ''},
    {answer: ok([b, a], 'v2', true), wait: 'v2', at: 'at once', rows: [600, 500], mark: '更新待ち'},
    // The flight of 600 m taken off.
    {answer: ok([a], 'v3'), wait: null, at: 1000, rows: [500], mark: ''},
    {answer: {status: 503, body: {error: 'busy'}}, wait: 'v3', at: 'at once', rows: [500], mark: '接続待ち'},
    {answer: 'no answer', wait: null, at: 1000, rows: [500], mark: '接続待ち'},
    {answer: {status: 404, body: {error: 'no such board'}}, wait: null, at: 2000, panel: ['ボード未登録'], mark: ''},
    {answer: ok([a], 'v4'), wait: null, at: 4000, rows: [500], mark: ''},
    {answer: 'held', wait: 'v4', at: 'at once'},
  ];
  const requests = [];  // {url, time, answered}
  // Each answer waits until what the page showed before it was checked.
  for (const step of steps) step.checked = new Promise((resolve) => (step.release = resolve));
  let open = 0;
  let most = 0;
  await page.route('**/top?*', async (route) => {
    const step = steps[requests.length];
    const request = {url: route.request().url(), time: Date.now(), answered: null};
    requests.push(request);
    most = Math.max(most, ++open);
    if (!step || step.answer === 'held') return;  // never answered: the page waits on it
    await step.checked;
    await new Promise((resolve) => setTimeout(resolve, step.hold || 0));
    request.answered = Date.now();
    --open;
    if (step.answer === 'no answer') {
      await route.abort('connectionrefused');
    } else {
      await route.fulfill({status: step.answer.status, contentType: 'application/json',
                           body: JSON.stringify(step.answer.body)});
    }
  });
  await page.goto(`${base}/boards/${board}`);
  for (let i = 0; i < steps.length; i++) {
    const step = steps[i];
    const said = `step ${i}`;
    const deadline = Date.now() + 15000;
    while (requests.length <= i && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    if (requests.length <= i) throw new Error(`${said}: no request`);
    const {url, time} = requests[i];
    const before = i > 0 ? requests[i - 1].answered : 0;
    const wait = new URL(url).searchParams.get('wait');
    if (wait !== step.wait) throw new Error(`${said}: asked with wait=${wait}, not ${step.wait}`);
    if (i > 0) {
      const gap = time - before;
      if (step.at === 'at once' && gap > 300) throw new Error(`${said}: asked ${gap} ms after the answer, not at once`);
      if (typeof step.at === 'number' && (gap < step.at * 0.9 || gap > step.at + 1500)) {
        throw new Error(`${said}: asked ${gap} ms after the answer, not after ${step.at} ms`);
      }
    }
    if (i === 0) {
      step.release();
      continue;
    }
    // What the page shows after the previous step's answer.
    const shown = steps[i - 1];
    const seen = await page.evaluate(() => ({
      rows: [...document.querySelectorAll('#rows .row')].map((r) => r.textContent),
      fresh: [...document.querySelectorAll('#rows .row.fresh')].map((r) => r.dataset.id),
      mark: getComputedStyle(document.getElementById('board'), '::after').content,
    }));
    const expected = shown.panel || [...Array(10).keys()].map((p) =>
      String(p + 1).padStart(2, ' ') + '位 : ' + String(shown.rows[p] || 0).padStart(8, ' ') + ' m');
    const marked = shown.mark ? seen.mark === `" — ${shown.mark}"` : ['none', 'normal'].includes(seen.mark);
    if (JSON.stringify(seen.rows) !== JSON.stringify(expected) || !marked ||
        (shown.fresh && JSON.stringify(seen.fresh) !== JSON.stringify(shown.fresh))) {
      throw new Error(`step ${i - 1}: the page shows ${JSON.stringify(seen)}`);
    }
    step.release();
  }
  if (most !== 1) throw new Error(`${most} requests under way at once`);
  if (faults.length > 0) throw new Error('errors: ' + faults.join(' '));
  console.log(`the page asked ${requests.length} times on scripted answers, as each answer said`);
  await page.close();
}

main().then((code) => process.exit(code), (e) => {
  console.log(e.message);
  process.exit(1);
});
