// The test console's logic, and its start-up against a small stand-in for the page and the host bridge.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const logic = require(path.join(__dirname, '../../../tools/devservice/console/console.js'));

test('query switches turn single behaviours off', () => {
  const cases = [
    ['', { inline: true, auth: true, ready: true }],
    ['?inline=off', { inline: false, auth: true, ready: true }],
    ['?auth=none&ready=off', { inline: true, auth: false, ready: false }],
    ['?inline=on&auth=off&ready=no', { inline: true, auth: true, ready: true }],
  ];
  for (const [search, want] of cases) assert.deepEqual(logic.parseSwitches(search), want, search);
});

test('routes and their titles', () => {
  const cases = [
    ['/home', '홈'],
    ['/home/', '홈'],
    ['/agents/7', '에이전트 7'],
    ['/agents/%EC%82%AC', '에이전트 사'],
    ['/tasks/42', '작업 42'],
    ['/auth/login', '로그인'],
    ['/agents/7/conversations/3', '/agents/7/conversations/3'],
    ['/agents/', '/agents/'],
    ['/', '/'],
    ['/me/billing', '/me/billing'],
    ['/me/settings', '설정'],
    ['/me/settings', '이 컴퓨터', '?tab=computer'],
    ['/me/settings', '설정', '?tab=general'],
    ['/home', '홈', '?tab=computer'],
  ];
  for (const [p, title, search] of cases) assert.equal(logic.titleOf(logic.routeOf(p, search)), title, p + (search || ''));
});

test('only auth_required signs the page out', () => {
  const cases = [
    [{ ok: true, value: 'tok' }, { state: 'authenticated', login: false }],
    [{ ok: false, error: 'auth_required: 로그인이 필요해요' }, { state: 'unauthenticated', login: true }],
    [{ ok: false, error: 'unavailable: 세션 갱신 요청에 실패했어요' }, { state: 'loading', login: false }],
    [{ ok: false, error: 'not available yet: host_access_token' }, { state: 'loading', login: false }],
  ];
  for (const [answer, want] of cases) assert.deepEqual(logic.authOutcome(answer), want, String(answer.error));
});

test('the safe right edge follows the reported buttons, else the rail', () => {
  assert.equal(logic.safeRightOf({ railWidth: 64, height: 48, lights: { x: 20, y: 16, width: 52, height: 14 } }), 84);
  assert.equal(logic.safeRightOf({ railWidth: 64, height: 48 }), 64);
  assert.equal(logic.safeRightOf({ railWidth: 64, height: 48, lights: { x: 'a', width: 1 } }), 64);
  assert.equal(logic.safeRightOf(null), 64);
});

// A document, a location and a host bridge, just enough for the console to start.
function page({ pathname = '/home', search = '', host = {} } = {}) {
  const attrs = new Map();
  const style = new Map();
  const docListeners = {};
  const elements = {};
  const root = {
    setAttribute: (k, v) => attrs.set(k, String(v)),
    getAttribute: (k) => (attrs.has(k) ? attrs.get(k) : null),
    style: { setProperty: (k, v) => style.set(k, v) },
  };
  const doc = {
    readyState: 'loading',
    title: '',
    documentElement: root,
    querySelector: () => ({ getAttribute: () => '1.0.0' }),
    getElementById: (id) =>
      (elements[id] ??= { textContent: '', children: [], appendChild(c) { this.children.push(c); } }),
    createElement: () => ({ textContent: '' }),
    addEventListener: (type, fn) => (docListeners[type] ??= []).push(fn),
  };
  const location = { pathname, search };
  const calls = [];
  const handlers = {};
  const win = {
    document: doc,
    location,
    history: {
      pushState(_state, _title, url) {
        const u = new URL(url, 'vantu://localhost');
        location.pathname = u.pathname;
        location.search = u.search;
      },
    },
    addEventListener() {},
    __VANTU__: {
      core: {
        invoke(cmd, args) {
          calls.push({ cmd, args, auth: root.getAttribute('data-vantu-auth'), listening: 'host://action' in handlers });
          const answer = host[cmd];
          return answer ? Promise.resolve().then(() => answer(args)) : Promise.reject('not available yet: ' + cmd);
        },
      },
      event: {
        listen(name, fn) {
          handlers[name] = fn;
          return Promise.resolve(() => {});
        },
      },
    },
  };
  const loaded = async () => {
    doc.readyState = 'interactive';
    for (const fn of docListeners.DOMContentLoaded || []) fn();
    for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
  };
  return { win, doc, attrs, style, calls, handlers, elements, loaded, commands: () => calls.map((c) => c.cmd) };
}

const signedIn = {
  host_info: () => ({ bridgeVersion: 2, environment: 'dev' }),
  host_access_token: () => 'header.payload.signature',
  host_console_ready: () => null,
  host_titlebar_inline: () => ({ railWidth: 64, height: 48, lights: { x: 20, y: 16, width: 52, height: 14 } }),
};

test('a signed-in load: loading first, ready with a listener in place, inline title bar, title, actions', async () => {
  const p = page({ pathname: '/agents/7', host: signedIn });
  logic.boot(p.win);
  assert.equal(p.attrs.get('data-vantu-auth'), 'loading');
  await p.loaded();

  assert.equal(p.attrs.get('data-vantu-auth'), 'authenticated');
  assert.equal(p.doc.title, '에이전트 7');
  assert.deepEqual(p.commands().sort(), ['host_access_token', 'host_console_ready', 'host_info', 'host_titlebar_inline']);
  const ready = p.calls.find((c) => c.cmd === 'host_console_ready');
  assert.deepEqual(ready.args, { features: ['launch-task-detached', 'launch-task-agent', 'call', 'notification-response'] });
  assert.equal(ready.listening, true);
  assert.equal(p.calls.find((c) => c.cmd === 'host_access_token').auth, 'loading');
  assert.deepEqual(p.calls.find((c) => c.cmd === 'host_titlebar_inline').args, { height: 48 });
  assert.equal(p.style.get('--vantu-lights-safe-right'), '84');
  assert.equal(p.win.__testConsole.version, '1.0.0');
  assert.equal(JSON.stringify(p.win.__testConsole).includes('header.payload.signature'), false);

  p.handlers['host://action']({ payload: { action: 'navigate', path: '/tasks/3?tab=log' } });
  p.handlers['host://action']({ payload: { action: 'search' } });
  assert.equal(p.win.location.pathname, '/tasks/3');
  assert.equal(p.win.location.search, '?tab=log');
  assert.equal(p.doc.title, '작업 3');
  assert.deepEqual(p.win.__testConsole.actions, [{ action: 'navigate', path: '/tasks/3?tab=log' }, { action: 'search' }]);
  assert.equal(p.elements.actions.children.length, 1);
  assert.equal(p.elements.actions.children[0].textContent, '{"action":"search"}');
});

test('auth_required signs the page out and moves it to /auth/login', async () => {
  const host = { ...signedIn, host_access_token: () => Promise.reject('auth_required: 로그인이 필요해요') };
  const p = page({ pathname: '/home', host });
  logic.boot(p.win);
  await p.loaded();
  assert.equal(p.attrs.get('data-vantu-auth'), 'unauthenticated');
  assert.equal(p.win.location.pathname, '/auth/login');
  assert.equal(p.doc.title, '로그인');
});

test('a host that refuses every call leaves the page working and undecided', async () => {
  const p = page({ pathname: '/home' });
  logic.boot(p.win);
  await p.loaded();
  assert.equal(p.attrs.get('data-vantu-auth'), 'loading');
  assert.equal(p.doc.title, '홈');
  assert.equal(p.style.has('--vantu-lights-safe-right'), false);
  assert.ok(p.win.__testConsole.calls.every((c) => !c.ok));
});

test('the switches turn the attribute, the token, readiness and the inline title bar off', async () => {
  const p = page({ pathname: '/', search: '?inline=off&auth=none&ready=off', host: signedIn });
  logic.boot(p.win);
  await p.loaded();
  assert.equal(p.attrs.has('data-vantu-auth'), false);
  assert.deepEqual(p.commands(), ['host_info']);
  // The switches hold for the whole load, also after an in-page navigation.
  p.handlers['host://action']({ payload: { action: 'navigate', path: '/home' } });
  assert.deepEqual(p.win.__testConsole.switches, { inline: false, auth: false, ready: false });
});
