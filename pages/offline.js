// The connection page's logic: which texts to show, and one check at a time against the host.
'use strict';

const TEXTS = {
  ko: {
    causes: {
      offline: ['인터넷에 연결되어 있지 않아요', '네트워크 연결을 확인해 주세요. 연결되면 자동으로 다시 열어요.'],
      server: ['vantu 서버에 연결할 수 없어요', '잠시 뒤 다시 시도해 주세요. 연결되면 자동으로 다시 열어요.'],
      console: ['콘솔을 불러오지 못했어요', '콘솔 주소에 연결할 수 없어요. 연결되면 자동으로 다시 열어요.'],
      missing: ['콘솔이 아직 설치되지 않았어요', '인터넷에 연결되면 콘솔을 받아 바로 열어요.'],
    },
    retry: '다시 시도',
    checking: '확인하는 중…',
    failing: '아직 연결할 수 없어요',
    connected: '연결됐어요 — 여는 중…',
  },
  en: {
    causes: {
      offline: ["You're not connected to the internet", "Check your network. vantu reopens automatically when you're back online."],
      server: ["Can't reach the vantu server", 'Try again in a moment. vantu reopens automatically when it can connect.'],
      console: ["Couldn't load the console", "Can't reach the console address. vantu reopens automatically when it can connect."],
      missing: ["The console isn't installed yet", "vantu downloads it and opens as soon as you're online."],
    },
    retry: 'Retry',
    checking: 'Checking…',
    failing: 'Still unable to connect',
    connected: 'Connected — opening…',
  },
};

const AUTO_CHECK_MS = 5000;

function textsFor(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? TEXTS.ko : TEXTS.en;
}

// The title and detail of a cause; an unknown one reads as "server".
function causeTexts(texts, cause) {
  const [title, detail] = Object.prototype.hasOwnProperty.call(texts.causes, cause)
    ? texts.causes[cause]
    : texts.causes.server;
  return { title, detail };
}

// The cause named by the query, else the page's default.
function causeOf(search, fallback) {
  return new URLSearchParams(search).get('cause') || fallback;
}

// view: { render(cause), status(text), busy(on) }; invoke(command) answers a promise.
function createChecker(texts, view, invoke) {
  let running = false;
  async function check(manual) {
    if (running) return;
    running = true;
    view.busy(true);
    if (manual) view.status(texts.checking);
    try {
      const answer = await invoke('host_connection_check');
      if (answer && answer.ok) {
        view.status(texts.connected);
        // A console that still cannot open is a failed check.
        await invoke('host_connection_restore');
      } else {
        view.render(answer && answer.cause);
        if (manual) view.status(texts.failing);
      }
    } catch (_) {
      if (manual) view.status(texts.failing);
    } finally {
      view.busy(false);
      running = false;
    }
  }
  return { check, running: () => running };
}

// Wires the page: the texts of the cause, the button, the online event and the timer.
function start(win) {
  const doc = win.document;
  const texts = textsFor(win.navigator.language);
  const el = (id) => doc.getElementById(id);
  const view = {
    render(cause) {
      const t = causeTexts(texts, cause);
      el('title').textContent = t.title;
      el('detail').textContent = t.detail;
    },
    status(text) {
      el('status').textContent = text;
    },
    busy(on) {
      el('retry').disabled = on;
    },
  };
  const invoke = (command) => win.__VANTU__.invoke(command, {});
  view.render(causeOf(win.location.search, doc.body.dataset.defaultCause));
  el('retry').textContent = texts.retry;
  const checker = createChecker(texts, view, invoke);
  el('retry').addEventListener('click', () => checker.check(true));
  win.addEventListener('online', () => checker.check(false));
  win.setInterval(() => checker.check(false), AUTO_CHECK_MS);
  return checker;
}

if (typeof module !== 'undefined') {
  module.exports = { TEXTS, AUTO_CHECK_MS, textsFor, causeTexts, causeOf, createChecker, start };
} else {
  start(window);
}
