// The site served as a host should serve it (make web-serve, and the browser
// tests and benchmarks through tests/web/harness.js): each file with its
// type, the code as application/wasm so the browser compiles it while it
// downloads, and every file that gains by it compressed, brotli or gzip as
// the browser accepts (browsers offer brotli to https and localhost). A file is
// compressed once and kept while it stays unchanged.
//
// node scripts/web/serve.js FOLDER [PORT]   (127.0.0.1 only; PORT 8000)
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.dat': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.ttf': 'font/ttf',
  '.ogg': 'audio/ogg',
  '.txt': 'text/plain; charset=utf-8',
  '.zip': 'application/zip',
};

// Already compressed in themselves: sent as they are.
const kStored = new Set(['.png', '.ogg', '.zip']);

// A compressed copy is sent only when it saves at least this much.
const kMinSaving = 0.05;

const kCoders = {
  br: (body) => zlib.brotliCompressSync(body, {
    params: {[zlib.constants.BROTLI_PARAM_QUALITY]: 9, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: body.length},
  }),
  gzip: (body) => zlib.gzipSync(body, {level: 9}),
};

// The codings the request accepts, best first, by the names above.
function acceptedCodings(header) {
  const accepted = new Set();
  for (const part of String(header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => /^\s*q=([\d.]+)\s*$/.exec(p)).find(Boolean);
    if (!q || Number(q[1]) > 0) accepted.add(name);
  }
  return Object.keys(kCoders).filter((name) => accepted.has(name));
}

// file -> {mtimeMs, size, coded: {coding: Buffer or null}}
const cache = new Map();

function codedBody(file, stat, body, coding) {
  let entry = cache.get(file);
  if (!entry || entry.mtimeMs !== stat.mtimeMs || entry.size !== stat.size) {
    entry = {mtimeMs: stat.mtimeMs, size: stat.size, coded: {}};
    cache.set(file, entry);
  }
  if (!(coding in entry.coded)) {
    const coded = kCoders[coding](body);
    entry.coded[coding] = coded.length <= body.length * (1 - kMinSaving) ? coded : null;
  }
  return entry.coded[coding];
}

function sendFile(request, response, file) {
  fs.stat(file, (statError, stat) => {
    if (statError || !stat.isFile()) {
      response.writeHead(404).end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const ext = path.extname(file);
      const headers = {'Content-Type': kTypes[ext] || 'application/octet-stream'};
      if (!kStored.has(ext)) {
        headers['Vary'] = 'Accept-Encoding';
        for (const coding of acceptedCodings(request.headers['accept-encoding'])) {
          const coded = codedBody(file, stat, body, coding);
          if (coded) {
            headers['Content-Encoding'] = coding;
            body = coded;
            break;
          }
        }
      }
      headers['Content-Length'] = body.length;
      response.writeHead(200, headers);
      response.end(request.method === 'HEAD' ? undefined : body);
    });
  });
}

// Serves `folder` read-only on 127.0.0.1 (a free port unless `port` is
// given) until close(). A path in `answers` ({'/x': {status, type, body}})
// gets that answer instead: a host's own file, or its error page.
function serve(folder, answers = {}, port = 0) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const urlPath = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const answer = answers[urlPath];
    if (answer) {
      response.writeHead(answer.status || 200, {'Content-Type': answer.type || 'application/octet-stream'});
      response.end(answer.body);
      return;
    }
    let file = path.join(root, urlPath);
    if (file !== root && !file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    if (urlPath.endsWith('/')) file = path.join(file, 'index.html');
    sendFile(request, response, file);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

module.exports = {serve, acceptedCodings};

if (require.main === module) {
  const [folder, port = '8000'] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node scripts/web/serve.js FOLDER [PORT]');
    process.exit(2);
  }
  serve(folder, {}, Number(port)).then((server) => console.log(`serving ${folder} at ${server.url} (Ctrl-C stops)`),
                                       (error) => {
                                         console.error(`cannot serve: ${error.message}`);
                                         process.exit(1);
                                       });
}
