// The palette page in a document of its own (Debian's jsdom) with a scripted bridge and hand-driven timers: search
// ordering and delays, the "@" + slug lookup, what showing resets, the keys, the chat's unsure routing, the layout
// report, texts from outside kept as text, and the clipboard surface.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

import { createPalette, keyLabel, layoutRects, pickSlugAgent, slugMatch } from '../../../pages/palette/palette.mjs';
import { ageLabel, clipTexts } from '../../../pages/palette/clips.mjs';

const { JSDOM } = createRequire(import.meta.url)('jsdom');
const html = readFileSync(new URL('../../../pages/palette/palette.html', import.meta.url), 'utf8')
  .replace(/<script type="module">[\s\S]*?<\/script>/, '');

// Timers that run only when the test moves the clock.
function fakeTimers() {
  let now = 1_000_000;
  let next = 1;
  const due = new Map();
  return {
    now: () => now,
    setTimeout(fn, ms) { const id = next++; due.set(id, { at: now + ms, fn }); return id; },
    clearTimeout(id) { due.delete(id); },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const ready = [...due.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!ready) break;
        due.delete(ready[0]);
        now = ready[1].at;
        ready[1].fn();
        await settle();
      }
      now = end;
      await settle();
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

// A bridge whose answers the test scripts per command; every call is kept.
function fakeBridge(answers = {}) {
  const calls = [];
  const listeners = {};
  return {
    calls,
    listeners,
    answers,
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const a = answers[cmd];
      if (typeof a === 'function') return a(args);
      if (a instanceof Error) return Promise.reject(a);
      return Promise.resolve(a === undefined ? null : a);
    },
    listen(name, fn) { listeners[name] = fn; },
    sent(cmd) { return calls.filter((c) => c.cmd === cmd).map((c) => c.args); },
  };
}

async function page({ answers = {}, language = 'ko-KR' } = {}) {
  const dom = new JSDOM(html, { pretendToBeVisual: true });
  const { window } = dom;
  const timers = fakeTimers();
  const bridge = fakeBridge({ palette_query: [], palette_agents: [], palette_call_get: null, ...answers });
  const p = createPalette({ doc: window.document, win: window, bridge, timers, now: timers.now, language });
  await settle();
  const $ = (id) => window.document.getElementById(id);
  const type = async (text) => {
    $('q').value = text;
    $('q').dispatchEvent(new window.Event('input'));
    await settle();
  };
  const key = async (k, more = {}) => {
    $('q').dispatchEvent(new window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...more }));
    await settle();
  };
  const tabs = () => [...$('surfaces').querySelectorAll('.tab')].map((b) => b.dataset.surface);
  const current = () => $('surfaces').querySelector('.tab.on').dataset.surface;
  return { window, timers, bridge, p, $, type, key, tabs, current };
}

const row = (id, kind, title, more = {}) => ({ id, kind, section: 'results', title, alt: false, ...more });

test('the page shows only the newest search, whatever order the answers come in', async () => {
  const pending = [];
  const t = await page({ answers: { palette_query: () => new Promise((resolve) => pending.push(resolve)) } });
  pending.length = 0;
  await t.type('a');
  await t.type('ab');
  pending[1]([row('r0', 'command', 'for ab')]);
  await settle();
  pending[0]([row('r0', 'command', 'for a')]);
  await settle();
  assert.deepEqual([...t.$('list').querySelectorAll('.title')].map((e) => e.textContent), ['for ab']);
});

test('service and file searches wait 200 ms after the last keystroke and need two characters', async () => {
  const t = await page({ answers: { palette_remote: [row('x0', 'artifact', 'Remote')], palette_files: [] } });
  await t.type('r');
  await t.timers.advance(500);
  assert.equal(t.bridge.sent('palette_remote').length, 0, 'one character is too short');
  await t.type('re');
  await t.timers.advance(150);
  await t.type('rep');
  await t.timers.advance(199);
  assert.equal(t.bridge.sent('palette_remote').length, 0, 'the delay restarts with each keystroke');
  await t.timers.advance(1);
  assert.deepEqual(t.bridge.sent('palette_remote'), [{ query: 'rep', filter: 'all' }]);
  assert.deepEqual(t.bridge.sent('palette_files'), [{ query: 'rep' }]);
});

test('"@" and a slug goes to that agent only when it is the exact or the only match', () => {
  const agents = (...slugs) => slugs.map((s, i) => row('a:' + i, 'agent', 'Agent ' + i, { subtitle: '@' + s }));
  const cases = [
    ['@tr hello', agents('tron'), 'a:0'],
    ['@tr hello', agents('tron', 'trix'), null],
    ['@t hello', agents('t', 'tx'), 'a:0'],
    ['@t hello', agents('tx'), null],
    ['@TRON hi', agents('tron', 'trons'), 'a:0'],
  ];
  for (const [text, rows, want] of cases) {
    const m = slugMatch(text);
    const got = pickSlugAgent(rows, m.slug);
    assert.equal(got ? got.id : null, want, text);
  }
  assert.equal(slugMatch('@tr'), null, 'no blank after the slug');
  assert.deepEqual(slugMatch('@tr hi\nsecond line'), { slug: 'tr', rest: 'hi\nsecond line' });
});

test('a matching "@" + slug switches to chat with that agent and the rest as the draft', async () => {
  const agentRows = [row('a:ag1', 'agent', 'Tron', { subtitle: '@tron' })];
  const t = await page({
    answers: {
      palette_query: (a) => (a.filter === 'agent' ? agentRows : []),
      palette_agents: [{ id: 'ag1', name: 'Tron', slug: 'tron', avatar: '' }],
    },
  });
  await t.type('@tr hello');
  assert.equal(t.current(), 'chat');
  assert.equal(t.$('q').value, 'hello');
  assert.equal(t.p.state.chatAgent, 'ag1');
});

test('showing resets the page to what the host says', async () => {
  const t = await page();
  const cases = [
    [{ hidden: ['app'], clipboard: false }, ['search', 'chat', 'call'], false, 'search'],
    [{ clipboard: true, clipboardShortcut: 'Control+Super+KeyV' }, ['search', 'chat', 'call', 'clipboard'], true, 'search'],
    [{ clipboard: true, surface: 'clipboard' }, ['search', 'chat', 'call', 'clipboard'], true, 'clipboard'],
    [{ clipboard: false, surface: 'clipboard' }, ['search', 'chat', 'call'], true, 'search'],
  ];
  for (const [payload, surfaces, apps, surface] of cases) {
    t.bridge.listeners['palette://shown'](payload);
    await settle();
    assert.deepEqual(t.tabs(), surfaces, JSON.stringify(payload));
    assert.equal(!!t.$('filters').querySelector('[data-filter="app"]'), apps, JSON.stringify(payload));
    assert.equal(t.current(), surface, JSON.stringify(payload));
  }
  assert.equal(keyLabel('Control+Super+KeyV'), 'Ctrl+Super+V');
  assert.equal(keyLabel('Alt+Shift+Digit5'), 'Alt+Shift+5');
  assert.equal(keyLabel(undefined), '');

  t.bridge.listeners['palette://shown']({ clipboard: true, query: 'notes', context: 'Editor — a.txt' });
  await settle();
  assert.equal(t.$('q').value, 'notes');
  await t.key('Tab');
  assert.equal(t.current(), 'chat');
  assert.equal(t.$('q').value, 'notes', 'the search text becomes the empty draft');
  assert.equal(t.$('ctx').textContent, '＋ Editor — a.txt');
});

test('a show tells the host the field has the keys once the field is focused in a focused document', async () => {
  const t = await page();
  const doc = t.window.document;
  for (const [seq, focused, readyBeforeFocus] of [[7, true, 1], [8, false, 0]]) {
    t.bridge.calls.length = 0;
    doc.hasFocus = () => focused;
    t.$('q').blur();
    t.bridge.listeners['palette://keys']({ seq });
    t.bridge.listeners['palette://shown']({ clipboard: true });
    await settle();
    assert.equal(doc.activeElement, t.$('q'), `focused ${focused}`);
    assert.equal(t.bridge.sent('palette_input_ready').length, readyBeforeFocus, `focused ${focused}`);
    // The window's focus arrives later: the field takes it and the host hears of it then, once.
    t.window.dispatchEvent(new t.window.Event('focus'));
    t.window.dispatchEvent(new t.window.Event('focus'));
    await settle();
    assert.deepEqual(t.bridge.sent('palette_input_ready'), [{ seq }], `focused ${focused}`);
  }
});

test('check: Tab cycles three surfaces without the clipboard, and a calculator row copies', async () => {
  const t = await page({
    answers: { palette_query: (a) => (a.query === '1+2' ? [row('r0', 'calc', '3', { section: 'calculator' })] : []) },
  });
  t.bridge.listeners['palette://shown']({ hidden: ['app'], clipboard: false });
  await settle();
  assert.equal(t.$('filters').querySelector('[data-filter="app"]'), null);
  const seen = [t.current()];
  for (let i = 0; i < 3; i++) {
    await t.key('Tab');
    seen.push(t.current());
  }
  assert.deepEqual(seen, ['search', 'chat', 'call', 'search']);
  await t.type('1+2');
  await t.key('Enter');
  assert.deepEqual(t.bridge.sent('palette_run'), [{ id: 'r0', alt: false }]);
  assert.equal(t.$('toast').textContent, '복사했어요');
  assert.equal(t.$('q').value, '', 'the page starts over');
});

test('Enter typed before the rows for the typed text arrive runs the row they bring', async () => {
  const pending = [];
  const t = await page({ answers: { palette_query: (a) => new Promise((resolve) => pending.push([a.query, resolve])) } });
  for (const [, resolve] of pending.splice(0)) resolve([]);
  await settle();
  await t.type('1+');
  await t.type('1+2');
  await t.key('Enter');
  assert.deepEqual(t.bridge.sent('palette_run'), [], 'nothing runs on the rows of an older text');
  const answer = (q, rows) => pending.find(([query]) => query === q)[1](rows);
  answer('1+', []);
  await settle();
  assert.deepEqual(t.bridge.sent('palette_run'), []);
  answer('1+2', [row('r0', 'calc', '3', { section: 'calculator' })]);
  await settle();
  assert.deepEqual(t.bridge.sent('palette_run'), [{ id: 'r0', alt: false }]);
});

test('a row takes the selection from the pointer only when the pointer moves', async () => {
  const three = [row('r0', 'calc', '3', { section: 'calculator' }), row('r1', 'command', 'B'), row('r2', 'command', 'C')];
  const t = await page({ answers: { palette_query: three } });
  await t.type('1+2');
  const move = (x) => t.$('list').querySelectorAll('.row')[2].dispatchEvent(
    new t.window.MouseEvent('mousemove', { screenX: x, screenY: 300, bubbles: true }));
  move(400);
  move(400);
  await t.key('Enter');
  assert.deepEqual(t.bridge.sent('palette_run'), [{ id: 'r0', alt: false }], 'a pointer at rest picks nothing');
  await t.type('1+2');
  move(400);
  move(401);
  await t.key('Enter');
  assert.deepEqual(t.bridge.sent('palette_run').at(-1), { id: 'r2', alt: false });
});

test('the keys: Escape twice, the quick-action chords and the held modifier', async () => {
  const t = await page();
  await t.type('hello');
  await t.key('Escape');
  assert.equal(t.$('q').value, '');
  assert.equal(t.bridge.sent('palette_hide').length, 0);
  await t.key('Escape');
  assert.equal(t.bridge.sent('palette_hide').length, 1);

  for (const mod of [{ metaKey: true }, { ctrlKey: true }]) {
    t.p.reset();
    await t.key('2', mod);
    assert.equal(t.$('q').placeholder, '에이전트 검색…', JSON.stringify(mod));
    assert.equal(t.bridge.calls.at(-1).args.filter, 'agent');
    await t.key('Escape');
  }

  t.p.reset();
  await t.key('Control', { ctrlKey: true });
  await t.timers.advance(300);
  await t.key('k', { ctrlKey: true });
  await t.timers.advance(200);
  assert.equal(t.$('keymap').classList.contains('on'), false, 'a chord before 380 ms');
  t.$('q').dispatchEvent(new t.window.KeyboardEvent('keyup', { key: 'Control' }));
  await t.key('Control', { ctrlKey: true });
  await t.timers.advance(400);
  assert.equal(t.$('keymap').classList.contains('on'), true);
  assert.match(t.$('keymap').textContent, /이렇게 차례로 눌러요/);
});

test('an unsure routing picks the first known capsule, sends nothing, and a second Enter sends there', async () => {
  const t = await page({
    answers: {
      palette_agents: [{ id: 'B', name: 'Bora', slug: 'bora', avatar: '' }],
      palette_send: (a) => (a.agent === 'auto'
        ? { auto: true, unsure: true, ranked: ['X', 'B'] }
        : { sentTo: 'Bora', agentId: 'B', auto: false, unsure: false }),
    },
  });
  await t.key('Tab');
  await t.type('summarise this');
  await t.key('Enter');
  assert.equal(t.p.state.chatAgent, 'B');
  assert.match(t.$('list').textContent, /누가 받을지 확실하지 않아요/);
  assert.equal(t.bridge.sent('palette_send').length, 1);
  await t.key('Enter');
  assert.deepEqual(t.bridge.sent('palette_send')[1], { agent: 'B', text: 'summarise this', context: false, mini: false });
  assert.match(t.$('list').textContent, /보냈어요 · Bora/);
  await t.timers.advance(900);
  assert.equal(t.bridge.sent('palette_hide').length, 1);
  assert.equal(t.current(), 'search');
});

test('the layout report is the pill and the box with their radii', async () => {
  assert.deepEqual(layoutRects({ left: 280, top: 10, width: 200, height: 36 }, { left: 0, top: 50, width: 760, height: 540 }),
    [{ x: 280, y: 10, w: 200, h: 36, radius: 18 }, { x: 0, y: 50, w: 760, h: 540, radius: 14 }]);
  const t = await page();
  const before = t.bridge.sent('palette_layout').length;
  await t.key('Tab');
  assert.equal(t.bridge.sent('palette_layout').length, before + 1, 'every tab rendering reports');
  assert.equal(t.bridge.sent('palette_layout').at(-1).rects.length, 2);
});

test('titles, subtitles and errors from outside stay text', async () => {
  const evil = '<img src=x onerror=alert(1)>';
  const t = await page({
    answers: {
      palette_query: [row('r0', 'conversation', evil, { subtitle: evil, icon: 'javascript:alert(1)' })],
      palette_run: new Error(evil),
    },
  });
  await t.type('x');
  assert.equal(t.$('list').querySelector('.title').textContent, evil);
  assert.equal(t.$('list').querySelectorAll('img').length, 0, 'no image from a script address');
  await t.key('Enter');
  assert.equal(t.$('toast').textContent, evil);
});

test('the clipboard surface: uses with their outcomes and delays, ⌘4 of three rows, and the armed clear', async () => {
  const clips = [1, 2, 3].map((n) => ({ id: 'c' + n, kind: 'text', preview: 'clip ' + n, chars: 6, width: 0, height: 0,
    at: 1_000_000 - n * 120_000 }));
  let outcome = 'copied';
  const t = await page({ answers: { palette_clips: clips, palette_clip_use: () => Promise.resolve(outcome) } });
  t.bridge.listeners['palette://shown']({ clipboard: true, surface: 'clipboard' });
  await settle();
  assert.equal(t.$('list').querySelectorAll('.clip').length, 3);

  await t.key('4', { ctrlKey: true });
  assert.equal(t.bridge.sent('palette_clip_use').length, 0, 'no fourth row');

  const cases = [
    ['pasted', true, null, 0],
    ['copied', false, '복사했어요 — Ctrl+V 로 붙여 넣으세요', 1100],
    ['no-permission', true, '바로 붙여 넣으려면 X 서버의 키 입력 확장(XTEST)이 필요해요 — 복사해 두었으니 Ctrl+V 로 붙여 넣으세요', 2400],
  ];
  for (const [answer, paste, toast, hideAfter] of cases) {
    outcome = answer;
    t.bridge.listeners['palette://shown']({ clipboard: true, surface: 'clipboard' });
    await settle();
    t.$('toast').textContent = '';
    const hides = t.bridge.sent('palette_hide').length;
    await t.key('Enter', paste ? {} : { ctrlKey: true });
    assert.deepEqual(t.bridge.sent('palette_clip_use').at(-1), { id: 'c1', paste }, answer);
    if (!toast) {
      assert.equal(t.$('toast').textContent, '', answer);
      assert.equal(t.current(), 'search', answer);
      continue;
    }
    assert.equal(t.$('toast').textContent, toast, answer);
    await t.timers.advance(hideAfter - 1);
    assert.equal(t.bridge.sent('palette_hide').length, hides, answer);
    await t.timers.advance(1);
    assert.equal(t.bridge.sent('palette_hide').length, hides + 1, answer);
  }

  t.bridge.listeners['palette://shown']({ clipboard: true, surface: 'clipboard' });
  await settle();
  const clear = { ctrlKey: true, shiftKey: true };
  await t.key('Backspace', clear);
  await t.timers.advance(4000);
  await t.key('Backspace', clear);
  assert.equal(t.bridge.sent('palette_clip_clear').length, 0, 'four seconds apart only arms again');
  await t.timers.advance(2000);
  await t.key('Backspace', clear);
  assert.equal(t.bridge.sent('palette_clip_clear').length, 1, 'twice within three seconds clears');
});

test('the clipboard list, whatever tag the web view reports, stays one language across tab switches', async () => {
  // "C" is no language tag; no tag at all reads as Korean, as the native texts do.
  const clips = [{ id: 'c1', kind: 'text', preview: 'first', chars: 1234, width: 0, height: 0, at: 1_000_000 - 120_000 }];
  for (const [language, chars] of [['en-US', '1,234 chars'], ['C', ' chars'], ['', '자'], ['ko-KR', '1,234자']]) {
    const t = await page({ language, answers: { palette_clips: clips } });
    t.bridge.listeners['palette://shown']({ clipboard: true });
    await settle();
    for (let round = 0; round < 2; round += 1) {
      await t.key('Tab', { shiftKey: true });
      assert.equal(t.current(), 'clipboard', language);
      assert.equal(t.$('list').querySelectorAll('.clip').length, 1, language);
      assert.ok(t.$('list').querySelector('.meta').textContent.includes(chars), language);
      assert.equal(t.$('list').querySelectorAll('.row:not(.clip)').length, 0, language + ': no search rows left');
      await t.key('Tab');
      assert.equal(t.current(), 'search', language);
    }
  }
});

test('ages in whole minutes, hours and days', () => {
  const ko = clipTexts('ko');
  const now = 10_000_000_000;
  assert.deepEqual([59_999, 60_000, 3_599_999, 3_600_000, 86_399_999, 86_400_000].map((d) => ageLabel(now - d, now, ko)),
    ['방금', '1분 전', '59분 전', '1시간 전', '23시간 전', '1일 전']);
});
