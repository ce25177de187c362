// The demo pages' pure parts: what a demo task feeds the tray, and the version a console update publishes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const pages = require(path.join(__dirname, '../../../tools/devservice/console/pages.js'));
const local = require(path.join(__dirname, '../../../tools/devservice/console/local.js'));

test('a demo task runs with rising progress, then is done, and its balance crosses the alert line once', () => {
  const task = { id: '1', title: '데모 작업 1', path: '/tasks/demo-1' };
  const steps = pages.TASK_STEPS;
  const feeds = Array.from({ length: steps + 1 }, (_, i) => pages.taskFeed(task, i, steps));
  assert.deepEqual(feeds[0], {
    running: 1, awaiting: 0, recent: [{ title: '데모 작업 1', path: '/tasks/demo-1', running: true }],
    progress: 0, credits: { balance: 12, usedToday: 0 },
  });
  for (let i = 1; i < steps; i++) {
    assert.ok(feeds[i].progress > feeds[i - 1].progress && feeds[i].progress < 100, `step ${i}`);
    assert.equal(feeds[i].running, 1);
  }
  const last = feeds[steps];
  assert.equal(last.running, 0);
  assert.equal(last.progress, null);
  assert.equal(last.recent[0].running, false);
  // The demo profile alerts below 10: the feed must go from at or above it to below it.
  const crossings = feeds.filter((f, i) => i > 0 && feeds[i - 1].credits.balance >= 10 && f.credits.balance < 10);
  assert.equal(crossings.length, 1);
});

test('the done notification opens the task and offers the two buttons and a reply', () => {
  const n = pages.doneNotification({ id: '7', title: '데모 작업 2', path: '/tasks/demo-2' });
  assert.equal(n.path, '/tasks/demo-2');
  assert.deepEqual(n.actions.map((a) => a.label), ['열기', '나중에']);
  assert.ok(n.reply && n.reply.button);
});

test('a console update publishes the next patch version', () => {
  const cases = [['1.0.0', '1.0.1'], ['2.3.9', '2.3.10'], ['', '1.0.1'], [null, '1.0.1'], ['@VERSION@', '1.0.1']];
  for (const [from, want] of cases) assert.equal(pages.nextVersion(from), want, String(from));
});

test('the launcher items are ones the host reads: a kind and a title, a console path or a command', () => {
  for (const item of pages.LAUNCHER_ITEMS) {
    assert.equal(typeof item.kind, 'string');
    assert.equal(typeof item.title, 'string');
    assert.ok(item.path ? item.path.startsWith('/') && !item.path.startsWith('//') : item.command, item.title);
  }
});

test("a tool's arguments split at spaces, a quoted one kept whole", () => {
  const cases = [['', []], ['a b', ['a', 'b']], ['  --x "두 단어"  y', ['--x', '두 단어', 'y']], ['""', ['']]];
  for (const [text, want] of cases) assert.deepEqual(local.splitArgs(text), want, text);
});

test('an access-log line names the event in words and what it touched; an unknown event as it came', () => {
  const at = 1700000000;
  const line = local.auditText({ at, event: 'version-restored', requester: '사용자', path: '데모 폴더/메모.txt', outcome: 'ok' });
  assert.ok(line.endsWith('버전 되돌림 · 사용자 · 데모 폴더/메모.txt · ok'), line);
  assert.ok(local.auditText({ at, event: 'file-read', path: 'a.txt' }).endsWith('file-read · a.txt'));
  assert.ok(local.auditText({ at, event: 'tool-removed', tool: 'abc' }).endsWith('도구 지움 · abc'));
});

test('the settings page shows chords as people write them', () => {
  const cases = [
    ['Control+Super+KeyV', 'Ctrl+Super+V'],
    ['Super+Shift+Alt+Control+Digit1', 'Ctrl+Alt+Shift+Super+1'],
    ['CmdOrCtrl+Shift+KeyM', 'Ctrl+Shift+M'],
    ['Alt+Space', 'Alt+Space'],
    ['Control+Comma', 'Ctrl+,'],
    ['Control+Escape', 'Ctrl+Esc'],
    ['Control+F5', 'Ctrl+F5'],
    [' Ctrl + v ', 'Ctrl+V'],
    ['', ''],
    [undefined, ''],
  ];
  for (const [stored, shown] of cases) assert.equal(pages.chordLabel(stored), shown, String(stored));
});
