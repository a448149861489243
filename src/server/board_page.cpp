/*
 * Builds the big screen's page: one HTML document with its style and script inline, with the
 * board's name put into its title, footer and script. The script asks the server for the board's
 * top ten one request at a time. It passes the version of the list it shows, so the server can
 * hold the answer until the list changes, and redraws the ten rows only when ids or distances
 * differ. Rows whose ids were not in the previous list turn yellow, and a 404 shows that the board
 * is not registered. Failures and stale answers add a note to the footer and back off.
 */
#include "server/board_page.h"

namespace {

// The title's colours: the sky image's top and bottom, the ranking panel's
// (100,100,120) at alpha 128 with white text, the title's orange shadow,
// and the prompt's yellow for a row just arrived. Sizes are in 1/640 of
// the stage, kept at 4:3 whatever the screen, as the game's window is.
// The faces are the game's own when the screen has them installed.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ミュポ 飛距離ランキング — @BOARD@</title>
<link rel="icon" href="data:,">
<style>
html, body { margin: 0; height: 100%; overflow: hidden; }
body {
  background: linear-gradient(rgb(67,115,187), rgb(126,170,217) 37%, rgb(202,223,238) 62%, rgb(242,231,220));
  display: flex; align-items: center; justify-content: center;
  font-family: "IPAGothic", "IPAゴシック", "Noto Sans Mono CJK JP", monospace;
  color: #fff;
}
#stage { --u: min(100vw / 640, 100vh / 480); width: calc(640 * var(--u)); height: calc(480 * var(--u));
  position: relative; }
h1 { position: absolute; top: calc(10 * var(--u)); width: 100%; margin: 0; text-align: center;
  font-size: calc(64 * var(--u)); font-weight: normal;
  text-shadow: calc(2 * var(--u)) calc(2 * var(--u)) 0 rgb(255,200,2); }
#panel { position: absolute; left: calc(190 * var(--u)); top: calc(100 * var(--u));
  width: calc(260 * var(--u)); height: calc(350 * var(--u)); box-sizing: border-box;
  padding: calc(14 * var(--u)) calc(24 * var(--u)); background: rgba(100,100,120,0.5); }
#heading, .row { font-size: calc(24 * var(--u)); line-height: calc(30 * var(--u)); white-space: pre; }
.row.fresh { color: rgb(255,255,0); }
#board { position: absolute; bottom: calc(6 * var(--u)); width: 100%; text-align: center;
  font-size: calc(14 * var(--u)); color: rgba(60,60,90,0.9); }
#board.lost::after { content: " — 接続待ち"; }
#board.stale::after { content: " — 更新待ち"; }
</style>
</head>
<body>
<div id="stage">
<h1>ミュポ</h1>
<div id="panel"><div id="heading">飛距離ランキング</div><div id="rows"></div></div>
<div id="board">@BOARD@</div>
</div>
<script>
'use strict';
const board = '@BOARD@';
const rows = document.getElementById('rows');
const status = document.getElementById('board');
const pad = (value, width) => String(value).padStart(width, ' ');
let shown = null;  // the ids and distances shown, to mark the ones just arrived
let version = null;  // the shown top's, for the server to hold the next answer on
let failures = 0;  // in a row, for the wait before the next try

function line(text, id, fresh) {
  const row = document.createElement('div');
  row.className = fresh ? 'row fresh' : 'row';
  row.textContent = text;
  if (id) {
    row.dataset.id = id;
  }
  return row;
}

function show(top) {
  const before = new Set((shown || []).map((flight) => flight.id));
  const shownBefore = shown !== null;
  rows.replaceChildren();
  for (let i = 0; i < 10; i++) {
    const flight = top[i];
    const text = pad(i + 1, 2) + '位 : ' + pad(flight ? flight.distance : 0, 8) + ' m';
    rows.appendChild(line(text, flight && flight.id, flight && shownBefore && !before.has(flight.id)));
  }
  shown = top.map((flight) => ({id: flight.id, distance: flight.distance}));
}

// The board's operator has not made it (or took it away): no rows to show.
function unknown() {
  rows.replaceChildren(line('ボード未登録'));
  shown = null;
}

// One request at a time: the server holds each answer until the top
// differs from the version shown (or 25 s pass), so the next is asked at
// once and a new flight, or one taken off, shows as it happens. After no
// answer, a refusal or an answer from a database out of reach, the next
// waits 1 s doubling to 10 s (or as long as a refusal says, at most a
// minute) and asks for the top as it is, so the mark goes as soon as it may.
async function poll() {
  const asked = Date.now();
  const heldOn = version;
  const giveUp = new AbortController();
  const timer = setTimeout(() => giveUp.abort(), 40000);
  let next = 0;
  try {
    const wait = heldOn !== null ? '&wait=' + encodeURIComponent(heldOn) : '';
    const answer = await fetch('/api/v1/boards/' + board + '/top?n=10' + wait, {cache: 'no-store', signal: giveUp.signal});
    if (answer.ok) {
      const body = await answer.json();
      const top = body.top.map((flight) => ({id: flight.id, distance: flight.distance}));
      if (JSON.stringify(top) !== JSON.stringify(shown)) {
        show(body.top);
      }
      const stale = body.stale === true;
      status.className = stale ? 'stale' : '';
      version = typeof body.version === 'string' && !stale ? body.version : null;
      failures = stale ? failures + 1 : 0;
      if (stale) {
        next = Math.min(1000 * 2 ** (failures - 1), 10000);
      } else if (version === null || (version === heldOn && Date.now() - asked < 1000)) {
        next = 1000;  // a server that does not hold its answers: once a second
      }
    } else {
      failures++;
      version = null;
      if (answer.status === 404) {
        status.className = '';
        unknown();
      } else {
        status.className = 'lost';
      }
      const after = Number(answer.headers.get('Retry-After'));
      next = after > 0 ? Math.min(after, 60) * 1000 : Math.min(1000 * 2 ** (failures - 1), 10000);
    }
  } catch (e) {
    failures++;
    version = null;
    status.className = 'lost';
    next = Math.min(1000 * 2 ** (failures - 1), 10000);
  }
  clearTimeout(timer);
  setTimeout(poll, next);
}
show([]);
shown = null;
poll();
</script>
</body>
</html>
)";

}  // namespace

// Copies the page and replaces each marker with the name, which goes unescaped into a request path
// and a single-quoted script string, as the header's rule on checked names allows. In the script,
// the first answer after loading marks no row, because shown starts as null. The wait after
// failures in a row is 1, 2, 4 and 8 s, then 10 s from the fifth on. A Retry-After of 90 is held
// to 60 s. A request still open after 40 s is aborted and counts as a failure.
std::string BoardPage(const std::string& board) {
  std::string page = kPage;
  const std::string mark = "@BOARD@";
  // The next search starts after the name just put in, so a name that itself contains the marker
  // is never searched again and the loop always ends, with each marker of the page replaced once.
  for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + board.size())) {
    page.replace(at, mark.size(), board);
  }
  return page;
}
