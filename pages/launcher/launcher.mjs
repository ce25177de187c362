// The quick launcher's page: one input that searches as the user types or hands the text to an agent, with the
// files and the window the user was in, saved-command snippets, blanks to fill, and dictated text. The page lives as
// long as its window; hiding keeps its state. Everything that comes from outside is inserted as text.
import { findBlanks, nextBlank, previousBlank, snippetKeyBefore } from './blanks.mjs';
import { textsFor, voiceErrorText } from './texts.mjs';

export const DRAFT_KEY = 'vantu.launcher.draft';
export const WIDTH = 680;
export const ROW_HEIGHT = 40;
// An Enter this soon after a composition ended is the one that ended it (the web view reports the end first).
export const COMPOSITION_ENTER_MS = 80;
const LATER = ['10m', '1h', 'tomorrow'];

// The window's height for the bar's height and the rows shown (actions + 0.6 while the panel is open).
export function windowHeight(barHeight, rows) {
  return barHeight + 2 + (rows > 0 ? rows * ROW_HEIGHT + 14 : 0);
}

// What running a row asks of the application.
export function runOf(row) {
  return row.kind === 'command' || row.kind === 'saved'
    ? { kind: 'command', id: row.command }
    : { kind: 'open', path: row.path };
}

// The action panel for a selected row, or for the typed text when no row is selected; null when none opens.
export function panelFor(t, row, text) {
  if (row) {
    const runs = row.kind === 'command' || row.kind === 'saved';
    const actions = [{ label: runs ? t.run : t.open, run: runOf(row) }];
    if (row.altPath) actions.push({ label: t.newChat, run: { kind: 'open', path: row.altPath } });
    if (row.path) actions.push({ label: t.copyLink, run: { kind: 'copy-link', path: row.path } });
    return { title: t.panelTitle(row.title), actions };
  }
  const trimmed = String(text).trim();
  if (!trimmed) return null;
  return {
    title: t.panelTitle(trimmed),
    actions: [
      { label: t.startTask, submit: true, later: null },
      ...LATER.map((later) => ({ label: t.later[later], submit: true, later })),
      { label: t.searchConsole, run: { kind: 'command', id: 'search' } },
    ],
  };
}

// The hint line's parts: [key, word] pairs.
export function hintParts(t, { selected, panel, multiline }) {
  if (selected >= 0 || panel) return [['↵', panel ? t.run : t.open], ['Ctrl+K', t.actions], ['esc', t.close]];
  if (multiline) return [['Shift+↵', t.newLine], ['↵', t.start]];
  return [['↵', t.start], ['esc', t.close]];
}

export function boot(win) {
  const doc = win.document;
  const api = win.__VANTU__;
  const t = textsFor(win.navigator.language);
  const $ = (id) => doc.getElementById(id);
  const input = $('input');
  const bar = $('bar');
  const list = $('list');
  const hint = $('hint');
  const chip = $('context');
  const chips = $('files');
  const now = () => win.performance.now();
  const invoke = (cmd, args) => api.core.invoke(cmd, args);

  const state = {
    files: [],
    contextLabel: null,
    includeContext: false,
    hits: [],
    panel: null,
    selected: -1,
    snippet: null,
    instruction: false,
    filling: false,
    searchNo: 0,
    composing: false,
    compositionEnd: -Infinity,
    message: null,
    listening: false,
    voiceBefore: '',
    nativeVoice: true,
    recognizer: null,
  };

  const saveDraft = () => {
    try { win.localStorage.setItem(DRAFT_KEY, input.value); } catch (_) { /* storage is optional */ }
  };
  const selectRange = (range) => input.setSelectionRange(range.start, range.end);
  const blanks = () => findBlanks(input.value);

  function resize() {
    const rows = state.panel ? state.panel.actions.length + 0.6 : state.hits.length;
    const height = windowHeight(bar.offsetHeight, rows);
    try {
      Promise.resolve(api.window.getCurrent().setSize(WIDTH, height)).catch(() => {});
    } catch (_) { /* a failed resize is ignored */ }
  }

  function growInput() {
    input.style.height = 'auto';
    input.style.height = Math.min(input.scrollHeight, 200) + 'px';
    bar.classList.toggle('multi', input.value.includes('\n'));
  }

  function drawHint() {
    hint.replaceChildren();
    const line = (parts) => parts.forEach(([key, word], i) => {
      if (i > 0) hint.append(' · ');
      const cap = doc.createElement('kbd');
      cap.textContent = key;
      hint.append(cap, ' ' + word);
    });
    if (state.listening) {
      hint.textContent = t.listening;
    } else if (state.snippet) {
      const cap = doc.createElement('kbd');
      cap.textContent = '⇥';
      const enter = doc.createElement('kbd');
      enter.textContent = '↵';
      hint.append(cap, ' ' + t.snippet(state.snippet.name) + ' · ', enter, ' ' + t.start);
    } else if (state.message) {
      hint.textContent = state.message;
    } else {
      line(hintParts(t, { selected: state.selected, panel: state.panel, multiline: input.value.includes('\n') }));
    }
  }

  function drawChips() {
    chip.hidden = !state.contextLabel;
    if (state.contextLabel) {
      const on = state.includeContext;
      chip.textContent = (on ? '✓ ' : '＋ ') + state.contextLabel;
      chip.title = on ? t.contextOn : t.contextOff;
      chip.setAttribute('aria-pressed', String(on));
      chip.classList.toggle('on', on);
    }
    chips.replaceChildren(...state.files.map((f) => {
      const el = doc.createElement('span');
      el.className = 'file';
      el.textContent = f.name;
      el.title = f.name;
      return el;
    }));
  }

  function row(kindText, title, subtitle, index) {
    const el = doc.createElement('div');
    el.className = 'row';
    el.setAttribute('role', 'option');
    el.setAttribute('aria-selected', String(index === state.selected));
    if (index === state.selected) el.classList.add('selected');
    if (kindText !== null) {
      const kind = doc.createElement('span');
      kind.className = 'kind';
      kind.textContent = kindText;
      el.append(kind);
    }
    const main = doc.createElement('span');
    main.className = 'title';
    main.textContent = title;
    el.append(main);
    if (subtitle) {
      const sub = doc.createElement('span');
      sub.className = 'subtitle';
      sub.textContent = subtitle;
      el.append(sub);
    }
    el.addEventListener('mousedown', (e) => {
      e.preventDefault();  // the input keeps the focus
      state.selected = index;
      activate();
    });
    return el;
  }

  function drawList() {
    list.replaceChildren();
    if (state.panel) {
      const title = doc.createElement('div');
      title.className = 'panel-title';
      title.textContent = state.panel.title;
      list.append(title, ...state.panel.actions.map((a, i) => row(null, a.label, null, i)));
    } else {
      list.append(...state.hits.map((h, i) => row(t.kinds[h.kind] || h.kind, h.title, h.subtitle, i)));
    }
    const shown = state.panel !== null || state.hits.length > 0;
    list.hidden = !shown;
    list.classList.toggle('panel', state.panel !== null);
    input.setAttribute('aria-expanded', String(shown));
  }

  function render() {
    growInput();
    drawChips();
    drawList();
    drawHint();
    resize();
  }

  function clearResults() {
    state.hits = [];
    state.panel = null;
    state.selected = -1;
  }

  async function search() {
    const no = ++state.searchNo;
    state.snippet = null;
    if (input.selectionStart === input.selectionEnd) {
      const found = snippetKeyBefore(input.value.slice(0, input.selectionStart));
      if (found) {
        let offered = null;
        try { offered = await invoke('launcher_snippet', { key: found.key }); } catch (_) { offered = null; }
        if (no !== state.searchNo) return;
        if (offered && typeof offered.text === 'string') {
          state.snippet = { start: found.start, end: found.start + found.key.length + 1,
                            name: String(offered.name), text: offered.text };
          clearResults();
          render();
          return;
        }
      }
    }
    if (state.instruction && input.value.trim() === '') state.instruction = false;
    if (state.instruction) {
      clearResults();
      state.message = blanks().length ? t.blanks : null;
      render();
      return;
    }
    const trimmed = input.value.trim();
    let rows = [];
    if (trimmed && !input.value.includes('\n')) {
      try { rows = await invoke('launcher_search', { query: trimmed }); } catch (_) { rows = []; }
      if (no !== state.searchNo) return;
    }
    state.hits = Array.isArray(rows) ? rows : [];
    state.panel = null;
    state.selected = -1;
    render();
  }

  function expandSnippet() {
    const s = state.snippet;
    const value = input.value;
    input.value = value.slice(0, s.start) + s.text + value.slice(s.end);
    state.snippet = null;
    state.instruction = true;
    saveDraft();
    clearResults();
    const end = s.start + s.text.length;
    const blank = blanks().find((b) => b.start >= s.start && b.end <= end);
    if (blank) {
      state.filling = true;
      state.message = t.blanks;
      selectRange(blank);
    } else {
      input.setSelectionRange(end, end);
    }
    render();
  }

  function reset() {
    state.instruction = false;
    input.value = '';
    state.files = [];
    state.includeContext = false;
    state.message = null;
    state.snippet = null;
    saveDraft();
    clearResults();
    render();
  }

  async function submit(later) {
    const text = input.value.trim();
    if (!text) return;
    try {
      await invoke('launcher_submit', {
        text,
        files: state.files.map((f) => f.token),
        includeContext: Boolean(state.contextLabel && state.includeContext),
        later,
      });
    } catch (_) {
      return;  // the page keeps what the user wrote
    }
    reset();
  }

  async function activate() {
    if (state.panel) {
      const action = state.panel.actions[state.selected];
      if (!action) return;
      if (action.submit) return submit(action.later);
      try { await invoke('launcher_run', { run: action.run }); } catch (_) { return; }
      if (action.run.kind === 'copy-link') {
        state.panel = null;
        state.selected = -1;
        render();
        state.message = t.copied;
        drawHint();
      } else {
        reset();
      }
      return;
    }
    const selected = state.hits[state.selected];
    if (selected) {
      try { await invoke('launcher_run', { run: runOf(selected) }); } catch (_) { return; }
      reset();
      return;
    }
    return submit(null);
  }

  function openPanel() {
    if (state.panel) return;
    const panel = panelFor(t, state.hits[state.selected] || null, input.value);
    if (!panel) return;
    state.panel = panel;
    state.selected = 0;
    render();
  }

  function move(step) {
    const count = state.panel ? state.panel.actions.length : state.hits.length;
    if (count === 0) return false;
    const lowest = state.panel ? 0 : -1;
    state.selected = Math.max(lowest, Math.min(count - 1, state.selected + step));
    render();
    return true;
  }

  function toggleContext() {
    if (!state.contextLabel) return;
    state.includeContext = !state.includeContext;
    render();
  }

  function onKeyDown(e) {
    const composing = e.isComposing || state.composing;
    if (e.key === 'Enter') {
      if (composing || e.keyCode === 229 || now() - state.compositionEnd < COMPOSITION_ENTER_MS) {
        // Only the Enter that ended a composition may not break the line; the input method owns the others.
        if (!composing && e.keyCode !== 229 && !e.shiftKey) e.preventDefault();
        return;
      }
    } else if (e.isComposing) {
      return;
    }
    const command = e.metaKey || e.ctrlKey;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (e.key === 'Tab') {
      if (!e.shiftKey && !command && !e.altKey && state.snippet) {
        e.preventDefault();
        expandSnippet();
        return;
      }
      if (!command && !e.altKey) {
        const all = blanks();
        if (all.length) {
          e.preventDefault();
          selectRange(e.shiftKey ? previousBlank(all, input.selectionStart) : nextBlank(all, input.selectionEnd));
        }
      }
      return;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      if (state.panel) {
        state.panel = null;
        state.selected = -1;
        render();
      } else {
        invoke('launcher_hide', {}).catch(() => {});
      }
      return;
    }
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (input.value.includes('\n')) return;
      if (move(e.key === 'ArrowDown' ? 1 : -1)) e.preventDefault();
      return;
    }
    if (command && (key === 'k' || e.code === 'KeyK')) {
      e.preventDefault();
      openPanel();
      return;
    }
    if (command && (key === 'i' || e.code === 'KeyI')) {
      e.preventDefault();
      toggleContext();
      return;
    }
    if (e.key === 'Enter') {
      if (!e.shiftKey) {
        e.preventDefault();
        activate();
      }
      return;
    }
    if (e.key === 'Backspace' && input.value === '' && state.files.length) {
      e.preventDefault();
      state.files.pop();
      render();
    }
  }

  function onFocus() {
    input.focus();
    const all = blanks();
    if (state.filling && all.length) {
      state.filling = false;
      selectRange(nextBlank(all, input.selectionStart));
      return;
    }
    state.filling = false;
    const end = input.value.length;
    input.setSelectionRange(end, end);
    search();
  }

  function onFill(text) {
    input.value = typeof text === 'string' ? text : '';
    saveDraft();
    state.filling = true;
    state.instruction = true;
    state.snippet = null;
    clearResults();
    state.message = t.blanks;
    render();
    input.focus();
    input.setSelectionRange(0, 0);
    const first = blanks()[0];
    if (first) selectRange(first);
  }

  function startVoice() {
    state.listening = true;
    state.voiceBefore = input.value.trim();
    doc.body.classList.add('listening');
    drawHint();
    if (state.nativeVoice) return;
    const Recognition = win.SpeechRecognition || win.webkitSpeechRecognition;
    if (!Recognition) {
      stopLook();
      state.message = t.noSpeech;
      drawHint();
      return;
    }
    const r = new Recognition();
    r.lang = win.navigator.language || 'ko-KR';
    r.continuous = true;
    r.interimResults = true;
    r.onresult = (e) => {
      const said = Array.from(e.results, (res) => res[0].transcript).join('');
      setSpoken(said);
    };
    r.onerror = (e) => {
      if (e.error === 'aborted') return;
      stopLook();
      state.message = t.noSpeech + ' (' + e.error + ')';
      drawHint();
      try { r.stop(); } catch (_) { /* already stopped */ }
    };
    r.onend = () => {
      state.recognizer = null;
      stopLook();
      search();
    };
    state.recognizer = r;
    try { r.start(); } catch (_) { stopLook(); }
  }

  function stopLook() {
    state.listening = false;
    doc.body.classList.remove('listening');
    drawHint();
  }

  function stopVoice() {
    stopLook();
    if (state.recognizer) {
      try { state.recognizer.stop(); } catch (_) { /* already stopped */ }
    }
  }

  function setSpoken(said) {
    input.value = state.voiceBefore ? state.voiceBefore + ' ' + said : said;
    saveDraft();
    render();
  }

  // ---- wiring ----
  input.placeholder = t.placeholder;
  try {
    const draft = win.localStorage.getItem(DRAFT_KEY);
    if (typeof draft === 'string') input.value = draft;
  } catch (_) { /* storage is optional */ }

  input.addEventListener('compositionstart', () => { state.composing = true; });
  input.addEventListener('compositionend', () => {
    state.composing = false;
    state.compositionEnd = now();
  });
  input.addEventListener('keydown', onKeyDown);
  input.addEventListener('input', () => {
    saveDraft();
    state.message = null;
    growInput();
    search();
  });
  chip.addEventListener('mousedown', (e) => {
    e.preventDefault();  // the input keeps the focus
    toggleContext();
  });
  win.addEventListener('focus', onFocus);

  const listen = (event, fn) => api.event.listen(event, (e) => fn(e.payload)).catch(() => {});
  listen('launcher://files', (files) => {
    if (Array.isArray(files)) {
      for (const f of files) {
        if (f && typeof f.token === 'string') state.files.push({ token: f.token, name: String(f.name), size: f.size });
      }
    }
    render();
    input.focus();
  });
  listen('launcher://context', (payload) => {
    const label = payload && typeof payload.label === 'string' ? payload.label : null;
    state.contextLabel = label;
    state.includeContext = false;
    render();
  });
  listen('launcher://fill', onFill);
  listen('launcher://voice', (what) => (what === 'start' ? startVoice() : stopVoice()));
  listen('launcher://voice-text', (payload) => {
    setSpoken(payload && typeof payload.text === 'string' ? payload.text : '');
    if (payload && payload.isFinal === true) {
      state.message = null;
      search();
    }
  });
  listen('launcher://voice-error', (payload) => {
    stopLook();
    state.message = voiceErrorText(t, payload && payload.kind);
    drawHint();
  });
  try {
    Promise.resolve(api.window.getCurrent().onDragDropEvent((e) => {
      const type = e.payload && e.payload.type;
      if (type === 'enter' || type === 'over') doc.body.classList.add('dragging');
      else if (type === 'leave' || type === 'drop') doc.body.classList.remove('dragging');
    })).catch(() => {});
  } catch (_) { /* no drops then */ }

  const supported = Boolean(win.SpeechRecognition || win.webkitSpeechRecognition);
  Promise.resolve(invoke('launcher_voice_support', { supported }))
    .then((native) => { state.nativeVoice = native === true; }, () => { state.nativeVoice = false; });

  render();
  onFocus();

  return { state, search, render };
}
