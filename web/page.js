// The page: runs the program (tarifex.js and its WebAssembly), draws its
// cells on the canvas as a VGA text screen (720x400 dots, 9x16 a cell,
// integer scaling only), turns keyboard events into PC key codes for it, and
// keeps a text copy of the screen for screen readers, copying and tests.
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
  const boot = window.tarifexBoot;
  const MaxQueuedCodes = 32;  // a PC's keyboard buffer holds 15 keys; this is room enough

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const dots = document.createElement('canvas');  // the screen at 1:1
  dots.width = Width;
  dots.height = Height;
  const dotsContext = dots.getContext('2d');
  const image = dotsContext.createImageData(Width, Height);
  const pixels = new Uint32Array(image.data.buffer);
  const textCopy = document.getElementById('screen-text');
  const statusLine = document.getElementById('status');
  const restartButton = document.getElementById('restart');

  // RGBA in memory order, for the pixels' 32-bit words.
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  const Colours = Palette.map((rgb) => {
    const r = rgb >> 16, g = (rgb >> 8) & 255, b = rgb & 255;
    return littleEndian ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0;
  });

  let glyphRows = null;      // 256 x 16 rows of 9 dots, bit 8 the leftmost
  let unicodeOf = null;      // CP437 code to Unicode
  const cp437Of = new Map(); // and back, for typed characters

  let cells = new Uint8Array(Columns * Rows * 2);  // character, attribute
  let cursor = [1, 1];
  let ended = false, status = null, started = false;
  let shownPhase = -1;
  let host = null;          // the running program's side of the page

  // ------------------------------------------------------------ drawing

  function phaseAt(time) {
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
        for (let y = 0; y < CellHeight; ++y, pixel += Width) {
          // The cursor is the cell's two lines above the bottom one, in its
          // foreground colour, as the BIOS sets it for a 16-line font.
          const bits = withCursor && (y === 13 || y === 14) ? 0x1ff : glyphRows[code * CellHeight + y];
          for (let x = 0; x < CellWidth; ++x) pixels[pixel + x] = bits & (0x100 >> x) ? foreground : background;
        }
      }
    }
    dotsContext.putImageData(image, 0, 0);
    context.imageSmoothingEnabled = false;
    context.drawImage(dots, 0, 0, canvas.width, canvas.height);
    shownPhase = phase;
  }

  function tick(time) {
    if (glyphRows !== null && phaseAt(time) !== shownPhase) draw(phaseAt(time));
    requestAnimationFrame(tick);
  }

  // The largest whole multiple of 720x400 dots that fits the space, counted
  // in the display's own pixels so that no dot is smeared.
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const box = canvas.parentElement.getBoundingClientRect();
    const room = Math.min(box.width * ratio / Width, (window.innerHeight - 8) * ratio / Height);
    const scale = Math.max(1, Math.floor(room));
    canvas.width = Width * scale;
    canvas.height = Height * scale;
    canvas.style.width = `${canvas.width / ratio}px`;
    canvas.style.height = `${canvas.height / ratio}px`;
    shownPhase = -1;
  }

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

  function showScreen(screen) {
    cells = screen.subarray(0, Columns * Rows * 2);
    const words = new DataView(screen.buffer, screen.byteOffset + Columns * Rows * 2, 4);
    cursor = [words.getInt16(0, true), words.getInt16(2, true)];
    draw(phaseAt(performance.now()));
    textCopy.textContent = rowsAsText().map((row) => row.trimEnd()).join('\n');
    if (!started) {
      started = true;
      performance.mark('tarifex-first-screen');
    }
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
  Object.assign(AltScanCodes, { Enter: 28, Tab: 165, Backspace: 14, NumpadEnter: 28 });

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
      case 'Tab': return event.shiftKey ? [0, 15] : [9];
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

  document.addEventListener('keydown', (event) => {
    // Buttons and links keep the keys that work them; the rest go to the program.
    const onControl = event.target instanceof Element && event.target.closest('button, a');
    if (onControl && (event.key === 'Enter' || event.key === ' ' || event.key === 'Tab')) return;
    const codes = keyCodes(event);
    if (codes === null) return;
    event.preventDefault();
    send(codes);
  });

  for (const button of document.querySelectorAll('[data-key]')) {
    button.addEventListener('click', () => send([Number(button.dataset.key)]));
  }
  const showText = document.getElementById('show-text');
  showText.addEventListener('click', () => {
    const shown = textCopy.classList.toggle('unseen') === false;
    showText.setAttribute('aria-expanded', String(shown));
    showText.textContent = shown ? 'Hide the screen as text' : 'Show the screen as text';
  });
  document.getElementById('break').addEventListener('click', () => { send('break'); canvas.focus(); });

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
      },
    };
  }

  // A new run on a new instance of the compiled program.
  function start() {
    ended = false;
    status = null;
    restartButton.hidden = true;
    statusLine.textContent = 'Running.';
    host = newHost();
    const code = new URLSearchParams(location.search).get('code');
    Tarifex({
      arguments: code === null ? [] : [code],
      host,
      print() {},
      instantiateWasm(imports, done) {
        boot.program.then((program) => WebAssembly.instantiate(program, imports).then((instance) => done(instance, program)));
        return {};
      },
    });
  }

  restartButton.addEventListener('click', () => { start(); canvas.focus(); });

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

  // The program starts once the font is there, so that each of its screens
  // shows the moment it is sent.
  boot.font.then((buffer) => {
    const words = new Uint16Array(buffer);  // little-endian, as every browser's machine is
    glyphRows = words.subarray(0, 256 * CellHeight);
    unicodeOf = words.subarray(256 * CellHeight, 256 * CellHeight + 256);
    for (let code = 1; code < 256; ++code) if (!cp437Of.has(unicodeOf[code])) cp437Of.set(unicodeOf[code], code);
    fitCanvas();
    draw(phaseAt(performance.now()));
    window.addEventListener('resize', fitCanvas);
    requestAnimationFrame(tick);
    start();
  });
  canvas.focus();
})();
