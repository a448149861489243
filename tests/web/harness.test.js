// The browser harness's own parts: PNG decoding and the site's server.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const {serve, decodePng} = require('./harness.js');
const {acceptedCodings} = require('../../scripts/web/serve.js');

test('decodes PNGs of every colour type and filter as PIL wrote them', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'myupo-png-'));
  // A noisy picture makes the encoder pick different row filters.
  execFileSync('/usr/bin/python3', ['-c', `
import random, sys
from PIL import Image
random.seed(3)
w, h = 37, 23
px = [((x * 7 + y * 3) % 256, random.randrange(256), (x * y) % 256, (x * 11) % 256) for y in range(h) for x in range(w)]
for mode in ("RGBA", "RGB", "L", "LA"):
    im = Image.new("RGBA", (w, h)); im.putdata(px)
    im = im.convert(mode)
    im.save(sys.argv[1] + "/" + mode + ".png")
    open(sys.argv[1] + "/" + mode + ".rgba", "wb").write(im.convert("RGBA").tobytes())
`, dir]);
  for (const mode of ['RGBA', 'RGB', 'L', 'LA']) {
    const image = decodePng(fs.readFileSync(path.join(dir, mode + '.png')));
    assert.equal(image.width, 37);
    assert.equal(image.height, 23);
    assert.ok(image.rgba.equals(fs.readFileSync(path.join(dir, mode + '.rgba'))), mode);
  }
  fs.rmSync(dir, {recursive: true});
  assert.throws(() => decodePng(Buffer.from('GIF89a.........')), /not a PNG/);
});

test('serves files of its folder with their types and nothing outside it', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'myupo-serve-'));
  fs.mkdirSync(path.join(dir, 'site'));
  fs.writeFileSync(path.join(dir, 'site', 'index.html'), '<p>hi</p>');
  fs.writeFileSync(path.join(dir, 'site', 'game.wasm'), Buffer.from([0, 97, 115, 109]));
  fs.writeFileSync(path.join(dir, 'secret.txt'), 'no');
  const server = await serve(path.join(dir, 'site'));
  try {
    assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    const index = await fetch(server.url);
    assert.equal(index.status, 200);
    assert.equal(await index.text(), '<p>hi</p>');
    const wasm = await fetch(server.url + 'game.wasm');
    assert.equal(wasm.headers.get('content-type'), 'application/wasm');
    assert.equal((await fetch(server.url + 'missing.js')).status, 404);
    assert.notEqual((await fetch(server.url + '%2e%2e/secret.txt')).status, 200);
  } finally {
    await server.close();
    fs.rmSync(dir, {recursive: true});
  }
});

test('answers a path it was given with that answer', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'myupo-serve-'));
  fs.writeFileSync(path.join(dir, 'a.txt'), 'file');
  const server = await serve(dir, {'/a.txt': {status: 200, type: 'text/html', body: '<h1>oops</h1>'},
                                   '/gone': {status: 410, body: 'x'}});
  try {
    const a = await fetch(server.url + 'a.txt');
    assert.equal(a.headers.get('content-type'), 'text/html');
    assert.equal(await a.text(), '<h1>oops</h1>');
    assert.equal((await fetch(server.url + 'gone')).status, 410);
  } finally {
    await server.close();
    fs.rmSync(dir, {recursive: true});
  }
});

// The raw answer: node's fetch would undo the compression.
function get(url, acceptEncoding) {
  return new Promise((resolve, reject) => {
    http.get(url, {headers: acceptEncoding ? {'Accept-Encoding': acceptEncoding} : {}}, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({headers: response.headers, body: Buffer.concat(chunks)}));
    }).on('error', reject);
  });
}

test('compresses what gains by it, as the browser accepts', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'myupo-serve-'));
  const text = Buffer.from('var game = 1;\n'.repeat(2000));
  const noise = crypto.randomBytes(20000);
  fs.writeFileSync(path.join(dir, 'index.js'), text);
  fs.writeFileSync(path.join(dir, 'index.wasm'), text);
  fs.writeFileSync(path.join(dir, 'noise.data'), noise);
  fs.writeFileSync(path.join(dir, 'sprite.png'), text);  // as good as compressed already, by its type
  const server = await serve(dir);
  const cases = [
    // file, Accept-Encoding, coding expected, how to undo it
    ['index.js', 'gzip, deflate', 'gzip', zlib.gunzipSync],
    ['index.js', 'gzip, deflate, br', 'br', zlib.brotliDecompressSync],
    ['index.wasm', 'br;q=0, gzip', 'gzip', zlib.gunzipSync],
    ['index.js', '', undefined, (b) => b],
    ['index.js', 'identity', undefined, (b) => b],
    ['noise.data', 'gzip, br', undefined, (b) => b],
    ['sprite.png', 'gzip, br', undefined, (b) => b],
  ];
  try {
    for (const [file, accept, coding, undo] of cases) {
      const {headers, body} = await get(server.url + file, accept);
      const what = `${file} for "${accept}"`;
      assert.equal(headers['content-encoding'], coding, what);
      assert.equal(Number(headers['content-length']), body.length, what);
      assert.ok(undo(body).equals(fs.readFileSync(path.join(dir, file))), what);
      if (coding) assert.ok(body.length < text.length / 10, what);
    }
    assert.equal((await get(server.url + 'index.wasm', 'gzip')).headers.vary, 'Accept-Encoding');
    // A changed file is compressed afresh.
    fs.writeFileSync(path.join(dir, 'index.js'), 'changed();\n'.repeat(500));
    const again = await get(server.url + 'index.js', 'gzip');
    assert.equal(zlib.gunzipSync(again.body).toString(), 'changed();\n'.repeat(500));
  } finally {
    await server.close();
    fs.rmSync(dir, {recursive: true});
  }
  assert.deepEqual(acceptedCodings('gzip;q=0.5, BR;q=1'), ['br', 'gzip']);
  assert.deepEqual(acceptedCodings('gzip;q=0'), []);
  assert.deepEqual(acceptedCodings(undefined), []);
});
