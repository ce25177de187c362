// The find bar of console windows. The host evaluates this text, then one call on window.__vantuFind. Everything
// lives in the page and goes with the next load; evaluating the text again keeps the bar and its state.
// The file stays ASCII (it is compiled in as bytes): the Korean texts and the key glyphs are escaped.
(() => {
  if (window.__vantuFind) return;

  const MAX = 1000;
  const MARK = "data-vantu-find";
  const ko = String(navigator.language || "ko").toLowerCase().startsWith("ko");
  const T = ko
    ? { find: "\ud398\uc774\uc9c0\uc5d0\uc11c \ucc3e\uae30", none: "\uc5c6\uc74c", prev: "\uc774\uc804 (\u21e7\u21b5)", next: "\ub2e4\uc74c (\u21b5)", close: "\ub2eb\uae30 (esc)" }
    : { find: "Find in page", none: "No matches", prev: "Previous (\u21e7\u21b5)", next: "Next (\u21b5)", close: "Close (esc)" };
  // Newer engines paint matches without touching the selection; older ones only have window.find.
  const HL = typeof CSS !== "undefined" && !!CSS.highlights && typeof Highlight === "function";

  let host = null;
  let input = null;
  let status = null;
  let style = null;
  let ranges = [];
  let current = -1;
  let query = "";
  let timer = 0;
  let composing = false;

  // The engine's locale lower case differs from the plain one only for a few languages; the plain one is many
  // times faster on a long page.
  const LOCALE_CASE = /^(tr|az|lt)\b/i.test(Intl.DateTimeFormat().resolvedOptions().locale || "");
  const lower = LOCALE_CASE ? (s) => s.toLocaleLowerCase() : (s) => s.toLowerCase();

  // Lower case without changing the length, so that offsets found in the folded text fit the node: a unit whose
  // lower case is longer (as capital I with a dot above is) stays as it is.
  function fold(s) {
    const l = lower(s);
    if (l.length === s.length) return l;
    let out = "";
    for (let i = 0; i < s.length; i++) {
      const c = s[i];
      const u = lower(c);
      out += u.length === 1 ? u : c;
    }
    return out;
  }

  function visible(el, seen) {
    if (seen.has(el)) return seen.get(el);
    let ok = true;
    for (let e = el; e; e = e.parentElement) {
      const tag = e.tagName;
      if (e.hasAttribute(MARK) || tag === "SCRIPT" || tag === "STYLE" || tag === "NOSCRIPT") {
        ok = false;
        break;
      }
    }
    if (ok) ok = el.getClientRects().length > 0;
    seen.set(el, ok);
    return ok;
  }

  function collect(text) {
    const out = [];
    if (!text || !document.body) return out;
    const needle = fold(String(text));
    const seen = new Map();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node && out.length < MAX; node = walker.nextNode()) {
      const value = node.nodeValue;
      if (!value || value.length < needle.length) continue;
      const hay = fold(value);
      let at = hay.indexOf(needle);
      if (at < 0) continue;
      const parent = node.parentElement;
      if (!parent || !visible(parent, seen)) continue;
      while (at >= 0 && out.length < MAX) {
        const end = at + needle.length;
        if (end > value.length) break;
        // Static ranges cost the page nothing while it changes; a long list of live ones slows every mutation.
        out.push(new StaticRange({ startContainer: node, startOffset: at, endContainer: node, endOffset: end }));
        at = hay.indexOf(needle, end);
      }
    }
    return out;
  }

  function clearPaint() {
    if (!HL) return;
    CSS.highlights.delete("vantu-find");
    CSS.highlights.delete("vantu-find-current");
  }

  function paint() {
    if (!HL) return;
    CSS.highlights.set("vantu-find", new Highlight(...ranges));
    if (current >= 0 && ranges[current]) CSS.highlights.set("vantu-find-current", new Highlight(ranges[current]));
    else CSS.highlights.delete("vantu-find-current");
  }

  function count() {
    return ranges.length >= MAX ? MAX + "+" : String(ranges.length);
  }

  function setEmpty(empty) {
    if (host) host.setAttribute("data-empty", empty ? "true" : "false");
  }

  function updateStatus() {
    if (!status) return;
    if (!query) status.textContent = "";
    else if (ranges.length) status.textContent = current + 1 + "/" + count();
    else status.textContent = T.none;
    setEmpty(!!query && ranges.length === 0);
  }

  function reveal(range) {
    const box = live(range).getBoundingClientRect();
    if (box.top < 60 || box.bottom > window.innerHeight - 20) {
      const el = range.startContainer.parentElement;
      if (el) el.scrollIntoView({ block: "center", inline: "nearest" });
    }
  }

  // A match left the page when its text node did, or when the node's text became too short for it.
  function gone(r) {
    const node = r.startContainer;
    return !node.isConnected || r.endOffset > node.length;
  }

  function live(r) {
    const range = document.createRange();
    range.setStart(r.startContainer, r.startOffset);
    range.setEnd(r.endContainer, r.endOffset);
    return range;
  }

  function stale() {
    if (!ranges.length) return true;
    for (const r of ranges) if (gone(r)) return true;
    return false;
  }

  function find(dir) {
    const text = input ? input.value : "";
    if (!text) {
      query = "";
      ranges = [];
      current = -1;
      clearPaint();
      updateStatus();
      return;
    }
    if (!HL) {
      if (text !== query) {
        const sel = window.getSelection();
        if (sel) sel.removeAllRanges();
        query = text;
      }
      const found = window.find(text, false, dir < 0, true, false, false, false);
      ranges = collect(text);
      current = found ? 0 : -1;
      status.textContent = found && ranges.length ? count() : T.none;
      setEmpty(!found);
      input.focus({ preventScroll: true });
      return;
    }
    if (text !== query || stale()) {
      const anchor = current >= 0 ? ranges[current] : null;
      query = text;
      ranges = collect(text);
      const n = ranges.length;
      if (n === 0) {
        current = -1;
      } else if (anchor && !gone(anchor)) {
        // The ranges are in document order: the first at or after the anchor by halving.
        const point = document.createRange();
        point.setStart(anchor.startContainer, anchor.startOffset);
        const where = (r) => point.comparePoint(r.startContainer, r.startOffset);
        let lo = 0;
        let hi = n;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (where(ranges[mid]) >= 0) hi = mid;
          else lo = mid + 1;
        }
        const at = lo < n ? lo : -1;
        const same = at >= 0 && where(ranges[at]) === 0;
        let target;
        if (dir === 0) target = at >= 0 ? at : n - 1;
        else if (dir > 0) target = at < 0 ? 0 : same ? at + 1 : at;
        else target = at < 0 ? n - 1 : at - 1;
        current = (target + n) % n;
      } else {
        current = dir < 0 ? n - 1 : 0;
      }
    } else {
      const n = ranges.length;
      current = dir === 0 ? Math.max(current, 0) : (current + dir + n) % n;
    }
    if (current >= 0) reveal(ranges[current]);
    paint();
    updateStatus();
  }

  const FONT = '-apple-system, BlinkMacSystemFont, "Apple SD Gothic Neo", sans-serif';
  const BAR_CSS =
    ":host{all:initial}" +
    ".box{display:flex;flex-direction:row;align-items:center;gap:4px;padding:6px 6px 6px 10px;border-radius:10px;" +
    "font:13px " + FONT + ";background:Canvas;color:CanvasText;border:1px solid rgba(128,128,128,.35);" +
    "box-shadow:0 6px 24px rgba(0,0,0,.18)}" +
    "input{width:200px;border:none;outline:none;background:transparent;color:inherit;font:inherit;padding:0;margin:0}" +
    "input::-webkit-search-cancel-button{-webkit-appearance:none;display:none}" +
    ".status{min-width:3.5em;text-align:right;opacity:.6;font-variant-numeric:tabular-nums;white-space:nowrap}" +
    ':host([data-empty="true"]) .status{color:#e5484d;opacity:1}' +
    "button{width:24px;height:22px;border:none;border-radius:6px;background:transparent;color:inherit;opacity:.7;" +
    "cursor:default;padding:0;font:inherit}" +
    "button:hover{opacity:1;background:rgba(128,128,128,.18)}";

  function build() {
    style = document.createElement("style");
    style.setAttribute(MARK, "");
    style.textContent =
      "::highlight(vantu-find){background-color:rgba(255,213,0,.35);color:inherit}" +
      "::highlight(vantu-find-current){background-color:rgba(255,150,0,.9);color:black}";

    host = document.createElement("div");
    host.setAttribute(MARK, "");
    host.setAttribute("data-empty", "false");
    host.style.cssText = "position:fixed;top:12px;right:16px;z-index:2147483647";
    const root = host.attachShadow({ mode: "open" });
    const sheet = document.createElement("style");
    sheet.textContent = BAR_CSS;
    const box = document.createElement("div");
    box.className = "box";
    box.setAttribute("role", "search");

    input = document.createElement("input");
    input.type = "search";
    input.placeholder = T.find;
    input.setAttribute("aria-label", T.find);
    input.spellcheck = false;
    input.autocomplete = "off";
    status = document.createElement("span");
    status.className = "status";
    status.setAttribute("aria-live", "polite");

    const button = (glyph, title, act) => {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = glyph;
      b.title = title;
      b.setAttribute("aria-label", title);
      b.addEventListener("mousedown", (e) => e.preventDefault());
      b.addEventListener("click", act);
      return b;
    };

    const stop = (e) => e.stopPropagation();
    input.addEventListener("keyup", stop);
    input.addEventListener("keypress", stop);
    input.addEventListener("compositionstart", () => (composing = true));
    input.addEventListener("compositionend", () => (composing = false));
    input.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.isComposing || composing || e.keyCode === 229) return;
      if (e.key === "Enter") {
        e.preventDefault();
        find(e.shiftKey ? -1 : 1);
      } else if (e.key === "Escape") {
        e.preventDefault();
        close();
      }
    });
    // window.find moves the selection, which would interrupt typing: the fallback searches on Enter only.
    input.addEventListener("input", () => {
      if (!HL) return;
      clearTimeout(timer);
      timer = setTimeout(() => find(0), 120);
    });

    box.append(
      input,
      status,
      button("\u2191", T.prev, () => find(-1)),
      button("\u2193", T.next, () => find(1)),
      button("\u2715", T.close, () => close()),
    );
    root.append(sheet, box);
  }

  function shown() {
    return !!host && host.isConnected;
  }

  function open() {
    if (!host) build();
    if (!style.isConnected) (document.head || document.documentElement).appendChild(style);
    if (!host.isConnected) document.documentElement.appendChild(host);
    const sel = window.getSelection();
    const picked = sel ? String(sel).trim() : "";
    if (picked && picked.length <= 200 && !/[\r\n]/.test(picked)) {
      input.value = picked;
      find(0);
    }
    input.focus();
    input.select();
  }

  function close() {
    clearTimeout(timer);
    clearPaint();
    ranges = [];
    current = -1;
    query = "";
    updateStatus();
    if (host) host.remove();
  }

  function next(dir) {
    if (!shown()) {
      open();
      return;
    }
    find(dir < 0 ? -1 : 1);
  }

  Object.defineProperty(window, "__vantuFind", {
    value: Object.freeze({ open, close, next, collect }),
    configurable: false,
    writable: false,
  });
})()
