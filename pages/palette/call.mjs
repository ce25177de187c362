// The palette's call surface: the card of the current call (portrait in a moving blob, name, phase line, a level
// wave, one button, a note), the start of a call for the chosen capsule, the restart after a change of capsule and
// the hang-up. Names and error texts are set as text, never as markup.

import {
  clampLevel, flowOf, glyphOf, newMotion, outline, pushLevel as pushShared, quietWave as quietShared, restShape,
  stepMotion,
} from '../shared/voice_motion.mjs';

export { clampLevel, flowOf, newMotion, restShape, stepMotion };

export const LIVE = ['connecting', 'consent', 'preparing', 'listening', 'holding', 'working', 'speaking',
  'attention', 'asking'];
export const RESTART_MS = 650;
export const HISTORY = 18;

const TEXTS = {
  ko: {
    placeholder: '통화 — ←→ 로 받을 에이전트를 바꿔요',
    connecting: '거는 중…',
    consent: 'vantu 창에서 확인해 주세요 — 처음 한 번만',
    preparing: '마이크 준비 중',
    listening: '듣고 있어요',
    holding: '이어서 말씀하세요',
    working: '답하는 중이에요',
    speaking: '말하고 있어요',
    attention: '확인을 기다리고 있어요 (vantu 창)',
    asking: '대답을 듣고 있어요',
    unavailable: '지금은 통화를 쓸 수 없어요',
    busy: '다른 통화나 음성이 진행 중이에요',
    error: '통화를 걸지 못했어요',
    ended: '통화를 끊었어요',
    idle: '↵ 로 걸어요',
    auto: '자동',
    hang: '끊기',
    again: '다시 걸기',
    note: '창을 닫아도 통화는 화면 오른쪽 위에서 이어져요',
  },
  en: {
    placeholder: 'Call — ←→ to change who answers',
    connecting: 'Calling…',
    consent: 'Confirm in the vantu window — first time only',
    preparing: 'Preparing microphone',
    listening: 'Listening',
    holding: 'Go on',
    working: 'Working on it',
    speaking: 'Speaking',
    attention: 'Waiting for your approval (vantu window)',
    asking: 'Listening for your answer',
    unavailable: "Calling isn't available right now",
    busy: 'Another call or voice session is in progress',
    error: "Couldn't place the call",
    ended: 'Call ended',
    idle: 'Press ↵ to call',
    auto: 'Auto',
    hang: 'Hang up',
    again: 'Call again',
    note: 'Close this window and the call carries on at the top right',
  },
};

const PHASE_TEXTS = ['connecting', 'consent', 'preparing', 'listening', 'holding', 'working', 'speaking',
  'attention', 'asking', 'unavailable', 'busy', 'error', 'ended'];

export function callTexts(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? TEXTS.ko : TEXTS.en;
}

export function isLive(call) {
  return !!call && LIVE.includes(call.phase);
}

// A level report; the history keeps the newest HISTORY.
export const pushLevel = pushShared;

export function quietWave() {
  return quietShared(HISTORY);
}

export function barHeight(v) {
  return Math.round(3 + 19 * Math.pow(v, 0.7));
}

function agentById(agents, id) {
  return (agents || []).find((a) => a.id === id) || null;
}

// What the card shows for the current call and the chosen capsule ("auto" or an agent id).
export function cardModel(call, capsule, agents, texts) {
  const live = isLive(call);
  const pending = live && (capsule === 'auto' ? !call.auto : capsule !== call.agentId);
  let agent = null;
  let automatic = capsule === 'auto';
  if (call && !pending) {
    const listed = agentById(agents, call.agentId);
    agent = { id: call.agentId, name: call.agentName || (listed && listed.name) || '', avatar: call.avatar || (listed && listed.avatar) || '' };
    // A refused "auto" start is kept under the capsule's own name, not as a routed call.
    automatic = call.agentId === 'auto';
  } else if (capsule !== 'auto') {
    agent = agentById(agents, capsule);
  }

  let name;
  if (call && !pending && call.agentName) name = call.auto ? texts.auto + ' · ' + call.agentName : call.agentName;
  else name = agent ? agent.name : texts.auto;

  let phaseText;
  if (pending) phaseText = texts.connecting;
  else if (call && !live && call.error) phaseText = call.error;
  else if (call && PHASE_TEXTS.includes(call.phase)) phaseText = texts[call.phase];
  else phaseText = texts.idle;

  let portrait;
  if (call && !pending && call.character && call.character.imageUrl) {
    portrait = { kind: 'character', url: call.character.imageUrl, fallback: faceOf(agent, false) };
  } else {
    portrait = faceOf(agent, automatic);
  }
  const phase = pending ? 'connecting' : call ? call.phase : 'idle';
  return {
    live,
    pending,
    name,
    phaseText,
    portrait,
    phase,
    characterState: (!pending && call && call.character && call.character.state) || 'idle',
    ended: !!call && !live && !pending,
    wave: live && !pending && call.phase !== 'working',
    button: live ? 'hang' : 'again',
    note: live,
  };
}

function faceOf(agent, automatic) {
  if (automatic) return { kind: 'glyph', glyph: '✦' };
  if (agent && agent.avatar) return { kind: 'avatar', url: agent.avatar, glyph: glyphOf(agent.name) };
  return { kind: 'glyph', glyph: glyphOf(agent && agent.name) };
}

// The record a failed start leaves on the card.
export function failedCall(capsule, agents, error, texts) {
  const agent = capsule === 'auto' ? null : agentById(agents, capsule);
  return {
    callId: '',
    agentId: capsule,
    agentName: capsule === 'auto' ? texts.auto : agent ? agent.name : capsule,
    avatar: agent && agent.avatar ? agent.avatar : '',
    auto: false,
    phase: 'error',
    error: String(error),
  };
}

// ---------------------------------------------------------------------------------------------------------------
// The blob: two springs move the outline of the portrait and of the ring with the voice.

export function blobPath(r, c, shape) {
  return outline(64, r, c, c, shape);
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing the card

const SVG = 'http://www.w3.org/2000/svg';

function el(doc, tag, className) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  return e;
}

function portraitElement(doc, portrait) {
  const face = el(doc, 'div', 'call-face');
  const glyph = (text) => {
    face.replaceChildren();
    face.classList.remove('image');
    const g = el(doc, 'span', 'call-glyph');
    g.textContent = text;
    face.appendChild(g);
  };
  const image = (url, onFail) => {
    const img = el(doc, 'img');
    img.alt = '';
    img.addEventListener('error', onFail, { once: true });
    img.src = url;
    face.replaceChildren(img);
    face.classList.add('image');
  };
  if (portrait.kind === 'character') {
    face.classList.add('character');
    const fallback = portrait.fallback;
    image(portrait.url, () => {
      face.classList.remove('character');
      if (fallback.kind === 'avatar') image(fallback.url, () => glyph(fallback.glyph));
      else glyph(fallback.glyph);
    });
  } else if (portrait.kind === 'avatar') {
    image(portrait.url, () => glyph(portrait.glyph));
  } else {
    glyph(portrait.glyph);
  }
  return face;
}

// Builds the card into `container`; `onButton` gets 'hang' or 'again'.
export function renderCard(doc, container, model, wave, texts, onButton) {
  const card = el(doc, 'div', 'call-card');
  card.dataset.phase = model.phase;
  card.dataset.characterState = model.characterState;
  if (model.ended) card.classList.add('ended');

  const blob = el(doc, 'div', 'call-blob');
  const ring = doc.createElementNS(SVG, 'svg');
  ring.setAttribute('class', 'call-ring');
  ring.setAttribute('viewBox', '0 0 104 104');
  const ringPath = doc.createElementNS(SVG, 'path');
  ringPath.setAttribute('d', blobPath(46, 52, restShape()));
  ring.appendChild(ringPath);
  blob.appendChild(ring);
  blob.appendChild(portraitElement(doc, model.portrait));
  card.appendChild(blob);

  const name = el(doc, 'div', 'call-name');
  name.textContent = model.name;
  card.appendChild(name);
  const phase = el(doc, 'div', 'call-phase');
  phase.textContent = model.phaseText;
  card.appendChild(phase);

  const bars = el(doc, 'div', 'call-wave');
  bars.hidden = !model.wave;
  for (const v of wave.history) {
    const bar = el(doc, 'i');
    bar.style.height = barHeight(v) + 'px';
    bars.appendChild(bar);
  }
  card.appendChild(bars);

  const button = el(doc, 'button', 'call-button ' + model.button);
  button.type = 'button';
  button.textContent = model.button === 'hang' ? texts.hang : texts.again;
  button.addEventListener('click', () => onButton(model.button));
  card.appendChild(button);
  if (model.note) {
    const note = el(doc, 'div', 'call-note');
    note.textContent = texts.note;
    card.appendChild(note);
  }
  container.replaceChildren(card);
  return card;
}

// Redraws only the bars of a drawn card.
export function renderWave(container, wave) {
  const bars = container.querySelectorAll('.call-wave i');
  wave.history.forEach((v, i) => {
    if (bars[i]) bars[i].style.height = barHeight(v) + 'px';
  });
}

// ---------------------------------------------------------------------------------------------------------------
// The surface's behaviour. `invoke(cmd, args)` answers a promise; `timers` holds setTimeout and clearTimeout;
// `render()` is called whenever the tabs and card should be drawn again.

export function createCallSurface({ invoke, timers, agents, texts, render }) {
  const s = { capsule: 'auto', call: null, timer: null, wave: quietWave() };

  const cancel = () => {
    if (s.timer !== null) timers.clearTimeout(s.timer);
    s.timer = null;
  };

  async function start() {
    cancel();
    const capsule = s.capsule;
    try {
      s.call = await invoke('palette_call_start', { agent: capsule });
    } catch (e) {
      s.call = failedCall(capsule, agents(), e && e.message !== undefined ? e.message : e, texts);
    }
    render();
  }

  return {
    state: s,
    model: () => cardModel(s.call, s.capsule, agents(), texts),
    live: () => isLive(s.call),
    // Entering the surface: a live call is shown with its capsule; otherwise a call starts.
    enter() {
      if (isLive(s.call)) {
        s.capsule = s.call.auto ? 'auto' : s.call.agentId;
        render();
        return null;
      }
      return start();
    },
    start,
    // Only the last choice within RESTART_MS places a call.
    choose(capsule) {
      if (capsule === s.capsule) return;
      s.capsule = capsule;
      render();
      cancel();
      s.timer = timers.setTimeout(() => {
        s.timer = null;
        start();
      }, RESTART_MS);
    },
    hangUp() {
      cancel();
      return Promise.resolve(invoke('palette_call_end', {})).catch(() => null);
    },
    enterKey() {
      return isLive(s.call) ? null : start();
    },
    onCall(call) {
      s.call = call || null;
      if (!isLive(s.call)) s.wave = quietWave();
      render();
    },
    onLevel(v) {
      s.wave = pushLevel(s.wave, v);
    },
    // The capsule names an agent that left the list: back to "auto".
    agentsChanged() {
      if (s.capsule !== 'auto' && !agentById(agents(), s.capsule)) s.capsule = 'auto';
    },
  };
}
