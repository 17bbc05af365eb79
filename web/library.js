// The page's side of web/WebDevice.cpp, linked into tarifex.js. It runs in
// the worker; self.TarifexWorker (web/worker.js) holds the keys and talks to
// the page.
mergeInto(LibraryManager.library, {
  TarifexReadKeys__deps: ['$Asyncify'],
  TarifexReadKeys: function (buffer, capacity, timeoutMs) {
    var worker = self.TarifexWorker;
    var n = worker.takeKeys(HEAPU8, buffer, capacity);
    if (n !== 0 || timeoutMs === 0) return n;
    return Asyncify.handleSleep(function (wakeUp) {
      worker.waitForKeys(timeoutMs, function () { wakeUp(worker.takeKeys(HEAPU8, buffer, capacity)); });
    });
  },
  TarifexShowScreen: function (screen) {
    self.TarifexWorker.showScreen(HEAPU8.slice(screen, screen + 4006));
  },
  TarifexBreakTyped: function () {
    return self.TarifexWorker.breakTyped ? 1 : 0;
  },
  TarifexReport: function (text) {
    self.TarifexWorker.report(UTF8ToString(text));
  },
  // The run is over: the program stays asleep here for good, its last
  // screen on the page, until the page starts a new worker.
  TarifexEnded__deps: ['$Asyncify'],
  TarifexEnded: function (status) {
    self.TarifexWorker.ended(status);
    return Asyncify.handleSleep(function () {});
  },
});
