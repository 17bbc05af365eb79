// node web/pack.js IN OUT: a file of the site as it goes out. Page sources
// (.js, .css, .html) lose their comments and indentation, which only their
// readers need; then every file is written beside itself compressed
// (OUT.br, OUT.gz) for a server that sends precompressed files
// (web/serve.js, the settings in docs/web.md). node IN OUT --as-is: compressed
// copies only, of a file the build made (the program, the font).
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const zlib = require('zlib');

const [input, output, how] = process.argv.slice(2);
let data = fs.readFileSync(input);

// Whole-line comments only, so that nothing inside a string can be taken
// for one; the page's scripts keep no text across lines.
function stripScript(text) {
  const lines = text.split('\n').map((line) => line.trim()).filter((line) => line !== '' && !line.startsWith('//'));
  const result = lines.join('\n') + '\n';
  new vm.Script(result, { filename: input });  // still a script: throws if the stripping broke it
  return result;
}
const stripStyle = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '').split('\n').map((line) => line.trim())
  .filter((line) => line !== '').join('\n') + '\n';
const stripPage = (text) => text.replace(/<!--[\s\S]*?-->\n?/g, '');

if (how !== '--as-is') {
  const strip = { '.js': stripScript, '.css': stripStyle, '.html': stripPage }[path.extname(input)];
  if (strip) data = Buffer.from(strip(data.toString('utf8')));
  fs.writeFileSync(output, data);
}
fs.writeFileSync(`${output}.gz`, zlib.gzipSync(data, { level: 9 }));
fs.writeFileSync(`${output}.br`, zlib.brotliCompressSync(data, {
  params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length },
}));
