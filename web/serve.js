// node web/serve.js DIR [PORT]: serves the built site on 127.0.0.1, as any
// static host would (a page opened as a file cannot load its WebAssembly).
// PORT 0 takes a free port; the address goes to standard output.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const Types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.bin': 'application/octet-stream', '.png': 'image/png',
};

function serve(root, port, ready) {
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
    if (!file.startsWith(path.resolve(root) + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': Types[path.extname(file)] || 'application/octet-stream' });
      response.end(data);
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
