// The palette's clipboard surface: labels of a clip row and of its preview, and the behaviour of the list (use,
// delete, the armed clear, the step to the next clip). Clip texts and sources are set as text, never as markup.

export const CLEAR_ARM_MS = 3000;
export const CLEAR_LAPSE_MS = 3100;
export const HIDE_AFTER_MS = 1100;
export const HIDE_AFTER_NO_PERMISSION_MS = 2400;

const TEXTS = {
  ko: {
    placeholder: '클립보드 검색…',
    empty: '아직 복사한 것이 없어요. 복사하면 여기에 쌓여요 — 이 컴퓨터에만 남아요.',
    noMatch: '일치하는 기록이 없어요.',
    image: '이미지',
    chars: (n) => n + '자',
    copied: '복사했어요 — Ctrl+V 로 붙여 넣으세요',
    noPermission: '바로 붙여 넣으려면 X 서버의 키 입력 확장(XTEST)이 필요해요 — 복사해 두었으니 Ctrl+V 로 붙여 넣으세요',
    deleted: '지웠어요',
    cleared: '기록을 모두 지웠어요',
    clear: '기록 지우기',
    armed: '모두 지울까요? Ctrl+Shift+Backspace 를 한 번 더',
    justNow: '방금',
    minutes: (m) => m + '분 전',
    hours: (h) => h + '시간 전',
    days: (d) => d + '일 전',
  },
  en: {
    placeholder: 'Search clipboard…',
    empty: 'Nothing copied yet. Copies collect here — they stay on this computer.',
    noMatch: 'No matching items.',
    image: 'Image',
    chars: (n) => n + ' chars',
    copied: 'Copied — press Ctrl+V to paste',
    noPermission: 'Pasting directly needs the X server’s XTEST extension — it’s copied, press Ctrl+V to paste',
    deleted: 'Removed',
    cleared: 'History cleared',
    clear: 'Clear history',
    armed: 'Clear everything? Press Ctrl+Shift+Backspace again',
    justNow: 'just now',
    minutes: (m) => m + 'm ago',
    hours: (h) => h + 'h ago',
    days: (d) => d + 'd ago',
  },
};

export function clipTexts(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? TEXTS.ko : TEXTS.en;
}

// Whole minutes, then whole hours, then whole days.
export function ageLabel(at, now, texts) {
  const m = Math.floor((now - at) / 60000);
  if (m < 1) return texts.justNow;
  if (m < 60) return texts.minutes(m);
  const h = Math.floor(m / 60);
  if (h < 24) return texts.hours(h);
  return texts.days(Math.floor(h / 24));
}

export function sizeLabel(clip, texts) {
  return clip.width && clip.height ? texts.image + ' · ' + clip.width + '×' + clip.height : texts.image;
}

// Digits grouped as the page's language does; a tag that is not one ("C" under a bare C locale) falls back to the
// engine's own, rather than throwing and leaving the list unrendered.
export function charLabel(n, texts, language) {
  let locale;
  try {
    [locale] = Intl.getCanonicalLocales(language || []);
  } catch {
    locale = undefined;
  }
  return texts.chars(Number(n).toLocaleString(locale));
}

// The row's title: an image's label, or the preview with each run of white space made one blank.
export function rowTitle(clip, texts) {
  if (clip.kind === 'image') return sizeLabel(clip, texts);
  return String(clip.preview || '').replace(/\s+/g, ' ').trim();
}

// The preview text, with "…" when the text goes on past it.
export function previewText(clip) {
  const preview = String(clip.preview || '');
  return clip.chars > [...preview].length ? preview + '…' : preview;
}

// The list's behaviour. `invoke(cmd, args)` answers a promise; `timers` holds setTimeout and clearTimeout;
// `now()` is the time in milliseconds; `toast(text, ms?)`, `hide()`, `reset()` and `render()` are the page's.
export function createClipSurface({ invoke, timers, now, texts, toast, hide, reset, render }) {
  const s = { clips: [], sel: 0, armedAt: 0, lapse: null, query: '' };

  const errorText = (e) => (e && e.message !== undefined ? e.message : String(e));
  const armed = () => s.armedAt > 0 && now() - s.armedAt < CLEAR_ARM_MS;

  async function load(query = s.query) {
    s.query = query;
    let clips = [];
    try {
      clips = await invoke('palette_clips', { query });
      if (!Array.isArray(clips)) clips = [];
    } catch {
      clips = [];
    }
    if (query !== s.query) return;
    s.clips = clips;
    s.sel = Math.max(0, Math.min(s.sel, clips.length - 1));
    render();
  }

  async function use(index, paste) {
    const clip = s.clips[index];
    if (!clip) return;
    s.sel = index;
    let outcome;
    try {
      outcome = await invoke('palette_clip_use', { id: clip.id, paste });
    } catch (e) {
      toast(errorText(e));
      return;
    }
    if (outcome === 'pasted') {
      reset();
      return;
    }
    const denied = outcome === 'no-permission';
    toast(denied ? texts.noPermission : texts.copied, denied ? HIDE_AFTER_NO_PERMISSION_MS : undefined);
    timers.setTimeout(() => {
      hide();
      reset();
    }, denied ? HIDE_AFTER_NO_PERMISSION_MS : HIDE_AFTER_MS);
  }

  async function remove() {
    const clip = s.clips[s.sel];
    if (!clip) return;
    try {
      await invoke('palette_clip_delete', { id: clip.id });
      toast(texts.deleted);
    } catch (e) {
      toast(errorText(e));
    }
    await load();
  }

  async function clear() {
    if (!armed()) {
      s.armedAt = now();
      if (s.lapse !== null) timers.clearTimeout(s.lapse);
      s.lapse = timers.setTimeout(() => {
        s.lapse = null;
        render();
      }, CLEAR_LAPSE_MS);
      render();
      return;
    }
    s.armedAt = 0;
    if (s.lapse !== null) timers.clearTimeout(s.lapse);
    s.lapse = null;
    try {
      await invoke('palette_clip_clear', {});
      toast(texts.cleared);
    } catch (e) {
      toast(errorText(e));
    }
    await load();
  }

  return {
    state: s,
    armed,
    load,
    use,
    remove,
    clear,
    move(step) {
      if (s.clips.length === 0) return;
      s.sel = (s.sel + step + s.clips.length) % s.clips.length;
      render();
    },
    resetState() {
      s.sel = 0;
      s.armedAt = 0;
      if (s.lapse !== null) timers.clearTimeout(s.lapse);
      s.lapse = null;
    },
  };
}
