// The program's thread: tarifex.js and its WebAssembly run here, so that the
// pauses keep their lengths when the page's tab is in the background (a
// page's own timers are slowed there, a worker's are not). Keys come from
// the page as PC key codes; every screen goes to the page as its cells.
'use strict';

const MaxQueuedCodes = 32;  // a PC's keyboard buffer holds 15 keys; this is room enough

self.TarifexWorker = {
  keys: [],        // typed keys not yet read, each its one or two codes
  queuedCodes: 0,
  breakTyped: false,
  wake: null,      // the sleeping read's way back, while it sleeps
  timer: 0,

  // Whole keys, at most capacity codes, into the program's buffer; a
  // Ctrl+Break is the Read code for it.
  takeKeys(heap, buffer, capacity) {
    if (this.breakTyped) return -2;
    let n = 0;
    while (this.keys.length > 0 && n + this.keys[0].length <= capacity) {
      const key = this.keys.shift();
      for (const code of key) heap[buffer + n++] = code;
      this.queuedCodes -= key.length;
    }
    return n;
  },

  waitForKeys(timeoutMs, done) {
    const finish = () => {
      clearTimeout(this.timer);
      this.wake = null;
      done();
    };
    this.wake = finish;
    if (timeoutMs >= 0) this.timer = setTimeout(finish, timeoutMs);
  },

  showScreen(bytes) {
    self.postMessage({ type: 'screen', screen: bytes }, [bytes.buffer]);
  },

  report(text) {
    self.postMessage({ type: 'report', text });
  },

  ended(status) {
    self.postMessage({ type: 'ended', status });
  },
};

self.onmessage = (event) => {
  const message = event.data;
  const worker = self.TarifexWorker;
  if (message.type === 'start') {
    self.Module = { arguments: message.args, print() {} };
    importScripts('tarifex.js');
    return;
  }
  if (message.type === 'key') {
    if (worker.queuedCodes + message.codes.length > MaxQueuedCodes) return;
    worker.keys.push(message.codes);
    worker.queuedCodes += message.codes.length;
  } else if (message.type === 'break') {
    worker.breakTyped = true;
  }
  if (worker.wake) worker.wake();
};
