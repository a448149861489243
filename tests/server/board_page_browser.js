// The big screen's page in headless Chromium against a running server: it
// shows the board's ten places, then a flight is sent and its row must
// appear within two seconds, in the game's "%2d位 : %8d m".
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
    return 0;
  } finally {
    await browser.close();
  }
}

main().then((code) => process.exit(code), (e) => {
  console.log(e.message);
  process.exit(1);
});
