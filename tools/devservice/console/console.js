// The test console: a small stand-in for the service's web console. It keeps the page contract the application
// relies on (readiness, console actions, the sign-in attribute, the inline title bar, page titles) and records what
// it received in window.__testConsole so that tests can look.
(function (root, factory) {
  'use strict';
  const logic = factory();
  if (typeof module === 'object' && module.exports) module.exports = logic;
  else if (root && root.document) logic.boot(root);
})(typeof window !== 'undefined' ? window : undefined, function () {
  'use strict';

  // "notification-response": the demo task's notification keeps its buttons and reply, whose answers are listed.
  const FEATURES = ['launch-task-detached', 'launch-task-agent', 'call', 'notification-response'];
  const ROW_HEIGHT = 48;
  const LIGHTS_GAP = 12;

  // Query switches read once per load: "inline=off", "auth=none" and "ready=off" turn a behaviour off.
  function parseSwitches(search) {
    const q = new URLSearchParams(search || '');
    return { inline: q.get('inline') !== 'off', auth: q.get('auth') !== 'none', ready: q.get('ready') !== 'off' };
  }

  function decode(segment) {
    try { return decodeURIComponent(segment); } catch (_) { return segment; }
  }

  // The settings page's "computer" tab (where the launcher's "이 컴퓨터 설정" goes) is a page of its own here.
  function routeOf(pathname, search) {
    const path = pathname || '/';
    let m;
    if (/^\/me\/settings\/?$/.test(path) && new URLSearchParams(search || '').get('tab') === 'computer') {
      return { kind: 'computer', path };
    }
    if (/^\/home\/?$/.test(path)) return { kind: 'home', path };
    if ((m = /^\/agents\/([^/]+)\/?$/.exec(path))) return { kind: 'agent', id: decode(m[1]), path };
    if ((m = /^\/tasks\/([^/]+)\/?$/.exec(path))) return { kind: 'task', id: decode(m[1]), path };
    if (/^\/auth\/login\/?$/.test(path)) return { kind: 'login', path };
    if (/^\/me\/settings\/?$/.test(path)) return { kind: 'settings', path };
    return { kind: 'other', path };
  }

  function titleOf(route) {
    switch (route.kind) {
      case 'home': return '홈';
      case 'agent': return '에이전트 ' + route.id;
      case 'task': return '작업 ' + route.id;
      case 'login': return '로그인';
      case 'settings': return '설정';
      case 'computer': return '이 컴퓨터';
      default: return route.path;
    }
  }

  // What the answer of host_access_token means for the page: only "auth_required" is a sign-out; any other
  // failure (the service unreachable, an older host) leaves the state undecided.
  function authOutcome(answer) {
    if (answer.ok) return { state: 'authenticated', login: false };
    if (String(answer.error).startsWith('auth_required: ')) return { state: 'unauthenticated', login: true };
    return { state: 'loading', login: false };
  }

  // The right edge, in points, that the page keeps free for the window's buttons.
  function safeRightOf(reply) {
    const lights = reply && reply.lights;
    if (lights && Number.isFinite(lights.x) && Number.isFinite(lights.width)) {
      return Math.round(lights.x + lights.width + LIGHTS_GAP);
    }
    return reply && Number.isFinite(reply.railWidth) ? reply.railWidth : 64;
  }

  function boot(win) {
    const doc = win.document;
    const root = doc.documentElement;
    const api = win.__VANTU__;
    const switches = parseSwitches(win.location.search);
    const meta = doc.querySelector('meta[name="vantu-console-version"]');
    const state = {
      version: meta ? meta.getAttribute('content') : null,
      switches,
      actions: [],
      calls: [],
      hostInfo: null,
      auth: null,
      titlebar: null,
      demo: {},
    };
    Object.defineProperty(win, '__testConsole', { value: state, enumerable: false });

    // Set before anything else so that the console guard never sees a signed-in page without the attribute.
    if (switches.auth) root.setAttribute('data-vantu-auth', 'loading');

    // A host call that never rejects: the console keeps working when the host refuses or lacks a command.
    async function call(cmd, args) {
      let answer;
      if (!api || !api.core) answer = { ok: false, error: 'no host bridge' };
      else {
        try { answer = { ok: true, value: await api.core.invoke(cmd, args || {}) }; }
        catch (e) { answer = { ok: false, error: String(e) }; }
      }
      state.calls.push({ cmd, ok: answer.ok, error: answer.ok ? undefined : answer.error });
      return answer;
    }

    function text(id, value) {
      const el = doc.getElementById(id);
      if (el) el.textContent = value;
    }

    // The settings page and the home page's demo panels, once the host has said where the service is.
    let viewReady = false;
    function renderView(route) {
      const view = doc.getElementById('view');
      const pages = win.VantuConsolePages;
      if (!view || !pages || !viewReady) return;
      const ctx = { doc, call, demo: state.demo, version: state.version, navigate, calls: win.VantuConsoleCalls,
        platformUrl: state.hostInfo && state.hostInfo.platformUrl };
      if (route.kind === 'settings') view.replaceChildren(pages.settingsPage(ctx));
      else if (route.kind === 'computer' && win.VantuConsoleLocal) view.replaceChildren(win.VantuConsoleLocal.computerPage(ctx));
      else if (route.kind === 'home') view.replaceChildren(...pages.homePanels(ctx));
      else view.replaceChildren();
    }

    function render() {
      const route = routeOf(win.location.pathname, win.location.search);
      doc.title = titleOf(route);
      text('page-title', titleOf(route));
      text('page-path', win.location.pathname + win.location.search);
      renderView(route);
    }

    function navigate(path) {
      win.history.pushState({}, '', path);
      render();
    }

    function onAction(action) {
      state.actions.push(action);
      if (action && action.action === 'navigate' && typeof action.path === 'string') {
        navigate(action.path);
        return;
      }
      if (action && action.action === 'settings') navigate('/me/settings');
      const list = doc.getElementById('actions');
      if (!list) return;
      const item = doc.createElement('li');
      item.textContent = JSON.stringify(action);
      list.appendChild(item);
    }

    async function signInState() {
      const outcome = authOutcome(await call('host_access_token'));
      state.auth = outcome.state;
      root.setAttribute('data-vantu-auth', outcome.state);
      text('auth-state', outcome.state);
      if (outcome.login) navigate('/auth/login');
    }

    async function inlineTitlebar() {
      const answer = await call('host_titlebar_inline', { height: ROW_HEIGHT });
      if (!answer.ok) return;
      state.titlebar = answer.value;
      root.style.setProperty('--vantu-lights-safe-right', String(safeRightOf(answer.value)));
    }

    async function start() {
      render();
      doc.addEventListener('click', (ev) => {
        const a = ev.target && ev.target.closest ? ev.target.closest('a[href^="/"]') : null;
        if (!a || ev.button !== 0 || ev.metaKey || ev.ctrlKey || ev.shiftKey) return;
        ev.preventDefault();
        navigate(a.getAttribute('href'));
      });
      win.addEventListener('popstate', render);
      if (switches.inline) inlineTitlebar();
      state.hostInfo = (await call('host_info')).value || null;
      // The listener is in place before the host hears that the page is ready.
      if (api && api.event) {
        try { await api.event.listen('host://action', (e) => onAction(e.payload)); }
        catch (e) { state.calls.push({ cmd: 'listen host://action', ok: false, error: String(e) }); }
      }
      if (switches.ready) await call('host_console_ready', { features: FEATURES });
      if (switches.auth) await signInState();
      viewReady = true;
      renderView(routeOf(win.location.pathname, win.location.search));
    }

    if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start, { once: true });
    else start();
  }

  return { FEATURES, parseSwitches, routeOf, titleOf, authOutcome, safeRightOf, boot };
});
