// The recording indicator's logic: its texts, the wave's history and smoothing, and what each state shows.
'use strict';

const BARS = 24;
const DRAW_MS = 100;

const TEXTS = {
  ko: {
    listening: '듣는 중…',
    received: '받았어요',
    errors: {
      'speech-denied': '음성 인식 권한이 꺼져 있어요',
      'mic-denied': '마이크 권한이 꺼져 있어요',
      unavailable: '지금은 음성 인식을 쓸 수 없어요',
      'no-microphone': '마이크를 찾지 못했어요',
      'audio-start': '마이크를 켜지 못했어요',
      'no-speech': '들린 말이 없어요',
      'press-again': '권한을 받았어요 — 다시 눌러 말해 주세요',
      failed: '듣지 못했어요',
    },
  },
  en: {
    listening: 'Listening…',
    received: 'Got it',
    errors: {
      'speech-denied': 'Speech recognition is turned off',
      'mic-denied': 'Microphone access is turned off',
      unavailable: 'Speech recognition isn’t available right now',
      'no-microphone': 'No microphone found',
      'audio-start': 'Couldn’t start the microphone',
      'no-speech': 'Didn’t hear anything',
      'press-again': 'Access granted — press again to speak',
      failed: 'Couldn’t hear that',
    },
  },
};

function textsFor(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? TEXTS.ko : TEXTS.en;
}

// Kinds the page does not know read as "failed".
function errorText(texts, kind) {
  return Object.prototype.hasOwnProperty.call(texts.errors, kind) ? texts.errors[kind] : texts.errors.failed;
}

// A level of 0 to 1 as a bar's height in whole pixels, 3 to 24.
function barHeight(level) {
  const x = Math.min(1, Math.max(0, Number(level) || 0));
  return Math.round(3 + 21 * Math.pow(x, 0.75));
}

// The indicator over a view with phase(name), label(text) and wave(heights).
function createIndicator(texts, view) {
  let phase = 'hidden';
  let history = new Array(BARS).fill(0);
  let smooth = 0;
  const draw = () => view.wave(history.map(barHeight));
  return {
    set(next, kind) {
      phase = String(next);
      view.phase(phase);
      if (phase === 'listening') {
        history = new Array(BARS).fill(0);
        smooth = 0;
        draw();
        view.label(texts.listening);
      } else if (phase === 'received') {
        view.label(texts.received);
      } else if (phase === 'error') {
        view.label(errorText(texts, kind));
      }
      // hidden: the label keeps its text while the island folds away
    },
    // Rises at once, falls slowly; the newest value is drawn at the right.
    level(v) {
      if (phase !== 'listening') return;
      let x = Number(v);
      if (Number.isNaN(x)) x = 0;
      x = Math.min(1, Math.max(0, x));
      smooth = x > smooth ? x : smooth * 0.6 + x * 0.4;
      history.shift();
      history.push(smooth);
      draw();
    },
    phase: () => phase,
  };
}

function start(win) {
  const doc = win.document;
  const texts = textsFor(win.navigator.language);
  doc.documentElement.lang = texts === TEXTS.ko ? 'ko' : 'en';
  const wave = doc.getElementById('wave');
  const bars = [];
  for (let i = 0; i < BARS; i++) {
    const bar = doc.createElement('i');
    bar.className = 'bar';
    wave.appendChild(bar);
    bars.push(bar);
  }
  const label = doc.getElementById('label');
  // The wave is painted at most every DRAW_MS with the newest heights (levels come every 50 ms; every one of them
  // still enters the history), and the ping moves with that paint rather than with one of its own.
  let due = null;
  let timer = 0;
  let drawnAt = -DRAW_MS;
  const paint = () => {
    timer = 0;
    drawnAt = win.performance.now();
    due.forEach((h, i) => { bars[i].style.height = h + 'px'; });
    due = null;
    if (win.__vantuPace) win.__vantuPace.step();
  };
  const indicator = createIndicator(texts, {
    phase: (p) => { doc.body.dataset.phase = p; },
    label: (text) => { label.textContent = text; },
    wave: (heights) => {
      due = heights;
      if (!timer) timer = win.setTimeout(paint, Math.max(0, drawnAt + DRAW_MS - win.performance.now()));
    },
  });
  win.__vantuRecording = { set: indicator.set, level: indicator.level };
  return indicator;
}

if (typeof module !== 'undefined') {
  module.exports = { BARS, TEXTS, textsFor, errorText, barHeight, createIndicator, start };
} else {
  start(window);
}
