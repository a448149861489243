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
let shown = null;  // the ids shown, to mark the ones just arrived

function show(top) {
  const before = new Set(shown || []);
  rows.replaceChildren();
  for (let i = 0; i < 10; i++) {
    const flight = top[i];
    const row = document.createElement('div');
    row.className = 'row';
    row.textContent = pad(i + 1, 2) + '位 : ' + pad(flight ? flight.distance : 0, 8) + ' m';
    if (flight) {
      row.dataset.id = flight.id;
      if (shown !== null && !before.has(flight.id)) {
        row.classList.add('fresh');
      }
    }
    rows.appendChild(row);
  }
  shown = top.map((flight) => flight.id);
}

// Once a second; after a refusal (429 names its wait) or a lost server,
// the next try waits as long as it was told, at most a minute.
async function poll() {
  let wait = 1000;
  try {
    const answer = await fetch('/api/v1/boards/' + board + '/top?n=10', {cache: 'no-store'});
    if (answer.ok) {
      const body = await answer.json();
      if (shown === null || JSON.stringify(body.top.map((f) => f.id)) !== JSON.stringify(shown)) {
        show(body.top);
      }
      status.classList.remove('lost');
    } else {
      status.classList.add('lost');
      const after = Number(answer.headers.get('Retry-After'));
      wait = after > 0 ? Math.min(after, 60) * 1000 : 2000;
    }
  } catch (e) {
    status.classList.add('lost');
    wait = 2000;
  }
  setTimeout(poll, wait);
}
show([]);
shown = null;
poll();
</script>
</body>
</html>
)";

}  // namespace

std::string BoardPage(const std::string& board) {
  std::string page = kPage;
  const std::string mark = "@BOARD@";
  for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + board.size())) {
    page.replace(at, mark.size(), board);
  }
  return page;
}
