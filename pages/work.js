// The work island's logic: the count label in the browser's language, which marks show, and the title, which
// comes from the console's feed and so only ever goes in as text.
'use strict';

const TEXTS = {
  ko: { running: (n) => '실행 중 ' + n, waiting: (n) => '답 ' + n },
  en: { running: (n) => n + ' running', waiting: (n) => n + ' waiting' },
};

function textsFor(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? TEXTS.ko : TEXTS.en;
}

// What the island shows for a state, or null when it folds away.
function view(texts, state) {
  const running = state ? Number(state.running) || 0 : 0;
  const waiting = state ? Number(state.awaiting) || 0 : 0;
  if (running <= 0 && waiting <= 0) return null;
  const parts = [];
  if (running > 0) parts.push(texts.running(running));
  if (waiting > 0) parts.push(texts.waiting(waiting));
  const title = typeof state.title === 'string' ? state.title : '';
  return { running: running > 0, waiting: waiting > 0, count: parts.join(' · '), title };
}

// The island over a document: set(state) as the host calls it, a click opening the task.
function start(win) {
  const doc = win.document;
  const texts = textsFor(win.navigator.language);
  doc.documentElement.lang = texts === TEXTS.ko ? 'ko' : 'en';
  const body = doc.body;
  const count = doc.getElementById('count');
  const title = doc.getElementById('title');
  const set = (state) => {
    const shown = view(texts, state);
    body.classList.toggle('on', shown !== null);
    if (!shown) return;  // the labels keep their text while the island folds away
    body.classList.toggle('running', shown.running);
    body.classList.toggle('waiting', shown.waiting);
    count.textContent = shown.count;
    title.textContent = shown.title;
    title.hidden = shown.title.trim() === '';
  };
  doc.getElementById('island').addEventListener('click', () => {
    const api = win.__VANTU__;
    if (api) api.core.invoke('work_island_open', {}).catch(() => {});
  });
  win.__island = { set };
  return set;
}

if (typeof module !== 'undefined') {
  module.exports = { TEXTS, textsFor, view, start };
} else {
  start(window);
}
