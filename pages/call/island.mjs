// The call island's pill: the agent's portrait in a breathing body, the name, a level wave with the phase text
// and a hang-up button. The host drives it through window.__vantuCall; the page reports hang-up, drags, clicks
// and the reset. Names and errors from outside are set as text only.

import { flowOf, glyphOf, newMotion, outline, pushLevel, quietWave, restShape, stepMotion } from '../shared/voice_motion.mjs';

const TEXTS = {
  ko: {
    connecting: '거는 중…', consent: 'vantu 창에서 확인해 주세요', preparing: '마이크 준비 중', listening: '듣고 있어요',
    holding: '이어서 말씀하세요', working: '답하는 중이에요', speaking: '말하고 있어요', attention: '확인을 기다리고 있어요',
    asking: '대답을 듣고 있어요', unavailable: '지금은 통화를 쓸 수 없어요', busy: '다른 통화가 진행 중이에요',
    error: '통화를 걸지 못했어요', ended: '통화를 끊었어요', hang: '통화 끊기',
    open: '명령 창에서 보기 · 끌어서 옮기기 · 오른쪽 클릭 — 원래 자리로', auto: '자동', reset: '원래 자리로',
  },
  en: {
    connecting: 'Calling…', consent: 'Confirm in the vantu window', preparing: 'Preparing microphone',
    listening: 'Listening', holding: 'Go on', working: 'Working on it', speaking: 'Speaking',
    attention: 'Waiting for your approval', asking: 'Listening for your answer',
    unavailable: "Calling isn't available right now", busy: 'Another call is in progress',
    error: "Couldn't place the call", ended: 'Call ended', hang: 'Hang up',
    open: 'Show in command window · drag to move · right-click — back to default', auto: 'Auto',
    reset: 'Back to default',
  },
};
const PHASES = ['connecting', 'consent', 'preparing', 'listening', 'holding', 'working', 'speaking', 'attention',
  'asking', 'unavailable', 'busy', 'error', 'ended'];
const ENDED = ['ended', 'error', 'unavailable', 'busy'];

export const DRAG_POINTS = 4;
export const CLICK_AFTER_DRAG_MS = 400;
export const MENU_MS = 3000;
export const BARS = 10;
const PAINT_MS = 100;

export function textsFor(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? TEXTS.ko : TEXTS.en;
}

export function isEnded(phase) {
  return ENDED.includes(phase);
}

export function nameLine(call, t) {
  return call.auto ? t.auto + ' · ' + call.agentName : call.agentName;
}

// The error only once the call is over; else the phase's text.
export function stateText(call, t) {
  if (call.error && isEnded(call.phase)) return call.error;
  return PHASES.includes(call.phase) ? t[call.phase] : '';
}

export function portraitKey(call) {
  return [call.agentId, call.avatar, call.character ? call.character.imageUrl : ''].join('|');
}

// The images to try in order, then the glyph.
export function portraitChain(call) {
  const chain = [];
  if (call.character && call.character.imageUrl) chain.push({ kind: 'character', url: call.character.imageUrl });
  if (call.avatar) chain.push({ kind: 'avatar', url: call.avatar });
  return { chain, glyph: glyphOf(call.agentName) };
}

export function barHeight(v) {
  return Math.round(2 + 12 * Math.pow(v, 0.7));
}

// Presses on the pill: a move of DRAG_POINTS or more drags the window; a click opens the palette unless a drag
// began within CLICK_AFTER_DRAG_MS. `invoke` and `startDragging` answer promises; `now` gives milliseconds.
export function createPointer({ invoke, startDragging, now, lift = () => {} }) {
  let press = null;
  let dragAt = -Infinity;
  return {
    down(e) {
      if (e.button === 0 && !e.onButton) press = { x: e.screenX, y: e.screenY };
    },
    async move(e) {
      if (!press || (e.buttons & 1) === 0) return false;
      if (Math.hypot(e.screenX - press.x, e.screenY - press.y) < DRAG_POINTS) return false;
      press = null;
      dragAt = now();
      lift(true);
      await invoke('call_island_drag_start');
      try { await startDragging(); } catch (_) { /* the window stays where it is */ }
      lift(false);
      await invoke('call_island_drag_end');
      return true;
    },
    up() {
      press = null;
    },
    click(e) {
      if (e.onButton || now() - dragAt < CLICK_AFTER_DRAG_MS) return false;
      invoke('call_island_open');
      return true;
    },
  };
}

// ---------------------------------------------------------------------------------------------------------------

export function boot(win) {
  const doc = win.document;
  const t = textsFor(win.navigator && win.navigator.language);
  doc.documentElement.lang = t === TEXTS.ko ? 'ko' : 'en';
  const $ = (id) => doc.getElementById(id);
  const api = win.__VANTU__;
  const invoke = (cmd, args) => (api ? api.core.invoke(cmd, args || {}) : Promise.resolve(null)).catch(() => null);
  const reduce = win.matchMedia ? win.matchMedia('(prefers-reduced-motion: reduce)').matches : false;

  const s = { call: null, key: null, wave: quietWave(BARS), level: 0, motion: newMotion(), frame: 0, last: 0, menuTimer: 0 };
  $('hang').title = t.hang;
  $('hang').setAttribute('aria-label', t.hang);
  $('reset').textContent = t.reset;
  $('island').title = t.open;

  const bars = $('wave');
  for (let i = 0; i < BARS; i++) bars.appendChild(doc.createElement('i'));
  const drawWave = () => {
    [...bars.children].forEach((b, i) => { b.style.height = barHeight(s.wave.history[i]) + 'px'; });
  };
  // The outlines are clip paths of plain boxes: a changed SVG path keeps the engine asking for every display frame
  // while it changes, which costs more than the paints. The ring is the band between two outlines 1.5 apart.
  const drawShapes = (body, ring, energy) => {
    const face = $('face');
    face.style.setProperty('--body', `path('${outline(60, 18, 18, 18, body)}')`);
    const band = outline(60, 23.25, 24, 24, ring) + ' ' + outline(60, 21.75, 24, 24, ring);
    $('ring').style.setProperty('--ring', `path(evenodd, '${band}')`);
    face.style.setProperty('--energy', String(energy));
  };
  const rest = restShape();
  const stop = () => {
    if (s.frame) win.clearTimeout(s.frame);
    s.frame = 0;
  };
  // One paint at most every PAINT_MS while a call shows: the shape (its springs stepped over the time gone by),
  // the newest levels of the wave, and the page's paced loops all at once. Once the voice is gone and the springs
  // have settled the shape is a still circle, and the loop sleeps until the next level or state.
  let waveDue = false;
  const frame = () => {
    s.frame = 0;
    const ts = win.performance.now();
    const gone = s.last ? (ts - s.last) / 1000 : 0;
    s.last = ts;
    const flow = flowOf(s.call ? s.call.phase : '');
    const steps = Math.max(1, Math.ceil(gone / 0.05));
    let f = null;
    for (let i = 0; i < steps; i++) {
      f = stepMotion(s.motion, gone / steps, ts, s.level, flow);
      s.motion = f.motion;
    }
    drawShapes(f.body, f.ring, f.energy);
    if (waveDue) drawWave();
    waveDue = false;
    if (win.__vantuPace) win.__vantuPace.step();
    const { voice, output } = f.motion;
    const settled = flow !== 'out' && s.level === 0 &&
      Math.abs(voice.x) + Math.abs(voice.v) + Math.abs(output.x) + Math.abs(output.v) < 1e-3;
    if (!settled) s.frame = win.setTimeout(frame, PAINT_MS);
  };
  const wakeShape = () => {
    if (reduce || s.frame || !s.call || isEnded(s.call.phase)) return;
    const now = win.performance.now();
    if (!s.last || now - s.last > 2 * PAINT_MS) s.last = now - PAINT_MS;  // after a sleep: one step, at once
    s.frame = win.setTimeout(frame, Math.max(0, s.last + PAINT_MS - now));
  };

  const showPortrait = (call) => {
    doc.body.dataset.characterState = (call.character && call.character.state) || 'idle';
    const key = portraitKey(call);
    if (key === s.key) return;
    s.key = key;
    const face = $('face');
    const { chain, glyph } = portraitChain(call);
    const tryAt = (i) => {
      face.replaceChildren();
      face.className = '';
      if (i >= chain.length) {
        const g = doc.createElement('span');
        g.className = 'glyph';
        g.textContent = glyph;
        face.appendChild(g);
        return;
      }
      const img = doc.createElement('img');
      img.alt = '';
      img.addEventListener('error', () => { if (s.key === key) tryAt(i + 1); }, { once: true });
      img.src = chain[i].url;
      face.className = chain[i].kind;
      face.appendChild(img);
    };
    tryAt(0);
  };

  const set = (call) => {
    if (!call) {
      doc.body.classList.remove('on');
      stop();
      s.call = null;  // levels that come late do not wake the shape of a folded island
      s.key = null;
      return;
    }
    s.call = call;
    doc.body.dataset.phase = call.phase;
    const ended = isEnded(call.phase);
    doc.body.classList.toggle('ended', ended);
    $('name').textContent = nameLine(call, t);
    $('state').textContent = stateText(call, t);
    showPortrait(call);
    if (!['listening', 'holding', 'asking', 'speaking'].includes(call.phase)) {
      s.wave = quietWave(BARS);
      s.level = 0;
      drawWave();
    }
    doc.body.classList.add('on');
    if (ended) {
      stop();
      drawShapes(rest, rest, 0);
    } else {
      wakeShape();
    }
  };

  const early = win.__vantuCall && win.__vantuCall.early;
  win.__vantuCall = {
    set,
    level(v) {
      s.wave = pushLevel(s.wave, v);
      s.level = s.wave.level;
      if (reduce || !s.call || isEnded(s.call.phase)) {
        drawWave();
      } else {
        waveDue = true;
        wakeShape();
      }
    },
    nudge(direction) {
      const pill = $('island');
      pill.classList.remove('nudge-left', 'nudge-right');
      void pill.offsetWidth;
      pill.classList.add(direction < 0 ? 'nudge-left' : 'nudge-right');
    },
    dropped() {
      const pill = $('island');
      pill.classList.remove('dropped');
      void pill.offsetWidth;
      pill.classList.add('dropped');
    },
  };

  const pointer = createPointer({
    invoke,
    startDragging: () => (api ? api.window.getCurrent().startDragging() : Promise.resolve()),
    now: () => win.performance.now(),
    lift: (on) => $('island').classList.toggle('dragging', on),
  });
  const island = $('island');
  const onButton = (e) => !!(e.target && e.target.closest && e.target.closest('button'));
  island.addEventListener('mousedown', (e) => pointer.down({ button: e.button, screenX: e.screenX, screenY: e.screenY, onButton: onButton(e) }));
  island.addEventListener('mousemove', (e) => {
    if (e.buttons & 1) island.classList.add('pressed');
    pointer.move({ buttons: e.buttons, screenX: e.screenX, screenY: e.screenY });
  });
  doc.addEventListener('mouseup', () => { pointer.up(); island.classList.remove('pressed'); });
  island.addEventListener('click', (e) => pointer.click({ onButton: onButton(e) }));
  island.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    doc.body.classList.add('menu');
    win.clearTimeout(s.menuTimer);
    s.menuTimer = win.setTimeout(() => doc.body.classList.remove('menu'), MENU_MS);
  });
  $('hang').addEventListener('click', (e) => { e.stopPropagation(); invoke('call_island_hangup'); });
  $('reset').addEventListener('click', (e) => {
    e.stopPropagation();
    doc.body.classList.remove('menu');
    invoke('call_island_reset');
  });
  drawShapes(rest, rest, 0);
  drawWave();
  if (early) set(early);
}
