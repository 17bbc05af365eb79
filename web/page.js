// The page: runs the program (tarifex.js and its WebAssembly), draws its
// cells on the canvas as a VGA text screen (720x400 dots, 9x16 a cell) as
// large as the window allows, turns keyboard events on the screen into PC
// key codes for it, and keeps a text copy of the screen for screen readers,
// copying and tests.
'use strict';

(() => {
  const Columns = 80, Rows = 25, CellWidth = 9, CellHeight = 16;
  const Width = Columns * CellWidth, Height = Rows * CellHeight;
  // The 16 VGA colours.
  const Palette = [
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  ];
  // Text mode runs at 70 frames a second: the cursor turns every 8 frames,
  // blinking text every 16.
  const FrameMs = 1000 / 70;
  window.tarifexPage = true;  // for web/page-check.js, which tells when this script did not come
  const MaxQueuedCodes = 32;  // a PC's keyboard buffer holds 15 keys; this is room enough
  const Space = 32;
  // A screen reader hears of a change once the screen has stood this long:
  // the intro's steps, 100 ms apart, are not read out one by one.
  const AnnounceAfterMs = 300;

  const byId = (id) => document.getElementById(id);
  const canvas = byId('screen');
  const context = canvas.getContext('2d');
  const dots = document.createElement('canvas');  // the screen at 1:1
  dots.width = Width;
  dots.height = Height;
  const dotsContext = dots.getContext('2d');
  const image = dotsContext.createImageData(Width, Height);
  const pixels = new Uint32Array(image.data.buffer);
  const stage = byId('stage'), layout = byId('layout');
  const textCopy = byId('screen-text'), announcer = byId('announce');
  const statusLine = byId('status'), problemLine = byId('problem'), feeTable = byId('fee-table');
  const restartButton = byId('restart'), breakButton = byId('break');
  const fullscreenButton = byId('fullscreen'), blinkBox = byId('blink');

  // RGBA in memory order, for the pixels' 32-bit words.
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  const Colours = Palette.map((rgb) => {
    const r = rgb >> 16, g = (rgb >> 8) & 255, b = rgb & 255;
    return littleEndian ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0;
  });

  let glyphRows = null;      // 256 x 16 rows of 9 dots, bit 8 the leftmost
  const emptyGlyph = new Uint8Array(256);  // 1 for a glyph without a dot
  let unicodeOf = null;      // CP437 code to Unicode
  const cp437Of = new Map(); // and back, for typed characters

  let cells = new Uint8Array(Columns * Rows * 2);  // character, attribute
  let cursor = [1, 1];
  let ended = false, status = null, started = false;
  let shownPhase = -1;
  let host = null;          // the running program's side of the page
  let programModule = null; // the compiled program, for each run

  // ------------------------------------------------------------ trouble

  // What went wrong, said on the page, once, in place of the screen and of
  // what the page says about it: the program does not run.
  function showProblem(text) {
    if (!problemLine.hidden) return;
    problemLine.textContent = text;
    problemLine.hidden = false;
    document.body.classList.add('failed');
    stage.hidden = true;
  }

  const Problems = {
    file: 'This page was opened as a file, and a browser loads no WebAssembly from files. Serve its folder ' +
      'over HTTP (for instance with "make serve-web", or "python3 -m http.server" in the folder) and open ' +
      'the page from there.',
    wasm: 'This browser cannot run WebAssembly, which the program is made of. Open the page in a current ' +
      'browser, or turn WebAssembly on.',
  };
  const loadProblem = (what) => `The program's files could not be loaded (${what}). Check that every file ` +
    'of the site is on the server, whole and under its own name, then load the page again.';

  // What the page says when the program cannot start; a file's failure says
  // its name and why.
  class LoadFailure extends Error {}
  const failure = (name, why) => new LoadFailure(loadProblem(`${name}: ${why}`));

  // Why a file the page did not get by itself (a script) is not there.
  const whyMissing = (name) => fetch(name, { method: 'HEAD', cache: 'no-store' })
    .then((response) => (response.ok ? 'loaded, but it did not run' : `HTTP status ${response.status}`),
      () => 'the server could not be reached');

  // A file's bytes, with its progress told as they come. A server that
  // compresses the file tells its length compressed: then only the bytes so
  // far are told.
  async function loadFile(name, progress = () => {}) {
    let response;
    try {
      response = await fetch(name);
    } catch {
      // Also a connection lost before the file came (a browser may fetch it already with the page).
      throw failure(name, 'the connection failed or was cut short');
    }
    if (!response.ok) throw failure(name, `HTTP status ${response.status}`);
    const encoding = response.headers.get('Content-Encoding');
    const length = encoding === null || encoding === 'identity' ? Number(response.headers.get('Content-Length')) || 0 : 0;
    const parts = [];
    let received = 0;
    try {
      for (const reader = response.body.getReader(); ;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        received += value.length;
        progress(received, length);
      }
    } catch {
      throw failure(name, `cut short after ${received} bytes`);
    }
    if (received < length) throw failure(name, `cut short, ${received} of ${length} bytes`);
    const bytes = new Uint8Array(received);
    for (let at = 0, i = 0; i < parts.length; at += parts[i++].length) bytes.set(parts[i], at);
    return bytes;
  }

  const kilobytes = (bytes) => `${Math.round(bytes / 1024)} KB`;

  // The program, compiled: the page compiles it at once (it is small), which
  // is sooner than through a compile task of its own.
  async function loadProgram() {
    const bytes = await loadFile('tarifex.wasm', (received, length) => {
      statusLine.textContent = `Loading the program: ${kilobytes(received)}${length ? ` of ${kilobytes(length)}` : ''}.`;
    });
    if (bytes.length < 8 || bytes[0] !== 0 || bytes[1] !== 0x61 || bytes[2] !== 0x73 || bytes[3] !== 0x6d)
      throw failure('tarifex.wasm', 'not WebAssembly (the server sent something else, perhaps a page for a missing file)');
    try {
      return new WebAssembly.Module(bytes);
    } catch (error) {
      throw failure('tarifex.wasm', `cut short or damaged, ${bytes.length} bytes (${error.message})`);
    }
  }

  // The VGA font: 256 glyphs of 16 rows as 16-bit words, then the CP437 table.
  const FontBytes = 256 * 16 * 2 + 256 * 2;
  async function loadFont() {
    const bytes = await loadFile('vga.bin');
    if (bytes.length !== FontBytes) throw failure('vga.bin', `cut short or damaged, ${bytes.length} of ${FontBytes} bytes`);
    return bytes.buffer;
  }

  // Both start at once, before the page is laid out: the program is then
  // compiled by the time the page has loaded.
  const loads = location.protocol === 'file:' || typeof WebAssembly !== 'object' ? null
    : Promise.all([loadProgram(), loadFont()]);
  if (loads !== null) loads.catch(() => {});  // told below, once

  // ------------------------------------------------------------ drawing

  // Blinking can be stopped, and is from the start where the system asks
  // for less motion: blinking text then shows steadily, the cursor too.
  const lessMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  blinkBox.checked = !lessMotion.matches;
  lessMotion.addEventListener('change', () => { blinkBox.checked = !lessMotion.matches; });

  function phaseAt(time) {
    if (!blinkBox.checked) return 0;
    const frame = Math.floor(time / FrameMs);
    return ((frame >> 4) & 1) << 1 | ((frame >> 3) & 1);  // bit 1: text blinks off, bit 0: cursor off
  }

  function draw(phase) {
    const blinkOff = (phase & 2) !== 0, cursorOff = (phase & 1) !== 0;
    for (let row = 0; row < Rows; ++row) {
      for (let column = 0; column < Columns; ++column) {
        const at = (row * Columns + column) * 2;
        const code = cells[at], attribute = cells[at + 1];
        const background = Colours[(attribute >> 4) & 7];
        const foreground = blinkOff && attribute & 128 ? background : Colours[attribute & 15];
        const withCursor = !cursorOff && column === cursor[0] - 1 && row === cursor[1] - 1;
        let pixel = row * CellHeight * Width + column * CellWidth;
        // Most cells are blank: their background at once.
        if (!withCursor && (emptyGlyph[code] || foreground === background)) {
          for (let y = 0; y < CellHeight; ++y, pixel += Width) pixels.fill(background, pixel, pixel + CellWidth);
          continue;
        }
        for (let y = 0; y < CellHeight; ++y, pixel += Width) {
          // The cursor is the cell's two lines above the bottom one, in its
          // foreground colour, as the BIOS sets it for a 16-line font.
          const bits = withCursor && (y === 13 || y === 14) ? 0x1ff : glyphRows[code * CellHeight + y];
          for (let x = 0; x < CellWidth; ++x) pixels[pixel + x] = bits & (0x100 >> x) ? foreground : background;
        }
      }
    }
    if (spread !== null) {
      // Each device pixel the dot under its centre; a row as the one above where their dots are one.
      const { columnOf, rowOf, words } = spread, width = canvas.width;
      for (let y = 0, at = 0; y < rowOf.length; ++y, at += width) {
        if (y > 0 && rowOf[y] === rowOf[y - 1]) {
          words.copyWithin(at, at - width, at);
          continue;
        }
        const from = rowOf[y] * Width;
        for (let x = 0; x < width; ++x) words[at + x] = pixels[from + columnOf[x]];
      }
      context.putImageData(spread.image, 0, 0);
    } else {
      dotsContext.putImageData(image, 0, 0);
      context.imageSmoothingEnabled = false;
      context.drawImage(dots, 0, 0, canvas.width, canvas.height);
    }
    shownPhase = phase;
  }

  // At a scale that is not whole the page spreads the dots itself, the same
  // in every browser: each dot is then as many device pixels as the scale,
  // rounded down or up. null at a whole scale, which the browser draws.
  let spread = null;
  function spreadDots() {
    const width = canvas.width, height = canvas.height;
    if (width % Width === 0 && width / Width === height / Height) {
      spread = null;
      return;
    }
    const image = context.createImageData(width, height);
    spread = {
      image, words: new Uint32Array(image.data.buffer),
      columnOf: Int32Array.from({ length: width }, (_, x) => Math.floor((x + 0.5) * Width / width)),
      rowOf: Int32Array.from({ length: height }, (_, y) => Math.floor((y + 0.5) * Height / height)),
    };
  }

  function tick(time) {
    if (glyphRows !== null && phaseAt(time) !== shownPhase) draw(phaseAt(time));
    requestAnimationFrame(tick);
  }
  blinkBox.addEventListener('change', () => { shownPhase = -1; });

  // ------------------------------------------------------------ fitting

  const Ring = 6;  // the focus ring's room around the canvas (.screen-box's padding)

  // The canvas's size in device pixels for a room of CSS pixels. Below two
  // device pixels a CSS pixel, the largest whole multiple of the dots that
  // fits, so that no dot is smeared, but never smaller than the whole
  // multiple in CSS pixels: zoomed in (1.25, 1.5 device pixels a CSS
  // pixel), the screen grows with the zoom, its dots then one device pixel
  // apart in size. From two on (phones, high-DPI screens, a desktop zoomed
  // to 200 %), or where not even one multiple fits, the largest 9:5 size
  // that fits. Always drawn nearest-neighbour onto whole device pixels.
  // The sizes are whole numbers of grid CSS pixels (gridOf), so that every
  // edge of the canvas is on a device pixel that the browser lays out
  // exactly; from 3 device pixels a CSS pixel on (phones), where an edge's
  // blended third of a CSS pixel cannot be seen, any number of device pixels.
  function deviceSize(roomWidth, roomHeight, ratio) {
    const unit = ratio >= 3 ? 1 : Math.round(gridOf(ratio) * ratio);  // device pixels
    const cssFit = Math.min(roomWidth / Width, roomHeight / Height), fit = cssFit * ratio;
    const ninth = (step) => {
      const even = Math.max(unit, Math.floor(step / unit) * unit);
      return [9 * even, 5 * even];
    };
    const largest = Math.floor(Math.min(roomWidth * ratio / 9, roomHeight * ratio / 5));
    if (ratio >= 2 || fit < 1) return ninth(largest);
    const whole = Math.floor(fit), zoomed = Math.floor(cssFit) * ratio;
    if (whole >= zoomed && (Height * whole) % unit === 0) return [Width * whole, Height * whole];
    return ninth(Math.min(largest, Math.floor(Width / 9 * Math.max(zoomed, whole))));
  }

  // The fewest CSS pixels that are whole device pixels too: 1 at 1, 2 or 3
  // device pixels a CSS pixel, 2 at 1.5, 4 at 1.25.
  function gridOf(ratio) {
    let grid = 1;
    while (grid < 12 && Math.abs(grid * ratio - Math.round(grid * ratio)) > 0.001) ++grid;
    return grid;
  }

  function setCanvasSize([width, height], ratio) {
    canvas.style.width = `${width / ratio}px`;
    canvas.style.height = `${height / ratio}px`;
  }

  // The canvas's size in one arrangement, from the room the controls leave
  // in the window. Below: the rows of controls under a canvas of the width
  // tried, measured again once the canvas has its size (the keys may wrap
  // into more rows under a narrower one). Beside: the two columns' width;
  // they must fit the window's height.
  function fitIn(beside, ratio, windowWidth, windowHeight) {
    layout.classList.toggle('beside', beside);
    const pad = 2 * 4;  // .stage's padding
    const measure = (width, height) => {
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      const box = layout.getBoundingClientRect();
      return [box.width - width, box.height - height];
    };
    if (beside) {
      const [sides, columns] = measure(0, 0);
      if (columns > windowHeight - pad) return [0, 0];
      const size = deviceSize(windowWidth - pad - sides, windowHeight - pad - Ring, ratio);
      setCanvasSize(size, ratio);
      return size;
    }
    let width = windowWidth - pad - Ring, size = [0, 0];
    for (let pass = 0; pass < 3; ++pass) {
      const [, rows] = measure(width, 0);
      const next = deviceSize(windowWidth - pad - Ring, windowHeight - pad - rows, ratio);
      if (pass > 0 && next[0] >= size[0]) break;
      size = next;
      width = size[0] / ratio;
    }
    setCanvasSize(size, ratio);
    return size;
  }

  let fitted = '';
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const windowWidth = document.documentElement.clientWidth, windowHeight = window.innerHeight;
    const key = `${ratio} ${windowWidth} ${windowHeight} ${document.fullscreenElement !== null}`;
    if (key === fitted) return;
    fitted = key;
    canvas.style.transform = '';
    const below = fitIn(false, ratio, windowWidth, windowHeight);
    let size = below;
    if (windowWidth > windowHeight) {
      const beside = fitIn(true, ratio, windowWidth, windowHeight);
      if (beside[0] > below[0]) size = beside;
      else fitIn(false, ratio, windowWidth, windowHeight);
    }
    if (canvas.width !== size[0] || canvas.height !== size[1]) {
      canvas.width = size[0];
      canvas.height = size[1];
      spreadDots();
    }
    // On whole device pixels, or every dot would be smeared over two; and
    // there on whole CSS pixels too (at 1.5 device pixels a CSS pixel every
    // second one), which every browser lays out exactly.
    const at = canvas.getBoundingClientRect(), grid = gridOf(ratio);
    const snap = (place) => Math.round(place / grid) * grid - place;
    const dx = snap(at.left), dy = snap(at.top);
    if (dx !== 0 || dy !== 0) canvas.style.transform = `translate(${dx}px, ${dy}px)`;
    shownPhase = -1;
    if (glyphRows !== null) draw(phaseAt(performance.now()));
  }

  // When the controls change (a button comes or goes), the room does.
  function refit() {
    fitted = '';
    fitCanvas();
  }

  // Resizing, turning a phone, zooming (the ratio changes) and full screen.
  function watchFit() {
    window.addEventListener('resize', fitCanvas);
    document.addEventListener('fullscreenchange', fitCanvas);
    const watchRatio = () => {
      window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
        fitCanvas();
        watchRatio();
      }, { once: true });
    };
    watchRatio();
    new ResizeObserver(fitCanvas).observe(document.documentElement);
  }

  if (document.fullscreenEnabled) {
    fullscreenButton.hidden = false;
    fullscreenButton.addEventListener('click', () => {
      stage.requestFullscreen().then(() => canvas.focus({ preventScroll: true }), () => {});
    });
  }

  // ------------------------------------------------------------ text

  // The block and line-drawing characters: the screens' art, which a
  // screen reader would only spell out.
  const isArt = (character) => character >= '\u2500' && character <= '\u259f';

  function rowsAsText() {
    const rows = [];
    for (let row = 0; row < Rows; ++row) {
      let text = '';
      for (let column = 0; column < Columns; ++column) {
        const code = cells[(row * Columns + column) * 2];
        text += code === 0 || unicodeOf === null ? ' ' : String.fromCharCode(unicodeOf[code]);
      }
      rows.push(text);
    }
    return rows;
  }

  const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

  // The text copy: every row as shown, the art in it hidden from screen
  // readers, and the rows of the fee table too (they get the table itself).
  function copyHtml(rows, tableRows) {
    return rows.map((row, r) => (tableRows.has(r) ? `<span aria-hidden="true">${escapeHtml(row.trimEnd())}</span>`
      : row.trimEnd().split(/([\u2500-\u259f]+)/)
        .map((part, i) => (i % 2 === 1 ? `<span aria-hidden="true">${part}</span>` : escapeHtml(part))).join('')))
      .join('\n');
  }

  // A row as a screen reader should hear it: no art, no runs of blanks.
  const readable = (row) => [...row].map((c) => (isArt(c) ? ' ' : c)).join('').replace(/\s+/g, ' ').trim();

  // The calculator's fee table as the screen shows it: the volume, the
  // header's row, and each month's row, fee and (with the insider code)
  // profit; null on the other screens.
  function feesOf(lines) {
    const header = lines.indexOf('Month Fee');
    if (header < 0) return null;
    const months = [];
    for (let row = header + 1; row < Rows; ++row) {
      const month = /^(\d+) (\S+)(?: Profit : (\S+))?$/.exec(lines[row]);
      if (month) months.push({ row, month: month[1], fee: month[2], profit: month[3] });
      else if (lines[row] !== '' || months.length > 0) break;
    }
    if (months.length === 0) return null;
    const volume = lines.slice(0, header).map((line) => /^» *(\d+) *«$/.exec(line)).find(Boolean);
    return { header, months, volume: volume ? volume[1] : null, profit: months.some((m) => m.profit !== undefined) };
  }

  const rowsOfTable = (fees) => new Set(fees === null ? [] : [fees.header, ...fees.months.map((m) => m.row)]);

  function showFeeTable(fees) {
    feeTable.hidden = fees === null;
    if (fees === null) return;
    feeTable.caption.textContent = fees.volume === null ? 'Fees' : `Fees for ${fees.volume} MB a month`;
    const cell = (tag, text) => `<${tag}${tag === 'th' ? ' scope="row"' : ''}>${escapeHtml(text || '')}</${tag}>`;
    feeTable.tHead.rows[0].innerHTML = ['Month', 'Fee', ...(fees.profit ? ['Profit'] : [])]
      .map((name) => `<th scope="col">${name}</th>`).join('');
    feeTable.tBodies[0].innerHTML = fees.months.map((m) => `<tr>${cell('th', m.month)}${cell('td', m.fee)}` +
      `${fees.profit ? cell('td', m.profit) : ''}</tr>`).join('');
  }

  // Announced: on a new screen (a new title in the top bar) all its text;
  // else the groups of lines (lines without a blank one between) in which a
  // line changed. The fees that changed come first, in words ("Month 1:
  // fee 30.12"), in place of the table's rows.
  let heard = null, announceTimer = 0;
  function announce() {
    const lines = rowsAsText().map(readable);
    const newScreen = heard === null || heard[1] !== lines[1];
    const fees = feesOf(lines), tableRows = rowsOfTable(fees);
    const told = fees === null ? [] : fees.months.filter((m) => newScreen || heard[m.row] !== lines[m.row])
      .map((m) => `Month ${m.month}: fee ${m.fee}${m.profit ? `, profit ${m.profit}` : ''}`);
    for (let first = 0; first < Rows; ) {
      if (lines[first] === '') { ++first; continue; }
      let last = first;
      while (last + 1 < Rows && lines[last + 1] !== '') ++last;
      const rows = [];
      for (let row = first; row <= last; ++row) if (!tableRows.has(row)) rows.push(row);
      if (newScreen || rows.some((row) => lines[row] !== heard[row])) told.push(...rows.map((row) => lines[row]));
      first = last + 1;
    }
    heard = lines;
    if (told.length > 0) announcer.textContent = told.join('\n');
  }

  function showScreen(screen) {
    cells = screen.subarray(0, Columns * Rows * 2);
    const words = new DataView(screen.buffer, screen.byteOffset + Columns * Rows * 2, 4);
    cursor = [words.getInt16(0, true), words.getInt16(2, true)];
    draw(phaseAt(performance.now()));
    if (!started) {
      started = true;
      performance.mark('tarifex-first-screen');
    }
    const rows = rowsAsText(), fees = feesOf(rows.map(readable));
    textCopy.innerHTML = copyHtml(rows, rowsOfTable(fees));
    showFeeTable(fees);
    clearTimeout(announceTimer);
    announceTimer = setTimeout(announce, AnnounceAfterMs);
  }

  // ------------------------------------------------------------ keys

  // The scan codes of the keys without a character, plain, with Shift, Ctrl
  // and Alt, as a PC's BIOS gives them: console/KeyDecoder.cpp's table (the
  // browser test holds the two together).
  const ScanCodes = {
    ArrowUp: [72, 72, 141, 152], ArrowDown: [80, 80, 145, 160],
    ArrowRight: [77, 77, 116, 157], ArrowLeft: [75, 75, 115, 155],
    Home: [71, 71, 119, 151], End: [79, 79, 117, 159],
    PageUp: [73, 73, 132, 153], PageDown: [81, 81, 118, 161],
    Insert: [82, 82, 146, 162], Delete: [83, 83, 147, 163],
    F1: [59, 84, 94, 104], F2: [60, 85, 95, 105], F3: [61, 86, 96, 106], F4: [62, 87, 97, 107],
    F5: [63, 88, 98, 108], F6: [64, 89, 99, 109], F7: [65, 90, 100, 110], F8: [66, 91, 101, 111],
    F9: [67, 92, 102, 112], F10: [68, 93, 103, 113], F11: [133, 135, 137, 139], F12: [134, 136, 138, 140],
  };

  // Alt and a key of the US PC keyboard: the key's scan code.
  const AltScanCodes = {};
  const keyRow = (codes, first) => codes.forEach((code, i) => { AltScanCodes[code] = first + i; });
  keyRow(['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7', 'Digit8', 'Digit9', 'Digit0',
    'Minus', 'Equal'], 120);
  keyRow(['KeyQ', 'KeyW', 'KeyE', 'KeyR', 'KeyT', 'KeyY', 'KeyU', 'KeyI', 'KeyO', 'KeyP',
    'BracketLeft', 'BracketRight'], 16);
  keyRow(['KeyA', 'KeyS', 'KeyD', 'KeyF', 'KeyG', 'KeyH', 'KeyJ', 'KeyK', 'KeyL',
    'Semicolon', 'Quote', 'Backquote'], 30);
  keyRow(['Backslash'], 43);
  keyRow(['KeyZ', 'KeyX', 'KeyC', 'KeyV', 'KeyB', 'KeyN', 'KeyM', 'Comma', 'Period', 'Slash'], 44);
  Object.assign(AltScanCodes, { Enter: 28, Backspace: 14, NumpadEnter: 28 });

  function formOf(event) {
    if (event.altKey) return 3;
    if (event.ctrlKey) return 2;
    return event.shiftKey ? 1 : 0;
  }

  // A keyboard event as PC key codes: [code], [0, scan code], 'break', or
  // null for a key the program never sees.
  function keyCodes(event) {
    const key = event.key;
    if (event.ctrlKey && (key === 'Pause' || key === 'Cancel' || event.code === 'Pause' ||
                          key === '\\' || event.code === 'Backslash')) return 'break';
    if (key in ScanCodes) return [0, ScanCodes[key][formOf(event)]];
    const altGr = event.ctrlKey && event.altKey;  // some layouts type characters with it
    if (event.altKey && !altGr && event.code in AltScanCodes) return [0, AltScanCodes[event.code]];
    switch (key) {
      case 'Escape': return [27];
      case 'Enter': return event.ctrlKey ? [10] : [13];
      case 'Backspace': return event.ctrlKey ? [127] : [8];
      default: break;
    }
    if (event.ctrlKey && !altGr) {
      const letter = /^Key([A-Z])$/.exec(event.code);
      if (letter) return [letter[1].charCodeAt(0) - 64];
      if (event.code === 'BracketLeft') return [27];
      if (event.code === 'BracketRight') return [29];
      if (event.code === 'Digit2') return [0, 3];
      return null;
    }
    const characters = [...key];
    if (characters.length !== 1) return null;
    const unicode = characters[0].codePointAt(0);
    if (unicode >= 0x20 && unicode < 0x7f) return [unicode];
    const code = cp437Of.get(unicode);
    // A character code page 437 lacks is a key all the same, as in the
    // terminal edition: "?", which only an any-key page takes.
    return code === undefined ? [63] : [code];
  }

  function send(codes) {
    if (host === null || ended) return;
    if (codes === 'break') host.breakTyped = true;
    else if (codes.length > 0 && host.queuedCodes + codes.length <= MaxQueuedCodes) {
      host.keys.push(codes);
      host.queuedCodes += codes.length;
    } else return;
    if (host.wake !== null) host.wake();
  }

  // The focused screen is a PC keyboard: the program gets what one would
  // send, browser shortcuts included. Kept for the browser: Tab and
  // Shift+Tab, which move on to the rest of the page (the program has no
  // use for Tab), Ctrl+C while text is selected (a copy), and every key
  // before the program runs and after it has ended.
  canvas.addEventListener('keydown', (event) => {
    if (host === null || ended || event.key === 'Tab') return;
    if (event.ctrlKey && event.code === 'KeyC' && String(window.getSelection()) !== '') return;
    const codes = keyCodes(event);
    if (codes === null) return;
    event.preventDefault();
    send(codes);
  });

  // A click on the screen is for the program: a selection elsewhere on the
  // page goes, so that Ctrl+C is the program's key again, not a copy.
  canvas.addEventListener('pointerdown', () => window.getSelection().removeAllRanges());

  // A tap on a touch screen is a key where the program waits for any key: a
  // space, which every other screen ignores or takes as no change.
  canvas.addEventListener('pointerup', (event) => {
    if (event.pointerType !== 'touch') return;
    canvas.focus({ preventScroll: true });
    send([Space]);
  });

  // A key button types its key, and the screen has the focus again (Enter or
  // Space then go to the program, not to the button).
  for (const button of document.querySelectorAll('[data-key]')) {
    button.addEventListener('click', () => {
      send([Number(button.dataset.key)]);
      canvas.focus({ preventScroll: true });
    });
  }
  breakButton.addEventListener('click', () => { send('break'); canvas.focus({ preventScroll: true }); });

  const showText = byId('show-text');
  showText.addEventListener('click', () => {
    const shown = textCopy.classList.toggle('unseen') === false;
    // A tab stop only while it can be seen: it scrolls in its own box.
    if (shown) textCopy.tabIndex = 0;
    else textCopy.removeAttribute('tabindex');
    showText.setAttribute('aria-expanded', String(shown));
    showText.textContent = shown ? 'Hide the screen as text' : 'Show the screen as text';
  });

  // ------------------------------------------------------------ the run

  // Wake-ups from the page's timers and from the clock worker, whichever
  // comes first; the other is then ignored.
  // The worker starts with the first pause, after the first screen, so as
  // not to hold that up.
  let wakeUps = 0, clock = null;
  const clockCalls = new Map();
  function askClock(id, ms) {
    const at = performance.timeOrigin + performance.now() + ms;
    if (clock === null) {
      clock = new Worker('clock.js');
      clock.onmessage = (event) => {
        const call = clockCalls.get(event.data);
        if (call) call();
      };
    }
    clock.postMessage({ id, at });
  }

  // What the program's device calls (web/library.js).
  function newHost() {
    return {
      keys: [],        // typed keys not yet read, each its one or two codes
      queuedCodes: 0,
      breakTyped: false,
      wake: null,      // the sleeping read's way back, while it sleeps

      // Whole keys, at most capacity codes, into the program's buffer. A
      // Ctrl+Break ends a wait for a key (the Read code for it); a pause
      // runs its full length, and the program's next write notices it, as
      // with a PC's keyboard.
      takeKeys(heap, buffer, capacity, keyWait) {
        if (this.breakTyped && keyWait) return -2;
        let n = 0;
        while (this.keys.length > 0 && n + this.keys[0].length <= capacity) {
          const key = this.keys.shift();
          for (const code of key) heap[buffer + n++] = code;
          this.queuedCodes -= key.length;
        }
        return n;
      },

      waitForKeys(timeoutMs, done) {
        const id = ++wakeUps;
        let timer = 0;
        const finish = () => {
          clearTimeout(timer);
          clockCalls.delete(id);
          this.wake = null;
          done();
        };
        this.wake = finish;
        if (timeoutMs < 0) return;
        timer = setTimeout(finish, timeoutMs);
        clockCalls.set(id, finish);
        askClock(id, timeoutMs);
      },

      showScreen(bytes) {
        showScreen(bytes.slice());
      },

      report(text) {
        statusLine.textContent = text.trim();
      },

      ended(code) {
        ended = true;
        status = code;
        statusLine.textContent = `The program has ended (exit status ${code}).`;
        restartButton.hidden = false;
        breakButton.disabled = true;
        stage.classList.add('ended');  // full screen shows the status and "Start again" again
        refit();
      },
    };
  }

  // A new run on a new instance of the compiled program.
  function start() {
    ended = false;
    status = null;
    // The room changes only when "Start again" goes (the first run finds it hidden).
    const roomChanges = !restartButton.hidden;
    restartButton.hidden = true;
    breakButton.disabled = false;
    stage.classList.remove('ended');
    statusLine.textContent = 'Running.';
    if (roomChanges) refit();
    host = newHost();
    const code = new URLSearchParams(location.search).get('code');
    Tarifex({
      arguments: code === null ? [] : [code],
      host,
      // At once: the program is small, and its first screen comes sooner.
      instantiateWasm(imports, done) {
        try {
          done(new WebAssembly.Instance(programModule, imports), programModule);
        } catch (error) {
          showProblem(`The program could not start: ${error.message}.`);
        }
        return {};
      },
    }).catch((error) => showProblem(`The program stopped: ${error && error.message || error}.`));
  }

  restartButton.addEventListener('click', () => { start(); canvas.focus({ preventScroll: true }); });

  // For tests and tools: the screen as the program last drew it.
  window.tarifexScreen = () => {
    const grid = [];
    for (let row = 0; row < Rows; ++row) {
      const line = [];
      for (let column = 0; column < Columns; ++column) {
        const at = (row * Columns + column) * 2;
        const attribute = cells[at + 1];
        line.push([cells[at], attribute & 15, (attribute >> 4) & 7, attribute >> 7]);
      }
      grid.push(line);
    }
    return { rows: rowsAsText(), cells: grid, cursor: [...cursor], ended, status };
  };

  fitCanvas();
  watchFit();
  stage.classList.add('fitted');  // shown from now on, at its size: nothing moves when the program comes
  context.fillRect(0, 0, canvas.width, canvas.height);

  // The keys go to the screen from the start, unless the page is inside
  // another one (a sysop's own page) or something else already has the
  // focus: there the visitor clicks or tabs into the screen, and no page
  // scrolls to it.
  if (window.self === window.top && (document.activeElement === null || document.activeElement === document.body))
    canvas.focus({ preventScroll: true });

  // The program starts once it and the font are there, so that each of its
  // screens shows the moment it is sent.
  (async () => {
    if (location.protocol === 'file:') throw new LoadFailure(Problems.file);
    if (typeof WebAssembly !== 'object') throw new LoadFailure(Problems.wasm);
    if (typeof Tarifex !== 'function') throw failure('tarifex.js', await whyMissing('tarifex.js'));
    const [program, font] = await loads;
    programModule = program;
    const words = new Uint16Array(font);  // little-endian, as every browser's machine is
    glyphRows = words.subarray(0, 256 * CellHeight);
    unicodeOf = words.subarray(256 * CellHeight, 256 * CellHeight + 256);
    for (let code = 1; code < 256; ++code) if (!cp437Of.has(unicodeOf[code])) cp437Of.set(unicodeOf[code], code);
    for (let code = 0; code < 256; ++code) emptyGlyph[code] = glyphRows.subarray(code * CellHeight, (code + 1) * CellHeight).every((bits) => bits === 0);
    requestAnimationFrame(tick);
    start();
  })().catch((error) => showProblem(error instanceof LoadFailure ? error.message
    : `The program could not start: ${error && error.message || error}.`));
})();
