// The browser edition in headless Chromium and Firefox: node
// tests/web/browser-test.mjs SITE INSIDER_SITE INSIDER_CODE. Each site is
// served on 127.0.0.1; the screens are compared with the fixtures of the
// terminal tests, through the page's tarifexScreen() and through its text
// copy, and screenshots of the canvas dot for dot with a picture that this
// test draws itself from the program's cells and the console font; then the
// page around the screen: its fit in desktop and phone windows, the keys it
// leaves to the browser, blinking, failures, what a screen reader gets.
// Prints the page's figures; writes the pictures of the page in
// docs/screenshots (web-desktop.png, web-phone.png).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const { serve } = require(path.join(root, 'web', 'serve.js'));

const [siteDir, insiderSiteDir, insiderCode] = process.argv.slice(2);
if (!siteDir || !insiderSiteDir || !insiderCode) {
  console.error('usage: browser-test.mjs SITE INSIDER_SITE INSIDER_CODE');
  process.exit(2);
}

const Columns = 80, Rows = 25, CellWidth = 9, CellHeight = 16;
const Width = Columns * CellWidth, Height = Rows * CellHeight;

// ------------------------------------------------------------ the checks

// TARIFEX_ONLY=REGEX runs the checks whose names match, while working on them.
let passed = 0, failed = 0;
const only = process.env.TARIFEX_ONLY ? new RegExp(process.env.TARIFEX_ONLY) : null;
async function check(name, run, say = console.log) {
  if (only !== null && !only.test(name)) return;
  const began = Date.now();
  try {
    await run();
    ++passed;
    say(`ok - ${name} (${((Date.now() - began) / 1000).toFixed(1)} s)`);
  } catch (error) {
    ++failed;
    say(`not ok - ${name}\n  ${String(error.stack || error).split('\n').slice(0, 12).join('\n  ')}`);
  }
}

// ------------------------------------------------------------ fixtures

// tests/fixtures/*.screen, read as tests/support/ScreenFixture.cpp reads them.
function loadFixture(name) {
  const legend = new Map();
  let first = null, cursor = null, section = null;
  const text = [], colours = [];
  const inside = (line) => {
    const a = line.indexOf('|'), b = line.lastIndexOf('|');
    return a === b ? '' : line.slice(a + 1, b);
  };
  for (const line of fs.readFileSync(path.join(root, 'tests', 'fixtures', name), 'utf8').split('\n')) {
    if (line === '' || line[0] === '#') continue;
    if (line.startsWith('legend:')) {
      for (const entry of line.slice(7).trim().split(/\s+/)) {
        const m = /^(.)=(\d+)\/(\d+)$/.exec(entry);
        assert.ok(m, `${name}: legend entry ${entry}`);
        legend.set(m[1], [Number(m[2]) & 15, Number(m[3]) & 7, Number(m[2]) >= 128 ? 1 : 0]);
        if (first === null) first = m[1];
      }
    } else if (line.startsWith('cursor:')) {
      cursor = line.slice(7).trim().split(',').map(Number);
    } else if (line.startsWith('text:')) {
      section = text;
    } else if (line.startsWith('colours:')) {
      section = colours;
    } else if (section !== null && line.includes('|')) {
      section.push(inside(line));
    }
  }
  const rows = [], attributes = [];
  for (let r = 0; r < Rows; ++r) {
    const chars = [...(text[r] || '')], letters = [...(colours[r] || '')];
    assert.ok(chars.length <= Columns && letters.length <= Columns, `${name}: row ${r + 1} is too long`);
    rows.push(chars.join('').padEnd(Columns, ' '));
    attributes.push(Array.from({ length: Columns }, (_, c) => {
      const attribute = legend.get(letters[c] || first);
      assert.ok(attribute, `${name}: letter ${letters[c]} is not in the legend`);
      return attribute;
    }));
  }
  return { name, rows, attributes, cursor };
}

// Every cell's character and colours, the cursor, and the page's text copy.
function expectScreen(shown, textCopy, fixture) {
  const problems = [];
  for (let r = 0; r < Rows; ++r) {
    if (shown.rows[r] !== fixture.rows[r]) problems.push(`row ${r + 1}: shows |${shown.rows[r]}|\n        wants |${fixture.rows[r]}|`);
    for (let c = 0; c < Columns; ++c) {
      const [, fg, bg, blink] = shown.cells[r][c];
      const [wantFg, wantBg, wantBlink] = fixture.attributes[r][c];
      if (fg !== wantFg || bg !== wantBg || blink !== wantBlink) {
        problems.push(`cell ${c + 1},${r + 1}: colours ${fg}/${bg}${blink ? ' blinking' : ''}, wants ${wantFg}/${wantBg}${wantBlink ? ' blinking' : ''}`);
        break;
      }
    }
  }
  if (fixture.cursor && (shown.cursor[0] !== fixture.cursor[0] || shown.cursor[1] !== fixture.cursor[1]))
    problems.push(`cursor at ${shown.cursor}, wants ${fixture.cursor}`);
  if (textCopy !== null) {
    const copy = textCopy.split('\n');
    const want = fixture.rows.map((row) => row.trimEnd());
    for (let r = 0; r < Rows; ++r)
      if (copy[r] !== want[r]) problems.push(`text copy, row ${r + 1}: |${copy[r]}|, wants |${want[r]}|`);
  }
  assert.ok(problems.length === 0, `${fixture.name}:\n${problems.slice(0, 10).join('\n')}`);
}

// ------------------------------------------------------------ the picture

// The VGA palette.
const Palette = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0], [170, 170, 170],
  [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85], [255, 85, 255], [255, 255, 85], [255, 255, 255],
];

// CP437 to Unicode, as console/Cp437.h has it.
const Cp437 = (() => {
  const source = fs.readFileSync(path.join(root, 'console', 'Cp437.h'), 'utf8');
  const table = source.slice(source.indexOf('Cp437ToUnicode[256] = {'), source.indexOf('};'));
  const codes = [...table.matchAll(/0x([0-9A-Fa-f]{4})/g)].map((m) => parseInt(m[1], 16));
  assert.equal(codes.length, 256);
  return codes;
})();

// The console font itself (a PSF1 file of console-data), read here anew: the
// page's font file is made by the build and is not taken on trust.
const Font = (() => {
  const places = ['/usr/share/consolefonts', '/usr/share/kbd/consolefonts', '/usr/lib/kbd/consolefonts'];
  const file = places.map((dir) => path.join(dir, 'default8x16.psf.gz')).find((f) => fs.existsSync(f));
  assert.ok(file, 'the console font default8x16.psf.gz (console-data) is missing');
  const psf = zlib.gunzipSync(fs.readFileSync(file));
  assert.ok(psf[0] === 0x36 && psf[1] === 0x04 && psf[3] === CellHeight, 'a PSF1 font 16 rows high');
  const count = psf[2] & 1 ? 512 : 256;
  const glyphOf = new Map();
  for (let glyph = 0, at = 4 + count * CellHeight; glyph < count; ++glyph) {
    let sequence = false;
    for (;;) {
      const unicode = psf.readUInt16LE(at);
      at += 2;
      if (unicode === 0xffff) break;
      if (unicode === 0xfffe) sequence = true;
      else if (!sequence && !glyphOf.has(unicode)) glyphOf.set(unicode, glyph);
    }
  }
  return (code, x, y) => {
    const glyph = glyphOf.get(Cp437[code]);
    if (glyph === undefined) return false;
    // A PC repeats the eighth column of the line-drawing codes as the ninth.
    if (x === 8) {
      if (code < 0xc0 || code > 0xdf) return false;
      x = 7;
    }
    return (psf[4 + glyph * CellHeight + y] & (0x80 >> x)) !== 0;
  };
})();

// What the canvas should show of these cells: blinking text in its off
// phase shows its background only, the cursor (when on) is rows 13 and 14
// of its cell in the cell's foreground.
function expectedColour(shown, X, Y, blinkOff, cursorOff) {
  const column = Math.floor(X / CellWidth), row = Math.floor(Y / CellHeight);
  const [code, fg, bg, blink] = shown.cells[row][column];
  const x = X % CellWidth, y = Y % CellHeight;
  const isCursor = !cursorOff && column === shown.cursor[0] - 1 && row === shown.cursor[1] - 1 && (y === 13 || y === 14);
  const dot = isCursor || (!(blinkOff && blink) && Font(code, x, y));
  return Palette[dot ? fg : bg];
}

// A PNG as the browsers write it: 8-bit RGB or RGBA, not interlaced.
function decodePng(buffer) {
  let at = 8, width = 0, height = 0, channels = 0, indexed = false, palette = null;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), type = buffer.toString('latin1', at + 4, at + 8);
    const chunk = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = chunk.readUInt32BE(0);
      height = chunk.readUInt32BE(4);
      assert.ok(chunk[8] === 8 && [2, 3, 6].includes(chunk[9]) && chunk[12] === 0, 'an 8-bit RGB(A) or palette PNG');
      channels = chunk[9] === 6 ? 4 : chunk[9] === 3 ? 1 : 3;
      indexed = chunk[9] === 3;
    } else if (type === 'PLTE') palette = chunk;
    else if (type === 'IDAT') data.push(chunk);
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data)), stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = raw[y * (stride + 1) + 1 + x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 255;
    }
  }
  if (!indexed) return { width, height, channels, pixels };
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) palette.copy(rgb, i * 3, pixels[i] * 3, pixels[i] * 3 + 3);
  return { width, height, channels: 3, pixels: rgb };
}

// The canvas dot for dot as the cells say, at a whole scale, in one of the
// phases of blinking text and cursor; returns the phases it matched.
function expectPicture(png, shown, scale) {
  const picture = decodePng(png);
  assert.equal(picture.width, Width * scale, 'canvas width');
  assert.equal(picture.height, Height * scale, 'canvas height');
  const phases = [];
  let nearest = null;
  for (const blinkOff of [false, true]) {
    for (const cursorOff of [false, true]) {
      let wrong = 0, firstWrong = null;
      for (let Y = 0; Y < picture.height; ++Y) {
        for (let X = 0; X < picture.width; ++X) {
          const want = expectedColour(shown, Math.floor(X / scale), Math.floor(Y / scale), blinkOff, cursorOff);
          const at = (Y * picture.width + X) * picture.channels;
          if (picture.pixels[at] !== want[0] || picture.pixels[at + 1] !== want[1] || picture.pixels[at + 2] !== want[2]) {
            if (wrong++ === 0) firstWrong = `${X},${Y} is ${[...picture.pixels.subarray(at, at + 3)]}, wants ${want}`;
          }
        }
      }
      if (wrong === 0) phases.push({ blinkOff, cursorOff });
      else if (nearest === null || wrong < nearest.wrong) nearest = { wrong, firstWrong };
    }
  }
  assert.ok(phases.length > 0, `the canvas differs in ${nearest && nearest.wrong} dots; the first: ${nearest && nearest.firstWrong}`);
  return phases;
}

// Every dot of a screenshot one of the 16 colours: drawn nearest-neighbour,
// nothing smoothed (for the scales that are not whole).
function expectPaletteOnly(png) {
  const picture = decodePng(png);
  const allowed = new Set(Palette.map(([r, g, b]) => (r << 16) | (g << 8) | b));
  let wrong = 0, first = null;
  for (let at = 0; at < picture.pixels.length; at += picture.channels) {
    const rgb = (picture.pixels[at] << 16) | (picture.pixels[at + 1] << 8) | picture.pixels[at + 2];
    if (!allowed.has(rgb) && wrong++ === 0) first = `${(at / picture.channels) % picture.width},${Math.floor(at / picture.channels / picture.width)}`;
  }
  assert.equal(wrong, 0, `${wrong} of ${picture.width}x${picture.height} dots are no VGA colour (smoothed), the first at ${first}`);
}

// ------------------------------------------------------------ the browsers

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch { /* not here */ }
    }
  }
  return null;
}

const chromiumPath = findOnPath(['chromium', 'chromium-browser']);
const firefoxPath = findOnPath(['firefox-esr', 'firefox']);
if (chromiumPath === null || firefoxPath === null) {
  console.log(`not ok - ${chromiumPath === null ? 'Chromium' : 'Firefox'} is not on PATH (tools/setup installs chromium and firefox-esr)\n0 passed, 1 failed`);
  process.exit(1);
}
// The lowest versions, those puppeteer-core is made for (Firefox ESR 140
// lacks WebDriver BiDi commands the checks use).
for (const [name, file, lowest] of [['Chromium', chromiumPath, 148], ['Firefox', firefoxPath, 150]]) {
  const version = /(\d+)\.[\d.]+/.exec(execFileSync(file, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
  if (version === null || Number(version[1]) < lowest) {
    console.log(`not ok - ${name} ${version?.[0] ?? '(version unknown)'} at ${file}: the test needs ${name} ${lowest} or later (apt's security suite has it)\n0 passed, 1 failed`);
    process.exit(1);
  }
}

// Chromium will not start as root with its sandbox; anyone else keeps it.
const chromiumArgs = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--force-color-profile=srgb',
  ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];

// Firefox's prefs for a touch screen (a coarse pointer, touch events) and for
// a system that asks for less motion: Firefox takes neither by emulation.
const FirefoxTouch = { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1, 'dom.w3c_touch_events.enabled': 1 };
const FirefoxLessMotion = { 'ui.prefersReducedMotion': 1 };

const Browsers = [
  {
    name: 'Chromium',
    launch: () => puppeteer.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs, defaultViewport: null }),
  },
  {
    name: 'Firefox',
    launch: (prefs = {}) => puppeteer.launch({
      browser: 'firefox', executablePath: firefoxPath, protocol: 'webDriverBiDi', headless: true,
      defaultViewport: null, extraPrefsFirefox: { 'browser.shell.checkDefaultBrowser': false, ...prefs },
    }),
  },
];

// ------------------------------------------------------------ browser versions
// (The oldest Chromium and Firefox this test and the page are checked with
// are held here, before any page opens.)

// ------------------------------------------------------------ the servers

const listen = (dir, options) => new Promise((ready) => serve(dir, 0, ready, options));
// The strict policy the page runs under (docs/web.md).
const StrictPolicy = "script-src 'self' 'wasm-unsafe-eval'; default-src 'self'";
const published = await listen(siteDir);
const insider = await listen(insiderSiteDir);
const origin = (server) => `http://127.0.0.1:${server.address().port}`;
const siteFiles = new Set(fs.readdirSync(siteDir));
// The site's files as built, without the precompressed copies beside them.
const builtFiles = [...siteFiles].filter((name) => !/\.(br|gz)$/.test(name));
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const Desktop = { width: 800, height: 600, deviceScaleFactor: 1 };
const Phone = { width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
const PhoneSideways = { width: 844, height: 390, deviceScaleFactor: 3, hasTouch: true, isMobile: true };

const fixture = (name) => loadFixture(`${name}.screen`);
const mainMenu = fixture('main-menu');

// ------------------------------------------------------------ the figures

await check('the whole page, gzip-compressed as a server sends it, is at most 100 KB', async () => {
  let total = 0;
  const sizes = [];
  for (const name of builtFiles.sort()) {
    const data = fs.readFileSync(path.join(siteDir, name));
    const packed = zlib.gzipSync(data).length;
    total += packed;
    sizes.push(`${name} ${data.length} B, gzip ${packed} B`);
  }
  console.log(`# site: ${sizes.join('; ')}`);
  console.log(`# figure: whole page gzip ${total} B (${(total / 1024).toFixed(1)} KB, limit 100 KB)`);
  assert.ok(total <= 100 * 1024);
});

// What the first screen needs (the browsers' checks below hold them to
// it): the page, its style, scripts and icon, the program and the font.
const FirstScreenFiles = ['index.html', 'page.css', 'tarifex.js', 'page.js', 'favicon.svg', 'tarifex.wasm', 'vga.bin'];

// A file as web/serve.js sends it for an Accept-Encoding: its bytes on the
// wire and its encoding.
const wireBytes = (server, name, acceptEncoding) => new Promise((done, fail) => {
  http.get(`${origin(server)}/${name === 'index.html' ? '' : name}`, { headers: { 'Accept-Encoding': acceptEncoding } }, (response) => {
    const parts = [];
    response.on('data', (part) => parts.push(part));
    response.on('end', () => done({ status: response.statusCode, encoding: response.headers['content-encoding'] || null,
      vary: response.headers.vary, bytes: Buffer.concat(parts) }));
  }).on('error', fail);
});

await check('on the wire, precompressed, the first screen takes at most 32 KB with brotli and 36 KB with gzip; the same bytes', async () => {
  const figures = [];
  for (const [encoding, limit, unpack] of [['br', 32 * 1024, zlib.brotliDecompressSync], ['gzip', 36 * 1024, zlib.gunzipSync],
    ['identity', Infinity, (bytes) => bytes]]) {
    let total = 0;
    const each = [];
    for (const name of FirstScreenFiles) {
      const sent = await wireBytes(published, name, encoding === 'identity' ? 'identity' : `${encoding}, deflate`);
      assert.equal(sent.status, 200, name);
      assert.equal(sent.encoding, encoding === 'identity' ? null : encoding, `${name}: sent as`);
      assert.equal(sent.vary, 'Accept-Encoding', `${name}: Vary`);
      assert.ok(unpack(sent.bytes).equals(fs.readFileSync(path.join(siteDir, name))), `${name}: unpacked, the file itself`);
      total += sent.bytes.length;
      each.push(`${name} ${sent.bytes.length}`);
    }
    figures.push(`${encoding} ${total} B (${each.join(', ')})`);
    assert.ok(total <= limit, `${encoding}: ${total} B, limit ${limit} B`);
  }
  console.log(`# figure: the first screen on the wire: ${figures.join('; ')}`);
  // A stale precompressed copy never stands in for a file changed since.
  const stale = fs.mkdtempSync(path.join(os.tmpdir(), 'tarifex-site-'));
  try {
    fs.writeFileSync(path.join(stale, 'page.js.br'), zlib.brotliCompressSync('old'));
    fs.writeFileSync(path.join(stale, 'page.js'), 'new');
    fs.utimesSync(path.join(stale, 'page.js.br'), new Date(2000, 0, 1), new Date(2000, 0, 1));
    const server = await listen(stale);
    const sent = await wireBytes(server, 'page.js', 'br');
    server.close();
    assert.deepEqual([sent.encoding, String(sent.bytes)], [null, 'new'], 'the newer file itself');
  } finally {
    fs.rmSync(stale, { recursive: true, force: true });
  }
});

await check('the page gives every key without a character the scan codes the terminal edition gives it', async () => {
  // console/KeyDecoder.cpp's table, row by row, against web/page.js's.
  const decoder = fs.readFileSync(path.join(root, 'console', 'KeyDecoder.cpp'), 'utf8');
  const page = fs.readFileSync(path.join(root, 'web', 'page.js'), 'utf8');
  const names = { Up: 'ArrowUp', Down: 'ArrowDown', Right: 'ArrowRight', Left: 'ArrowLeft', PgUp: 'PageUp',
    PgDn: 'PageDown', Ins: 'Insert', Del: 'Delete' };
  const rows = [...decoder.matchAll(/\/\* (\w+)\s*\*\/ \{(\d+), (\d+), (\d+), (\d+)\}/g)];
  assert.ok(rows.length >= 22, 'the decoder\'s table');
  let compared = 0;
  for (const [, name, ...codes] of rows) {
    const key = names[name] || name;
    const entry = new RegExp(`\\b${key}: \\[(\\d+), (\\d+), (\\d+), (\\d+)\\]`).exec(page);
    assert.ok(entry, `page.js has no ${key}`);
    assert.deepEqual(entry.slice(1).map(Number), codes.map(Number), key);
    ++compared;
  }
  assert.equal(compared, 22);
});

// ------------------------------------------------------------ one browser

// The browser's checks; what they print is kept and printed in one piece,
// as the two browsers run side by side.
async function suite({ name: browserName, launch }, say) {
  const started = Date.now();
  let browser = await launch();
  say(`# ${browserName}: ${await browser.version()}, started in ${Date.now() - started} ms`);
  const requests = [];
  const pageErrors = [];
  const test = (name, run) => check(`${browserName}: ${name}`, run, say);

  async function newPage(view = Desktop, within = browser) {
    const page = await within.newPage();
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => pageErrors.push(`${browserName}: ${error.message}`));
    await page.setViewport(view);
    return page;
  }

  async function openPage(server, query = '', view = Desktop, within = browser) {
    const page = await newPage(view, within);
    await page.goto(`${origin(server)}/${query}`);
    return page;
  }

  async function shown(page) {
    return page.evaluate(() => ({ screen: tarifexScreen(), copy: document.getElementById('screen-text').textContent }));
  }

  // Waits until the page shows the fixture's text, then compares all of it.
  async function waitForScreen(page, fixture, timeout = 5000) {
    try {
      await page.waitForFunction((rows) => window.tarifexScreen && tarifexScreen().rows.every((row, i) => row === rows[i]),
        { polling: 10, timeout }, fixture.rows);
    } catch {
      const { screen } = await shown(page);
      assert.fail(`${fixture.name} did not come; the page shows:\n${screen.rows.join('\n')}`);
    }
    const { screen, copy } = await shown(page);
    expectScreen(screen, copy, fixture);
    return screen;
  }

  const waitUntil = (page, test, timeout = 3000, ...args) => page.waitForFunction(test, { polling: 10, timeout }, ...args);

  // A key as "Control+Pause": the modifiers held around the key.
  async function press(page, chord) {
    const parts = chord.length === 1 ? [chord] : chord.split('+');
    const key = parts.pop();
    for (const modifier of parts) await page.keyboard.down(modifier);
    await page.keyboard.press(key === 'Space' ? ' ' : key);
    for (const modifier of parts.reverse()) await page.keyboard.up(modifier);
  }
  async function typeKeys(page, keys) {
    for (const key of keys) await press(page, key);
  }

  // The keys the page's own scripts keep from the browser, from now on.
  const recordPrevented = (page) => page.evaluate(() => {
    window.tarifexPrevented = [];
    const prevent = KeyboardEvent.prototype.preventDefault;
    KeyboardEvent.prototype.preventDefault = function () {
      window.tarifexPrevented.push(this.key);
      prevent.call(this);
    };
  });

  const canvasShot = async (page) => (await page.$('#screen')).screenshot();
  // The canvas but its outermost CSS pixel, which the screenshot's rounding
  // may blend with the page around it where the canvas is not on whole CSS pixels.
  const canvasInside = async (page) => {
    const box = await page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().toJSON());
    return page.screenshot({ clip: { x: box.x + 1, y: box.y + 1, width: box.width - 2, height: box.height - 2 } });
  };

  // Where the canvas is, in CSS pixels, with the window and the document.
  const placement = (page) => page.evaluate(() => {
    const canvas = document.getElementById('screen'), box = canvas.getBoundingClientRect();
    const keys = [...document.querySelectorAll('.touch-keys button, #break')].filter((b) => b.getClientRects().length > 0)
      .map((b) => { const r = b.getBoundingClientRect(); return { key: b.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom, overflows: b.scrollWidth > b.clientWidth }; });
    return {
      left: box.left, right: box.right, top: box.top, bottom: box.bottom, width: box.width, height: box.height,
      deviceWidth: canvas.width, deviceHeight: canvas.height, ratio: devicePixelRatio,
      windowWidth: document.documentElement.clientWidth, windowHeight: innerHeight,
      documentWidth: document.documentElement.scrollWidth, keys,
    };
  });

  // ---------------------------------------------------------- the intro

  // Every screen as it comes (the text copy changes with each), from the
  // start of a page; optionally with the page's timers slowed to one a second
  // at least, as a browser does in a background tab. Also what the live
  // region said meanwhile.
  async function recordIntro(slowTimers) {
    const page = await newPage();
    await page.evaluateOnNewDocument((slow) => {
      window.tarifexFrames = [];
      window.tarifexSaid = [];
      if (slow) {
        const setTimer = window.setTimeout;
        window.setTimeout = (run, ms, ...rest) => setTimer(run, Math.max(1000, ms || 0), ...rest);
      }
      // Watched from the very start, before the page's scripts run.
      new MutationObserver((changes) => {
        const copy = document.getElementById('screen-text'), said = document.getElementById('announce');
        if (said && changes.some((c) => c.target === said)) window.tarifexSaid.push(said.textContent);
        if (!window.tarifexScreen || !changes.some((c) => c.target === copy || c.target.parentNode === copy)) return;
        window.tarifexFrames.push({ time: performance.now(), screen: tarifexScreen(), copy: copy.textContent });
      }).observe(document, { childList: true, characterData: true, subtree: true });
    }, slowTimers);
    await page.goto(`${origin(published)}/`);
    await page.waitForFunction(() => window.tarifexFrames.length >= 22, { timeout: 8000 });
    await sleep(slowTimers ? 1200 : 400);  // the menu's announcement
    const result = await page.evaluate(() => ({
      frames: window.tarifexFrames,
      said: window.tarifexSaid,
      firstScreen: performance.getEntriesByName('tarifex-first-screen')[0].startTime,
      load: performance.getEntriesByType('navigation')[0].loadEventStart,
      // What came before the first screen, and its bytes on the wire.
      fetched: [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
        .filter((entry) => entry.responseEnd <= performance.getEntriesByName('tarifex-first-screen')[0].startTime)
        .map((entry) => ({ name: new URL(entry.name).pathname.slice(1) || 'index.html', bytes: entry.encodedBodySize })),
    }));
    await page.close();
    return result;
  }

  function expectIntro(frames, label) {
    // The logo alone: rows 10 to 16 as under the first step of the bar.
    const row1 = fixture('intro-slide-row1');
    for (let r = 0; r < Rows; ++r) {
      const want = r >= 9 && r <= 15 ? row1.rows[r] : ' '.repeat(Columns);
      assert.equal(frames[0].screen.rows[r], want, `logo frame, row ${r + 1}`);
    }
    expectScreen(frames[1].screen, frames[1].copy, row1);
    expectScreen(frames[10].screen, frames[10].copy, fixture('intro-slide-row10'));
    expectScreen(frames[20].screen, frames[20].copy, fixture('intro-slide-row20'));
    expectScreen(frames[21].screen, frames[21].copy, mainMenu);

    // A frame's time is when the page saw it, a few milliseconds after the
    // program sent it: the bounds allow for that, not for a short pause.
    const gaps = frames.slice(1, 22).map((frame, i) => frame.time - frames[i].time);
    say(`# figure: ${browserName}: intro steps${label} ${gaps.map((g) => g.toFixed(0)).join(' ')} ms`);
    assert.ok(gaps[0] >= 492 && gaps[0] <= 560, `the logo stood ${gaps[0]} ms`);
    for (const gap of gaps.slice(1)) assert.ok(gap >= 95 && gap <= 160, `a step of ${gap} ms`);
    const total = frames[21].time - frames[0].time;
    assert.ok(total >= 2495 && total <= 2700, `logo to menu ${total} ms`);
  }

  const Art = /[\u2500-\u259f]/;

  await test('the intro: the logo, 500 ms, then the bar in 20 steps of 100 ms, then the menu; first screen soon after load', async () => {
    const { frames, said, firstScreen, load, fetched } = await recordIntro(false);
    const afterLoad = firstScreen - load;
    say(`# figure: ${browserName}: first screen drawn ${afterLoad.toFixed(1)} ms after the load event (limit 50 ms)`);
    assert.ok(afterLoad <= 50, `first screen ${afterLoad} ms after load`);
    // Nothing but the files the size check counts; as this browser took them.
    for (const { name } of fetched) assert.ok(FirstScreenFiles.includes(name), `${name} was loaded for the first screen`);
    const wire = fetched.reduce((sum, entry) => sum + entry.bytes, 0);
    say(`# figure: ${browserName}: the first screen took ${wire} B on the wire (${fetched.map((e) => `${e.name} ${e.bytes}`).join(', ')})`);
    assert.ok(wire <= 36 * 1024, `${wire} B on the wire`);
    expectIntro(frames, '');
    // A screen reader hears the screens that stood, not 22 frames; no art.
    assert.ok(said.length >= 1 && said.length <= 2, `${said.length} announcements during the intro: ${JSON.stringify(said)}`);
    for (const text of said) assert.ok(!Art.test(text), `art announced: ${text}`);
    const menu = said[said.length - 1].split('\n');
    for (const line of ['Tarifex V0.1ß', 'Main Menu', '[1] Calculate Dist-Site fee', '[4] Leave this piece of HD-Space junk'])
      assert.ok(menu.includes(line), `the menu's announcement lacks "${line}": ${JSON.stringify(menu)}`);
  });

  await test('the intro keeps its time when the page\'s timers are slowed as in a background tab', async () => {
    const { frames } = await recordIntro(true);
    expectIntro(frames, ' (page timers slowed)');
  });

  // ---------------------------------------------------------- the screens

  await test('the menu on the canvas dot for dot, at scale 1 and 2, its cursor blinking', async () => {
    const page = await openPage(published);
    const screen = await waitForScreen(page, mainMenu);
    const seen = new Set();
    for (let shot = 0; shot < 12 && seen.size < 2; ++shot) {
      for (const phase of expectPicture(await canvasShot(page), screen, 1)) seen.add(phase.cursorOff);
      await sleep(37);
    }
    assert.equal(seen.size, 2, 'the cursor shows and hides');
    await page.setViewport({ width: 1600, height: 1000, deviceScaleFactor: 1 });
    await sleep(100);
    expectPicture(await canvasShot(page), screen, 2);
    await page.close();
  });

  await test('the calculator: modem types, the volume with its fee table, extended keys as their scan codes, ESC back to the menu; the fee table announced', async () => {
    const page = await openPage(published);
    await waitForScreen(page, mainMenu);
    // What the live region says once the screen has stood a moment.
    const saidWith = async (text) => {
      await waitUntil(page, (part) => document.getElementById('announce').textContent.includes(part), 2000, text)
        .catch(() => {});
      return page.evaluate(() => document.getElementById('announce').textContent.split('\n'));
    };
    await typeKeys(page, ['1']);
    await waitForScreen(page, fixture('modem-type'));
    assert.ok((await saidWith('Modem type')).includes('[8] 128000 BPS iSDN Wonder 300'), 'the modem types announced');
    await typeKeys(page, ['8']);
    await waitForScreen(page, fixture('volume-start'));
    await saidWith('Now choose');
    await typeKeys(page, ['+']);
    const screen = await waitForScreen(page, fixture('volume-type8-1'));
    // The new volume and its whole table; not the lines that stayed.
    // The fees first, in words; then the new volume.
    assert.deepEqual(await saidWith('30.12'), ['Month 1: fee 30.12', 'Month 2: fee 30.11', 'Month 3: fee 30.10',
      'Month 4: fee 30.10', 'Month 5: fee 30.09', 'Month 6: fee 30.08', 'Month 7: fee 30.08', 'Month 8: fee 30.07',
      'Month 9: fee 30.07', '» 1 «'], 'the announcement after +');
    expectPicture(await canvasShot(page), screen, 1);
    // F4 and F2 are 0, 62 and 0, 60; Alt+\ and Alt+X are 0, 43 and 0, 45: each scan code acts as its character.
    await typeKeys(page, ['Escape', '1', '2', 'F4', 'F4', 'F4', 'F2', 'Alt+Backslash', 'Alt+KeyX', '>', '>', '>']);
    await waitForScreen(page, fixture('volume-type2-50'));
    await typeKeys(page, ['Escape']);
    await waitForScreen(page, mainMenu);
    await page.close();
  });

  await test('no code shows the Profit column on a page built without one', async () => {
    for (const code of [insiderCode, 'BLUEMOONSHINESNOWY']) {
      const page = await openPage(published, `?code=${code}`);
      await waitForScreen(page, mainMenu);
      await typeKeys(page, ['1', '2', '>', '>', '>', '>', '>']);
      await waitForScreen(page, fixture('volume-type2-50'));
      await page.close();
    }
  });

  const clickKey = (page, key) => page.evaluate((text) => {
    [...document.querySelectorAll('.touch-keys button')].find((button) => button.textContent === text).click();
  }, key);

  await test('with a web insider code built in, ?code= shows the Profit column (keys from the touch row, which hands the focus back)', async () => {
    const page = await openPage(insider, `?code=${insiderCode}`);
    await waitForScreen(page, mainMenu);
    for (const key of ['1', '2', '>', '>', '>', '>', '>']) await clickKey(page, key);
    await waitForScreen(page, fixture('volume-type2-50-insider'));
    assert.ok(await page.evaluate(() => document.activeElement === document.getElementById('screen')), 'the screen has the focus');
    await clickKey(page, 'ESC');
    await waitForScreen(page, mainMenu);
    await page.close();

    const other = await openPage(insider, '?code=webinsider');
    await waitForScreen(other, mainMenu);
    await typeKeys(other, ['1', '2', '>', '>', '>', '>', '>']);
    await waitForScreen(other, fixture('volume-type2-50'));
    await other.close();
  });

  await test('credits: three pages, the third with its blinking line, and back to the menu', async () => {
    const page = await openPage(published);
    await waitForScreen(page, mainMenu);
    await typeKeys(page, ['2']);
    await waitForScreen(page, fixture('credits-page1'));
    await typeKeys(page, ['Space']);
    await waitForScreen(page, fixture('credits-page2'));
    await typeKeys(page, ['Enter']);
    const screen = await waitForScreen(page, fixture('credits-page3'));
    const seen = new Set();
    for (let shot = 0; shot < 20 && seen.size < 2; ++shot) {
      for (const phase of expectPicture(await canvasShot(page), screen, 1)) seen.add(phase.blinkOff);
      await sleep(61);
    }
    assert.equal(seen.size, 2, 'the red line shows and hides');
    // Switched off, blinking text and cursor stand still, shown.
    await page.click('#blink');
    for (let shot = 0; shot < 8; ++shot) {
      assert.deepEqual(expectPicture(await canvasShot(page), screen, 1), [{ blinkOff: false, cursorOff: false }], 'blinking switched off');
      await sleep(61);
    }
    await page.focus('#screen');
    await typeKeys(page, ['x']);
    await waitForScreen(page, mainMenu);
    await page.close();
  });

  await test('contact, then the farewell: status 0, the last screen stays, Ctrl+Break disabled, no key taken, and the program starts again', async () => {
    const page = await openPage(published);
    await waitForScreen(page, mainMenu);
    await typeKeys(page, ['3']);
    await waitForScreen(page, fixture('contact'));
    await typeKeys(page, ['Escape']);
    await waitForScreen(page, mainMenu);
    await typeKeys(page, ['4']);
    await waitUntil(page, () => tarifexScreen().ended);
    const { screen, copy } = await shown(page);
    expectScreen(screen, copy, fixture('farewell'));
    assert.equal(screen.status, 0);
    await sleep(200);
    assert.ok((await shown(page)).screen.ended, 'still ended');
    assert.ok(await page.$eval('#break', (button) => button.disabled), 'Ctrl+Break is disabled');
    // Every key now goes to the browser, on the screen as elsewhere.
    await recordPrevented(page);
    assert.ok(await page.evaluate(() => document.activeElement === document.getElementById('screen')), 'the screen has the focus');
    await typeKeys(page, ['x', 'Space', 'Enter', 'Escape', 'ArrowDown', 'PageDown', 'F6', 'Alt+KeyN', 'Control+Pause', 'Control+f']);
    assert.deepEqual(await page.evaluate(() => window.tarifexPrevented), [], 'keys the page kept after the end');
    assert.ok(await page.$eval('#restart', (button) => !button.hidden && button.getClientRects().length > 0), 'a button to start again');
    // Clicked once the page stands still: a key above (Alt) may make the browser change the window late.
    const buttonAt = () => page.$eval('#restart', (button) => JSON.stringify(button.getBoundingClientRect()));
    for (let before = await buttonAt(), tries = 0; tries < 20; ++tries) {
      await sleep(150);
      const now = await buttonAt();
      if (now === before) break;
      before = now;
    }
    await page.click('#restart');
    await waitUntil(page, () => !tarifexScreen().ended && tarifexScreen().rows[9].includes('┌────┐'));
    await waitForScreen(page, mainMenu);
    assert.ok(!(await page.$eval('#break', (button) => button.disabled)), 'Ctrl+Break enabled again');
    await page.close();
  });

  await test('Ctrl+Break: Ctrl+Pause and Ctrl+\\ at the menu and the button in the intro end the run with status 255 after "^C"', async () => {
    let screen;
    for (const key of ['Control+Pause', 'Control+Backslash']) {
      const page = await openPage(published);
      await waitForScreen(page, mainMenu);
      await press(page, key);
      await waitUntil(page, () => tarifexScreen().ended);
      ({ screen } = await shown(page));
      assert.equal(screen.status, 255, key);
      assert.ok(screen.rows[20].startsWith('^C'), `${key}: row 21: ${screen.rows[20]}`);
      assert.deepEqual(screen.cursor, [1, 22], key);
      await page.close();
    }

    // Typed in the logo's pause: the pause runs out, then the slide's first
    // write shows "^C".
    const during = await openPage(published);
    await during.waitForFunction(() => window.tarifexScreen && tarifexScreen().rows[9].includes('┌────┐'), { polling: 5, timeout: 3000 });
    await during.evaluate(() => document.getElementById('break').click());
    await during.waitForFunction(() => tarifexScreen().ended, { polling: 5, timeout: 3000 });
    const endedAfter = await during.evaluate(() => performance.now() - performance.getEntriesByName('tarifex-first-screen')[0].startTime);
    const { screen: last, copy } = await shown(during);
    expectScreen(last, copy, fixture('intro-break-in-logo-pause'));
    assert.equal(last.status, 255);
    assert.ok(endedAfter >= 490, `ended ${endedAfter} ms after the logo showed: the pause was cut short`);
    await during.close();
  });

  await test('keys the browser would take stay with the program on the focused screen: F5, Alt+Left, Ctrl+R, Alt+N as 0 and 49', async () => {
    const page = await openPage(published);
    await waitForScreen(page, mainMenu);
    await page.evaluate(() => { window.tarifexStillHere = true; });
    await typeKeys(page, ['F5', 'Alt+ArrowLeft', 'Control+r']);
    await sleep(300);
    assert.ok(await page.evaluate(() => window.tarifexStillHere === true), 'the page was left or reloaded');
    await waitForScreen(page, mainMenu);
    await typeKeys(page, ['Alt+KeyN']);
    await waitForScreen(page, fixture('modem-type'));
    await page.close();
  });

  // ---------------------------------------------------------- the page

  await test('Tab and Shift+Tab leave the screen; off the screen the browser keeps every key (the page scrolls)', async () => {
    const page = await openPage(published, '', { width: 1280, height: 800, deviceScaleFactor: 1 });
    await waitForScreen(page, mainMenu);
    await recordPrevented(page);
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
    assert.equal(await focused(), 'screen');
    await press(page, 'Tab');
    assert.notEqual(await focused(), 'screen', 'Tab left the screen');
    await press(page, 'Shift+Tab');
    assert.equal(await focused(), 'screen', 'Shift+Tab came back');
    await press(page, 'Shift+Tab');
    assert.notEqual(await focused(), 'screen', 'Shift+Tab left the screen');
    await page.evaluate(() => document.activeElement.blur());
    await typeKeys(page, ['PageDown', 'ArrowDown', 'Home', 'Alt+KeyN', 'End']);
    await waitUntil(page, () => window.scrollY > 0, 2000).catch(() => {});
    assert.ok(await page.evaluate(() => window.scrollY > 0), 'End scrolled the page');
    await typeKeys(page, ['Control+f', 'Escape']);
    assert.deepEqual(await page.evaluate(() => window.tarifexPrevented), [], 'keys the page kept off the screen');
    await waitForScreen(page, mainMenu);  // and the program saw none of them
    await page.close();
  });

  await test('Ctrl+C copies a selection of the text copy, also with the screen focused, and the program gets no key; after a click on the screen it is the program\'s', async () => {
    const page = await openPage(published);
    await waitForScreen(page, mainMenu);
    await typeKeys(page, ['2']);
    await waitForScreen(page, fixture('credits-page1'));  // any key would turn the page
    await page.click('#show-text');
    const copied = await page.evaluate(() => {
      window.tarifexCopied = [];
      document.addEventListener('copy', () => tarifexCopied.push(String(getSelection())));
      const copy = document.getElementById('screen-text');
      const range = document.createRange();
      range.selectNodeContents(copy);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.getElementById('screen').focus();
      return String(getSelection());
    });
    assert.ok(copied.includes('sponsered by'), 'the selection');
    await press(page, 'Control+c');
    await waitUntil(page, () => window.tarifexCopied.length > 0, 2000).catch(() => {});
    assert.deepEqual(await page.evaluate(() => window.tarifexCopied), [copied], 'copied');
    await sleep(100);
    await waitForScreen(page, fixture('credits-page1'));
    // A click on the screen ends the selection: Ctrl+C is the program's key again (any key turns the page).
    await page.click('#screen');
    assert.equal(await page.evaluate(() => String(getSelection())), '', 'the selection after a click on the screen');
    await press(page, 'Control+c');
    await waitForScreen(page, fixture('credits-page2'));
    assert.deepEqual(await page.evaluate(() => window.tarifexCopied), [copied], 'copied again');
    await page.close();
  });

  await test('the screen, the text copy and the live region as a screen reader gets them: names, no art', async () => {
    const page = await openPage(published);
    await waitForScreen(page, mainMenu);
    // Each text node with art in it is inside something hidden from screen readers.
    const bare = await page.evaluate(() => {
      const found = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode())
        if (/[\u2500-\u259f]/.test(node.data) && !node.parentElement.closest('[aria-hidden="true"]')) found.push(node.data);
      return found;
    });
    assert.deepEqual(bare, [], 'art a screen reader would read');
    assert.equal(await page.$eval('#screen-text', (copy) => copy.hasAttribute('aria-live')), false, 'the text copy is no live region');
    // The names, as the accessibility tree has them.
    const screenName = await page.$eval('#screen', (canvas) => canvas.getAttribute('aria-label'));
    assert.ok(await page.$(`aria/${screenName}[role="application"]`), 'the screen by its name');
    assert.ok(await page.$('aria/The screen as text[role="region"]'), 'the text copy by its name');
    if (browserName === 'Chromium') {
      // The whole tree: names of every node, the text copy's lines among them.
      const tree = await page.accessibility.snapshot({ interestingOnly: false });
      const names = [];
      const walk = (node) => { if (node.name) names.push(node.name); (node.children || []).forEach(walk); };
      walk(tree);
      assert.ok(names.some((name) => name.includes('[1] Calculate Dist-Site fee')), 'the menu in the tree');
      assert.ok(names.includes(screenName), 'the screen\'s name in the tree');
      const withArt = names.filter((name) => Art.test(name));
      assert.deepEqual(withArt, [], 'art in the accessibility tree');
    }
    await page.close();
  });

  // The screen in windows of these sizes: centred, inside the window and the
  // document no wider; at a whole scale below 2 device pixels a CSS pixel
  // (the dots as the cells say), else every dot a VGA colour.
  const Windows = [
    { label: '1280x800', view: { width: 1280, height: 800, deviceScaleFactor: 1 }, scale: 1 },
    { label: '1920x1080', view: { width: 1920, height: 1080, deviceScaleFactor: 1 }, scale: 2 },
    { label: 'phone 390x844', view: Phone, wide: 0.9 },
    { label: 'phone sideways 844x390', view: PhoneSideways, high: 0.9 },
  ];
  let touchBrowser = browser;
  if (browserName === 'Firefox') touchBrowser = await launch(FirefoxTouch);

  await test('the screen fits the window: centred, inside, crisp; on a phone nearly the whole width (sideways the height) and the keys fit', async () => {
    const figures = [];
    for (const { label, view, scale, wide, high } of Windows) {
      const page = await openPage(published, '', view, view.hasTouch ? touchBrowser : browser);
      const screen = await waitForScreen(page, mainMenu);
      const at = await placement(page);
      figures.push(`${label} ${at.width.toFixed(0)}x${at.height.toFixed(0)} CSS px`);
      const where = `${label}: ${JSON.stringify({ ...at, keys: undefined })}`;
      assert.ok(at.left >= 0 && at.top >= 0 && at.right <= at.windowWidth + 0.01 && at.bottom <= at.windowHeight + 0.01, `inside, ${where}`);
      assert.ok(Math.abs(at.left - (at.windowWidth - at.right)) <= 1, `centred, ${where}`);
      assert.ok(at.documentWidth <= at.windowWidth, `no wider than the window, ${where}`);
      assert.equal(at.deviceWidth * 5, at.deviceHeight * 9, `9:5, ${where}`);
      if (wide) assert.ok(at.width >= wide * at.windowWidth, `${wide * 100} % of the width, ${where}`);
      if (high) assert.ok(at.height >= high * at.windowHeight, `${high * 100} % of the height, ${where}`);
      if (scale) {
        assert.equal(at.deviceWidth, Width * scale, `scale ${scale}, ${where}`);
        expectPicture(await canvasShot(page), screen, scale);
      } else {
        expectPaletteOnly(await canvasInside(page));
      }
      if (view.hasTouch) {
        // Keys of 44 CSS pixels at least, inside the window, in one or two
        // rows upright; Ctrl+Break apart from them.
        const keys = at.keys.filter((key) => key.key !== 'Ctrl+Break');
        const stop = at.keys.find((key) => key.key === 'Ctrl+Break');
        assert.equal(keys.length, 13, `the key row, ${label}`);
        for (const key of at.keys) {
          assert.ok(key.right - key.left >= 44 && key.bottom - key.top >= 44, `key ${key.key} is ${key.right - key.left}x${key.bottom - key.top}`);
          assert.ok(!key.overflows, `the text of key ${key.key} overflows it, ${label}`);
          assert.ok(key.left >= 0 && key.right <= at.windowWidth && key.top >= 0 && key.bottom <= at.windowHeight, `key ${key.key} is outside the window`);
        }
        if (view.height > view.width) {
          assert.ok(new Set(keys.map((key) => key.top)).size <= 2, `keys in more than two rows, ${label}`);
          // The text copy, shown, scrolls in its own box; the page stays as wide as the window.
          await page.evaluate(() => document.getElementById('show-text').click());
          const copy = await page.$eval('#screen-text', (box) => ({ inner: box.scrollWidth, outer: box.clientWidth,
            page: document.documentElement.scrollWidth, window: document.documentElement.clientWidth }));
          assert.ok(copy.inner > copy.outer && copy.page <= copy.window, `the text copy: ${JSON.stringify(copy)}`);
          await page.evaluate(() => document.getElementById('show-text').click());
        }
        const apart = Math.min(...keys.map((key) => Math.max(key.left - stop.right, stop.left - key.right, key.top - stop.bottom, stop.top - key.bottom)));
        assert.ok(apart >= 16, `Ctrl+Break ${apart} CSS px from a key, ${label}`);
      }
      if (browserName === 'Chromium' && (label === '1280x800' || label === 'phone 390x844')) {
        // The pictures of the page for the docs, blinking off so that they stay the same.
        await page.click('#blink');
        await page.focus('#screen');
        await sleep(50);
        await page.screenshot({ path: path.join(root, 'docs', 'screenshots', label === '1280x800' ? 'web-desktop.png' : 'web-phone.png') });
      }
      await page.close();
    }
    say(`# figure: ${browserName}: the screen at ${figures.join(', ')}`);
  });

  await test('zoomed to 200 % (640x400 at 2 device pixels a CSS pixel) the screen is larger than at 100 %, still inside', async () => {
    const sizes = [];
    for (const view of [{ width: 1280, height: 800, deviceScaleFactor: 1 }, { width: 640, height: 400, deviceScaleFactor: 2 }]) {
      const page = await openPage(published, '', view);
      await waitForScreen(page, mainMenu);
      const at = await placement(page);
      assert.ok(at.left >= 0 && at.top >= 0 && at.right <= at.windowWidth + 0.01 && at.bottom <= at.windowHeight + 0.01, `inside: ${JSON.stringify(at)}`);
      assert.ok(at.documentWidth <= at.windowWidth, 'no wider than the window');
      sizes.push(at.width * at.ratio);
      if (view.deviceScaleFactor === 2) expectPaletteOnly(await canvasInside(page));
      await page.close();
    }
    say(`# figure: ${browserName}: the screen ${sizes[0]} device px wide at 100 %, ${sizes[1]} at 200 %`);
    assert.ok(sizes[1] > sizes[0], `${sizes[1]} device px at 200 %, ${sizes[0]} at 100 %`);
    // And it refits as the window changes: larger, then zoomed to 200 %.
    const page = await openPage(published, '', { width: 1280, height: 800, deviceScaleFactor: 1 });
    await waitForScreen(page, mainMenu);
    for (const [view, width] of [[{ width: 1920, height: 1080, deviceScaleFactor: 1 }, 1440], [{ width: 640, height: 400, deviceScaleFactor: 2 }, sizes[1]]]) {
      await page.setViewport(view);
      await waitUntil(page, (want) => document.getElementById('screen').width === want, 2000, width).catch(() => {});
      assert.equal((await placement(page)).deviceWidth, width, `refitted to ${JSON.stringify(view)}`);
    }
    await page.close();
  });

  await test('a tap on the screen is a space: it turns a credits page; the menu and the modem types ignore it, the volume screen shows its table', async () => {
    const page = await openPage(published, '', Phone, touchBrowser);
    await waitForScreen(page, mainMenu);
    const middle = await page.evaluate(() => {
      const box = document.getElementById('screen').getBoundingClientRect();
      return [box.left + box.width / 2, box.top + box.height / 2];
    });
    const tap = async () => {
      await page.touchscreen.tap(...middle);
      await sleep(100);
    };
    await tap();
    await waitForScreen(page, mainMenu);
    await clickKey(page, '1');
    await waitForScreen(page, fixture('modem-type'));
    await tap();
    await waitForScreen(page, fixture('modem-type'));
    await clickKey(page, '1');
    await waitForScreen(page, fixture('volume-start'));
    await tap();
    await waitForScreen(page, fixture('volume-zero'));  // any key makes a pass, the volume as it was
    await clickKey(page, 'ESC');
    await waitForScreen(page, mainMenu);
    await clickKey(page, '2');
    await waitForScreen(page, fixture('credits-page1'));
    await tap();
    await waitForScreen(page, fixture('credits-page2'));
    await page.close();
  });

  await test('the page asking for less motion: blinking text and cursor stand still, shown, until blinking is switched on', async () => {
    const lessMotion = browserName === 'Firefox' ? await launch(FirefoxLessMotion) : browser;
    try {
      const page = await newPage(Desktop, lessMotion);
      if (browserName === 'Chromium') await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
      await page.goto(`${origin(published)}/`);
      await waitForScreen(page, mainMenu);
      assert.equal(await page.$eval('#blink', (box) => box.checked), false, 'the blinking switch is off');
      await typeKeys(page, ['2', 'Space', 'Space']);
      const screen = await waitForScreen(page, fixture('credits-page3'));
      for (let shot = 0; shot < 12; ++shot) {
        assert.deepEqual(expectPicture(await canvasShot(page), screen, 1), [{ blinkOff: false, cursorOff: false }], 'still');
        await sleep(61);
      }
      await page.click('#blink');
      const seen = new Set();
      for (let shot = 0; shot < 20 && seen.size < 2; ++shot) {
        for (const phase of expectPicture(await canvasShot(page), screen, 1)) seen.add(phase.blinkOff);
        await sleep(61);
      }
      assert.equal(seen.size, 2, 'blinking again once switched on');
      await page.close();
    } finally {
      if (lessMotion !== browser) await lessMotion.close();
    }
  });

  await test('what went wrong is said on the page: opened as a file, without WebAssembly, a file missing, without JavaScript; nothing uncaught', async () => {
    const errors = [];
    const problemOf = async (open) => {
      const page = await newPage();
      page.on('pageerror', (error) => errors.push(error.message));
      await open(page);
      await waitUntil(page, () => !document.getElementById('problem').hidden, 3000)
        .catch(() => {});
      const text = await page.$eval('#problem', (line) => (line.hidden ? '(no message)' : line.textContent));
      const running = await page.evaluate(() => Boolean(window.tarifexScreen) && window.tarifexScreen().rows.some((row) => row.trim() !== ''));
      const screenShown = await page.$eval('#screen', (canvas) => canvas.getClientRects().length > 0);
      // Nothing offers what is not there: no screen to click, no text copy of it.
      const seen = await page.evaluate(() => document.body.innerText);
      await page.close();
      assert.ok(!running, 'the program ran');
      assert.ok(!screenShown, 'a screen that stays black');
      assert.doesNotMatch(seen, /tap the screen|Show the screen as text/, `${text}: the page still talks of the screen`);
      return text;
    };
    const asFile = await problemOf((page) => page.goto(`file://${path.resolve(siteDir)}/index.html`));
    assert.match(asFile, /opened as a file.*over HTTP/s);
    const noWasm = await problemOf(async (page) => {
      await page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
      await page.goto(`${origin(published)}/`);
    });
    assert.match(noWasm, /cannot run WebAssembly/);
    const partial = fs.mkdtempSync(path.join(os.tmpdir(), 'tarifex-site-'));
    for (const name of siteFiles) if (name !== 'vga.bin') fs.copyFileSync(path.join(siteDir, name), path.join(partial, name));
    const server = await listen(partial);
    try {
      const missing = await problemOf((page) => page.goto(`${origin(server)}/`));
      assert.match(missing, /could not be loaded \(vga\.bin: HTTP status 404\)/);
    } finally {
      server.close();
      fs.rmSync(partial, { recursive: true, force: true });
    }
    // Each file broken in a copy of the site (its precompressed copies gone
    // with it): the message names the file and says why.
    const wasm = fs.readFileSync(path.join(siteDir, 'tarifex.wasm'));
    const Broken = [
      ['a page in place of the program', 'tarifex.wasm', fs.readFileSync(path.join(siteDir, 'index.html')), /could not be loaded \(tarifex\.wasm: not WebAssembly/],
      ['the program cut short', 'tarifex.wasm', wasm.subarray(0, wasm.length >> 1), /could not be loaded \(tarifex\.wasm: cut short or damaged, \d+ bytes/],
      ['the font cut short', 'vga.bin', Buffer.alloc(4000), /could not be loaded \(vga\.bin: cut short or damaged, 4000 of 8704 bytes\)/],
      ['page.js missing', 'page.js', null, /could not be loaded \(page\.js: HTTP status 404\)/],
      ['tarifex.js missing', 'tarifex.js', null, /could not be loaded \(tarifex\.js: HTTP status 404\)/],
    ];
    for (const [label, name, data, want] of Broken) {
      const broken = fs.mkdtempSync(path.join(os.tmpdir(), 'tarifex-site-'));
      for (const file of siteFiles) if (!file.startsWith(`${name}.`) && file !== name) fs.copyFileSync(path.join(siteDir, file), path.join(broken, file));
      if (data !== null) fs.writeFileSync(path.join(broken, name), data);
      const server = await listen(broken);
      try {
        assert.match(await problemOf((page) => page.goto(`${origin(server)}/`)), want, label);
      } finally {
        server.close();
        fs.rmSync(broken, { recursive: true, force: true });
      }
    }
    // The connection lost halfway through the program.
    const cutting = http.createServer((request, response) => {
      if (request.url !== '/tarifex.wasm') {
        http.get(`${origin(published)}${request.url}`, { headers: { 'Accept-Encoding': 'identity' } }, (answer) => {
          response.writeHead(answer.statusCode, answer.headers);
          answer.pipe(response);
        });
        return;
      }
      response.writeHead(200, { 'Content-Type': 'application/wasm', 'Content-Length': wasm.length });
      response.write(wasm.subarray(0, wasm.length >> 1), () => setTimeout(() => response.socket.destroy(), 50));
    });
    await new Promise((ready) => cutting.listen(0, '127.0.0.1', ready));
    try {
      assert.match(await problemOf((page) => page.goto(`${origin(cutting)}/`)), /could not be loaded \(tarifex\.wasm: (the connection failed or was )?cut short/);
    } finally {
      cutting.close();
    }
    assert.deepEqual(errors, [], 'uncaught');
    // Without JavaScript: the <noscript> message, and no screen that stays
    // black. (Firefox turns scripts off only in its preferences: there, the
    // markup.)
    const html = fs.readFileSync(path.join(siteDir, 'index.html'), 'utf8');
    assert.match(html, /<noscript><link rel="stylesheet" href="noscript\.css"><\/noscript>/);
    assert.match(fs.readFileSync(path.join(siteDir, 'noscript.css'), 'utf8'), /^\.stage \{ display: none; \}/);
    assert.match(html, /<noscript><p[^>]*>[^<]*JavaScript, which is off/);
    if (browserName === 'Chromium') {
      const page = await newPage();
      await page.setJavaScriptEnabled(false);
      await page.goto(`${origin(published)}/`);
      const seen = await page.evaluate(() => document.body.innerText);
      await page.close();
      assert.match(seen, /JavaScript, which is off/, 'the message');
      assert.ok(!seen.includes('Loading.'), 'the screen and its "Loading." are hidden');
    }
  });

  await test('the page\'s head: description, preview picture of the main menu (a PNG the build drew), a favicon file', async () => {
    const page = await openPage(published);
    const head = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('meta[name], meta[property], link[rel="icon"]')]
      .map((tag) => [tag.getAttribute('name') || tag.getAttribute('property') || 'icon', tag.getAttribute('content') || tag.getAttribute('href')])));
    assert.ok(head.description && head.description.length > 50, 'a description');
    assert.ok(head['og:title'] && head['og:description'], 'Open Graph title and description');
    // A file of the site, which a policy of default-src 'self' lets in (a data: address it would not).
    assert.equal(head.icon, 'favicon.svg', 'the favicon');
    assert.match(fs.readFileSync(path.join(siteDir, head.icon), 'utf8'), /<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
    // Dot for dot the menu as its fixture has it, without the cursor.
    const codeOf = new Map(Cp437.map((unicode, code) => [unicode, code]).reverse());
    const cells = mainMenu.rows.map((row, r) => [...row].map((character, c) => [codeOf.get(character.codePointAt(0)), ...mainMenu.attributes[r][c]]));
    const phases = expectPicture(fs.readFileSync(path.join(siteDir, head['og:image'])), { cells, cursor: mainMenu.cursor }, 1);
    assert.ok(phases.some((phase) => phase.cursorOff && !phase.blinkOff), 'the menu without a cursor');
    await page.close();
  });

  await test('full screen shows the screen alone, fitted; at the end its status and "Start again"', async () => {
    const page = await openPage(published, '', { width: 1280, height: 800, deviceScaleFactor: 1 });
    await waitForScreen(page, mainMenu);
    await page.click('#fullscreen');
    const entered = await waitUntil(page, () => document.fullscreenElement !== null, 2000).then(() => true, () => false);
    if (entered) {
      await sleep(100);
      const at = await placement(page);
      assert.ok(at.left >= 0 && at.right <= at.windowWidth + 0.01 && at.bottom <= at.windowHeight + 0.01, `inside: ${JSON.stringify(at)}`);
      assert.equal(await page.$eval('.controls', (row) => row.getClientRects().length), 0, 'the controls hidden');
      // The end, still in full screen: the status and "Start again" show, inside the window.
      await typeKeys(page, ['4']);
      await waitUntil(page, () => tarifexScreen().ended);
      await sleep(100);
      const end = await page.evaluate(() => ['status', 'restart'].map((id) => {
        const box = document.getElementById(id).getBoundingClientRect();
        return { id, shown: box.width > 0 && box.height > 0, inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight };
      }));
      assert.deepEqual(end, [{ id: 'status', shown: true, inside: true }, { id: 'restart', shown: true, inside: true }], 'at the end in full screen');
      assert.ok(await page.evaluate(() => document.fullscreenElement !== null), 'still in full screen');
      await page.evaluate(() => document.exitFullscreen());
    } else {
      say(`# ${browserName}: headless, the page was not let into full screen`);
    }
    await page.close();
  });


  await test('under a strict Content-Security-Policy the page runs as it is: no inline script or style, nothing blocked', async () => {
    const strict = await listen(siteDir, { headers: { 'Content-Security-Policy': StrictPolicy } });
    try {
      const page = await newPage();
      await page.evaluateOnNewDocument(() => {
        window.tarifexBlocked = [];
        document.addEventListener('securitypolicyviolation', (event) => tarifexBlocked.push(`${event.violatedDirective} ${event.blockedURI}`));
      });
      await page.goto(`${origin(strict)}/`);
      await waitForScreen(page, mainMenu);
      await typeKeys(page, ['1', '8', '+']);
      await waitForScreen(page, fixture('volume-type8-1'));  // the clock worker runs too: the pauses passed
      await sleep(300);
      assert.deepEqual(await page.evaluate(() => tarifexBlocked), [], 'blocked by the policy');
      await page.close();
    } finally {
      strict.close();
    }
  });

  await test('in a host page (an autofocus input, the frame added late; same origin under /doors/tarifex/, another origin under the strict policy) the host keeps its focus and scroll until a click on the screen or Tab into it', async () => {
    const strict = await listen(siteDir, { headers: { 'Content-Security-Policy': StrictPolicy } });
    const hostDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarifex-host-'));
    fs.mkdirSync(path.join(hostDir, 'doors'));
    fs.symlinkSync(path.resolve(siteDir), path.join(hostDir, 'doors', 'tarifex'));
    const host = await listen(hostDir);
    try {
      for (const [label, address] of [['same origin', '/doors/tarifex/'], ['another origin', `${origin(strict)}/`]]) {
        fs.writeFileSync(path.join(hostDir, 'index.html'), `<!DOCTYPE html><html><head><link rel="icon" href="data:,"></head><body><p><input id="name" autofocus></p>
<div style="height: 1500px"></div><div id="slot"></div>
<script>setTimeout(() => { const frame = document.createElement('iframe'); frame.src = ${JSON.stringify(address)};
frame.width = 800; frame.height = 500; frame.allow = 'fullscreen'; frame.title = 'Tarifex';
document.getElementById('slot').append(frame); }, 300);</script></body></html>`);
        const page = await openPage(host, '', { width: 1280, height: 800, deviceScaleFactor: 1 });
        const frame = await (await page.waitForSelector('iframe')).contentFrame();
        await frame.waitForFunction((rows) => window.tarifexScreen && tarifexScreen().rows.every((row, i) => row === rows[i]),
          { polling: 10, timeout: 5000 }, mainMenu.rows);
        await sleep(300);
        const kept = await page.evaluate(() => ({ focus: document.activeElement.id, scrollY }));
        assert.deepEqual(kept, { focus: 'name', scrollY: 0 }, `${label}: the host page`);
        assert.ok(await frame.evaluate(() => document.activeElement !== document.getElementById('screen')), `${label}: the screen took the focus`);
        // The screen fits the frame; a click gives it the keys.
        const at = await frame.evaluate(() => document.getElementById('screen').getBoundingClientRect().toJSON());
        assert.ok(at.left >= 0 && at.top >= 0 && at.right <= 800 && at.bottom <= 500, `${label}: inside the frame: ${JSON.stringify(at)}`);
        // Tab from the input (same origin), a click (another origin) gives the screen the keys.
        if (label === 'same origin') {
          await press(page, 'Tab');
          assert.ok(await frame.evaluate(() => document.activeElement === document.getElementById('screen')), `${label}: Tab into the frame`);
        } else {
          await page.evaluate(() => document.querySelector('iframe').scrollIntoView());
          await (await frame.$('#screen')).click();
        }
        await typeKeys(page, ['1']);
        await frame.waitForFunction(() => tarifexScreen().rows[1].includes('Modem type') || tarifexScreen().rows.some((row) => row.includes('[8]')),
          { polling: 10, timeout: 3000 });
        await page.close();
      }
    } finally {
      host.close();
      strict.close();
      fs.rmSync(hostDir, { recursive: true, force: true });
    }
  });

  await test('Tab never lands on something unseen: through the whole page and back, with the text copy hidden and shown', async () => {
    const page = await openPage(published, '', { width: 1280, height: 800, deviceScaleFactor: 1 });
    await waitForScreen(page, mainMenu);
    const focusedBox = () => page.evaluate(() => {
      const element = document.activeElement, box = element.getBoundingClientRect();
      return { id: element.id || element.tagName, seen: box.width >= 2 && box.height >= 2 && !element.closest('.unseen, [hidden]') };
    });
    for (const shown of [false, true]) {
      if (shown) await page.click('#show-text');
      const visited = [];
      for (let presses = 0; presses < 30; ++presses) {
        await press(page, 'Tab');
        const at = await focusedBox();
        if (at.id === 'BODY' || at.id === 'screen') break;
        visited.push(at.id);
        assert.ok(at.seen, `Tab landed on ${at.id}, unseen (${visited.join(' ')})`);
      }
      assert.equal(visited.includes('screen-text'), shown, `the text copy a tab stop: ${visited.join(' ')}`);
      await page.focus('#screen');
    }
    await page.close();
  });

  // The canvas in a screenshot of the window in device pixels (at left, top,
  // width x height) as the cells say, at a scale that need not be whole:
  // each device pixel one of the colours of the dots it overlaps.
  function expectScaledPicture(png, left, top, width, height, shown) {
    const window = decodePng(png);
    const picture = { width, height, channels: window.channels, pixels: Buffer.alloc(width * height * window.channels) };
    for (let y = 0; y < height; ++y)
      window.pixels.copy(picture.pixels, y * width * window.channels, ((top + y) * window.width + left) * window.channels,
        ((top + y) * window.width + left + width) * window.channels);
    const sx = Width / picture.width, sy = Height / picture.height;
    let nearest = { wrong: Infinity };
    for (const blinkOff of [false, true]) {
      for (const cursorOff of [false, true]) {
        let wrong = 0, first = '';
        for (let Y = 0; Y < picture.height && wrong === 0; ++Y) {
          const y0 = Math.floor(Y * sy), y1 = Math.min(Height - 1, Math.ceil((Y + 1) * sy) - 1);
          for (let X = 0; X < picture.width; ++X) {
            const x0 = Math.floor(X * sx), x1 = Math.min(Width - 1, Math.ceil((X + 1) * sx) - 1);
            const at = (Y * picture.width + X) * picture.channels;
            let fits = false;
            for (let y = y0; y <= y1 && !fits; ++y) {
              for (let x = x0; x <= x1 && !fits; ++x) {
                const want = expectedColour(shown, x, y, blinkOff, cursorOff);
                fits = picture.pixels[at] === want[0] && picture.pixels[at + 1] === want[1] && picture.pixels[at + 2] === want[2];
              }
            }
            if (!fits && wrong++ === 0) first = `${X},${Y} is ${[...picture.pixels.subarray(at, at + 3)]}, dots ${x0}-${x1},${y0}-${y1} are ${expectedColour(shown, x0, y0, blinkOff, cursorOff)} ${expectedColour(shown, x1, y1, blinkOff, cursorOff)}`;
          }
        }
        if (wrong === 0) return;
        if (wrong < nearest.wrong) nearest = { wrong, first };
      }
    }
    assert.fail(`the canvas at ${picture.width}x${picture.height} device pixels differs from its dots (${nearest.wrong}+ pixels in a row, the first ${nearest.first})`);
  }

  await test('zoomed to 125, 150 and 200 %: the screen grows with the zoom, on whole device pixels, dot for dot, its edge clean; Ctrl+Break on one line', async () => {
    const figures = [];
    let atFull = null;
    for (const zoom of [1, 1.25, 1.5, 2]) {
      // A window of whole device pixels, 1280x800 or just under.
      const inCss = (device) => { let css = Math.floor(device / zoom); while (!Number.isInteger(css * zoom)) --css; return css; };
      const page = await openPage(published, '', { width: inCss(1280), height: inCss(800), deviceScaleFactor: zoom });
      const screen = await waitForScreen(page, mainMenu);
      await page.focus('#screen');  // its focus ring on
      await sleep(50);
      const at = await placement(page);
      const box = await page.evaluate(() => {
        const b = document.getElementById('break').getBoundingClientRect(), c = document.getElementById('screen').getBoundingClientRect();
        return { breakHeight: b.height, x: c.x, y: c.y, width: c.width, height: c.height };
      });
      figures.push(`${zoom * 100} % ${at.deviceWidth}x${at.deviceHeight}`);
      if (zoom === 1) atFull = { ...at, ...box };
      const where = `${zoom * 100} %: ${JSON.stringify(at)}`;
      // As large as the zoom asks, where that fits (at 200 % the window is too low: larger at least).
      if (zoom < 2) assert.ok(at.deviceWidth >= 0.9 * atFull.width * zoom, `${at.deviceWidth} device px wide, asked ${atFull.width * zoom}, ${where}`);
      else assert.ok(at.deviceWidth > atFull.deviceWidth, `${at.deviceWidth} device px wide, ${where}`);
      assert.ok(at.right <= at.windowWidth + 0.01 && at.bottom <= at.windowHeight + 0.01, `inside, ${where}`);
      // The canvas's own pixels are the device's: its box on whole device pixels, as large as its bitmap.
      for (const [value, what] of [[box.x * zoom, 'left'], [box.y * zoom, 'top'], [box.width * zoom - at.deviceWidth, 'width'], [box.height * zoom - at.deviceHeight, 'height']])
        assert.ok(Math.abs(value - Math.round(value)) < 0.02 && (what === 'left' || what === 'top' || Math.abs(value) < 0.02), `${what} ${value}, ${where}`);
      assert.ok(Math.abs(box.breakHeight - atFull.breakHeight) < 1, `Ctrl+Break ${box.breakHeight} CSS px high at ${zoom * 100} %, ${atFull.breakHeight} at 100 %`);
      // The whole window, cut here: a browser's own cut of a screenshot rounds to CSS pixels.
      const shot = await page.screenshot();
      if (process.env.TARIFEX_KEEP) fs.writeFileSync(`${process.env.TARIFEX_KEEP}/zoom-${browserName}-${zoom}.png`, shot);
      expectScaledPicture(shot, Math.round(box.x * zoom), Math.round(box.y * zoom), at.deviceWidth, at.deviceHeight, screen);
      await page.close();
    }
    say(`# figure: ${browserName}: the screen in a 1280x800 window at ${figures.join(', ')} device px`);
  });

  await test('the fee table reaches screen readers as a table (month, fee, profit), its rows hidden in the text copy; the fees are announced first', async () => {
    const page = await openPage(insider, `?code=${insiderCode}`);
    await waitForScreen(page, mainMenu);
    await typeKeys(page, ['1', '2', '>', '>', '>', '>', '>']);
    await waitForScreen(page, fixture('volume-type2-50-insider'));
    await waitUntil(page, () => document.getElementById('announce').textContent.startsWith('Month 1: fee 64.50'), 2000).catch(() => {});
    const said = await page.evaluate(() => document.getElementById('announce').textContent.split('\n'));
    assert.deepEqual(said.slice(0, 2), ['Month 1: fee 64.50, profit 43.00', 'Month 2: fee 62.20, profit 40.70'], 'announced first');
    assert.ok(await page.$('aria/Fees for 50 MB a month[role="table"]'), 'the table by its name');
    const table = await page.evaluate(() => [...document.querySelectorAll('#fee-table tr')].map((row) => [...row.cells].map((cell) => cell.textContent)));
    assert.deepEqual(table.slice(0, 2), [['Month', 'Fee', 'Profit'], ['1', '64.50', '43.00']]);
    assert.equal(table.length, 10, 'a header and nine months');
    if (browserName === 'Chromium') {
      const tree = await page.accessibility.snapshot({ interestingOnly: false });
      const find = (node, test) => (test(node) ? node : (node.children || []).map((child) => find(child, test)).find(Boolean));
      const tableNode = find(tree, (node) => node.role === 'table');
      assert.ok(tableNode, 'a table in the accessibility tree');
      const rows = [];
      const walk = (node) => { if (node.role === 'row') rows.push(node); else (node.children || []).forEach(walk); };
      walk(tableNode);
      assert.equal(rows.length, 10, 'its rows');
      const cells = (row) => (row.children || []).filter((c) => /cell|header/i.test(c.role)).map((c) => c.name);
      assert.deepEqual([cells(rows[0]), cells(rows[9])], [['Month', 'Fee', 'Profit'], ['9', '50.70', '29.20']]);
      // The text copy's fee rows are not read out beside the table.
      const names = [];
      const collect = (node) => { if (node !== tableNode) { if (node.name) names.push(node.name); (node.children || []).forEach(collect); } };
      collect(tree);
      assert.ok(!names.some((name) => /64\.50\s+Profit/.test(name)), 'the fee rows of the text copy read out');
    }
    // Elsewhere no table.
    await typeKeys(page, ['Escape']);
    await waitForScreen(page, mainMenu);
    assert.equal(await page.$('aria/Fees for 50 MB a month[role="table"]'), null, 'a table on the menu');
    await page.close();
  });

  await test('on a slow line: the program\'s bytes are counted while they come, and nothing moves from the first sight of the screen on', async () => {
    // Each file in pieces of 2 KB, 25 ms apart.
    const slow = http.createServer((request, response) => {
      http.get(`${origin(published)}${request.url}`, { headers: { 'Accept-Encoding': 'identity' } }, (answer) => {
        const parts = [];
        answer.on('data', (part) => parts.push(part));
        answer.on('end', async () => {
          const data = Buffer.concat(parts);
          response.writeHead(answer.statusCode, answer.headers);
          for (let at = 0; at < data.length; at += 2048) {
            response.write(data.subarray(at, at + 2048));
            await sleep(25);
          }
          response.end();
        });
      });
    });
    await new Promise((ready) => slow.listen(0, '127.0.0.1', ready));
    try {
      const page = await newPage();
      await page.evaluateOnNewDocument(() => {
        window.tarifexStatuses = [];
        window.tarifexBoxes = new Set();
        const watch = () => {
          const stage = document.getElementById('stage');
          if (stage && stage.classList.contains('fitted') && !window.tarifexScreen?.().rows.some((row) => row.trim() !== '')) {
            const status = document.getElementById('status').textContent;
            if (tarifexStatuses[tarifexStatuses.length - 1] !== status) tarifexStatuses.push(status);
            tarifexBoxes.add(['screen', 'status', 'fullscreen'].map((id) => {
              const box = document.getElementById(id).getBoundingClientRect();
              // The status's text grows and shrinks; where it starts stays.
              return `${id} ${box.left},${box.top}${id === 'status' ? '' : ` ${box.width}x${box.height}`}`;
            }).join('; '));
          }
          requestAnimationFrame(watch);
        };
        requestAnimationFrame(watch);
      });
      await page.goto(`${origin(slow)}/`, { waitUntil: 'domcontentloaded' });
      await waitForScreen(page, mainMenu, 15000);
      const { statuses, boxes } = await page.evaluate(() => ({ statuses: tarifexStatuses, boxes: [...tarifexBoxes] }));
      await page.close();
      const counts = statuses.filter((status) => /^Loading the program: \d+ KB of \d+ KB\.$/.test(status));
      assert.ok(counts.length >= 3, `the bytes counted: ${JSON.stringify(statuses)}`);
      assert.equal(boxes.length, 1, `the screen and controls moved: ${boxes.join('\n')}`);
    } finally {
      slow.close();
    }
  });

  if (touchBrowser !== browser) await touchBrowser.close();

  await test('no request beyond the page\'s own files, and no script error', async () => {
    assert.ok(requests.length > 0);
    for (const url of requests) {
      const address = new URL(url);
      if (address.protocol === 'file:' || address.protocol === 'data:') continue;
      assert.ok(address.origin === origin(published) || address.origin === origin(insider) || /^http:\/\/127\.0\.0\.1:/.test(address.origin), `a request to ${url}`);
      const name = address.pathname.replace(/^\/(doors\/tarifex\/)?/, '');
      assert.ok(name === '' || siteFiles.has(name), `a request for ${address.pathname}, which the site lacks`);
    }
    say(`# figure: ${browserName}: ${requests.length} requests, all to the page's own files`);
    assert.deepEqual(pageErrors, []);
  });

  await browser.close();
  browser = null;
  say(`# figure: ${browserName}: the whole run took ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

// TARIFEX_BROWSERS=Firefox (or Chromium) runs one of them only.
const chosen = (process.env.TARIFEX_BROWSERS || 'Chromium,Firefox').split(',');
await Promise.all(Browsers.filter(({ name }) => chosen.includes(name)).map(async (browser) => {
  const lines = [];
  const say = (line) => lines.push(line);
  try {
    await suite(browser, say);
  } catch (error) {
    await check(`${browser.name}: the run`, () => { throw error; }, say);
  }
  console.log(lines.join('\n'));
}));

published.close();
insider.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
