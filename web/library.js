// The page's side of web/WebDevice.cpp, linked into tarifex.js: each call
// goes to the host object that web/page.js gives the program as it starts.
mergeInto(LibraryManager.library, {
  // Always through handleSleep, which takes a wake-up at once without a
  // sleep, and which alone knows when the call is the program coming back
  // from one (then the keys are already in the buffer).
  TarifexReadKeys__deps: ['$Asyncify'],
  TarifexReadKeys: function (buffer, capacity, timeoutMs) {
    var host = Module['host'];
    var keyWait = timeoutMs < 0;  // else a pause
    return Asyncify.handleSleep(function (wakeUp) {
      var n = host.takeKeys(HEAPU8, buffer, capacity, keyWait);
      if (n !== 0 || timeoutMs === 0) wakeUp(n);
      else host.waitForKeys(timeoutMs, function () { wakeUp(host.takeKeys(HEAPU8, buffer, capacity, keyWait)); });
    });
  },
  TarifexShowScreen: function (screen) {
    Module['host'].showScreen(HEAPU8.subarray(screen, screen + 4006));
  },
  TarifexBreakTyped: function () {
    return Module['host'].breakTyped ? 1 : 0;
  },
  TarifexReport: function (text) {
    Module['host'].report(UTF8ToString(text));
  },
  // The run is over: the program stays asleep here for good, its last
  // screen on the page, until the page starts a new one.
  TarifexEnded__deps: ['$Asyncify'],
  TarifexEnded: function (status) {
    Module['host'].ended(status);
    return Asyncify.handleSleep(function () {});
  },
});
