// The recording indicator's page logic: the texts of every state, the wave's bars and when levels count.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const page = require(path.join(__dirname, '../../../pages/recording.js'));

// A view that keeps what the indicator last showed.
function view() {
  const shown = { phase: null, label: null, wave: null, draws: 0 };
  return {
    shown,
    phase: (p) => { shown.phase = p; },
    label: (t) => { shown.label = t; },
    wave: (h) => { shown.wave = h; shown.draws++; },
  };
}

test('Korean for a Korean language, English otherwise', () => {
  assert.equal(page.textsFor('ko-KR'), page.TEXTS.ko);
  assert.equal(page.textsFor('ko'), page.TEXTS.ko);
  for (const lang of ['', undefined]) assert.equal(page.textsFor(lang), page.TEXTS.ko, String(lang));
  for (const lang of ['en-US', 'de']) assert.equal(page.textsFor(lang), page.TEXTS.en, String(lang));
});

test('each state shows its text; an unknown kind reads as not heard', () => {
  for (const [lang, unknown] of [['ko', '듣지 못했어요'], ['en', 'Couldn’t hear that']]) {
    const texts = page.TEXTS[lang];
    const v = view();
    const indicator = page.createIndicator(texts, v);
    indicator.set('listening');
    assert.deepEqual([v.shown.phase, v.shown.label], ['listening', texts.listening]);
    indicator.set('received');
    assert.equal(v.shown.label, texts.received);
    for (const kind of ['bogus', 'toString', '__proto__', undefined]) {
      indicator.set('error', kind);
      assert.equal(v.shown.label, unknown, String(kind));
    }
    indicator.set('error', 'unavailable');
    assert.equal(v.shown.label, lang === 'ko' ? '지금은 음성 인식을 쓸 수 없어요' : 'Speech recognition isn’t available right now');
    indicator.set('hidden');
    assert.equal(v.shown.phase, 'hidden');
    assert.equal(v.shown.label, texts.errors.unavailable, 'the label keeps its text while folding away');
  }
  assert.equal(page.TEXTS.ko.errors['press-again'], '권한을 받았어요 — 다시 눌러 말해 주세요');
  assert.deepEqual(Object.keys(page.TEXTS.ko.errors), Object.keys(page.TEXTS.en.errors));
});

test('a bar is 3 + 21 × level^0.75 pixels, whole, 3 to 24', () => {
  const cases = [[0, 3], [1, 24], [0.5, 15], [0.1, 7], [-1, 3], [2, 24], ['x', 3], [NaN, 3]];
  for (const [level, height] of cases) assert.equal(page.barHeight(level), height, String(level));
});

test('levels count only while listening; they rise at once and fall slowly, newest at the right', () => {
  const v = view();
  const indicator = page.createIndicator(page.TEXTS.en, v);
  indicator.level(1);
  assert.equal(v.shown.draws, 0, 'hidden: ignored');
  indicator.set('listening');
  assert.deepEqual(v.shown.wave, new Array(page.BARS).fill(3));
  indicator.level(1);
  assert.equal(v.shown.wave[page.BARS - 1], 24);
  indicator.level(0);  // 1 × 0.6 + 0 × 0.4
  assert.deepEqual(v.shown.wave.slice(-2), [24, page.barHeight(0.6)]);
  indicator.level('not a number');  // as 0: 0.36
  assert.equal(v.shown.wave[page.BARS - 1], page.barHeight(0.36));
  indicator.level(0.9);
  assert.equal(v.shown.wave[page.BARS - 1], page.barHeight(0.9));
  assert.equal(v.shown.wave.length, page.BARS);

  const draws = v.shown.draws;
  for (const phase of ['received', 'error', 'hidden']) {
    indicator.set(phase, 'failed');
    indicator.level(1);
    assert.equal(v.shown.draws, draws, phase);
  }
  indicator.set('listening');
  assert.deepEqual(v.shown.wave, new Array(page.BARS).fill(3), 'a new listening starts from silence');
});
