// The launcher's page in a document of its own (Debian's jsdom) over a fake bridge: searching as the user types,
// the keyboard map with input-method compositions, blanks, snippets, the action panel, the context chip, voice and
// the window's height.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import { boot, windowHeight, DRAFT_KEY } from '../../../pages/launcher/launcher.mjs';
import { findBlanks, snippetKeyBefore } from '../../../pages/launcher/blanks.mjs';

const { JSDOM } = createRequire(import.meta.url)('jsdom');
const html = readFileSync(new URL('../../../pages/launcher/launcher.html', import.meta.url), 'utf8');
const BAR = 62;

const settle = async () => { for (let i = 0; i < 5; ++i) await new Promise((r) => setImmediate(r)); };

// answers: command -> (args) => value or a promise; a command without one answers null.
function page({ language = 'ko-KR', answers = {}, draft } = {}) {
  const dom = new JSDOM(html.replace(/<script type="module">[\s\S]*?<\/script>/, ''),
                        { pretendToBeVisual: true, url: 'http://localhost/__vantu/launcher' });
  const win = dom.window;
  Object.defineProperty(win.navigator, 'language', { value: language });
  let clock = 1000;
  Object.defineProperty(win.performance, 'now', { value: () => clock });
  if (draft !== undefined) win.localStorage.setItem(DRAFT_KEY, draft);
  const calls = [];
  const listeners = new Map();
  const sizes = [];
  let drop = null;
  win.__VANTU__ = {
    core: {
      invoke: async (cmd, args) => {
        calls.push({ cmd, args });
        const answer = answers[cmd];
        return answer ? answer(args) : null;
      },
    },
    event: { listen: async (event, fn) => { listeners.set(event, fn); return () => {}; } },
    window: {
      getCurrent: () => ({
        setSize: async (w, h) => { sizes.push([w, h]); },
        onDragDropEvent: async (fn) => { drop = fn; },
      }),
    },
  };
  const $ = (id) => win.document.getElementById(id);
  Object.defineProperty($('bar'), 'offsetHeight', { get: () => BAR });
  boot(win);
  const input = $('input');
  const key = (k, init = {}) => {
    const e = new win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
    input.dispatchEvent(e);
    return e.defaultPrevented;
  };
  const type = async (text) => {
    input.value = text;
    input.setSelectionRange(text.length, text.length);
    input.dispatchEvent(new win.Event('input', { bubbles: true }));
    await settle();
  };
  const emit = async (event, payload) => { listeners.get(event)({ event, payload }); await settle(); };
  const named = (cmd) => calls.filter((c) => c.cmd === cmd);
  const rows = () => [...$('list').querySelectorAll('.row .title')].map((e) => e.textContent);
  return {
    win, $, input, key, type, emit, calls, named, rows, sizes,
    hint: () => $('hint').textContent,
    tick: (ms) => { clock += ms; },
    drag: (type) => drop({ payload: { type, paths: [] } }),
    lastHeight: () => sizes[sizes.length - 1][1],
  };
}

const row = (title, over = {}) => ({ kind: 'conversation', title, subtitle: null, path: '/c/' + title, altPath: null,
  command: null, score: 50, ...over });

test('an answer to an older search never replaces newer rows, and emptying the input clears them', async () => {
  let releaseOld;
  const p = page({ answers: { launcher_search: ({ query }) => (query === '회'
    ? new Promise((r) => { releaseOld = () => r([row('회의록 (old)')]); })
    : [row('회의록'), row('회의 일정')]) } });
  await p.type('회');
  await p.type('회의');
  assert.deepEqual(p.rows(), ['회의록', '회의 일정']);
  releaseOld();
  await settle();
  assert.deepEqual(p.rows(), ['회의록', '회의 일정']);
  assert.equal(p.lastHeight(), windowHeight(BAR, 2));
  await p.type('');
  assert.deepEqual(p.rows(), []);
  assert.ok(p.$('list').hidden);
  assert.equal(p.lastHeight(), BAR + 2, 'no list term without rows');
  assert.equal(p.win.localStorage.getItem(DRAFT_KEY), '');
});

test('a pasted multi-line text searches nothing, hints a line break, and the arrows stay with the text', async () => {
  const p = page({ answers: { launcher_search: () => [row('x')] } });
  await p.type('첫 줄\n둘째 줄');
  assert.equal(p.named('launcher_search').length, 0);
  assert.deepEqual(p.rows(), []);
  assert.equal(p.hint(), 'Shift+↵ 줄 바꿈 · ↵ 시작');
  assert.ok(p.$('bar').classList.contains('multi'));
  assert.equal(p.key('ArrowDown'), false);
  assert.equal(p.key('ArrowUp'), false);
});

test('the Enter that ends a Korean composition does not submit; the next one does', async () => {
  const p = page();
  await p.type('안녕');
  p.input.dispatchEvent(new p.win.CompositionEvent('compositionstart'));
  assert.equal(p.key('Enter', { isComposing: true }), false, 'the input method has it');
  assert.equal(p.key('Enter', { keyCode: 229 }), false);
  p.input.dispatchEvent(new p.win.CompositionEvent('compositionend'));
  p.tick(30);
  assert.equal(p.key('Enter'), true, 'no line break either');
  assert.equal(p.key('Enter', { shiftKey: true }), false);
  await settle();
  assert.equal(p.named('launcher_submit').length, 0);
  p.tick(80);
  assert.equal(p.key('Enter'), true);
  await settle();
  assert.deepEqual(p.named('launcher_submit').map((c) => c.args),
                   [{ text: '안녕', files: [], includeContext: false, later: null }]);
  assert.equal(p.input.value, '', 'a submitted text is reset');
});

test('Ctrl+I or Cmd+I takes the window along; a new show resets the chip', async () => {
  for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
    const p = page();
    await p.emit('launcher://context', { label: 'Files — 문서' });
    await p.emit('launcher://files', [{ token: 'a'.repeat(32), name: 'a.png', size: 3 }]);
    assert.equal(p.$('context').textContent, '＋ Files — 문서');
    assert.equal(p.$('context').title, '지금 보던 창을 함께 맡기기 (Ctrl+I)');
    assert.equal(p.key('i', modifier), true);
    assert.equal(p.$('context').textContent, '✓ Files — 문서');
    assert.equal(p.$('context').getAttribute('aria-pressed'), 'true');
    await p.type('요약해 줘');
    p.key('Enter');
    await settle();
    assert.deepEqual(p.named('launcher_submit').map((c) => c.args),
                     [{ text: '요약해 줘', files: ['a'.repeat(32)], includeContext: true, later: null }]);
    assert.equal(p.$('files').children.length, 0);
    await p.emit('launcher://context', { label: 'Files — 문서' });
    p.key('i', modifier);
    await p.emit('launcher://context', { label: 'Mail' });
    assert.equal(p.$('context').textContent, '＋ Mail');
  }
  const none = page();
  await none.emit('launcher://context', { label: null });
  assert.ok(none.$('context').hidden);
});

test('after a fill, Tab walks two blanks round and Shift+Tab goes back', async () => {
  const p = page();
  await p.emit('launcher://fill', '{대상} 에게 {날짜} 까지');
  const sel = () => p.input.value.slice(p.input.selectionStart, p.input.selectionEnd);
  assert.equal(sel(), '{대상}');
  assert.equal(p.hint(), '빈칸을 채우고 ↵ — ⇥ 다음 빈칸');
  p.win.dispatchEvent(new p.win.Event('focus'));  // the window shows
  await settle();
  assert.equal(sel(), '{대상}', 'the first blank stays selected');
  assert.equal(p.key('Tab'), true);
  assert.equal(sel(), '{날짜}');
  p.key('Tab');
  assert.equal(sel(), '{대상}');
  p.key('Tab', { shiftKey: true });
  assert.equal(sel(), '{날짜}');
  assert.equal(p.named('launcher_search').length, 0, 'a task to finish is not a search');
});

test('the blank rule', () => {
  const shapes = (text) => findBlanks(text).map((b) => text.slice(b.start, b.end));
  assert.deepEqual(shapes('{a b} {x} {ab } {-x} {date} {대상}'), ['{a b}', '{x}', '{date}', '{대상}']);
  assert.deepEqual(shapes('{' + 'a'.repeat(24) + '} {' + 'a'.repeat(25) + '}'), ['{' + 'a'.repeat(24) + '}']);
  assert.deepEqual(shapes('{a{b} {c\nd}'), ['{b}']);
  assert.deepEqual(snippetKeyBefore('메모 ;회의'), { key: '회의', start: 3 });
  assert.equal(snippetKeyBefore('a;회의'), null);
  assert.equal(snippetKeyBefore(';' + 'x'.repeat(25)), null);
});

test('a snippet is offered as text and Tab expands it onto its first blank', async () => {
  const p = page({ answers: { launcher_snippet: ({ key }) => (key === '회의'
    ? { name: '<b>회의록</b>', text: '{대상} 회의록 정리' } : null), launcher_search: () => [row('x')] } });
  await p.type('메모 ;회의');
  assert.deepEqual(p.named('launcher_snippet').map((c) => c.args), [{ key: '회의' }]);
  assert.equal(p.named('launcher_search').length, 0);
  assert.equal(p.hint(), '⇥ 「<b>회의록</b>」 펼치기 · ↵ 시작');
  assert.equal(p.$('hint').querySelector('b'), null);
  assert.equal(p.key('Tab'), true);
  assert.equal(p.input.value, '메모 {대상} 회의록 정리');
  assert.equal(p.input.value.slice(p.input.selectionStart, p.input.selectionEnd), '{대상}');
  assert.equal(p.win.localStorage.getItem(DRAFT_KEY), '메모 {대상} 회의록 정리');
});

test('Escape closes an open panel first, then hides; with nothing typed Ctrl+K opens nothing', async () => {
  const p = page();
  assert.equal(p.key('k', { ctrlKey: true }), true);
  assert.ok(p.$('list').hidden);
  await p.type('보고서 써 줘');
  p.key('k', { ctrlKey: true });
  assert.equal(p.$('list').querySelector('.panel-title').textContent, '“보고서 써 줘” 동작');
  assert.deepEqual(p.rows(), ['이 글로 새 작업', '10분 뒤 맡기기', '1시간 뒤 맡기기', '내일 오전 9시에 맡기기', '콘솔에서 검색']);
  assert.equal(p.hint(), '↵ 실행 · Ctrl+K 동작 · esc 닫기');
  assert.equal(p.lastHeight(), windowHeight(BAR, 5.6));
  p.key('Escape');
  assert.ok(p.$('list').hidden);
  assert.equal(p.named('launcher_hide').length, 0);
  p.key('Escape');
  await settle();
  assert.equal(p.named('launcher_hide').length, 1);

  p.key('k', { ctrlKey: true });
  p.key('ArrowDown');
  p.key('Enter');
  await settle();
  assert.equal(p.named('launcher_submit').at(-1).args.later, '10m');
});

test('copying a row\'s link keeps the launcher and the text, and says so', async () => {
  const p = page({ answers: { launcher_search: () => [row('회의록', { altPath: '/c/new' })] } });
  await p.type('회의');
  p.key('ArrowDown');
  assert.equal(p.hint(), '↵ 열기 · Ctrl+K 동작 · esc 닫기');
  p.key('k', { ctrlKey: true });
  assert.deepEqual(p.rows(), ['열기', '새 대화', '링크 복사']);
  p.key('ArrowDown');
  p.key('ArrowDown');
  p.key('ArrowDown');  // stops at the last
  p.key('Enter');
  await settle();
  assert.deepEqual(p.named('launcher_run').map((c) => c.args), [{ run: { kind: 'copy-link', path: '/c/회의록' } }]);
  assert.equal(p.hint(), '링크를 복사했어요');
  assert.equal(p.input.value, '회의');
  assert.deepEqual(p.rows(), ['회의록'], 'the rows come back, none selected');
  assert.equal(p.$('list').querySelectorAll('.selected').length, 0);
  assert.equal(p.named('launcher_hide').length, 0);
});

test('rows run their command or open their path; texts from outside stay text', async () => {
  const p = page({ answers: { launcher_search: () => [
    row('<img src=x onerror=alert(1)>', { kind: 'space', subtitle: '<i>s</i>' }),
    row('설정', { kind: 'command', command: 'settings', path: null, subtitle: 'Settings' }),
    row('x', { kind: 'thing' }),
  ] } });
  await p.type('설');
  assert.equal(p.$('list').querySelectorAll('img, i').length, 0);
  assert.deepEqual([...p.$('list').querySelectorAll('.kind')].map((e) => e.textContent), ['스페이스', '명령', 'thing']);
  p.key('ArrowDown');
  p.key('ArrowDown');
  p.key('Enter');
  await settle();
  assert.deepEqual(p.named('launcher_run').at(-1).args, { run: { kind: 'command', id: 'settings' } });
  assert.equal(p.input.value, '', 'a run resets the page');
  await p.type('설');
  p.key('ArrowDown');
  p.key('ArrowUp');
  p.key('ArrowUp');  // stops at nothing selected
  p.key('ArrowDown');
  p.key('Enter');
  await settle();
  assert.deepEqual(p.named('launcher_run').at(-1).args, { run: { kind: 'open', path: '/c/<img src=x onerror=alert(1)>' } });
});

test('a failed submit or run keeps the page as it was', async () => {
  const p = page({ answers: { launcher_submit: async () => { throw '모르는 예약 시각이에요'; } } });
  await p.type('나중에');
  p.key('Enter');
  await settle();
  assert.equal(p.input.value, '나중에');
});

test('voice: dictated text follows what was typed, errors show their message, drags colour the border', async () => {
  const p = page({ answers: { launcher_voice_support: () => true } });
  assert.deepEqual(p.named('launcher_voice_support').map((c) => c.args), [{ supported: false }]);
  await p.type('메모 ');
  await p.emit('launcher://voice', 'start');
  assert.ok(p.win.document.body.classList.contains('listening'));
  assert.equal(p.hint(), '듣는 중… 떼면 멈춰요');
  await p.emit('launcher://voice-text', { text: '회의 잡아 줘', isFinal: false });
  assert.equal(p.input.value, '메모 회의 잡아 줘');
  await p.emit('launcher://voice', 'stop');
  assert.ok(!p.win.document.body.classList.contains('listening'));
  await p.emit('launcher://voice-error', { kind: 'whatever' });
  assert.equal(p.hint(), '음성 인식이 멈췄어요');
  await p.emit('launcher://voice-error', { kind: 'no-speech' });
  assert.equal(p.hint(), '말이 들리지 않았어요');
  p.drag('enter');
  assert.ok(p.win.document.body.classList.contains('dragging'));
  p.drag('drop');
  assert.ok(!p.win.document.body.classList.contains('dragging'));

  const unheard = page();  // the application does not listen, and the web view cannot either
  await settle();
  await unheard.emit('launcher://voice', 'start');
  assert.ok(!unheard.win.document.body.classList.contains('listening'));
  assert.equal(unheard.hint(), '이 컴퓨터에서는 음성 인식을 쓸 수 없어요');
});

test('the draft survives a reload; English texts follow the language; Backspace drops the last file', async () => {
  const p = page({ draft: '어제 쓰던 글' });
  assert.equal(p.input.value, '어제 쓰던 글');
  const en = page({ language: 'en-US' });
  assert.equal(en.input.placeholder, 'Ask vantu · search');
  assert.equal(en.hint(), '↵ start · esc close');
  await en.emit('launcher://files', [{ token: 't1', name: 'a.txt', size: 1 }, { token: 't2', name: 'b.txt', size: 2 }]);
  assert.equal(en.key('Backspace'), true);
  assert.deepEqual([...en.$('files').children].map((e) => e.textContent), ['a.txt']);
  await en.type('x');
  assert.equal(en.key('Backspace'), false, 'with text, Backspace edits it');
});
