// The palette page: search, chat with an agent, a call and the clipboard history, driven from the keyboard. All
// searching and acting is the host's; the page shows rows and sends ids and texts back through the page API.
// Texts from the service and the user (titles, names, snippets, errors) are set as text, never as markup; images
// load only from http(s) and "vantu:" addresses.

import { callTexts, createCallSurface, isLive, renderCard, renderWave } from './call.mjs';
import {
  ageLabel, charLabel, clipTexts, createClipSurface, previewText, rowTitle, sizeLabel,
} from './clips.mjs';

export const ALL_FILTERS = ['all', 'chat', 'agent', 'artifact', 'connector', 'skill', 'project', 'space', 'app',
  'file', 'system'];
export const DESKTOP = ['app', 'file', 'system'];
export const REMOTE = ['artifact', 'connector', 'skill', 'project'];
export const SEARCH_DELAY_MS = 200;
export const KEYMAP_DELAY_MS = 380;
export const CONFIRM_MS = 900;
export const TOAST_MS = 1600;
export const LONG_TOAST_MS = 2600;

const T = {
  ko: {
    title: 'vantu 명령 창',
    surfaces: { search: '검색', chat: '채팅', call: '통화', clipboard: '클립보드' },
    filters: { all: '전체', chat: '채팅', agent: '에이전트', artifact: '아티팩트', connector: '커넥터', skill: '스킬',
      project: '프로젝트', space: '스페이스', app: '앱', file: '파일', system: '시스템' },
    root: '검색하거나 채팅 시작',
    filterPlaceholder: (l) => l + ' 검색…',
    chatPlaceholder: '메시지를 입력하세요…',
    pickerPlaceholder: '에이전트 검색…',
    sections: { calculator: '계산기', top: '가장 알맞은 결과', quick: '빠른 작업', recent: '최근 항목', results: '결과',
      search: '검색 결과', files: '파일', web: '웹', picker: '어느 에이전트에게?' },
    kinds: { agent: '에이전트', conversation: '대화', space: '스페이스', saved: '저장한 명령', command: '명령', app: '앱',
      setting: '시스템 설정', file: '파일', account: '계정', artifact: '아티팩트', connector: '커넥터', skill: '스킬',
      project: '프로젝트' },
    auto: '자동',
    autoNote: '보내면 가장 알맞은 에이전트가 받아요',
    routing: '알맞은 에이전트를 고르는 중…',
    unsure: '누가 받을지 확실하지 않아요 — 캡슐을 골라 ↵ 로 보내 주세요',
    target: (slug) => (slug ? '@' + slug + ' · 새 대화로 보내요' : '새 대화로 보내요'),
    noAgents: '에이전트가 없어요. vantu 에 로그인해 주세요.',
    noRows: '일치하는 항목이 없어요.',
    copied: '복사했어요',
    searching: '찾는 중…',
    loadError: '불러오지 못했어요. 잠시 후 다시 시도해 주세요.',
    ctxOff: '지금 보던 창을 함께 맡기기 (Ctrl+I)',
    ctxOn: '지금 보던 창을 함께 맡겨요 (Ctrl+I 로 빼기)',
    sent: (name, auto) => '보냈어요 · ' + name + (auto ? ' (자동)' : ''),
    hints: { select: '선택', type: '유형', mode: '모드', choose: '고르기', send: '보내기', sendMini: '보내고 작은 창으로',
      finder: '파일 관리자에서 보기', quickLook: '미리 보기', openAgent: '에이전트 열기', mini: '작은 창으로', back: '뒤로',
      agent: '에이전트', hang: '끊기', call: '걸기', close: '닫기', paste: '붙여 넣기', copyOnly: '복사만', remove: '지우기',
      shortcuts: '단축키', next: '다음' },
    keymapTitle: '이렇게 차례로 눌러요',
    withMod: 'Ctrl 와 함께',
    nextTab: '다음 탭',
    typeTabs: '유형 탭',
    close: '닫기',
    closeCall: '닫기 — 통화는 오른쪽 위에서 이어져요',
    anywhere: '어디서든 클립보드 열기 · 다시 누르면 다음 것',
    typing: '글자 입력',
  },
  en: {
    title: 'vantu 명령 창',
    surfaces: { search: 'Search', chat: 'Chat', call: 'Call', clipboard: 'Clipboard' },
    filters: { all: 'All', chat: 'Chats', agent: 'Agents', artifact: 'Artifacts', connector: 'Connectors',
      skill: 'Skills', project: 'Projects', space: 'Spaces', app: 'Apps', file: 'Files', system: 'System' },
    root: 'Search or start a chat',
    filterPlaceholder: (l) => 'Search ' + l.toLowerCase() + '…',
    chatPlaceholder: 'Type a message…',
    pickerPlaceholder: 'Search agents…',
    sections: { calculator: 'Calculator', top: 'Top hit', quick: 'Quick actions', recent: 'Recent', results: 'Results',
      search: 'Search results', files: 'Files', web: 'Web', picker: 'Which agent?' },
    kinds: { agent: 'Agent', conversation: 'Chat', space: 'Space', saved: 'Saved', command: 'Command', app: 'App',
      setting: 'System Settings', file: 'File', account: 'Account', artifact: 'Artifact', connector: 'Connector',
      skill: 'Skill', project: 'Project' },
    auto: 'Auto',
    autoNote: 'The best-suited agent will take it',
    routing: 'Picking the right agent…',
    unsure: 'Not sure who should take this — pick a capsule and press ↵',
    target: (slug) => (slug ? '@' + slug + ' · sends as a new chat' : 'Sends as a new chat'),
    noAgents: 'No agents yet. Please sign in to vantu.',
    noRows: 'No matching results.',
    copied: 'Copied',
    searching: 'Searching…',
    loadError: "Couldn't load this. Please try again shortly.",
    ctxOff: 'Add the window you were looking at (Ctrl+I)',
    ctxOn: 'The current window will be added (Ctrl+I to remove)',
    sent: (name, auto) => 'Sent to ' + name + (auto ? ' (auto)' : ''),
    hints: { select: 'Select', type: 'Type', mode: 'Mode', choose: 'Choose', send: 'Send', sendMini: 'Send & open mini',
      finder: 'Show in file manager', quickLook: 'Preview', openAgent: 'Open agent', mini: 'Open in mini window',
      back: 'Back', agent: 'Agent', hang: 'Hang up', call: 'Call', close: 'Close', paste: 'Paste', copyOnly: 'Copy only',
      remove: 'Remove', shortcuts: 'Shortcuts', next: 'Next' },
    keymapTitle: 'Press these in order',
    withMod: 'With Ctrl',
    nextTab: 'Next tab',
    typeTabs: 'Type tabs',
    close: 'Close',
    closeCall: 'Close — the call carries on at the top right',
    anywhere: 'Open clipboard anywhere · press again for the next',
    typing: 'Type',
  },
};

export function texts(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? T.ko : T.en;
}

const GLYPHS = {
  conversation: ['💬', '#5b8def'], space: ['#', '#2fa38a'], saved: ['★', '#d07a2c'], command: ['›', '#6b6b76'],
  web: ['↗', '#4a90e2'], calc: ['=', '#e0565b'], 'sign-in': ['→', 'var(--accent)'], account: ['⇄', '#8a6d3b'],
  quick: ['+', 'var(--chip)'], artifact: ['◇', '#9b6dd6'], connector: ['⚭', '#3f8f8f'], skill: ['✦', '#c9773c'],
  project: ['▤', '#4f7bd1'],
};

// The glyph of a row without an icon: its text and colour.
export function rowGlyph(row) {
  if (row.kind === 'agent') return [firstLetter(row.title), 'var(--accent)'];
  return GLYPHS[row.kind] || ['•', 'var(--accent)'];
}

function firstLetter(text) {
  const first = [...String(text || '').trim()][0];
  return first ? first.toUpperCase() : '?';
}

// Images come only from the web or from the application's own scheme.
export function safeImage(url) {
  return typeof url === 'string' && /^(https?:|vantu:)/i.test(url) ? url : null;
}

// An accelerator as the keys a user presses here: "Control+Super+KeyV" is "Ctrl+Super+V".
export function keyLabel(accelerator) {
  if (!accelerator) return '';
  const mods = { ctrl: false, alt: false, shift: false, super: false };
  let key = '';
  for (const part of String(accelerator).split('+')) {
    const p = part.toLowerCase();
    if (p === 'control' || p === 'ctrl') mods.ctrl = true;
    else if (p === 'alt' || p === 'option') mods.alt = true;
    else if (p === 'shift') mods.shift = true;
    else if (p === 'super' || p === 'command' || p === 'cmd' || p === 'meta') mods.super = true;
    else key = part.replace(/^(Key|Digit)/, '');
  }
  return (mods.ctrl ? 'Ctrl+' : '') + (mods.alt ? 'Alt+' : '') + (mods.shift ? 'Shift+' : '') +
    (mods.super ? 'Super+' : '') + key;
}

// "@", a slug of non-blank characters, at least one blank, then the rest (possibly empty, line breaks included).
export function slugMatch(text) {
  const m = /^@(\S+)\s+([\s\S]*)$/.exec(text);
  return m ? { slug: m[1], rest: m[2] } : null;
}

// The agent row a typed "@" + slug names: an exact slug, else the only one it starts (from two characters); never
// a guess.
export function pickSlugAgent(rows, slug) {
  const want = ('@' + slug).toLowerCase();
  const agentRows = (rows || []).filter((r) => r.kind === 'agent');
  const exact = agentRows.find((r) => String(r.subtitle || '').toLowerCase() === want);
  if (exact) return exact;
  if ([...slug].length < 2) return null;
  const starting = agentRows.filter((r) => String(r.subtitle || '').toLowerCase().startsWith(want));
  return starting.length === 1 ? starting[0] : null;
}

// The rows shown: the query's without web rows, then the service's and files, then the web rows.
export function shownRows(entries, extra) {
  return [...entries.filter((r) => r.kind !== 'web'), ...extra, ...entries.filter((r) => r.kind === 'web')];
}

// The pill's and the box's rectangles as the panel's layout wants them.
export function layoutRects(pill, box) {
  return [
    { x: pill.left, y: pill.top, w: pill.width, h: pill.height, radius: pill.height / 2 },
    { x: box.left, y: box.top, w: box.width, h: box.height, radius: 14 },
  ];
}

// The command modifier: Control here (the desktop's Super never reaches the page), Meta where a keyboard has one.
function commandKey(e) {
  return e.ctrlKey || e.metaKey;
}

// ---------------------------------------------------------------------------------------------------------------
// The page. `bridge` is the page API ({invoke, listen}); `timers` holds setTimeout and clearTimeout; `now()` the
// time in milliseconds.

// `mark(name)` records a moment for the typing benchmark: "palette-input-<seq>" when a search starts and
// "palette-rows-<seq>" when its rows are drawn.
export function createPalette({ doc, win, bridge, timers, now, language, mark = () => {} }) {
  const t = texts(language);
  const ct = callTexts(language);
  const kt = clipTexts(language);
  const $ = (id) => doc.getElementById(id);
  const input = $('q');
  const invoke = (cmd, args) => Promise.resolve().then(() => bridge.invoke(cmd, args));

  const s = {
    filters: [...ALL_FILTERS], surfaces: ['search', 'chat', 'call', 'clipboard'], surface: 'search', filter: 'all',
    searchText: '', draft: '', clipText: '', picker: null, entries: [], extra: [], selected: 0, composing: false,
    seq: 0, delayed: null, pendingAgent: null, ctx: null, useCtx: false, agents: [], chatAgent: 'auto',
    chatNote: null, sending: false, confirming: null, status: '', clipShortcut: '', toastTimer: null,
    keymapTimer: null, tabsPlaced: false, keysSeq: 0,
    // rowsSeq: the search whose rows are shown; enterWaiting: an Enter for a search not answered yet.
    rowsSeq: 0, enterWaiting: null, pointerAt: null,
  };

  const call = createCallSurface({ invoke, timers, agents: () => s.agents, texts: ct, render: () => renderSurface() });
  const clips = createClipSurface({
    invoke, timers, now, texts: kt, toast: (text, ms) => toast(text, ms), hide: () => hidePalette(),
    reset: () => reset(), render: () => { if (s.surface === 'clipboard') renderSurface(); },
  });

  const el = (tag, className, text) => {
    const e = doc.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const errorText = (e) => (e && e.message !== undefined ? e.message : String(e));
  const rows = () => shownRows(s.entries, s.extra);
  const hidePalette = () => invoke('palette_hide', {}).catch(() => null);
  const agentById = (id) => s.agents.find((a) => a.id === id);

  // ---- toasts ----
  function toast(text, ms) {
    const box = $('toast');
    box.textContent = text;
    box.classList.add('on');
    if (s.toastTimer !== null) timers.clearTimeout(s.toastTimer);
    const duration = ms !== undefined ? ms : ([...String(text)].length > 40 ? LONG_TOAST_MS : TOAST_MS);
    s.toastTimer = timers.setTimeout(() => {
      s.toastTimer = null;
      box.classList.remove('on');
    }, duration);
  }

  // ---- layout ----
  function reportLayout() {
    const pill = $('surfaces').getBoundingClientRect();
    const box = $('box').getBoundingClientRect();
    invoke('palette_layout', { rects: layoutRects(pill, box) }).catch(() => null);
  }

  // ---- agents ----
  async function loadAgents() {
    try {
      const answer = await invoke('palette_agents', {});
      s.agents = Array.isArray(answer) ? answer : [];
    } catch {
      s.agents = [];
    }
    if (s.chatAgent !== 'auto' && !agentById(s.chatAgent)) s.chatAgent = 'auto';
    call.agentsChanged();
    renderStrip();
    if (s.surface === 'chat' || s.surface === 'call') renderSurface();
  }

  // ---- search ----
  function cancelDelayed() {
    if (s.delayed !== null) timers.clearTimeout(s.delayed);
    s.delayed = null;
  }

  async function search() {
    const seq = ++s.seq;
    mark('palette-input-' + seq);
    cancelDelayed();
    s.status = '';
    if ((s.surface === 'chat' && !s.picker) || s.surface === 'call' || s.surface === 'clipboard') {
      s.entries = [];
      s.extra = [];
      renderSurface();
      return;
    }
    const text = input.value;
    const filter = s.picker ? 'agent' : s.filter;
    try {
      const answer = await invoke('palette_query', { query: text, ko: language.toLowerCase().startsWith('ko'), filter });
      if (seq !== s.seq) return;
      s.rowsSeq = seq;
      s.entries = Array.isArray(answer) ? answer : [];
      s.extra = [];
      s.selected = 0;
      renderSurface();
      mark('palette-rows-' + seq);
    } catch (e) {
      if (s.enterWaiting && s.enterWaiting.seq === seq) s.enterWaiting = null;
      if (win.console) win.console.debug('palette_query', errorText(e));
      return;
    }
    // Enter came before these rows: it meant the text they are for.
    if (s.enterWaiting && s.enterWaiting.seq === seq) {
      const { alt } = s.enterWaiting;
      s.enterWaiting = null;
      runRow(rows()[s.selected], alt);
      return;
    }
    if (s.picker) return;
    const trimmed = text.trim();
    const long = [...trimmed].length >= 2;
    const files = (filter === 'all' || filter === 'file') && long;
    const remote = REMOTE.includes(filter) || ((filter === 'all' || filter === 'chat') && long);
    if (!files && !remote) return;
    if (REMOTE.includes(filter) || filter === 'file') {
      s.status = t.searching;
      renderSurface();
    }
    s.delayed = timers.setTimeout(async () => {
      s.delayed = null;
      if (seq !== s.seq) return;
      s.status = t.searching;
      renderFooter();
      let failed = false;
      const [service, found] = await Promise.all([
        remote ? invoke('palette_remote', { query: text, filter }).catch(() => { failed = true; return []; }) : [],
        files ? invoke('palette_files', { query: text }).catch(() => []) : [],
      ]);
      if (seq !== s.seq) return;
      const extra = [...(Array.isArray(service) ? service : []), ...(Array.isArray(found) ? found : [])];
      s.status = failed && extra.length === 0 ? t.loadError : '';
      s.extra = extra;
      renderSurface();
    }, SEARCH_DELAY_MS);
  }

  // D: "@" + slug.
  async function agentLookup(text) {
    const m = slugMatch(text);
    let answer;
    try {
      answer = await invoke('palette_query', { query: '@' + m.slug, ko: language.toLowerCase().startsWith('ko'),
        filter: 'agent' });
    } catch {
      return search();
    }
    const row = pickSlugAgent(answer, m.slug);
    if (!row) {
      s.pendingAgent = text;
      return search();
    }
    s.pendingAgent = null;
    s.chatAgent = row.id.replace(/^a:/, '');
    s.searchText = '';
    s.draft = m.rest;
    setSurface('chat', { keepDraft: true });
    input.value = m.rest;
    return null;
  }

  function onInput() {
    if (s.surface === 'chat' && !s.picker) {
      s.draft = input.value;
      if (s.chatNote === 'unsure') {
        s.chatNote = null;
        renderSurface();
      }
      return;
    }
    if (s.surface === 'clipboard') {
      clips.state.sel = 0;
      clips.load(input.value);
      return;
    }
    if (s.surface === 'call') return;
    if (s.surface === 'search' && !s.picker && !s.composing && slugMatch(input.value)) {
      agentLookup(input.value);
      return;
    }
    search();
  }

  // ---- running rows ----
  async function runRow(row, alt) {
    if (!row) return;
    if (s.picker) {
      if (row.kind !== 'agent') return;
      const picker = s.picker;
      s.picker = null;
      return runQuick(picker.row, picker.text, row.id);
    }
    if (s.surface === 'chat') return send(false);
    if (row.kind === 'agent' && !alt) {
      s.searchText = input.value;
      s.draft = '';
      s.chatAgent = row.id.replace(/^a:/, '');
      return setSurface('chat', { keepDraft: true });
    }
    if (row.kind === 'quick') return quickAction(row);
    try {
      await invoke('palette_run', { id: row.id, alt: !!alt });
    } catch (e) {
      toast(errorText(e));
      return;
    }
    if (row.kind === 'calc') toast(t.copied);
    reset();
  }

  async function runQuick(row, text, pick) {
    const args = { id: row.id, text };
    if (pick) args.pick = pick;
    try {
      await invoke('palette_run', args);
    } catch (e) {
      toast(errorText(e));
      return;
    }
    reset();
  }

  function quickAction(row) {
    const text = input.value.trim();
    if (!row.needsAgent) return runQuick(row, text);
    s.picker = { row, text, saved: input.value };
    input.value = '';
    s.selected = 0;
    renderPlaceholder();
    return search();
  }

  function closePicker() {
    if (!s.picker) return;
    input.value = s.picker.saved;
    s.picker = null;
    renderPlaceholder();
    search();
  }

  function quickByDigit(digit) {
    const row = rows().find((r) => r.kind === 'quick' && r.shortcut === digit);
    if (row) return runRow(row, false);
    const id = { 1: 'q:new-chat', 2: 'q:ask-agent', 3: 'q:new-routine' }[digit];
    return quickAction({ id, kind: 'quick', needsAgent: true, title: '' });
  }

  // ---- chat ----
  async function send(mini) {
    const text = input.value.trim();
    if (!text || s.sending) return;
    s.draft = input.value;
    s.sending = true;
    const agent = s.chatAgent;
    if (agent === 'auto') {
      s.chatNote = 'routing';
      renderSurface();
    }
    try {
      const answer = await invoke('palette_send', { agent, text, context: !!(s.ctx && s.useCtx), mini: !!mini });
      if (answer && answer.sentTo) {
        confirmSent(answer);
      } else if (answer && answer.unsure) {
        const known = (answer.ranked || []).find((id) => agentById(id));
        if (known) s.chatAgent = known;
        s.chatNote = 'unsure';
        renderStrip();
        renderSurface();
      }
    } catch (e) {
      s.chatNote = null;
      renderSurface();
      toast(errorText(e));
    } finally {
      s.sending = false;
    }
  }

  function confirmSent(answer) {
    const agent = agentById(answer.agentId) || { name: answer.sentTo };
    s.confirming = { agent, text: input.value.trim(), auto: !!answer.auto };
    input.value = '';
    input.disabled = true;
    renderSurface();
    timers.setTimeout(() => {
      input.disabled = false;
      s.confirming = null;
      hidePalette();
      reset();
    }, CONFIRM_MS);
  }

  function chooseCapsule(id) {
    if (s.surface === 'chat') {
      s.chatAgent = id;
      s.chatNote = null;
      renderStrip();
      renderSurface();
    } else if (s.surface === 'call') {
      call.choose(id);
      renderStrip();
    }
  }

  function capsuleIds() {
    return ['auto', ...s.agents.map((a) => a.id)];
  }

  function stepCapsule(step) {
    const ids = capsuleIds();
    const current = s.surface === 'call' ? call.state.capsule : s.chatAgent;
    const at = Math.max(0, ids.indexOf(current));
    chooseCapsule(ids[(at + step + ids.length) % ids.length]);
  }

  function toggleContext() {
    if (!s.ctx) return;
    s.useCtx = !s.useCtx;
    renderContext();
    input.focus();
  }

  // ---- surfaces, filters, reset ----
  function setSurface(next, { keepDraft = false } = {}) {
    if (!s.surfaces.includes(next)) return;
    if (s.picker) s.picker = null;
    const leaving = s.surface;
    if (!keepDraft) {
      if (leaving === 'search') s.searchText = input.value;
      else if (leaving === 'chat') s.draft = input.value;
      else if (leaving === 'clipboard') s.clipText = input.value;
      if (next === 'chat' && !s.draft && s.searchText.trim() && !s.searchText.startsWith('@')) s.draft = s.searchText;
    }
    s.surface = next;
    input.value = next === 'search' ? s.searchText : next === 'chat' ? s.draft : next === 'clipboard' ? s.clipText : '';
    input.readOnly = next === 'call';
    s.status = '';
    s.chatNote = null;
    s.selected = 0;
    renderTabs();
    renderPlaceholder();
    renderContext();
    renderStrip();
    if (next === 'call') {
      renderSurface();
      call.enter();
    } else if (next === 'clipboard') {
      renderSurface();
      clips.load(input.value);
    } else {
      search();
    }
  }

  function stepSurface(step) {
    const at = s.surfaces.indexOf(s.surface);
    setSurface(s.surfaces[(at + step + s.surfaces.length) % s.surfaces.length]);
  }

  function setFilter(filter) {
    if (s.picker || !s.filters.includes(filter)) return;
    s.filter = filter;
    s.selected = 0;
    renderFilters();
    renderPlaceholder();
    search();
  }

  function reset() {
    s.picker = null;
    s.enterWaiting = null;
    s.pointerAt = null;
    s.pendingAgent = null;
    s.surface = 'search';
    s.filter = 'all';
    s.searchText = '';
    s.draft = '';
    s.clipText = '';
    s.chatAgent = 'auto';
    s.chatNote = null;
    clips.resetState();
    s.useCtx = false;
    input.value = '';
    input.readOnly = false;
    input.disabled = false;
    s.entries = [];
    s.extra = [];
    s.selected = 0;
    hideKeymap();
    renderTabs();
    renderFilters();
    renderPlaceholder();
    renderContext();
    renderStrip();
    renderSurface();
  }

  // ---- rendering ----
  function renderTabs() {
    const tabs = $('surfaces');
    const buttons = s.surfaces.map((name) => {
      const b = el('button', 'tab' + (name === s.surface ? ' on' : ''), t.surfaces[name]);
      b.type = 'button';
      b.setAttribute('role', 'tab');
      b.dataset.surface = name;
      if (name === 'call' && call.live()) b.appendChild(el('i', 'live'));
      b.addEventListener('click', () => setSurface(name));
      return b;
    });
    tabs.replaceChildren(el('span', 'thumb'), ...buttons);
    const thumb = tabs.querySelector('.thumb');
    const on = tabs.querySelector('.tab.on');
    if (thumb && on) {
      thumb.classList.toggle('still', !s.tabsPlaced);
      thumb.style.width = on.offsetWidth + 'px';
      thumb.style.transform = 'translateX(' + on.offsetLeft + 'px)';
      s.tabsPlaced = true;
    }
    doc.body.classList.remove('chat', 'call', 'clipboard');
    if (s.surface !== 'search') doc.body.classList.add(s.surface);
    reportLayout();
  }

  function renderFilters() {
    const bar = $('filters');
    const nodes = [];
    s.filters.forEach((f) => {
      if (f === s.filters.find((x) => DESKTOP.includes(x))) nodes.push(el('span', 'divider'));
      const b = el('button', 'filter' + (f === s.filter ? ' on' : ''), t.filters[f]);
      b.type = 'button';
      b.setAttribute('role', 'tab');
      b.dataset.filter = f;
      b.addEventListener('click', () => setFilter(f));
      nodes.push(b);
    });
    bar.replaceChildren(...nodes);
  }

  function renderPlaceholder() {
    let text;
    if (s.picker) text = t.pickerPlaceholder;
    else if (s.surface === 'chat') text = t.chatPlaceholder;
    else if (s.surface === 'call') text = ct.placeholder;
    else if (s.surface === 'clipboard') text = kt.placeholder;
    else text = s.filter === 'all' ? t.root : t.filterPlaceholder(t.filters[s.filter]);
    input.placeholder = text;
  }

  function renderContext() {
    const chip = $('ctx');
    const shown = s.surface === 'chat' && !!s.ctx;
    chip.hidden = !shown;
    if (!shown) return;
    chip.textContent = (s.useCtx ? '✓ ' : '＋ ') + s.ctx;
    chip.title = s.useCtx ? t.ctxOn : t.ctxOff;
    chip.classList.toggle('on', s.useCtx);
  }

  function face(agent, className) {
    const box = el('span', className);
    const url = agent && safeImage(agent.avatar);
    if (!agent) {
      box.classList.add('auto');
      box.textContent = '✦';
    } else if (url) {
      const img = el('img');
      img.loading = 'lazy';
      img.alt = '';
      img.addEventListener('error', () => img.replaceWith(doc.createTextNode(firstLetter(agent.name))));
      img.src = url;
      box.appendChild(img);
    } else {
      box.textContent = firstLetter(agent.name);
    }
    return box;
  }

  function renderStrip() {
    const strip = $('strip');
    const current = s.surface === 'call' ? call.state.capsule : s.chatAgent;
    const capsules = capsuleIds().map((id) => {
      const agent = id === 'auto' ? null : agentById(id);
      const b = el('button', 'capsule' + (id === current ? ' on' : ''));
      b.type = 'button';
      b.setAttribute('role', 'option');
      b.appendChild(face(agent, 'face'));
      b.appendChild(el('span', 'label', agent ? agent.name : t.auto));
      b.addEventListener('click', () => chooseCapsule(id));
      return b;
    });
    strip.replaceChildren(...capsules);
    const on = strip.querySelector('.capsule.on');
    if (on && on.scrollIntoView) on.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    // The chosen agent stands in for the product mark.
    const chip = $('chip');
    const chosen = s.surface === 'chat' && s.chatAgent !== 'auto' ? agentById(s.chatAgent) : null;
    chip.hidden = !chosen;
    $('mark').hidden = !!chosen;
    if (chosen) chip.replaceChildren(face(chosen, 'face'), el('span', 'label', chosen.name));
  }

  // A row takes the selection only when the pointer moves over it: rows drawn under a pointer at rest (the panel
  // shown where it rests, the list changing as the user types) get mouse moves from the web view all the same.
  function pointerMoved(e) {
    const at = e.screenX + ',' + e.screenY;
    const moved = s.pointerAt !== null && s.pointerAt !== at;
    s.pointerAt = at;
    return moved;
  }

  function renderRow(row, index) {
    const line = el('div', 'row' + (row.kind === 'calc' ? ' calc' : '') + (index === s.selected ? ' on' : ''));
    line.setAttribute('role', 'option');
    const icon = safeImage(row.icon);
    const glyph = () => {
      const [text, colour] = rowGlyph(row);
      const g = el('span', 'glyph', text);
      g.style.background = colour;
      return g;
    };
    if (icon) {
      const img = el('img', 'icon' + (row.kind === 'agent' ? ' round' : ''));
      img.loading = 'lazy';
      img.alt = '';
      img.addEventListener('error', () => img.replaceWith(glyph()));
      img.src = icon;
      line.appendChild(img);
    } else {
      line.appendChild(glyph());
    }
    const words = el('span', 'words');
    words.appendChild(el('span', 'title', row.title));
    if (row.subtitle) words.appendChild(el('span', 'subtitle', row.subtitle));
    line.appendChild(words);
    if (row.badge) line.appendChild(el('i', 'badge ' + row.badge));
    line.appendChild(row.shortcut ? el('kbd', null, 'Ctrl+' + row.shortcut) : el('span', 'kind', t.kinds[row.kind] || ''));
    line.addEventListener('mousemove', (e) => {
      if (!pointerMoved(e) || s.selected === index) return;
      s.selected = index;
      renderSurface();
    });
    line.addEventListener('click', () => {
      s.selected = index;
      runRow(row, false);
    });
    return line;
  }

  function renderSearch(list) {
    const all = rows();
    if (all.length === 0) {
      if (input.value.trim() || s.filter !== 'all' || s.picker) list.replaceChildren(el('div', 'empty', s.status || t.noRows));
      else list.replaceChildren();
      return;
    }
    s.selected = Math.min(s.selected, all.length - 1);
    const nodes = [];
    let section = null;
    all.forEach((row, i) => {
      const name = s.picker ? 'picker' : row.section;
      if (name !== section) {
        section = name;
        nodes.push(el('div', 'section', t.sections[name] || t.filters[name] || name));
      }
      nodes.push(renderRow(row, i));
    });
    list.replaceChildren(...nodes);
    const on = list.querySelector('.row.on');
    if (on && on.scrollIntoView) on.scrollIntoView({ block: 'nearest' });
  }

  function renderChat(list) {
    const card = el('div', 'chat-card');
    if (s.confirming) {
      const { agent, text, auto } = s.confirming;
      card.appendChild(face(agent, 'face big'));
      card.appendChild(el('div', 'name', t.sent(agent.name, auto)));
      card.appendChild(el('div', 'note', text));
      list.replaceChildren(card);
      return;
    }
    const agent = s.chatAgent === 'auto' ? null : agentById(s.chatAgent);
    card.appendChild(face(agent, 'face big'));
    card.appendChild(el('div', 'name', agent ? agent.name : t.auto));
    let note;
    if (s.chatNote === 'routing') note = t.routing;
    else if (s.chatNote === 'unsure') note = t.unsure;
    else if (!agent) note = s.agents.length === 0 ? t.noAgents : t.autoNote;
    else note = t.target(agent.slug);
    card.appendChild(el('div', 'note' + (s.chatNote === 'unsure' ? ' unsure' : ''), note));
    list.replaceChildren(card);
  }

  function renderClipboard(list) {
    const all = clips.state.clips;
    if (all.length === 0) {
      list.replaceChildren(el('div', 'empty', input.value.trim() ? kt.noMatch : kt.empty));
      return;
    }
    const left = el('div', 'clips');
    all.forEach((clip, i) => {
      const line = el('div', 'row clip' + (i === clips.state.sel ? ' on' : ''));
      const thumb = clip.kind === 'image' ? safeImage(clip.thumb) : null;
      if (thumb) {
        const img = el('img', 'thumb');
        img.loading = 'lazy';
        img.alt = '';
        img.src = thumb;
        line.appendChild(img);
      } else {
        line.appendChild(el('span', 'glyph para', '¶'));
      }
      line.appendChild(el('span', 'title', rowTitle(clip, kt)));
      line.appendChild(el('span', 'kind', ageLabel(clip.at, now(), kt)));
      if (i < 9) line.appendChild(el('kbd', null, 'Ctrl+' + (i + 1)));
      line.addEventListener('mousemove', (e) => {
        if (!pointerMoved(e) || clips.state.sel === i) return;
        clips.state.sel = i;
        renderSurface();
      });
      line.addEventListener('click', () => clips.use(i, true));
      left.appendChild(line);
    });
    const right = el('div', 'preview');
    const clip = all[clips.state.sel];
    if (clip) {
      const thumb = clip.kind === 'image' ? safeImage(clip.thumb) : null;
      if (thumb) {
        const img = el('img', 'big');
        img.alt = '';
        img.src = thumb;
        right.appendChild(img);
      } else {
        right.appendChild(el('pre', 'text', previewText(clip)));
      }
      const meta = [clip.kind === 'image' ? sizeLabel(clip, kt) : charLabel(clip.chars, kt, language)];
      if (clip.source) meta.push(clip.source);
      meta.push(ageLabel(clip.at, now(), kt));
      right.appendChild(el('div', 'meta', meta.join(' · ')));
      if (clips.armed()) right.appendChild(el('div', 'armed', kt.armed));
    }
    list.replaceChildren(left, right);
  }

  function renderSurface() {
    const list = $('list');
    if (s.surface === 'chat' && !s.picker) renderChat(list);
    else if (s.surface === 'call') {
      const model = call.model();
      renderCard(doc, list, model, call.state.wave, ct, (button) => (button === 'hang' ? call.hangUp() : call.start()));
      renderTabs();
    } else if (s.surface === 'clipboard') renderClipboard(list);
    else renderSearch(list);
    renderFooter();
  }

  function hint(label, key) {
    const h = el('span', 'hint');
    h.appendChild(el('span', null, label));
    h.appendChild(el('kbd', null, key));
    return h;
  }

  function renderFooter() {
    const status = $('status');
    const hints = [];
    const H = t.hints;
    status.replaceChildren();
    if (s.surface === 'clipboard') {
      if (clips.state.clips.length > 0 || clips.armed()) {
        const b = el('button', 'clear', clips.armed() ? kt.armed : kt.clear);
        b.type = 'button';
        b.addEventListener('click', () => clips.clear());
        status.appendChild(b);
      }
      hints.push(hint(H.paste, '↵'));
      if (s.clipShortcut) hints.push(hint(H.next, s.clipShortcut));
      hints.push(hint(H.copyOnly, 'Ctrl+↵'), hint(H.remove, 'Ctrl+Backspace'), hint(H.shortcuts, 'Ctrl'));
    } else if (s.surface === 'call') {
      hints.push(hint(H.agent, '←→'), hint(call.live() ? H.hang : H.call, call.live() ? 'Ctrl+Backspace' : '↵'),
        hint(H.close, 'esc'));
    } else if (s.picker) {
      hints.push(hint(H.choose, '↵'), hint(H.back, 'esc'));
    } else if (s.surface === 'chat') {
      hints.push(hint(H.agent, '←→'), hint(H.send, '↵'), hint(H.sendMini, 'Ctrl+↵'), hint(H.shortcuts, 'Ctrl'));
    } else {
      status.textContent = s.status;
      hints.push(hint(H.select, '↑↓'), hint(H.type, '←→'), hint(H.mode, '⇥'));
      const row = rows()[s.selected];
      if (row && row.alt) {
        const label = row.kind === 'agent' ? H.openAgent : row.kind === 'app' || row.kind === 'file' ? H.finder : H.mini;
        hints.push(hint(label, 'Ctrl+↵'));
      }
      if (row && row.kind === 'file') hints.push(hint(H.quickLook, 'Ctrl+Y'));
      hints.push(hint(H.shortcuts, 'Ctrl'));
    }
    $('hints').replaceChildren(...hints);
  }

  // ---- keymap ----
  function hideKeymap() {
    if (s.keymapTimer !== null) timers.clearTimeout(s.keymapTimer);
    s.keymapTimer = null;
    const map = $('keymap');
    if (map) map.classList.remove('on');
  }

  function showKeymap() {
    const ko = language.toLowerCase().startsWith('ko');
    const L = (k, e) => (ko ? k : e);
    const steps = {
      search: [[t.typing, L('찾기', 'search')], ['↑↓', L('고르기', 'select')], ['↵', L('실행', 'run')]],
      chat: [['←→', L('받을 에이전트 (기본 자동)', 'who answers (Auto by default)')], [t.typing, L('메시지 쓰기', 'write the message')],
        ['↵', L('보내기', 'send')]],
      call: [['⇥', L('통화 탭 — 바로 들어요', 'Call tab — listening starts')], ['←→', L('받을 에이전트', 'who answers')],
        [L('말하기', 'Speak'), L('에이전트가 답해요', 'the agent replies')]],
      clipboard: s.clipShortcut
        ? [[s.clipShortcut, L('어디서든 열기', 'open anywhere')], ['↑↓ · ' + L('다시 ', 'again ') + s.clipShortcut, L('고르기', 'select')],
          ['↵', L('붙여 넣기', 'paste')]]
        : [['↵', L('붙여 넣기', 'paste')]],
    }[s.surface];
    const capsules = ['Ctrl+1–9', L('그 순서의 캡슐 (1 = 자동)', 'Capsule in that position (1 = Auto)')];
    const combos = {
      search: [['Ctrl+1', L('신규 대화', 'New chat')], ['Ctrl+2', L('물어보기', 'Ask')], ['Ctrl+3', L('루틴', 'Routine')],
        ['Ctrl+↵', L('다른 동작', 'Other action')], ['Ctrl+K', L('다른 동작', 'Other action')], ['Ctrl+Y', L('파일 미리 보기', 'Preview a file')]],
      chat: [['Ctrl+↵', L('보내고 작은 창으로', 'Send & open mini')], ['Ctrl+I', L('지금 보던 창 붙이기', 'Add the window you were in')], capsules],
      call: [['Ctrl+Backspace', L('끊기', 'Hang up')], capsules],
      clipboard: [['Ctrl+1–9', L('그 줄을 바로 붙여 넣기', 'Paste that row')], ['Ctrl+↵', L('복사만', 'Copy only')],
        ['Ctrl+Backspace', L('고른 것 지우기', 'Remove selected')], ['Ctrl+Shift+Backspace', L('모두 지우기', 'Clear all')]],
    }[s.surface];
    const line = ([key, text]) => {
      const li = el('li');
      li.appendChild(el('kbd', null, key));
      li.appendChild(el('span', null, text));
      return li;
    };
    const map = $('keymap');
    const steps_ = el('ol');
    steps.forEach((x) => steps_.appendChild(line(x)));
    const more = el('ul');
    combos.forEach((x) => more.appendChild(line(x)));
    more.appendChild(line(['⇥', t.nextTab + ' — ' + s.surfaces.map((n) => t.surfaces[n]).join(' → ')]));
    if (s.surface === 'search') more.appendChild(line(['←→', t.typeTabs]));
    if (s.clipShortcut) more.appendChild(line([s.clipShortcut, t.anywhere]));
    more.appendChild(line(['esc', s.surface === 'call' ? t.closeCall : t.close]));
    map.replaceChildren(el('h2', null, t.keymapTitle), steps_, el('h3', null, t.withMod), more);
    map.classList.add('on');
  }

  // ---- keys ----
  function onKeyDown(e) {
    if (e.isComposing || e.keyCode === 229 || s.composing) return;
    if (e.key === 'Control' || e.key === 'Meta') {
      if (s.keymapTimer === null && !$('keymap').classList.contains('on'))
        s.keymapTimer = timers.setTimeout(() => {
          s.keymapTimer = null;
          showKeymap();
        }, KEYMAP_DELAY_MS);
      return;
    }
    hideKeymap();
    const mod = commandKey(e);
    const plain = !mod && !e.altKey && !e.shiftKey;
    const key = e.key;
    const digit = /^[1-9]$/.test(key) ? key : (/^Digit[1-9]$/.test(e.code || '') ? e.code.slice(5) : null);
    const done = () => e.preventDefault();

    if (key === 'Tab') { done(); stepSurface(e.shiftKey ? -1 : 1); return; }
    if ((key === 'ArrowLeft' || key === 'ArrowRight') && plain && !s.picker) {
      const step = key === 'ArrowLeft' ? -1 : 1;
      if (s.surface === 'search') {
        done();
        const at = s.filters.indexOf(s.filter);
        setFilter(s.filters[(at + step + s.filters.length) % s.filters.length]);
        return;
      }
      if (s.surface === 'chat' || s.surface === 'call') { done(); stepCapsule(step); return; }
    }
    if (key === 'Escape') {
      done();
      if (s.picker) return closePicker();
      if (s.surface === 'chat' || s.surface === 'call') return hidePalette();
      if (input.value) {
        input.value = '';
        if (s.surface === 'clipboard') return clips.load('');
        return search();
      }
      return hidePalette();
    }
    if (mod && digit && (s.surface === 'chat' || s.surface === 'call') && !s.picker) {
      done();
      const id = capsuleIds()[Number(digit) - 1];
      if (id) chooseCapsule(id);
      return;
    }
    if (s.surface === 'call') {
      if (key === 'Enter') { done(); call.enterKey(); }
      else if (mod && key === 'Backspace') { done(); call.hangUp(); }
      return;
    }
    if (s.surface === 'clipboard') {
      if (mod && digit) { done(); if (Number(digit) <= clips.state.clips.length) clips.use(Number(digit) - 1, true); }
      else if (key === 'ArrowDown' || (e.ctrlKey && key === 'n')) { done(); clips.move(1); }
      else if (key === 'ArrowUp' || (e.ctrlKey && key === 'p')) { done(); clips.move(-1); }
      else if (key === 'Enter') { done(); clips.use(clips.state.sel, !mod); }
      else if (mod && e.shiftKey && key === 'Backspace') { done(); clips.clear(); }
      else if (mod && key === 'Backspace') { done(); clips.remove(); }
      return;
    }
    if (s.surface === 'chat' && !s.picker) {
      if (key === 'Enter') { done(); send(mod); return; }
      if (mod && (key === 'i' || key === 'I')) { done(); toggleContext(); return; }
      if (key === 'Backspace' && !input.value && s.chatAgent !== 'auto') { done(); chooseCapsule('auto'); }
      return;
    }
    if (mod && !s.picker && (digit === '1' || digit === '2' || digit === '3')) { done(); quickByDigit(digit); return; }
    const all = rows();
    if (key === 'ArrowDown' || (e.ctrlKey && key === 'n')) {
      done();
      if (all.length) s.selected = (s.selected + 1) % all.length;
      renderSurface();
      return;
    }
    if (key === 'ArrowUp' || (e.ctrlKey && key === 'p')) {
      done();
      if (all.length) s.selected = (s.selected - 1 + all.length) % all.length;
      renderSurface();
      return;
    }
    if (key === 'Enter') {
      done();
      // The rows on screen are for text typed before the last keys: Enter waits for the rows of the text as typed.
      if (s.rowsSeq !== s.seq) s.enterWaiting = { seq: s.seq, alt: mod };
      else runRow(all[s.selected], mod);
      return;
    }
    if (mod && (key === 'k' || key === 'K')) {
      done();
      const row = all[s.selected];
      if (row && row.alt) runRow(row, true);
      return;
    }
    if (mod && (key === 'y' || key === 'Y')) {
      done();
      const row = all[s.selected];
      if (row && row.kind === 'file') invoke('palette_preview', { id: row.id }).catch((err) => toast(errorText(err)));
    }
  }

  function onKeyUp(e) {
    if (e.key === 'Control' || e.key === 'Meta') hideKeymap();
  }

  // ---- events from the host ----
  function onShown(p) {
    p = p || {};
    const hidden = Array.isArray(p.hidden) ? p.hidden : [];
    s.filters = ALL_FILTERS.filter((f) => !hidden.includes(f));
    s.surfaces = ['search', 'chat', 'call', ...(p.clipboard === false ? [] : ['clipboard'])];
    s.clipShortcut = keyLabel(p.clipboardShortcut);
    if (p.call) call.onCall(p.call);
    else if (!isLive(call.state.call)) call.state.call = null;
    reset();
    input.focus();
    inputReady();
    s.ctx = typeof p.context === 'string' ? p.context : null;
    renderContext();
    loadAgents();
    if (p.surface === 'call') return setSurface('call');
    if (p.surface === 'clipboard' && s.surfaces.includes('clipboard')) {
      clips.state.sel = 0;
      return setSurface('clipboard');
    }
    if (typeof p.query === 'string') {
      input.value = p.query;
      if (slugMatch(p.query)) return agentLookup(p.query);
    }
    return search();
  }

  // The host holds the keys typed since it showed the panel until the field has them: told once the page has
  // taken in the show and the field is focused in a focused document.
  function inputReady() {
    const seq = s.keysSeq;
    const tell = () => { invoke('palette_input_ready', { seq }).catch(() => null); };
    if (typeof doc.hasFocus !== 'function' || doc.hasFocus()) return tell();
    win.addEventListener('focus', () => { input.focus(); tell(); }, { once: true });
  }

  function onClipboardNext() {
    if (!s.surfaces.includes('clipboard')) return;
    if (s.surface !== 'clipboard') {
      clips.state.sel = 0;
      setSurface('clipboard');
      return;
    }
    clips.move(1);
  }

  async function onData() {
    await loadAgents();
    if (s.pendingAgent && s.surface === 'search') return agentLookup(s.pendingAgent);
    return search();
  }

  // ---- wiring ----
  input.addEventListener('input', onInput);
  input.addEventListener('compositionstart', () => { s.composing = true; });
  input.addEventListener('compositionend', () => {
    s.composing = false;
    onInput();
  });
  input.addEventListener('keydown', onKeyDown);
  input.addEventListener('keyup', onKeyUp);
  $('ctx').addEventListener('click', toggleContext);
  win.addEventListener('focus', () => input.focus());
  win.addEventListener('blur', hideKeymap);
  doc.addEventListener('mousedown', (e) => {
    const target = e.target;
    if (target && target.closest && (target.closest('#surfaces') || target.closest('#box'))) return;
    hidePalette();
  });
  if (win.ResizeObserver) new win.ResizeObserver(() => reportLayout()).observe(doc.body);
  if (bridge.listen) {
    bridge.listen('palette://keys', (p) => { s.keysSeq = p && Number.isSafeInteger(p.seq) ? p.seq : 0; });
    bridge.listen('palette://shown', onShown);
    bridge.listen('palette://data', onData);
    bridge.listen('palette://call', (c) => { call.onCall(c); renderTabs(); });
    bridge.listen('palette://call-level', (v) => {
      call.onLevel(v);
      if (s.surface === 'call') renderWave($('list'), call.state.wave);
    });
    bridge.listen('palette://clipboard-next', onClipboardNext);
  }

  // A: start.
  reset();
  loadAgents();
  invoke('palette_call_get', {}).then((c) => {
    if (isLive(c)) call.state.call = c;
    renderTabs();
  }).catch(() => null);
  search();

  return { state: s, call, clips, onShown, onData, onClipboardNext, search, reset, toast };
}

// In the panel: the page API of the framework, real timers and the navigator's language.
if (typeof window !== 'undefined' && window.__VANTU__ && typeof document !== 'undefined' && document.getElementById('q')) {
  const api = window.__VANTU__;
  createPalette({
    doc: document,
    win: window,
    bridge: {
      invoke: (cmd, args) => api.core.invoke(cmd, args),
      listen: (name, fn) => api.event.listen(name, (e) => fn(e && 'payload' in e ? e.payload : e)),
    },
    timers: { setTimeout: (f, ms) => window.setTimeout(f, ms), clearTimeout: (id) => window.clearTimeout(id) },
    now: () => Date.now(),
    language: navigator.language || 'ko',
    mark: (name) => performance.mark(name),
  });
}
