// The title-bar script in a stand-in page: which presses move the window, which toggle it, and the layout mark.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.env.VANTU_TITLEBAR_SCRIPT, 'utf8');

// An element that knows which selectors it lies inside.
function element(matches = []) {
  return { closest: (selector) => (matches.some((m) => selector.split(',').includes(m)) ? {} : null) };
}

// A fresh page: a document element with attributes, its computed style, and the framework's window object.
function page({ inline = 'null', safeRight = '', attribute = null, api = true, doubleClick = 'ok' } = {}) {
  const attrs = new Map(attribute === null ? [] : [['data-vantu-titlebar', attribute]]);
  const root = {
    hasAttribute: (n) => attrs.has(n),
    getAttribute: (n) => (attrs.has(n) ? attrs.get(n) : null),
    setAttribute: (n, v) => attrs.set(n, String(v)),
  };
  const listeners = {};
  const document = {
    documentElement: root,
    addEventListener: (type, fn) => (listeners[type] = listeners[type] || []).push(fn),
  };
  const calls = [];
  const settle = (name, ok) => {
    calls.push(name);
    return ok ? Promise.resolve(null) : Promise.reject(new Error(name + ' refused'));
  };
  const current = {
    startDragging: () => settle('drag', true),
    toggleMaximize: () => settle('toggle', true),
  };
  const ctx = {
    document,
    getComputedStyle: () => ({ getPropertyValue: (n) => (n === '--vantu-lights-safe-right' ? safeRight : '') }),
    parseFloat,
  };
  ctx.window = ctx;
  if (api) {
    ctx.__VANTU__ = {
      window: { getCurrent: () => current },
      core: { invoke: (cmd) => settle(cmd, doubleClick === 'ok') },
    };
  }
  vm.createContext(ctx);
  vm.runInContext(source.replace('__INLINE__', inline), ctx);
  const press = ({ x = 30, y = 5, button = 0, detail = 1, target = element() } = {}) => {
    const ev = { button, detail, clientX: x, clientY: y, target, prevented: false, preventDefault() { this.prevented = true; } };
    for (const fn of listeners.mousedown || []) fn(ev);
    return ev;
  };
  return { ctx, attrs, calls, press, listeners, run: (s) => vm.runInContext(s, ctx) };
}

const tick = () => new Promise((r) => setImmediate(r));

test('the layout mark: inline with a height, overlay without, and a value set earlier stays', () => {
  assert.equal(page({ inline: '48' }).attrs.get('data-vantu-titlebar'), 'inline');
  assert.equal(page().attrs.get('data-vantu-titlebar'), 'overlay');
  const kept = page({ inline: '48', attribute: 'overlay' });
  assert.equal(kept.attrs.get('data-vantu-titlebar'), 'overlay');
  kept.attrs.delete('data-vantu-titlebar');
  for (const fn of kept.listeners.DOMContentLoaded) fn();
  assert.equal(kept.attrs.get('data-vantu-titlebar'), 'inline', 'marked again once the document is parsed');
});

test('a second run of the script in the same page adds nothing', () => {
  const p = page();
  p.run(source.replace('__INLINE__', 'null'));
  assert.equal(p.listeners.mousedown.length, 1);
});

test('which presses move the window', () => {
  const cases = [
    // [what, page options, press, moves]
    ['overlay: the top 28 points', {}, { y: 28 }, true],
    ['overlay: below them', {}, { y: 29 }, false],
    ['overlay: a drag region does not count', {}, { y: 40, target: element(['[data-vantu-drag-region]']) }, false],
    ['inline: the top edge anywhere', { inline: '48' }, { x: 900, y: 10 }, true],
    ['inline: the row left of the default rail', { inline: '48' }, { x: 64, y: 48 }, true],
    ['inline: the row right of the rail', { inline: '48' }, { x: 65, y: 30 }, false],
    ['inline: below the row', { inline: '48' }, { x: 30, y: 49 }, false],
    ['inline: a drag region anywhere', { inline: '48' }, { x: 500, y: 300, target: element(['[data-vantu-drag-region]']) }, true],
    ['inline: the safe edge the console set', { inline: '48', safeRight: '90' }, { x: 90, y: 30 }, true],
    ['inline: a safe edge of zero means the rail', { inline: '48', safeRight: '0' }, { x: 65, y: 30 }, false],
    ['inline: a safe edge that is no number means the rail', { inline: '48', safeRight: 'auto' }, { x: 64, y: 30 }, true],
    ['inline by the console without a height: a 48-point row', { attribute: 'inline' }, { x: 30, y: 48 }, true],
    ['inline at 40: the row ends at 40', { inline: '40' }, { x: 30, y: 41 }, false],
    ['an interactive element is left alone', {}, { y: 5, target: element(['button']) }, false],
    ['a contenteditable one too', {}, { y: 5, target: element(['[contenteditable=""]']) }, false],
    ['another button of the pointer', {}, { y: 5, button: 2 }, false],
    ['no framework window object', { api: false }, { y: 5 }, false],
  ];
  for (const [what, options, at, moves] of cases) {
    const p = page(options);
    const ev = p.press(at);
    assert.deepEqual(p.calls, moves ? ['drag'] : [], what);
    assert.equal(ev.prevented, moves, what);
  }
});

test('a double click asks the host, and toggles maximise itself when the host refuses', async () => {
  const asked = page();
  asked.press({ detail: 1 });
  asked.press({ detail: 2 });
  await tick();
  assert.deepEqual(asked.calls, ['drag', 'host_titlebar_double_click']);

  const refused = page({ doubleClick: 'refused' });
  refused.press({ detail: 2 });
  await tick();
  assert.deepEqual(refused.calls, ['host_titlebar_double_click', 'toggle']);

  const third = page();
  third.press({ detail: 3 });
  assert.deepEqual(third.calls, ['drag'], 'a third click moves again');
});
