// The gadget page in a document of its own: its figures' texts, the sections a reading draws and in which order,
// the footer, the sampling loop on a clock of the test's own, and names from a reading that stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import { TEXTS, bytes, duration, percent } from '../../../pages/gadget/texts.mjs';
import { coreColours } from '../../../pages/gadget/sections.mjs';
import { createLoop } from '../../../pages/gadget/loop.mjs';
import { boot } from '../../../pages/gadget/gadget.mjs';

const { JSDOM } = createRequire(import.meta.url)('jsdom');
const html = readFileSync(new URL('../../../pages/gadget/gadget.html', import.meta.url), 'utf8');

// The page with a stand-in page API: its calls are recorded and gadget_sample answers `reply`.
// The window is hidden at load unless `visible`.
function page(language = 'ko-KR', visible = false, reply = null) {
  const dom = new JSDOM(html.replace(/<script type="module">[\s\S]*?<\/script>/, ''), { pretendToBeVisual: true });
  const win = dom.window;
  Object.defineProperty(win.navigator, 'language', { value: language });
  Object.defineProperty(win.document, 'visibilityState', { value: visible ? 'visible' : 'hidden' });
  const invoked = [];
  const listeners = {};
  const p = { reply };
  win.__VANTU__ = {
    core: {
      invoke: async (cmd, args) => {
        invoked.push([cmd, args]);
        return cmd === 'gadget_sample' ? p.reply : null;
      },
    },
    event: { listen: async (name, fn) => { listeners[name] = fn; } },
  };
  const { render } = boot(win);
  const doc = win.document;
  return Object.assign(p, {
    win, doc, invoked, listeners, render,
    sections: () => [...doc.querySelectorAll('#sections > .section')].map((s) => s.dataset.module),
    section: (id) => doc.querySelector(`.section[data-module="${id}"]`),
    text: (node) => node.textContent,
  });
}

const sample = (over = {}) => ({
  at: 1, cpu: null, memory: null, processes: { byCpu: [], byMemory: [] }, disks: [], load: [0.5, 0.25, 1], uptime: 59,
  ...over,
});
const cpu = (over = {}) => ({
  total: 37.4, user: 25, system: 12.4, cores: [10, 20], history: [[25, 12.4]], brand: 'Apple M2', ...over,
});
const memory = (over = {}) => ({
  total: 17179869184, used: 1610612736, app: 1073741824, wired: 268435456, compressed: 268435456, cached: 0,
  free: 1536, swapTotal: 0, swapUsed: 0, pageIns: 0, pageOuts: 0, ...over,
});

test('figures read as the person reading them expects', () => {
  const cases = [
    [bytes(1536), '2 KB'], [bytes(1610612736), '1.5 GB'], [bytes(17179869184, 0), '16 GB'], [bytes(512), '512 B'],
    [bytes(undefined), '–'], [bytes(null), '–'],
    [bytes(1099511627776 * 2048), '2048.0 TB'],
    [duration(90061, TEXTS.ko), '1일 1시간'], [duration(90061, TEXTS.en), '1d 1h'], [duration(59, TEXTS.ko), '0분'],
    [duration(3720, TEXTS.en), '1h 2m'], [percent(12.5), '13%'], [percent(undefined), '0%'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('sections follow the reply\'s order, and nothing on shows only the hint and the footer', () => {
  const p = page();
  p.render({ modules: ['memory', 'fan', 'cpu', 'gpu'], topProcesses: 5,
             sample: sample({ cpu: cpu(), memory: memory() }) });
  assert.deepEqual(p.sections(), ['memory', 'cpu'], 'unknown ids and absent data give nothing');
  assert.equal(p.section('memory').querySelector('.subtitle').textContent, '1.5 GB / 16 GB');
  assert.equal(p.section('cpu').querySelector('.subtitle').textContent, 'M2');

  p.render({ modules: [], sample: sample() });
  assert.deepEqual(p.sections(), []);
  assert.equal(p.doc.getElementById('sections').textContent, '켠 모듈이 없어요 — 가젯 설정에서 고르세요.');
  const buttons = [...p.doc.querySelectorAll('#footer button')];
  assert.deepEqual(buttons.map((b) => b.dataset.target), ['gadget-settings'],
    'before a reading says which tools are installed, none is offered');
  assert.equal(buttons[0].textContent, '가젯 설정');

  const en = page('en-US');
  assert.equal(en.doc.documentElement.lang, 'en');
  assert.equal(en.doc.getElementById('sections').textContent, 'Loading…');
});

test('memory shows the kinds the system has, in the same slots', () => {
  const p = page();
  const rows = () => [...p.section('memory').querySelectorAll('.row .key')].slice(0, 4).map((k) => k.textContent);
  p.render({ modules: ['memory'], sample: sample({ memory: memory() }) });
  assert.deepEqual(rows(), ['앱', '와이어드', '압축됨', '여유']);

  // No wired or compressed memory kept apart: used by applications, cache and buffers, free.
  p.render({ modules: ['memory'], sample: sample({ memory: memory({ wired: 0, compressed: 0, cached: 8589934592 }) }) });
  assert.deepEqual(rows().slice(0, 3), ['앱이 쓰는 메모리', '캐시와 버퍼', '여유']);
  const values = [...p.section('memory').querySelectorAll('.row .value')].slice(0, 2).map((v) => v.textContent);
  assert.deepEqual(values, ['1.0 GB', '8.0 GB']);
  assert.equal(p.section('memory').querySelector('.bar').querySelectorAll('.fill').length, 2);
});

test('the processor section draws rings and a core strip only when the reading has them', () => {
  const p = page();
  p.render({ modules: ['cpu'], sample: sample({ cpu: cpu({ cores: [50] }) }) });
  assert.equal(p.section('cpu').querySelectorAll('.ring').length, 0, 'no clusters, no rings');
  assert.equal(p.section('cpu').querySelector('.cores'), null, 'one core, no strip');

  const cores = [5, 10, 20, 30, 40, 50, 60, 70, 80, 1];
  p.render({ modules: ['cpu'], sample: sample({ cpu: cpu({
    cores, efficiency: { start: 6, count: 4, usage: 52.5 }, performance: { start: 0, count: 6, usage: 25.8 } }) }) });
  const rings = [...p.section('cpu').querySelectorAll('.ring')];
  assert.deepEqual(rings.map((r) => r.querySelector('.ring-caption').textContent), ['효율 코어 4', '성능 코어 6']);
  assert.equal(rings[0].querySelector('.ring-text').textContent, '53%');
  const levels = [...p.section('cpu').querySelectorAll('.core .level')];
  assert.deepEqual(levels.map((l) => l.dataset.colour), coreColours(10, { start: 6, count: 4 }));
  assert.deepEqual(levels.map((l) => l.dataset.colour).slice(5), ['user', 'ok', 'ok', 'ok', 'ok']);
  assert.equal(levels[9].style.height, '2%', 'at least 2');
});

test('a weak battery off the adapter is red, on the adapter green', () => {
  const p = page();
  for (const [onAc, colour, subtitle] of [[false, 'bad', '배터리 사용 중'], [true, 'ok', '전원 연결됨']]) {
    const battery = { percent: 15, charging: false, onAc, minutes: 90 };
    p.render({ modules: ['battery'], sample: sample({ battery }) });
    const section = p.section('battery');
    assert.equal(section.querySelector('.bar .fill').dataset.colour, colour);
    assert.equal(section.querySelector('.subtitle').textContent, subtitle);
    assert.equal(section.querySelector('.muted').textContent, '1시간 30분 남음');
  }
});

test('names from a reading stay text and only the application\'s own icons load', () => {
  const p = page();
  const evil = '<img src=x onerror=alert(1)>';
  const ours = 'vantu://localhost/__vantu/gadget/icon?path=%2Fa';
  const processes = {
    byCpu: [{ pid: 1, name: evil, cpu: 3.25, memory: 1, icon: 'javascript:alert(1)' },
            { pid: 2, name: 'ok', cpu: 1, memory: 1, icon: ours }],
    byMemory: [],
  };
  p.render({ modules: ['cpu', 'disk'], shortcutIcons: { terminal: 'https://evil.example/t.png', console: ours },
             shortcutNames: { terminal: 'Terminal', console: 'Logs' },
             sample: sample({ cpu: cpu({ brand: evil }), processes,
                              disks: [{ name: evil, mount: '/', total: 100, available: 5, removable: false }] }) });
  const names = [...p.section('cpu').querySelectorAll('.process .name')];
  assert.equal(names[0].textContent, evil);
  assert.equal(names[0].children.length, 0);
  assert.equal(p.section('cpu').querySelector('.subtitle').textContent, evil);
  assert.equal(p.doc.querySelectorAll('#sections img').length, 1, 'only the icon of our own scheme');
  assert.match(p.doc.querySelector('#sections img').getAttribute('src'), /^vantu:/);
  assert.equal(p.section('cpu').querySelector('.process .value').textContent, '3.3%');
  assert.equal(p.section('disk').querySelector('.key').textContent, evil);
  assert.equal(p.section('disk').querySelector('.fill').dataset.colour, 'bad', 'more than 90 % used');
  const footerImages = [...p.doc.querySelectorAll('#footer img')].map((i) => i.closest('button').dataset.target);
  assert.deepEqual(footerImages, ['console']);
});

test('the footer offers the tools this computer has, under their own names', () => {
  const ours = 'vantu://localhost/__vantu/gadget/icon?path=x';
  // [language, shortcutNames, shortcutIcons, want: [target, tooltip, face] per button before the settings]
  const cases = [
    ['ko-KR', {}, {}, []],
    ['ko-KR', { 'activity-monitor': '시스템 감시', console: '로그' }, { 'activity-monitor': ours, console: ours },
     [['activity-monitor', '시스템 감시', 'img'], ['console', '로그', 'img']]],
    // Listed in the footer's order whatever the reply's; a tool without an icon shows its whole name.
    ['en-US', { 'disk-utility': 'Disks', terminal: 'Terminal' }, { terminal: ours },
     [['terminal', 'Terminal', 'img'], ['disk-utility', 'Disks', 'Disks']]],
    // An entry without a name of its own: this desktop's word for the tool.
    ['ko-KR', { console: '', 'activity-monitor': '' }, {},
     [['activity-monitor', '시스템 모니터', '시스템 모니터'], ['console', '로그', '로그']]],
    ['en-US', { 'disk-utility': '' }, {}, [['disk-utility', 'Disks', 'Disks']]],
    // A reply of an older host without names keeps the footer as it was.
    ['ko-KR', undefined, { terminal: ours }, []],
  ];
  for (const [language, shortcutNames, shortcutIcons, want] of cases) {
    const p = page(language);
    p.render({ modules: [], sample: sample(), shortcutNames, shortcutIcons });
    const buttons = [...p.doc.querySelectorAll('#footer button.utility')];
    const got = buttons.map((b) => [b.dataset.target, b.title,
                                    b.querySelector('img') ? 'img' : b.textContent]);
    assert.deepEqual(got, want, JSON.stringify(shortcutNames));
    for (const b of buttons) assert.equal(b.getAttribute('aria-label'), b.title);
    if (buttons.length > 0) {
      buttons.at(-1).click();
      assert.deepEqual(p.invoked.at(-1), ['gadget_open', { target: want.at(-1)[0] }]);
    }
    assert.equal(p.doc.querySelector('#footer button.settings').dataset.target, 'gadget-settings');
  }
});

// A clock of the test's own for the loop.
function fakeTimers() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    setTimer: (fn, ms) => { timers.set(next, { fn, at: now + ms }); return next++; },
    clearTimer: (id) => timers.delete(id),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await new Promise((r) => setImmediate(r));  // what the last reading started settles first
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
      await new Promise((r) => setImmediate(r));
    },
    get now() { return now; },
  };
}

test('the loop reads at once, a second later, then every two seconds, and never overlaps itself', async () => {
  const clock = fakeTimers();
  const calls = [];
  const rendered = [];
  const warnings = [];
  let answer = null;  // while set, a call waits for it
  const loop = createLoop({
    sample: () => {
      calls.push(clock.now);
      if (answer) return answer.promise;
      return Promise.resolve({ at: clock.now });
    },
    render: (r) => rendered.push(r.at),
    warn: (prefix) => warnings.push(prefix),
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
  });
  loop.config();
  assert.deepEqual(calls, [], 'a settings change while stopped reads nothing');

  loop.start();
  await clock.advance(5000);
  assert.deepEqual(calls, [0, 1000, 3000, 5000]);
  assert.equal(loop.state.last.at, 5000);

  // A reading still outstanding when the window hides renders when it comes, and nothing follows it.
  let release;
  answer = { promise: new Promise((r) => { release = r; }) };
  loop.config();
  assert.equal(loop.state.busy, true);
  await clock.advance(2000);
  assert.deepEqual(calls, [0, 1000, 3000, 5000, 5000], 'the tick at 7000 skipped while busy');
  loop.stop();
  answer = null;
  release({ at: 'late' });
  await clock.advance(10000);
  assert.equal(rendered.at(-1), 'late');
  assert.equal(calls.length, 5);

  // A failure is a warning and keeps the last reading.
  const failing = createLoop({ sample: () => Promise.reject(new Error('x')), render: () => assert.fail(),
                               warn: (prefix) => warnings.push(prefix), setTimer: clock.setTimer,
                               clearTimer: clock.clearTimer });
  failing.start();
  await clock.advance(0);
  failing.stop();
  assert.deepEqual(warnings, ['gadget_sample']);
  assert.equal(failing.state.busy, false);
});

test('the window\'s events drive the loop, and Escape hides it', async () => {
  const p = page();
  p.reply = { modules: ['system'], sample: sample({ uptime: 90061 }) };
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(Object.keys(p.listeners).sort(), ['gadget://config', 'gadget://hidden', 'gadget://shown']);
  p.listeners['gadget://shown']();
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(p.sections(), ['system']);
  assert.equal(p.section('system').querySelectorAll('.value')[0].textContent, '0.50  0.25  1.00');
  assert.equal(p.section('system').querySelectorAll('.value')[1].textContent, '1일 1시간');
  p.listeners['gadget://hidden']();
  p.doc.dispatchEvent(new p.win.KeyboardEvent('keydown', { key: 'Escape' }));
  assert.deepEqual(p.invoked.at(-1), ['gadget_hide', {}]);

  // A window shown before its page loaded: the page reads by itself.
  const early = page('ko-KR', true, { modules: ['system'], sample: sample() });
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(early.sections(), ['system']);
  early.listeners['gadget://hidden']();
  early.win.close();
});
