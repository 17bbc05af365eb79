// The end of tarifex.js: should the page's own script (page.js) not have
// run by the time the page has loaded, say so where the screen would be,
// with the reason, as page.js says what went wrong with the other files.
addEventListener('load', function () {
  if (window.tarifexPage) return;
  fetch('page.js', { method: 'HEAD', cache: 'no-store' }).then(function (response) {
    return response.ok ? 'loaded, but it did not run' : 'HTTP status ' + response.status;
  }, function () {
    return 'the server could not be reached';
  }).then(function (why) {
    var line = document.getElementById('problem');
    line.textContent = "The page's files could not be loaded (page.js: " + why + '). Check that every file ' +
      'of the site is on the server, whole and under its own name, then load the page again.';
    line.hidden = false;
    document.body.classList.add('failed');
  });
});
