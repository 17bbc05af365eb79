// The page's second clock: a page's own timers are slowed to about one a
// second while its tab is in the background, a worker's are not. The page
// asks for a wake-up both ways and takes whichever comes first, so that the
// program's pauses keep their lengths either way.
'use strict';
// The time to wake comes on the shared clock (milliseconds since 1970, to
// the fraction), so that the time this worker took to start is not added.
self.onmessage = (event) => {
  const { id, at } = event.data;
  setTimeout(() => self.postMessage(id), Math.max(0, at - (performance.timeOrigin + performance.now())));
};
