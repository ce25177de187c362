// The console guard, run at the start of every document of a console window: when the console shows itself
// signed out, the page is hidden and the application told once (host_auth_required), which takes the user back
// to sign in. Node tests require the same file for its logic.
(function (root, factory) {
  'use strict';
  var guard = factory();
  if (typeof module === 'object' && module.exports) module.exports = guard;
  else if (root) guard.install(root);
})(typeof window !== 'undefined' ? window : null, function () {
  'use strict';
  var ATTR = 'data-vantu-auth';
  var AUTH_PATH = /^\/auth(\/|$)/;
  var UNKNOWN_WAIT = 6000;

  // "/" is also the signed-in home, so it counts only while the console does not say it is signed in.
  function isSignedOutPath(path, auth) {
    return (path === '/' && auth !== 'authenticated') || AUTH_PATH.test(path);
  }

  // How long to wait before reporting; null while the console is still finding out.
  function reportDelay(path, auth) {
    if (path !== '/') return 0;
    if (auth === 'loading') return null;
    if (auth === null || auth === undefined) return UNKNOWN_WAIT;
    return 0;
  }

  function install(win) {
    if (win.__vantConsoleGuard) return;
    win.__vantConsoleGuard = true;
    var doc = win.document;
    var timer = null;
    var reported = false;

    function auth() {
      return doc.documentElement ? doc.documentElement.getAttribute(ATTR) : null;
    }

    function report() {
      timer = null;
      var path = win.location.pathname;
      if (reported || !isSignedOutPath(path, auth())) return;
      reported = true;
      var page = doc.documentElement;
      page.style.visibility = 'hidden';
      Promise.resolve()
        .then(function () { return win.__VANTU__.core.invoke('host_auth_required', { path: path }); })
        .catch(function () {
          reported = false;
          page.style.visibility = '';
        });
    }

    function check() {
      if (timer !== null) win.clearTimeout(timer);
      timer = null;
      var path = win.location.pathname;
      var state = auth();
      if (!isSignedOutPath(path, state)) return;
      var delay = reportDelay(path, state);
      if (delay !== null) timer = win.setTimeout(report, delay);
    }

    function start() {
      check();
      new win.MutationObserver(check).observe(doc.documentElement, { attributes: true, attributeFilter: [ATTR] });
    }

    ['pushState', 'replaceState'].forEach(function (name) {
      var original = win.history[name];
      win.history[name] = function () {
        var result = original.apply(this, arguments);
        Promise.resolve().then(check);
        return result;
      };
    });
    win.addEventListener('popstate', check);
    if (doc.readyState !== 'loading') start();
    else doc.addEventListener('DOMContentLoaded', start);
  }

  return { isSignedOutPath: isSignedOutPath, reportDelay: reportDelay, install: install, UNKNOWN_WAIT: UNKNOWN_WAIT };
});
