// The title bar of console and set-up windows: the top of the page moves the window, a double click there does
// what the desktop says. INLINE is the inline row's height the application fills in, else null.
(function () {
  'use strict';
  if (window.__vantuTitlebar) return;
  window.__vantuTitlebar = true;

  var INLINE = __INLINE__;
  var INSET = 28;
  var RAIL = 64;
  var EDGE = 10;
  var ROW = 48;
  var ATTR = 'data-vantu-titlebar';
  var INTERACTIVE = 'a,button,input,textarea,select,label,summary,[role="button"],[role="link"],' +
    '[role="tab"],[contenteditable="true"],[contenteditable=""]';

  // A value the console or the application set first stays. The window buttons lie over the page's top left:
  // until the console places them itself, its top row is told to start after them.
  function mark() {
    var root = document.documentElement;
    if (root && !root.hasAttribute(ATTR)) root.setAttribute(ATTR, INLINE !== null ? 'inline' : 'overlay');
    if (root && root.style && !root.style.getPropertyValue('--vantu-lights-safe-right'))
      root.style.setProperty('--vantu-lights-safe-right', String(RAIL));
  }
  mark();
  document.addEventListener('DOMContentLoaded', mark);

  // The edge the console keeps clear for the buttons.
  function safeRight() {
    var style = getComputedStyle(document.documentElement);
    var v = parseFloat(style.getPropertyValue('--vantu-lights-safe-right'));
    return v ? v : RAIL;
  }

  // Inline: a drag region, the top edge, or the row left of the buttons' safe edge; else the top INSET points.
  function grabbable(ev) {
    if (document.documentElement.getAttribute(ATTR) !== 'inline') return ev.clientY <= INSET;
    var t = ev.target;
    if (t && t.closest && t.closest('[data-vantu-drag-region]')) return true;
    if (ev.clientY <= EDGE) return true;
    return ev.clientY <= (INLINE === null ? ROW : INLINE) && ev.clientX <= safeRight();
  }

  document.addEventListener('mousedown', function (ev) {
    if (ev.button !== 0 || !grabbable(ev)) return;
    var t = ev.target;
    if (t && t.closest && t.closest(INTERACTIVE)) return;
    var api = window.__VANTU__;
    var win = api && api.window && api.window.getCurrent ? api.window.getCurrent() : null;
    if (!win) return;
    ev.preventDefault();
    // A double click does as the desktop says.
    var quiet = function () {};
    if (ev.detail === 2) {
      api.core.invoke('host_titlebar_double_click').catch(function () {
        win.toggleMaximize().catch(quiet);
      });
    } else {
      win.startDragging().catch(quiet);
    }
  }, true);
})();
