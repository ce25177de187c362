// The page scripts in a stand-in page: the global object, the plugin namespaces, and the string transport.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const dump = (label) => JSON.parse(execFileSync(process.env.VANTU_PAGE_SCRIPTS_DUMP, [label], { encoding: 'utf8' }));

// A fresh page: its own global object and a document that carries DOM events.
function page() {
  const document = new EventTarget();
  const ctx = { document, CustomEvent, EventTarget, ArrayBuffer, Uint8Array, btoa, atob, setTimeout, JSON, Promise };
  ctx.window = ctx;
  vm.createContext(ctx);
  const requests = [];
  document.addEventListener('__vantu_ipc_req', (ev) => requests.push(ev.detail));
  const respond = (obj) => document.dispatchEvent(new CustomEvent('__vantu_ipc_res', { detail: JSON.stringify(obj) }));
  const emit = (obj) => document.dispatchEvent(new CustomEvent('__vantu_ipc_evt', { detail: JSON.stringify(obj) }));
  return { ctx, requests, respond, emit, run: (src) => vm.runInContext(src, ctx) };
}

function load(label = 'palette') {
  const p = page();
  const { bootstrap, scripts } = dump(label);
  p.run(bootstrap);
  for (const s of scripts) p.run(s);
  return p;
}

const tick = () => new Promise((r) => setImmediate(r));

test('every page gets the global object with the core and the seven plugin namespaces, read-only', () => {
  const p = load();
  const api = p.run('window.__VANTU__');
  assert.deepEqual(Object.keys(api).sort(),
    ['app', 'autostart', 'core', 'deepLink', 'dialog', 'event', 'globalShortcut', 'notification', 'updater', 'window', 'windowState']);
  p.run('window.__VANTU__ = null; window.__VANTU__.core = null;');
  assert.equal(typeof p.run('window.__VANTU__.core.invoke'), 'function');
  assert.equal(p.run('window.__VANTU__.window.getCurrent().label'), 'palette');
});

test('without the global object the plugin scripts change nothing', () => {
  const p = page();
  const { scripts } = dump('main');
  for (const s of scripts.slice(1)) p.run(s);
  assert.equal(p.run('typeof window.__VANTU__'), 'undefined');
});

test('invoke sends one string request and settles with the matching response', async () => {
  const p = load();
  const a = p.run(`window.__VANTU__.core.invoke('palette_query', { query: '한글', ko: true })`);
  const b = p.run(`window.__VANTU__.core.invoke('nope', {})`);
  assert.equal(p.requests.length, 2);
  const [ra, rb] = p.requests.map((t) => JSON.parse(t));
  assert.deepEqual(ra, { id: ra.id, cmd: 'palette_query', args: { query: '한글', ko: true } });
  p.respond({ id: rb.id, ok: false, error: 'Command nope not found' });
  p.respond({ id: ra.id, ok: true, value: { rows: [] } });
  p.respond({ id: ra.id, ok: true, value: 'late duplicate' });
  assert.deepEqual(await a, { rows: [] });
  await assert.rejects(b, (e) => e === 'Command nope not found');
});

test('raw bytes go out as base64 and come back as an ArrayBuffer', async () => {
  const p = load();
  const call = p.run(`window.__VANTU__.core.invoke('host_read_dropped_file', new Uint8Array([1, 2, 255]))`);
  const req = JSON.parse(p.requests[0]);
  assert.equal(req.bytes, 'AQL/');
  assert.equal(req.args, undefined);
  p.respond({ id: req.id, ok: true, bytes: 'AAE=' });
  const buf = await call;
  assert.deepEqual([...new Uint8Array(buf)], [0, 1]);
});

test('listen registers with the host first, then hears its events until unlistened', async () => {
  const p = load();
  p.run(`window.heard = []; window.off = null;
         window.__VANTU__.event.listen('palette://shown', (e) => heard.push(e.payload)).then((f) => { off = f; });`);
  p.emit({ event: 'palette://shown', payload: 0 });  // before the host accepted: not heard
  const req = JSON.parse(p.requests[0]);
  assert.equal(req.cmd, 'plugin:event|listen');
  p.respond({ id: req.id, ok: true, value: req.args.handler });
  await tick();
  p.emit({ event: 'palette://shown', payload: 1 });
  p.emit({ event: 'palette://other', payload: 2 });
  assert.deepEqual(Array.from(p.run('heard')), [1]);
  p.run('off()');
  assert.equal(JSON.parse(p.requests[1]).cmd, 'plugin:event|unlisten');
  p.emit({ event: 'palette://shown', payload: 3 });
  assert.deepEqual(Array.from(p.run('heard')), [1]);
});

test('the current window drags, toggles maximize and resizes through framework commands', () => {
  const p = load('launcher');
  p.run(`const w = window.__VANTU__.window.getCurrent(); w.startDragging(); w.toggleMaximize(); w.setSize(680, 120);
         w.setSize({ width: 1, height: 2 });`);
  assert.deepEqual(p.requests.map((t) => { const r = JSON.parse(t); return [r.cmd, r.args]; }), [
    ['plugin:window|start_dragging', {}],
    ['plugin:window|toggle_maximize', {}],
    ['plugin:window|set_size', { width: 680, height: 120 }],
    ['plugin:window|set_size', { width: 1, height: 2 }],
  ]);
});

test('events and responses that are not strings are ignored', async () => {
  const p = load();
  const call = p.run(`window.__VANTU__.core.invoke('x')`);
  const req = JSON.parse(p.requests[0]);
  p.ctx.document.dispatchEvent(new CustomEvent('__vantu_ipc_res', { detail: { id: req.id, ok: true, value: 1 } }));
  p.ctx.document.dispatchEvent(new CustomEvent('__vantu_ipc_res', { detail: 'not json' }));
  p.respond({ id: req.id, ok: true, value: 2 });
  assert.equal(await call, 2);
});
