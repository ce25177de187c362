// The call island's page in a document of its own: the pill's texts, its portrait fallbacks, and which pointer
// movements drag the window and which open the palette.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import { boot, createPointer, stateText, textsFor, CLICK_AFTER_DRAG_MS } from '../../../pages/call/island.mjs';

const { JSDOM } = createRequire(import.meta.url)('jsdom');
const html = readFileSync(new URL('../../../pages/call/island.html', import.meta.url), 'utf8');

function page(language = 'ko-KR', { motion = false } = {}) {
  const dom = new JSDOM(html.replace(/<script type="module">[\s\S]*?<\/script>/, ''), { pretendToBeVisual: true });
  const win = dom.window;
  Object.defineProperty(win.navigator, 'language', { value: language });
  win.matchMedia = () => ({ matches: !motion });  // reduced motion unless asked: no animation loop
  const invoked = [];
  win.__VANTU__ = {
    core: { invoke: async (cmd) => { invoked.push(cmd); return null; } },
    window: { getCurrent: () => ({ startDragging: async () => { invoked.push('startDragging'); } }) },
  };
  boot(win);
  const $ = (id) => win.document.getElementById(id);
  return { win, $, invoked, body: win.document.body };
}

const call = (over) => ({ callId: 'call-1', agentId: 'a1', agentName: 'Ari', avatar: 'https://img.example/a1.png',
  auto: false, phase: 'listening', ...over });

test('the pill names the agent and shows the error only once the call is over', () => {
  const { win, $, body } = page();
  win.__vantuCall.set(call({ auto: true, error: '끊겼어요' }));
  assert.equal($('name').textContent, '자동 · Ari');
  assert.equal($('state').textContent, '듣고 있어요');
  assert.ok(body.classList.contains('on'));
  win.__vantuCall.set(call({ phase: 'error', error: '마이크를 쓸 수 없어요' }));
  assert.equal($('state').textContent, '마이크를 쓸 수 없어요');
  assert.ok(body.classList.contains('ended'));
  win.__vantuCall.set(call({ phase: 'error' }));
  assert.equal($('state').textContent, '통화를 걸지 못했어요');
  win.__vantuCall.set(null);
  assert.ok(!body.classList.contains('on'));

  const en = textsFor('en-US');
  assert.equal(stateText(call({ phase: 'busy', error: 'x' }), en), 'x');
  assert.equal(stateText(call({ phase: 'unavailable' }), en), "Calling isn't available right now");
  assert.equal(page('en-US').win.document.documentElement.lang, 'en');
});

test('the shape follows the voice, comes to rest in silence and wakes with the next level', async () => {
  const { win, $ } = page('ko-KR', { motion: true });
  const shape = () => $('face').style.getPropertyValue('--body').replace(/-0\.00\b/g, '0.00');
  const wait = (ms) => new Promise((resolve) => win.setTimeout(resolve, ms));
  const rest = shape();
  win.__vantuCall.set(call({ phase: 'listening' }));
  win.__vantuCall.level(0.9);
  await wait(150);
  assert.notEqual(shape(), rest);
  win.__vantuCall.level(0);
  await wait(1500);  // the springs settle: a still circle again, and no more frames
  assert.equal(shape(), rest);
  win.__vantuCall.level(0.9);
  await wait(150);
  assert.notEqual(shape(), rest);
  win.__vantuCall.set(null);
});

test('a name from outside stays text', () => {
  const { win, $ } = page();
  win.__vantuCall.set(call({ agentName: '<img src=x onerror=alert(1)>', avatar: '' }));
  assert.equal($('name').textContent, '<img src=x onerror=alert(1)>');
  assert.equal($('name').children.length, 0);
  assert.equal($('face').textContent, '<');
});

test('a portrait falls back from character to avatar to letter, and a phase change does not reload it', () => {
  const { win, $ } = page();
  const c = call({ character: { state: 'speaking', imageUrl: 'https://img.example/c.png' } });
  win.__vantuCall.set(c);
  assert.equal(win.document.body.dataset.characterState, 'speaking');
  const fail = () => $('face').querySelector('img').dispatchEvent(new win.Event('error'));
  fail();
  const avatar = $('face').querySelector('img');
  assert.equal(avatar.getAttribute('src'), 'https://img.example/a1.png');
  win.__vantuCall.set({ ...c, phase: 'speaking' });
  assert.equal($('face').querySelector('img'), avatar, 'the same image element, not loaded again');
  fail();
  assert.equal($('face').textContent, 'A');
  win.__vantuCall.set(call({ agentId: 'a2', agentName: ' ', avatar: '' }));
  assert.equal($('face').textContent, '?');
});

test('three points is a click, four a drag, and a click right after a drag is not one', async () => {
  let now = 1000;
  const invoked = [];
  const p = createPointer({
    invoke: async (cmd) => { invoked.push(cmd); },
    startDragging: async () => { invoked.push('startDragging'); },
    now: () => now,
  });
  p.down({ button: 0, screenX: 100, screenY: 100 });
  assert.equal(await p.move({ buttons: 1, screenX: 103, screenY: 100 }), false);
  p.up();
  assert.equal(p.click({}), true);
  assert.deepEqual(invoked, ['call_island_open']);

  invoked.length = 0;
  p.down({ button: 0, screenX: 100, screenY: 100 });
  assert.equal(await p.move({ buttons: 1, screenX: 104, screenY: 100 }), true);
  assert.deepEqual(invoked, ['call_island_drag_start', 'startDragging', 'call_island_drag_end']);
  now += CLICK_AFTER_DRAG_MS - 1;
  assert.equal(p.click({}), false);
  now += 1;
  assert.equal(p.click({ onButton: true }), false, 'a button click is its own');
  assert.equal(p.click({}), true);
});

test('a right click offers the reset, which hides the offer and asks for it', async () => {
  const { win, $, invoked, body } = page();
  win.__vantuCall.set(call());
  $('island').dispatchEvent(new win.MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
  assert.ok(body.classList.contains('menu'));
  assert.equal($('reset').textContent, '원래 자리로');
  $('reset').click();
  assert.ok(!body.classList.contains('menu'));
  $('hang').click();
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(invoked, ['call_island_reset', 'call_island_hangup']);
});

test('levels draw the ten bars, a word counting as silence', () => {
  const { win, $ } = page();
  win.__vantuCall.set(call());
  win.__vantuCall.level(2);
  const bars = [...$('wave').children];
  assert.equal(bars.length, 10);
  assert.equal(bars[9].style.height, '14px');
  win.__vantuCall.level('loud');
  assert.equal(bars[9].style.height, String(Math.round(2 + 12 * Math.pow(0.6, 0.7))) + 'px');
});
