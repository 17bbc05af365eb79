// The browser edition in headless Chromium: node tests/web/browser-test.mjs
// SITE INSIDER_SITE INSIDER_CODE. Each site is served on 127.0.0.1; the
// screens are compared with the fixtures of the terminal tests, through the
// page's tarifexScreen() and through its text copy, and screenshots of the
// canvas dot for dot with a picture that this test draws itself from the
// program's cells and the console font. Prints the page's figures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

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

let passed = 0, failed = 0;
async function check(name, run) {
  try {
    await run();
    ++passed;
    console.log(`ok - ${name}`);
  } catch (error) {
    ++failed;
    console.log(`not ok - ${name}\n  ${String(error.stack || error).split('\n').slice(0, 12).join('\n  ')}`);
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

// A PNG as Chromium writes it: 8-bit RGB or RGBA, not interlaced.
function decodePng(buffer) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), type = buffer.toString('latin1', at + 4, at + 8);
    const chunk = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = chunk.readUInt32BE(0);
      height = chunk.readUInt32BE(4);
      assert.ok(chunk[8] === 8 && (chunk[9] === 2 || chunk[9] === 6) && chunk[12] === 0, 'an 8-bit RGB(A) PNG');
      channels = chunk[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') data.push(chunk);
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
  return { width, height, channels, pixels };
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

// ------------------------------------------------------------ the browser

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

const executablePath = findOnPath(['chromium', 'chromium-browser']);
if (executablePath === null) {
  console.log('not ok - Chromium is not on PATH (apt-get install chromium)\n0 passed, 1 failed');
  process.exit(1);
}

const listen = (dir) => new Promise((ready) => serve(dir, 0, ready));
const published = await listen(siteDir);
const insider = await listen(insiderSiteDir);
const origin = (server) => `http://127.0.0.1:${server.address().port}`;
const siteFiles = new Set(fs.readdirSync(siteDir));

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarifex-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  // Chromium will not start as root with its sandbox; anyone else keeps it
  // (without this, Playwright turns it off for everyone).
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'],
  viewport: { width: 800, height: 600 },
  deviceScaleFactor: 1,
});

const requests = [];
const pageErrors = [];
async function openPage(server, query = '') {
  const page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${origin(server)}/${query}`);
  return page;
}

async function shown(page) {
  return page.evaluate(() => ({ screen: tarifexScreen(), copy: document.getElementById('screen-text').textContent }));
}

// Waits until the page shows the fixture's text, then compares all of it.
async function waitForScreen(page, fixture, timeout = 5000) {
  try {
    await page.waitForFunction((rows) => tarifexScreen().rows.every((row, i) => row === rows[i]), fixture.rows,
      { polling: 10, timeout });
  } catch {
    const { screen } = await shown(page);
    assert.fail(`${fixture.name} did not come; the page shows:\n${screen.rows.join('\n')}`);
  }
  const { screen, copy } = await shown(page);
  expectScreen(screen, copy, fixture);
  return screen;
}

async function typeKeys(page, keys) {
  for (const key of keys) await page.keyboard.press(key);
}

const fixture = (name) => loadFixture(`${name}.screen`);
const mainMenu = fixture('main-menu');

// ------------------------------------------------------------ the figures

await check('the whole page, gzip-compressed as a server sends it, is at most 100 KB', async () => {
  let total = 0;
  const sizes = [];
  for (const name of [...siteFiles].sort()) {
    const data = fs.readFileSync(path.join(siteDir, name));
    const packed = zlib.gzipSync(data).length;
    total += packed;
    sizes.push(`${name} ${data.length} B, gzip ${packed} B`);
  }
  console.log(`# site: ${sizes.join('; ')}`);
  console.log(`# figure: whole page gzip ${total} B (${(total / 1024).toFixed(1)} KB, limit 100 KB)`);
  assert.ok(total <= 100 * 1024);
});

// ------------------------------------------------------------ the intro

// Every screen as it comes (the text copy changes with each), from the
// start of a page; optionally with the page's timers slowed to one a second
// at least, as a browser does in a background tab.
async function recordIntro(slowTimers) {
  const page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.addInitScript((slow) => {
    window.tarifexFrames = [];
    if (slow) {
      const setTimer = window.setTimeout;
      window.setTimeout = (run, ms, ...rest) => setTimer(run, Math.max(1000, ms || 0), ...rest);
    }
    // Watched from the very start, before the page's scripts run.
    new MutationObserver((changes) => {
      const copy = document.getElementById('screen-text');
      if (!window.tarifexScreen || !changes.some((c) => c.target === copy || c.target.parentNode === copy)) return;
      window.tarifexFrames.push({ time: performance.now(), screen: tarifexScreen(), copy: copy.textContent });
    }).observe(document, { childList: true, characterData: true, subtree: true });
  }, slowTimers);
  await page.goto(`${origin(published)}/`);
  await page.waitForFunction(() => window.tarifexFrames.length >= 22, null, { timeout: 8000 });
  const result = await page.evaluate(() => ({
    frames: window.tarifexFrames,
    firstScreen: performance.getEntriesByName('tarifex-first-screen')[0].startTime,
    load: performance.getEntriesByType('navigation')[0].loadEventStart,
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
  console.log(`# figure: intro steps${label} ${gaps.map((g) => g.toFixed(0)).join(' ')} ms`);
  assert.ok(gaps[0] >= 492 && gaps[0] <= 560, `the logo stood ${gaps[0]} ms`);
  for (const gap of gaps.slice(1)) assert.ok(gap >= 95 && gap <= 160, `a step of ${gap} ms`);
  const total = frames[21].time - frames[0].time;
  assert.ok(total >= 2495 && total <= 2700, `logo to menu ${total} ms`);
}

await check('the intro: the logo, 500 ms, then the bar in 20 steps of 100 ms, then the menu; first screen soon after load', async () => {
  const { frames, firstScreen, load } = await recordIntro(false);
  const afterLoad = firstScreen - load;
  console.log(`# figure: first screen drawn ${afterLoad.toFixed(1)} ms after the load event (limit 100 ms)`);
  assert.ok(afterLoad <= 100, `first screen ${afterLoad} ms after load`);
  expectIntro(frames, '');
});

await check('the intro keeps its time when the page\'s timers are slowed as in a background tab', async () => {
  const { frames } = await recordIntro(true);
  expectIntro(frames, ' (page timers slowed)');
});

// ------------------------------------------------------------ the screens

await check('the menu on the canvas dot for dot, at scale 1 and 2, its cursor blinking', async () => {
  const page = await openPage(published);
  const screen = await waitForScreen(page, mainMenu);
  const canvas = page.locator('#screen');
  const seen = new Set();
  for (let shot = 0; shot < 12 && seen.size < 2; ++shot) {
    for (const phase of expectPicture(await canvas.screenshot(), screen, 1)) seen.add(phase.cursorOff);
    await page.waitForTimeout(37);
  }
  assert.equal(seen.size, 2, 'the cursor shows and hides');
  // The README's picture of the page: TARIFEX_WEB_PICTURE=docs/screenshots/web.png make test-web
  if (process.env.TARIFEX_WEB_PICTURE) await page.screenshot({ path: process.env.TARIFEX_WEB_PICTURE, fullPage: true });
  await page.setViewportSize({ width: 1600, height: 1000 });
  await page.waitForTimeout(100);
  expectPicture(await canvas.screenshot(), screen, 2);
  await page.close();
});

await check('the calculator: modem types, the volume with its fee table, extended keys as their scan codes, ESC back to the menu', async () => {
  const page = await openPage(published);
  await waitForScreen(page, mainMenu);
  await typeKeys(page, ['1']);
  await waitForScreen(page, fixture('modem-type'));
  await typeKeys(page, ['8']);
  await waitForScreen(page, fixture('volume-start'));
  await typeKeys(page, ['+']);
  const screen = await waitForScreen(page, fixture('volume-type8-1'));
  expectPicture(await page.locator('#screen').screenshot(), screen, 1);
  // F4 and F2 are 0, 62 and 0, 60; Alt+\ and Alt+X are 0, 43 and 0, 45: each scan code acts as its character.
  await typeKeys(page, ['Escape', '1', '2', 'F4', 'F4', 'F4', 'F2', 'Alt+Backslash', 'Alt+KeyX', '>', '>', '>']);
  await waitForScreen(page, fixture('volume-type2-50'));
  await typeKeys(page, ['Escape']);
  await waitForScreen(page, mainMenu);
  await page.close();
});

await check('no code shows the Profit column on a page built without one', async () => {
  for (const code of [insiderCode, 'BLUEMOONSHINESNOWY']) {
    const page = await openPage(published, `?code=${code}`);
    await waitForScreen(page, mainMenu);
    await typeKeys(page, ['1', '2', '>', '>', '>', '>', '>']);
    await waitForScreen(page, fixture('volume-type2-50'));
    await page.close();
  }
});

await check('with a web insider code built in, ?code= shows the Profit column (keys from the touch row)', async () => {
  const page = await openPage(insider, `?code=${insiderCode}`);
  await waitForScreen(page, mainMenu);
  for (const key of ['1', '2', '>', '>', '>', '>', '>']) await page.locator(`.touch-keys button:text-is("${key}")`).dispatchEvent('click');
  await waitForScreen(page, fixture('volume-type2-50-insider'));
  await page.locator('.touch-keys button:text-is("ESC")').dispatchEvent('click');
  await waitForScreen(page, mainMenu);
  await page.close();

  const other = await openPage(insider, '?code=webinsider');
  await waitForScreen(other, mainMenu);
  await typeKeys(other, ['1', '2', '>', '>', '>', '>', '>']);
  await waitForScreen(other, fixture('volume-type2-50'));
  await other.close();
});

await check('credits: three pages, the third with its blinking line, and back to the menu', async () => {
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
    for (const phase of expectPicture(await page.locator('#screen').screenshot(), screen, 1)) seen.add(phase.blinkOff);
    await page.waitForTimeout(61);
  }
  assert.equal(seen.size, 2, 'the red line shows and hides');
  await typeKeys(page, ['x']);
  await waitForScreen(page, mainMenu);
  await page.close();
});

await check('contact, then the farewell: status 0, the last screen stays, and the program starts again', async () => {
  const page = await openPage(published);
  await waitForScreen(page, mainMenu);
  await typeKeys(page, ['3']);
  await waitForScreen(page, fixture('contact'));
  await typeKeys(page, ['Escape']);
  await waitForScreen(page, mainMenu);
  await typeKeys(page, ['4']);
  await page.waitForFunction(() => tarifexScreen().ended, null, { timeout: 3000 });
  const { screen, copy } = await shown(page);
  expectScreen(screen, copy, fixture('farewell'));
  assert.equal(screen.status, 0);
  await page.waitForTimeout(200);
  assert.ok((await shown(page)).screen.ended, 'still ended');
  assert.ok(await page.locator('#restart').isVisible(), 'a button to start again');
  await page.locator('#restart').click();
  await page.waitForFunction(() => !tarifexScreen().ended && tarifexScreen().rows[9].includes('┌────┐'), null, { timeout: 3000 });
  await waitForScreen(page, mainMenu);
  await page.close();
});

await check('Ctrl+Break: Ctrl+Pause and Ctrl+\\ at the menu and the button in the intro end the run with status 255 after "^C"', async () => {
  let screen;
  for (const key of ['Control+Pause', 'Control+Backslash']) {
    const page = await openPage(published);
    await waitForScreen(page, mainMenu);
    await page.keyboard.press(key);
    await page.waitForFunction(() => tarifexScreen().ended, null, { timeout: 3000 });
    ({ screen } = await shown(page));
    assert.equal(screen.status, 255, key);
    assert.ok(screen.rows[20].startsWith('^C'), `${key}: row 21: ${screen.rows[20]}`);
    assert.deepEqual(screen.cursor, [1, 22], key);
    await page.close();
  }

  // Typed in the logo's pause: the pause runs out, then the slide's first
  // write shows "^C".
  const during = await openPage(published);
  await during.waitForFunction(() => tarifexScreen().rows[9].includes('┌────┐'), null, { polling: 5, timeout: 3000 });
  await during.locator('#break').click();
  await during.waitForFunction(() => tarifexScreen().ended, null, { polling: 5, timeout: 3000 });
  const endedAfter = await during.evaluate(() => performance.now() - performance.getEntriesByName('tarifex-first-screen')[0].startTime);
  const { screen: last, copy } = await shown(during);
  expectScreen(last, copy, fixture('intro-break-in-logo-pause'));
  assert.equal(last.status, 255);
  assert.ok(endedAfter >= 490, `ended ${endedAfter} ms after the logo showed: the pause was cut short`);
  await during.close();
});

await check('keys the browser would take stay with the program: F5, Alt+Left, Alt+N as 0 and 49', async () => {
  const page = await openPage(published);
  await waitForScreen(page, mainMenu);
  await page.evaluate(() => { window.tarifexStillHere = true; });
  await typeKeys(page, ['F5', 'Alt+ArrowLeft', 'Control+r']);
  await page.waitForTimeout(300);
  assert.ok(await page.evaluate(() => window.tarifexStillHere === true), 'the page was left or reloaded');
  await waitForScreen(page, mainMenu);
  await typeKeys(page, ['Alt+KeyN']);
  await waitForScreen(page, fixture('modem-type'));
  await page.close();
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

await check('no request beyond the page\'s own files, and no script error', async () => {
  assert.ok(requests.length > 0);
  for (const url of requests) {
    const address = new URL(url);
    assert.ok(address.origin === origin(published) || address.origin === origin(insider), `a request to ${url}`);
    const name = address.pathname.slice(1);
    assert.ok(name === '' || siteFiles.has(name), `a request for ${address.pathname}, which the site lacks`);
  }
  console.log(`# figure: ${requests.length} requests, all to the page's own files`);
  assert.deepEqual(pageErrors, []);
});

await browser.close();
published.close();
insider.close();
fs.rmSync(profile, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
