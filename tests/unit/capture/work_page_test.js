// The work island's page logic: the count labels in both languages, when the island folds away, and a title that
// only ever goes in as text.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const page = require(path.join(__dirname, '../../../pages/work.js'));

test('Korean for a Korean or a missing language, English otherwise', () => {
  for (const lang of ['ko-KR', 'ko', '', undefined]) assert.equal(page.textsFor(lang), page.TEXTS.ko, String(lang));
  for (const lang of ['en-US', 'de']) assert.equal(page.textsFor(lang), page.TEXTS.en, lang);
});

test('the count label names what there is, in both languages', () => {
  const cases = [
    [{ running: 2, awaiting: 1, title: 'T' }, '실행 중 2 · 답 1', '2 running · 1 waiting'],
    [{ running: 2, awaiting: 0, title: null }, '실행 중 2', '2 running'],
    [{ running: 0, awaiting: 3, title: 'T' }, '답 3', '3 waiting'],
  ];
  for (const [state, ko, en] of cases) {
    assert.equal(page.view(page.TEXTS.ko, state).count, ko);
    assert.equal(page.view(page.TEXTS.en, state).count, en);
  }
  assert.deepEqual(
    [page.view(page.TEXTS.en, { running: 2, awaiting: 1 }).running, page.view(page.TEXTS.en, { running: 0, awaiting: 1 }).running],
    [true, false]);
  for (const state of [null, { running: 0, awaiting: 0, title: 'T' }]) assert.equal(page.view(page.TEXTS.ko, state), null);
});

// A document with just what the page touches.
function fakeWindow(language) {
  const element = () => ({
    textContent: '', hidden: false, listeners: {},
    addEventListener(name, fn) { this.listeners[name] = fn; },
  });
  const classes = new Set();
  const nodes = { count: element(), title: element(), island: element() };
  const invoked = [];
  const win = {
    navigator: { language },
    document: {
      documentElement: {},
      body: { classList: { toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)), contains: (c) => classes.has(c) } },
      getElementById: (id) => nodes[id],
    },
    __VANTU__: { core: { invoke: (cmd, args) => { invoked.push(cmd); return Promise.reject(new Error('no')); } } },
  };
  return { win, nodes, classes, invoked };
}

test('set shows the counts and the title as text, hides an empty title, keeps the labels while folding', async () => {
  const { win, nodes, classes, invoked } = fakeWindow('ko-KR');
  page.start(win);
  assert.equal(win.document.documentElement.lang, 'ko');
  win.__island.set({ running: 1, awaiting: 1, title: '<b>x</b>' });
  assert.deepEqual([...classes].sort(), ['on', 'running', 'waiting']);
  assert.equal(nodes.count.textContent, '실행 중 1 · 답 1');
  assert.equal(nodes.title.textContent, '<b>x</b>');
  assert.equal(nodes.title.hidden, false);

  for (const title of ['', '  ', null]) {
    win.__island.set({ running: 0, awaiting: 2, title });
    assert.equal(nodes.title.hidden, true, String(title));
    assert.deepEqual([...classes].sort(), ['on', 'waiting']);
  }

  win.__island.set(null);
  assert.equal(classes.has('on'), false);
  assert.equal(nodes.count.textContent, '답 2', 'the labels keep their text');

  // A click opens the task; a refusal is swallowed.
  nodes.island.listeners.click();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(invoked, ['work_island_open']);
});
