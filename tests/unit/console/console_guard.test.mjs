// The console guard in a stand-in page with a fake clock: when it reports a signed-out page, when it waits, and
// what starts a check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import vm from 'node:vm';

const path = process.env.VANTU_CONSOLE_GUARD_SCRIPT;
const source = readFileSync(path, 'utf8');
const guard = createRequire(import.meta.url)(path);

// A page at `pathname` whose document element carries `auth` (null: no attribute), with a clock moved by hand.
function page({ pathname = '/', auth = null, ready = 'complete', invoke = 'ok' } = {}) {
  const attrs = new Map(auth === null ? [] : [['data-vantu-auth', auth]]);
  const observers = [];
  const root = {
    style: { visibility: '' },
    getAttribute: (n) => (attrs.has(n) ? attrs.get(n) : null),
    setAttribute(n, v) {
      attrs.set(n, String(v));
      for (const o of observers) if (o.filter.includes(n)) o.fn([{ attributeName: n }]);
    },
    removeAttribute(n) {
      attrs.delete(n);
      for (const o of observers) if (o.filter.includes(n)) o.fn([{ attributeName: n }]);
    },
  };
  const listeners = {};
  const on = (type, fn) => (listeners[type] = listeners[type] || []).push(fn);
  const fire = (type) => (listeners[type] || []).forEach((fn) => fn({ type }));
  const document = { documentElement: root, readyState: ready, addEventListener: on };

  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const history = {
    pushes: [],
    pushState(state, title, url) {
      this.pushes.push(url);
      ctx.location.pathname = url;
      return 'pushed';
    },
    replaceState(state, title, url) {
      ctx.location.pathname = url;
      return 'replaced';
    },
  };
  const reports = [];
  const ctx = {
    document,
    location: { pathname },
    history,
    addEventListener: on,
    setTimeout: (fn, ms) => (timers.set(nextId, { fn, at: now + ms }), nextId++),
    clearTimeout: (id) => timers.delete(id),
    MutationObserver: class {
      constructor(fn) { this.fn = fn; }
      observe(target, options) { observers.push({ fn: this.fn, filter: options.attributeFilter }); }
    },
    __VANTU__: {
      core: {
        invoke: (cmd, args) => {
          reports.push({ cmd, args: JSON.parse(JSON.stringify(args)), hidden: root.style.visibility });
          return invoke === 'ok' ? Promise.resolve(null) : Promise.reject(new Error('no bridge'));
        },
      },
    },
  };
  ctx.window = ctx;
  vm.createContext(ctx);
  const run = () => vm.runInContext(source, ctx);
  run();
  // Moves the clock, running the timers that fall due, then lets promise callbacks run.
  const advance = async (ms) => {
    now += ms;
    for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
      if (t.at <= now && timers.has(id)) {
        timers.delete(id);
        t.fn();
      }
    }
    for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r));
  };
  return { ctx, root, reports, advance, fire, run, listeners, pending: () => timers.size };
}

test('signed-out paths and their delays', () => {
  const cases = [
    // [path, attribute, signed out, delay]
    ['/auth/login', 'authenticated', true, 0],
    ['/auth', null, true, 0],
    ['/auth/', 'loading', true, 0],
    ['/authors', null, false],
    ['/x/auth', 'unauthenticated', false],
    ['/', 'unauthenticated', true, 0],
    ['/', 'loading', true, null],
    ['/', null, true, guard.UNKNOWN_WAIT],
    ['/', 'something else', true, 0],
    ['/', 'authenticated', false],
    ['/home', 'unauthenticated', false],
  ];
  for (const [p, auth, out, delay] of cases) {
    assert.equal(guard.isSignedOutPath(p, auth), out, `${p} ${auth}`);
    if (out) assert.equal(guard.reportDelay(p, auth), delay, `${p} ${auth}`);
  }
  assert.equal(guard.UNKNOWN_WAIT, 6000);
});

test('a sign-in page is reported at once, the page hidden, and only once', async () => {
  const p = page({ pathname: '/auth/login', auth: 'unauthenticated' });
  await p.advance(0);
  assert.deepEqual(p.reports, [{ cmd: 'host_auth_required', args: { path: '/auth/login' }, hidden: 'hidden' }]);
  p.fire('popstate');
  await p.advance(0);
  assert.equal(p.reports.length, 1, 'a report is out');
  assert.equal(p.root.style.visibility, 'hidden', 'the page stays hidden');
});

test('"/" waits while loading, and for 6 s without the attribute', async () => {
  const loading = page({ auth: 'loading' });
  await loading.advance(60000);
  assert.equal(loading.reports.length, 0, 'no decision while loading');
  loading.root.setAttribute('data-vantu-auth', 'unauthenticated');
  await loading.advance(0);
  assert.equal(loading.reports.length, 1);

  const unknown = page();
  await unknown.advance(5999);
  assert.equal(unknown.reports.length, 0);
  await unknown.advance(1);
  assert.deepEqual(unknown.reports.map((r) => r.args.path), ['/']);

  const signedIn = page();
  await signedIn.advance(3000);
  signedIn.root.setAttribute('data-vantu-auth', 'authenticated');
  await signedIn.advance(10000);
  assert.equal(signedIn.reports.length, 0, 'the attribute came in time');

  const moved = page();
  await moved.advance(3000);
  moved.ctx.history.pushState({}, '', '/home');
  await moved.advance(10000);
  assert.equal(moved.reports.length, 0, 'the path changed in time');
});

test('a failed report shows the page again and may report again', async () => {
  const p = page({ pathname: '/auth/login', invoke: 'fail' });
  await p.advance(0);
  assert.equal(p.reports.length, 1);
  assert.equal(p.reports[0].hidden, 'hidden');
  assert.equal(p.root.style.visibility, '');
  p.fire('popstate');
  await p.advance(0);
  assert.equal(p.reports.length, 2);
});

test('history changes check after the page method ran, in a microtask', async () => {
  const p = page({ pathname: '/home', auth: 'authenticated' });
  assert.equal(p.ctx.history.pushState({}, '', '/auth/login'), 'pushed');
  assert.equal(p.pending(), 0, 'not checked synchronously');
  await p.advance(0);
  await p.advance(0);
  assert.equal(p.reports.length, 1);

  const r = page({ pathname: '/home', auth: 'authenticated' });
  assert.equal(r.ctx.history.replaceState({}, '', '/auth'), 'replaced');
  await r.advance(0);
  await r.advance(0);
  assert.deepEqual(r.reports.map((x) => x.args.path), ['/auth']);

  const back = page({ pathname: '/home', auth: 'authenticated' });
  back.ctx.location.pathname = '/auth/expired';
  back.fire('popstate');
  await back.advance(0);
  assert.equal(back.reports.length, 1);
});

test('a loading document is first checked when its content is parsed', async () => {
  const p = page({ pathname: '/auth/login', ready: 'loading' });
  await p.advance(10000);
  assert.equal(p.reports.length, 0);
  p.fire('DOMContentLoaded');
  await p.advance(0);
  assert.equal(p.reports.length, 1);
});

test('a second run in the same document adds nothing', async () => {
  const p = page({ pathname: '/home', auth: 'authenticated' });
  p.run();
  assert.equal(p.listeners.popstate.length, 1);
  assert.equal(p.ctx.__vantConsoleGuard, true);
});
