// The connection page's logic: its texts, one check at a time, and what each answer leaves on the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const page = require(path.join(__dirname, '../../../pages/offline.js'));

test('Korean only for a Korean language; an unknown cause reads as the server one', () => {
  assert.equal(page.textsFor('ko-KR'), page.TEXTS.ko);
  assert.equal(page.textsFor('ko'), page.TEXTS.ko);
  for (const lang of ['en-US', 'kok', '', undefined]) {
    assert.equal(page.textsFor(lang), lang === 'en-US' ? page.TEXTS.en : page.TEXTS.ko, String(lang));
  }
  const ko = page.TEXTS.ko;
  assert.deepEqual(page.causeTexts(ko, 'offline'), {
    title: '인터넷에 연결되어 있지 않아요',
    detail: '네트워크 연결을 확인해 주세요. 연결되면 자동으로 다시 열어요.',
  });
  for (const cause of ['bogus', 'toString', null, undefined]) {
    assert.deepEqual(page.causeTexts(ko, cause), page.causeTexts(ko, 'server'), String(cause));
  }
  assert.equal(page.causeOf('?cause=missing', 'server'), 'missing');
  assert.equal(page.causeOf('', 'missing'), 'missing');
  assert.equal(page.causeOf('?x=1', 'server'), 'server');
});

// A view that records what the checker did, and a host whose answers the test releases one by one.
function harness(answers) {
  const log = [];
  const view = {
    render: (cause) => log.push(['render', cause]),
    status: (text) => log.push(['status', text]),
    busy: (on) => log.push(['busy', on]),
  };
  const calls = [];
  const invoke = (command) => {
    calls.push(command);
    const answer = answers.shift();
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
  };
  const texts = page.TEXTS.en;
  return { log, calls, checker: page.createChecker(texts, view, invoke), texts };
}

test('a passing check shows the success text and reopens the console', async () => {
  const h = harness([{ ok: true, cause: null }, null]);
  await h.checker.check(true);
  assert.deepEqual(h.calls, ['host_connection_check', 'host_connection_restore']);
  assert.deepEqual(h.log, [
    ['busy', true],
    ['status', h.texts.checking],
    ['status', h.texts.connected],
    ['busy', false],
  ]);
});

test('a failing check shows the new cause, and only a manual one says it still fails', async () => {
  for (const manual of [true, false]) {
    const h = harness([{ ok: false, cause: 'offline' }]);
    await h.checker.check(manual);
    const want = manual
      ? [['busy', true], ['status', h.texts.checking], ['render', 'offline'], ['status', h.texts.failing], ['busy', false]]
      : [['busy', true], ['render', 'offline'], ['busy', false]];
    assert.deepEqual(h.log, want, `manual ${manual}`);
  }
});

test('a rejected check or reopen counts as a failed check and the button comes back', async () => {
  for (const answers of [[new Error('bridge')], [{ ok: true, cause: null }, new Error('콘솔이 아직 설치되지 않았어요')]]) {
    const h = harness(answers);
    await h.checker.check(true);
    assert.deepEqual(h.log.at(-2), ['status', h.texts.failing]);
    assert.deepEqual(h.log.at(-1), ['busy', false]);
    assert.equal(h.checker.running(), false);
  }
});

test('no second check starts while one runs', async () => {
  let release;
  const log = [];
  const view = { render: () => {}, status: () => {}, busy: (on) => log.push(on) };
  let calls = 0;
  const invoke = () => {
    calls += 1;
    if (calls > 1) return Promise.resolve({ ok: false, cause: 'server' });
    return new Promise((resolve) => { release = resolve; });
  };
  const checker = page.createChecker(page.TEXTS.en, view, invoke);
  const first = checker.check(false);
  await checker.check(true);
  await checker.check(false);
  assert.equal(calls, 1);
  release({ ok: false, cause: 'server' });
  await first;
  assert.deepEqual(log, [true, false]);
  await checker.check(false);
  assert.equal(calls, 2, 'a check may start again once the first ended');
});

test('the page starts from its cause, checks on click, on coming online and every five seconds', async () => {
  const elements = {};
  for (const id of ['title', 'detail', 'retry', 'status']) {
    elements[id] = { textContent: '', disabled: false, listeners: {}, addEventListener(k, f) { this.listeners[k] = f; } };
  }
  const winListeners = {};
  const timers = [];
  let checks = 0;
  const win = {
    navigator: { language: 'ko-KR' },
    location: { search: '' },
    document: { body: { dataset: { defaultCause: 'missing' } }, getElementById: (id) => elements[id] },
    addEventListener: (k, f) => { winListeners[k] = f; },
    setInterval: (f, ms) => timers.push([f, ms]),
    __VANTU__: {
      invoke: (command) => {
        if (command === 'host_connection_check') checks += 1;
        return Promise.resolve({ ok: false, cause: 'offline' });
      },
    },
  };
  page.start(win);
  assert.equal(elements.title.textContent, '콘솔이 아직 설치되지 않았어요');
  assert.equal(elements.retry.textContent, '다시 시도');
  assert.deepEqual(timers.map(([, ms]) => ms), [page.AUTO_CHECK_MS]);
  assert.equal(page.AUTO_CHECK_MS, 5000);

  await elements.retry.listeners.click();
  assert.equal(elements.title.textContent, '인터넷에 연결되어 있지 않아요');
  assert.equal(elements.status.textContent, '아직 연결할 수 없어요');
  await winListeners.online();
  await timers[0][0]();
  assert.equal(checks, 3);
});
