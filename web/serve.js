// node web/serve.js DIR [PORT]: serves the built site on 127.0.0.1, as any
// static host would (a page opened as a file cannot load its WebAssembly).
// PORT 0 takes a free port; the address goes to standard output. Where the
// browser takes them, the build's precompressed copies (FILE.br, FILE.gz)
// go out in place of a file, unless the file is newer than its copy.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const Types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.bin': 'application/octet-stream', '.png': 'image/png', '.svg': 'image/svg+xml',
};
const Encodings = [['br', '.br'], ['gzip', '.gz']];

// The encodings a request's Accept-Encoding takes (q=0 refuses one).
function accepted(header) {
  const taken = new Set();
  for (const part of String(header || '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    if (!parameters.some((p) => /^\s*q=0(\.0*)?\s*$/.test(p))) taken.add(name.trim());
  }
  return taken;
}

// The file to send for a request: a precompressed copy when one is taken
// and up to date, else the file itself.
function pick(file, acceptEncoding, done) {
  fs.stat(file, (error, stat) => {
    if (error || !stat.isFile()) return done(null);
    const taken = accepted(acceptEncoding);
    const next = (i) => {
      if (i === Encodings.length) return done({ name: file, encoding: null });
      const [encoding, suffix] = Encodings[i];
      if (!taken.has(encoding)) return next(i + 1);
      fs.stat(file + suffix, (copyError, copy) => {
        if (!copyError && copy.isFile() && copy.mtimeMs >= stat.mtimeMs) done({ name: file + suffix, encoding });
        else next(i + 1);
      });
    };
    return next(0);
  });
}

// options.headers: more headers for every answer (a Content-Security-Policy, say).
function serve(root, port, ready, options = {}) {
  root = path.resolve(root);
  const server = http.createServer((request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    pick(file, request.headers['accept-encoding'], (chosen) => {
      if (chosen === null) {
        response.writeHead(404, options.headers).end();
        return;
      }
      fs.readFile(chosen.name, (error, data) => {
        if (error) {
          response.writeHead(404, options.headers).end();
          return;
        }
        const headers = { ...options.headers, 'Content-Type': Types[path.extname(file)] || 'application/octet-stream',
          'Content-Length': data.length, Vary: 'Accept-Encoding' };
        if (chosen.encoding) headers['Content-Encoding'] = chosen.encoding;
        response.writeHead(200, headers);
        response.end(request.method === 'HEAD' ? undefined : data);
      });
    });
  });
  server.listen(port, '127.0.0.1', () => ready(server));
  return server;
}

module.exports = { serve };

if (require.main === module) {
  const root = path.resolve(process.argv[2] || 'build-web/site');
  serve(root, Number(process.argv[3] || 8437), (server) => {
    console.log(`Tarifex: http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
  });
}
