// The page's data files (web/host_files.js): which settings bodies count,
// and how saved files and the host's copy are read and written.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {readsAsSettings, fetchSettings, storageKey, pageFiles} = require('../../web/host_files.js');

test('a body reads as settings only when its first two lines are whole numbers', () => {
  const cases = [
    ['1\n3\n', true],
    ['0\n', true],           // one line: the second reads as 0
    ['', true],              // an empty file turns exhibition mode off
    ['1\r\n3\r\n', true],    // written on Windows
    ['  -2 \n+7\t\n', true],
    ['1\n3', true],          // no final line break
    ['1\n3\nnotes for the stand\n', true],  // only two lines are read
    ['1\n\n', false],        // an empty second line is not a number
    ['<!doctype html>\n<title>404</title>\n', false],
    ['<html><body>Not Found</body></html>', false],
    ['{"error": "not found"}', false],
    ['Not Found', false],
    ['1 visitor\n', false],
    ['1\n3\n' + ' '.repeat(5000), false],  // far larger than settings
  ];
  for (const [body, reads] of cases) {
    assert.equal(readsAsSettings(body), reads, JSON.stringify(body.slice(0, 40)));
  }
});

test('the settings are fetched uncached; errors, HTML and failed requests count as none', async () => {
  const answer = (status, type, body) => async (url, options) => {
    assert.equal(url, '__config.dat');
    assert.equal(options.cache, 'no-store');
    return new Response(body, {status, headers: {'Content-Type': type}});
  };
  assert.equal(await fetchSettings(answer(200, 'application/octet-stream', '0\n5\n'), '__config.dat'), '0\n5\n');
  assert.equal(await fetchSettings(answer(200, 'text/plain', '1\n1\n'), '__config.dat'), '1\n1\n');
  assert.equal(await fetchSettings(answer(404, 'text/plain', '0\n'), '__config.dat'), null);
  assert.equal(await fetchSettings(answer(200, 'text/html; charset=utf-8', '0\n'), '__config.dat'), null);
  assert.equal(await fetchSettings(answer(200, 'text/plain', '<!doctype html>'), '__config.dat'), null);
  assert.equal(await fetchSettings(async () => { throw new TypeError('offline'); }, '__config.dat'), null);
  // Bytes are read one to one: a stray byte past ASCII is no number.
  const bytes = (list) => answer(200, 'text/plain', new Uint8Array(list));
  assert.equal(await fetchSettings(bytes([0x31, 0x0a, 0x32, 0x0a]), '__config.dat'), '1\n2\n');
  assert.equal(await fetchSettings(bytes([0x31, 0x0a, 0xff, 0x0a]), '__config.dat'), null);
});

class MemoryStorage {
  constructor() { this.items = new Map(); }
  getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  setItem(key, value) { this.items.set(key, String(value)); }
}

test('saved files shadow the host copy, per page folder', () => {
  const storage = new MemoryStorage();
  const host = new Map([['__config.dat', '0\n']]);
  const here = pageFiles(storage, 'https://example.org/games/myupo/index.html', host);
  const elsewhere = pageFiles(storage, 'https://example.org/other/', new Map());
  assert.equal(here.read('__ranking.dat'), null);
  assert.equal(here.read('__config.dat'), '0\n');
  assert.ok(here.store('__ranking.dat', '12\n0\n'));
  assert.equal(here.read('__ranking.dat'), '12\n0\n');
  assert.equal(elsewhere.read('__ranking.dat'), null);  // another folder, another ranking
  assert.equal(storageKey('https://example.org/games/myupo/', 'x'), storageKey('https://example.org/games/myupo/index.html', 'x'));
  // Every byte value survives a save.
  const all = Array.from({length: 256}, (_, i) => String.fromCharCode(i)).join('');
  assert.ok(here.store('bytes', all));
  assert.equal(here.read('bytes'), all);
});

test('storage the browser refuses reads as no file and fails saves', () => {
  const refusing = {
    getItem() { throw new DOMException('denied', 'SecurityError'); },
    setItem() { throw new DOMException('full', 'QuotaExceededError'); },
  };
  const files = pageFiles(refusing, 'https://example.org/', new Map([['__config.dat', '1\n1\n']]));
  assert.equal(files.read('__ranking.dat'), null);
  assert.equal(files.read('__config.dat'), '1\n1\n');
  assert.equal(files.store('__ranking.dat', '5\n'), false);
  const none = pageFiles(null, 'https://example.org/', new Map());
  assert.equal(none.read('__ranking.dat'), null);
  assert.equal(none.store('__ranking.dat', '5\n'), false);
});
