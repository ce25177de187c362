// The palette's call surface in a document of its own: what the card says, how capsule changes place one call,
// and that names and errors from outside stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import {
  callTexts, cardModel, createCallSurface, pushLevel, quietWave, renderCard, blobPath, restShape, stepMotion,
  RESTART_MS,
} from '../../../pages/palette/call.mjs';

const { JSDOM } = createRequire(import.meta.url)('jsdom');
const ko = callTexts('ko-KR');
const en = callTexts('en-US');
const agents = [
  { id: 'a1', name: 'Ari', avatar: 'https://img.example/a1.png' },
  { id: 'a2', name: 'bo', avatar: '' },
];
const call = (over) => ({ callId: 'call-1', agentId: 'a1', agentName: 'Ari', avatar: 'https://img.example/a1.png',
  auto: false, phase: 'listening', ...over });

test('the name line and the phase line follow the call and the chosen capsule', () => {
  const cases = [
    ['an automatic call', call({ auto: true }), 'auto', '자동 · Ari', '듣고 있어요'],
    ['a chosen agent', call(), 'a1', 'Ari', '듣고 있어요'],
    ['an error with its text', call({ phase: 'error', error: '마이크가 없어요' }), 'a1', 'Ari', '마이크가 없어요'],
    ['an error without one', call({ phase: 'error' }), 'a1', 'Ari', '통화를 걸지 못했어요'],
    ['a live phase keeps its own text', call({ error: '잠깐 끊겼어요' }), 'a1', 'Ari', '듣고 있어요'],
    ['another capsule chosen during a live call', call(), 'a2', 'bo', '거는 중…'],
    ['auto chosen against a call to an agent', call(), 'auto', '자동', '거는 중…'],
    ['no call yet', null, 'auto', '자동', '↵ 로 걸어요'],
    ['a phase the page does not know', call({ phase: 'ended', auto: true }), 'a2', '자동 · Ari', '통화를 끊었어요'],
  ];
  for (const [name, c, capsule, wantName, wantPhase] of cases) {
    const m = cardModel(c, capsule, agents, ko);
    assert.equal(m.name, wantName, name);
    assert.equal(m.phaseText, wantPhase, name);
  }
  assert.equal(cardModel(call({ phase: 'busy' }), 'a1', agents, en).phaseText, 'Another call or voice session is in progress');
  assert.equal(en.unavailable, "Calling isn't available right now", 'straight apostrophes');
});

test('the card is live only in a live phase, and the wave hides while working or over', () => {
  const cases = [
    ['connecting', true, true, 'hang'],
    ['working', true, false, 'hang'],
    ['ended', false, false, 'again'],
    ['error', false, false, 'again'],
  ];
  for (const [phase, live, wave, button] of cases) {
    const m = cardModel(call({ phase }), 'a1', agents, ko);
    assert.deepEqual([m.live, m.wave, m.button, m.note], [live, wave, button, live], phase);
  }
});

test('the portrait prefers the character, then the avatar, then a letter', () => {
  assert.deepEqual(cardModel(call({ character: { state: 'speaking', imageUrl: 'https://img.example/c.png' } }), 'a1',
    agents, ko).portrait,
  { kind: 'character', url: 'https://img.example/c.png', fallback: { kind: 'avatar', url: 'https://img.example/a1.png', glyph: 'A' } });
  assert.deepEqual(cardModel(call({ agentId: 'a2', agentName: 'bo', avatar: '' }), 'a2', agents, ko).portrait,
    { kind: 'glyph', glyph: 'B' });
  assert.deepEqual(cardModel(null, 'auto', agents, ko).portrait, { kind: 'glyph', glyph: '✦' });
  assert.deepEqual(cardModel(call({ agentId: 'x', agentName: '  ', avatar: '' }), 'x', [], ko).portrait,
    { kind: 'glyph', glyph: '?' });
});

test('levels are clamped, rise at once and fall gently over eighteen bars', () => {
  let w = quietWave();
  w = pushLevel(w, 2);
  assert.equal(w.smoothed, 1);
  w = pushLevel(w, 0);
  assert.ok(Math.abs(w.smoothed - 0.6) < 1e-9);
  w = pushLevel(w, 'loud');
  assert.equal(w.level, 0);
  assert.equal(w.history.length, 18);
  assert.deepEqual(w.history.slice(-3).map((v) => Math.round(v * 100)), [100, 60, 36]);
});

test('at rest the blob is a circle, and it moves only with a voice', () => {
  const circle = blobPath(32, 36, restShape());
  assert.ok(circle.startsWith('M68.00 36.00 L'));
  assert.ok(circle.endsWith(' Z'));
  let f = stepMotion({ voice: { x: 0, v: 0 }, output: { x: 0, v: 0 }, angle: 0 }, 1, 0, 1, 'still');
  assert.equal(f.energy, 0);
  assert.ok(Math.abs(f.motion.angle - 0.05 * 0.6) < 1e-12, 'a frame counts at most 50 ms');
  for (let i = 0; i < 10; i++) f = stepMotion(f.motion, 0.016, i * 16, 1, 'in');
  assert.ok(f.body.swell > 0 && f.ring.swell < 0, 'the ring draws in while the agent listens');
});

function fakeTimers() {
  let now = 0;
  let next = 1;
  const due = new Map();
  return {
    setTimeout(fn, ms) { due.set(next, { at: now + ms, fn }); return next++; },
    clearTimeout(id) { due.delete(id); },
    advance(ms) {
      now += ms;
      for (const [id, t] of [...due].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now) { due.delete(id); t.fn(); }
      }
    },
  };
}

function surface(answer = (args) => call({ agentId: args.agent, auto: args.agent === 'auto' })) {
  const invoked = [];
  const timers = fakeTimers();
  let renders = 0;
  const s = createCallSurface({
    invoke: async (cmd, args) => { invoked.push([cmd, args]); return answer(args); },
    timers,
    agents: () => agents,
    texts: ko,
    render: () => { renders++; },
  });
  return { s, invoked, timers, renders: () => renders };
}

test('three capsule choices within the wait start one call, with the last capsule', async () => {
  const { s, invoked, timers } = surface();
  s.choose('a1');
  timers.advance(300);
  s.choose('a2');
  timers.advance(300);
  s.choose('auto');
  s.choose('a1');
  timers.advance(RESTART_MS - 1);
  assert.deepEqual(invoked, []);
  timers.advance(1);
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(invoked, [['palette_call_start', { agent: 'a1' }]]);
  assert.equal(s.state.call.agentId, 'a1');
});

test('entering the surface shows a live call and starts one otherwise; a hang-up cancels a waiting restart', async () => {
  const { s, invoked, timers } = surface();
  s.onCall(call({ auto: true }));
  s.enter();
  assert.equal(s.state.capsule, 'auto');
  assert.deepEqual(invoked, []);
  s.choose('a2');
  await s.hangUp();
  timers.advance(RESTART_MS);
  assert.deepEqual(invoked, [['palette_call_end', {}]]);

  s.onCall(call({ phase: 'ended' }));
  assert.equal(s.state.wave.smoothed, 0);
  await s.enter();
  assert.deepEqual(invoked.at(-1), ['palette_call_start', { agent: 'a2' }]);
});

test('a refused start becomes an error card with the reason', async () => {
  const { s } = surface(() => { throw new Error('vantu 창이 아직 준비되지 않았어요. 잠시 뒤 다시 걸어 주세요.'); });
  s.state.capsule = 'auto';
  await s.start();
  const m = s.model();
  assert.deepEqual([m.name, m.phaseText, m.button], ['자동', 'vantu 창이 아직 준비되지 않았어요. 잠시 뒤 다시 걸어 주세요.', 'again']);
});

test('names and errors from outside are drawn as text', () => {
  const dom = new JSDOM('<!doctype html><div id="card"></div>');
  const doc = dom.window.document;
  const container = doc.getElementById('card');
  const hostile = '<img src=x onerror=alert(1)>';
  const pressed = [];
  const model = cardModel(call({ agentName: hostile, phase: 'error', error: '<b>끊김</b>', avatar: '' }), 'a1', [], ko);
  renderCard(doc, container, model, quietWave(), ko, (b) => pressed.push(b));
  assert.equal(container.querySelector('.call-name').textContent, hostile);
  assert.equal(container.querySelector('.call-phase').textContent, '<b>끊김</b>');
  assert.equal(container.querySelectorAll('img, b').length, 0);
  assert.equal(container.querySelector('.call-glyph').textContent, '<');
  assert.equal(container.querySelector('.call-card').dataset.phase, 'error');
  container.querySelector('.call-button').click();
  assert.deepEqual(pressed, ['again']);
  assert.equal(container.querySelector('.call-button').textContent, '다시 걸기');
});

test('a portrait that fails to load falls back without reloading the card', () => {
  const dom = new JSDOM('<!doctype html><div id="card"></div>');
  const doc = dom.window.document;
  const container = doc.getElementById('card');
  const model = cardModel(call({ character: { state: 'idle', imageUrl: 'https://img.example/c.png' } }), 'a1', agents, ko);
  renderCard(doc, container, model, quietWave(), ko, () => {});
  const fail = () => container.querySelector('img').dispatchEvent(new dom.window.Event('error'));
  fail();
  assert.equal(container.querySelector('img').getAttribute('src'), 'https://img.example/a1.png');
  fail();
  assert.equal(container.querySelector('.call-glyph').textContent, 'A');
});
