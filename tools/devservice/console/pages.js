// The test console's pages beyond the contract: a settings page and a demo of each host surface, each built on the
// host commands a console calls. Plain DOM, no framework; answers and refusals are shown as the host gives them.
(function (root, factory) {
  'use strict';
  const pages = factory();
  if (typeof module === 'object' && module.exports) module.exports = pages;
  else if (root) root.VantuConsolePages = pages;
})(typeof window !== 'undefined' ? window : undefined, function () {
  'use strict';

  const SHORTCUTS = [
    ['launcherShortcut', '빠른 실행'],
    ['paletteShortcut', '명령 창'],
    ['captureShortcut', '화면 캡처해 맡기기'],
    ['selectionShortcut', '고른 글로 맡기기'],
    ['voiceShortcut', '누르고 말하기'],
    ['clipboardShortcut', '클립보드 기록'],
    ['miniShortcut', '작은 창 내리기'],
  ];
  const SWITCHES = [
    ['launchAtLogin', '로그인 시 자동 실행'],
    ['closeToTray', '창을 닫으면 트레이로'],
    ['workIsland', '작업 섬 보이기'],
    ['followAccent', '시스템 강조색 따르기'],
    ['spotlightIndex', '에이전트와 대화를 명령 창에서 찾기'],
  ];
  const SOURCES = [
    ['apps', '앱'], ['files', '파일'], ['settings', '시스템 설정'],
    ['calculator', '계산기'], ['web', '웹 검색'], ['clipboard', '클립보드 기록'],
  ];
  const SOUNDS = ['Basso', 'Blow', 'Bottle', 'Frog', 'Funk', 'Glass', 'Hero', 'Morse', 'Ping', 'Pop', 'Purr', 'Sosumi',
    'Submarine', 'Tink'];
  const KIND_WORDS = { vantu: 'vantu의 다른 단축키', menu: '메뉴', system: '시스템 단축키' };
  const STATE_WORDS = { granted: '켜짐', denied: '꺼짐', notAsked: '아직' };
  const TASK_STEPS = 20;
  const PHASE_WORDS = { preparing: '마이크 준비 중', listening: '듣는 중', working: '생각하는 중', speaking: '말하는 중',
    ended: '끊었어요', error: '오류', unavailable: '마이크 없음' };
  // What the console publishes for the launcher to find besides its own rows: pages of this console and one of
  // the launcher's commands.
  const LAUNCHER_ITEMS = [
    { kind: 'agent', title: '데모 에이전트 7', subtitle: '테스트 콘솔', path: '/agents/7', altPath: '/agents/7?chat=new' },
    { kind: 'conversation', title: '데모 작업 42', subtitle: '테스트 콘솔', path: '/tasks/42' },
    { kind: 'space', title: '데모 이 컴퓨터', subtitle: '폴더와 도구', path: '/me/settings?tab=computer' },
    { kind: 'command', title: '데모 설정 열기', subtitle: '콘솔 명령', command: 'settings' },
  ];

  // A stored chord as people write it: "Control+Super+KeyV" → "Ctrl+Super+V", modifiers in the order Ctrl, Alt,
  // Shift, Super whatever the stored order; the host parses either form.
  const MODIFIER_WORDS = [
    [['control', 'ctrl', 'cmdorctrl', 'commandorcontrol'], 'Ctrl'],
    [['alt', 'option'], 'Alt'],
    [['shift'], 'Shift'],
    [['super', 'cmd', 'command', 'meta'], 'Super'],
  ];
  const KEY_WORDS = { Tab: 'Tab', Space: 'Space', Enter: 'Enter', Backspace: 'Backspace', Escape: 'Esc',
    ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→', Comma: ',', Period: '.', Slash: '/', Equal: '=',
    Minus: '-' };
  function keyLabel(part) {
    if (KEY_WORDS[part]) return KEY_WORDS[part];
    const bare = part.replace(/^(Key|Digit)/, '');
    return (bare !== part && [...bare].length === 1 ? bare : part).toUpperCase();
  }
  function chordLabel(text) {
    const held = new Set();
    let key = '';
    for (const raw of String(text || '').split('+')) {
      const part = raw.trim();
      if (!part) continue;
      const modifier = MODIFIER_WORDS.find(([names]) => names.includes(part.toLowerCase()));
      if (modifier) held.add(modifier[1]);
      else key = keyLabel(part);
    }
    const words = MODIFIER_WORDS.map(([, word]) => word).filter((word) => held.has(word));
    return [...words, ...(key ? [key] : [])].join('+');
  }

  // The feed of a demo task at step `step` of `steps`: running with its progress, then done; the balance falls
  // from 12 by half a credit a step, through the demo profile's alert line at 10.
  function taskFeed(task, step, steps) {
    const done = step >= steps;
    const balance = Math.max(0, 12 - step * 0.5);
    return {
      running: done ? 0 : 1,
      awaiting: 0,
      recent: [{ title: task.title, path: task.path, running: !done }],
      progress: done ? null : Math.round((step / steps) * 100),
      credits: { balance, usedToday: 12 - balance },
    };
  }

  function doneNotification(task) {
    return {
      id: 'demo-' + task.id,
      title: '작업이 끝났어요',
      body: task.title,
      thread: 'demo-tasks',
      level: 'active',
      path: task.path,
      actions: [{ id: 'open', label: '열기' }, { id: 'later', label: '나중에' }],
      reply: { label: '답장', button: '보내기', placeholder: '에이전트에게 한마디' },
    };
  }

  // "1.0.0" -> "1.0.1"; anything else -> "1.0.1".
  function nextVersion(version) {
    const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(version || '');
    return m ? `${m[1]}.${m[2]}.${Number(m[3]) + 1}` : '1.0.1';
  }

  function newId(prefix) {
    return prefix + Math.random().toString(16).slice(2, 10);
  }

  // ---- DOM helpers ----

  function el(doc, tag, props, ...children) {
    const node = doc.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (k === 'on') for (const [ev, fn] of Object.entries(v)) node.addEventListener(ev, fn);
      else if (k === 'class') node.className = v;
      else if (k in node) node[k] = v;
      else node.setAttribute(k, v);
    }
    for (const c of children) if (c != null) node.append(c);
    return node;
  }

  function errorText(answer) {
    return String(answer.error).replace(/^Error: /, '');
  }

  // ---- the settings page ----

  function settingsPage(ctx) {
    const { doc, call } = ctx;
    const view = el(doc, 'div', { class: 'pages' });
    const status = el(doc, 'p', { class: 'status', id: 'settings-status', role: 'status' });
    const say = (text, bad) => { status.textContent = text; status.classList.toggle('bad', !!bad); };

    async function setPreferences(patch) {
      const answer = await call('host_preferences_set', { preferences: patch });
      if (answer.ok) { say('저장했어요'); showReport(answer.value); } else say(errorText(answer), true);
      return answer;
    }

    const report = el(doc, 'pre', { class: 'note', id: 'shortcut-report' });
    function showReport(prefs) {
      report.textContent = [prefs.shortcutErrors, prefs.shortcutNote].filter(Boolean).join('\n');
    }

    const shortcuts = el(doc, 'section', {}, el(doc, 'h2', {}, '단축키'));
    const general = el(doc, 'section', {}, el(doc, 'h2', {}, '일반'));
    const gadget = el(doc, 'section', {}, el(doc, 'h2', {}, '명령 창과 가젯'));
    const perms = el(doc, 'section', {}, el(doc, 'h2', {}, '권한'));
    const diag = el(doc, 'section', {}, el(doc, 'h2', {}, '진단'));
    view.append(status, shortcuts, general, gadget, perms, diag);

    (async () => {
      const got = await call('host_preferences_get');
      if (!got.ok) { say(errorText(got), true); return; }
      const prefs = got.value;
      for (const [key, label] of SHORTCUTS) {
        const note = el(doc, 'span', { class: 'note' });
        const shown = chordLabel(prefs[key]);
        const input = el(doc, 'input', { id: 'shortcut-' + key, value: shown, placeholder: '없음', spellcheck: false });
        const apply = el(doc, 'button', {
          on: {
            click: async () => {
              // An untouched field keeps the stored form.
              const chord = input.value === shown ? prefs[key] || '' : input.value;
              const checked = await call('host_shortcut_check', { key, shortcut: chord });
              if (!checked.ok) { note.textContent = errorText(checked); return; }
              const c = checked.value;
              if (!c.valid || c.conflict) {
                note.textContent = c.conflict ? `겹쳐요: ${c.conflict.name} (${KIND_WORDS[c.conflict.kind] || c.conflict.kind})` : '쓸 수 없는 조합이에요';
                return;
              }
              const set = await setPreferences({ [key]: chord });
              note.textContent = set.ok ? '바꿨어요' : errorText(set);
            },
          },
        }, '바꾸기');
        shortcuts.append(el(doc, 'div', { class: 'row' }, el(doc, 'label', { htmlFor: input.id }, label), input, apply, note));
      }
      shortcuts.append(report);
      showReport(prefs);

      for (const [key, label] of SWITCHES) {
        const box = el(doc, 'input', { type: 'checkbox', id: 'pref-' + key, checked: !!prefs[key] });
        box.addEventListener('change', async () => {
          const set = await setPreferences({ [key]: box.checked });
          if (!set.ok) box.checked = !box.checked;
        });
        general.append(el(doc, 'div', { class: 'row' }, box, el(doc, 'label', { htmlFor: box.id }, label)));
      }
      const sound = el(doc, 'select', { id: 'pref-doneSound' }, el(doc, 'option', { value: '' }, '없음'),
        ...SOUNDS.map((name) => el(doc, 'option', { value: name, selected: prefs.doneSound === name }, name)));
      sound.addEventListener('change', () => setPreferences({ doneSound: sound.value }));
      general.append(el(doc, 'div', { class: 'row' }, el(doc, 'label', { htmlFor: sound.id }, '작업이 끝나면 소리'), sound));
      const credit = el(doc, 'input', { type: 'number', id: 'pref-creditAlertBelow', min: 0, step: 1, value: prefs.creditAlertBelow ?? '' });
      credit.addEventListener('change', () => setPreferences({ creditAlertBelow: Number(credit.value) || 0 }));
      general.append(el(doc, 'div', { class: 'row' }, el(doc, 'label', { htmlFor: credit.id }, '크레딧 알림 기준'), credit));
    })();

    (async () => {
      const got = await call('host_gadget_get');
      if (!got.ok) { gadget.append(el(doc, 'p', { class: 'note' }, errorText(got))); return; }
      const palette = Object.assign({}, got.value.palette);
      const launcher = el(doc, 'input', { type: 'checkbox', id: 'gadget-launcher', checked: !!got.value.launcher });
      const menuBar = el(doc, 'input', { type: 'checkbox', id: 'gadget-menuBar', checked: !!got.value.menuBar });
      const send = async (config, box) => {
        const set = await call('host_gadget_set', { config });
        if (set.ok) say('저장했어요'); else { say(errorText(set), true); if (box) box.checked = !box.checked; }
      };
      launcher.addEventListener('change', () => send({ launcher: launcher.checked }, launcher));
      menuBar.addEventListener('change', () => send({ menuBar: menuBar.checked }, menuBar));
      gadget.append(el(doc, 'div', { class: 'row' }, menuBar, el(doc, 'label', { htmlFor: menuBar.id }, '트레이에 가젯 보이기')),
        el(doc, 'div', { class: 'row' }, launcher, el(doc, 'label', { htmlFor: launcher.id }, '빠른 실행 쓰기')),
        el(doc, 'h3', {}, '명령 창에서 찾을 것'));
      for (const [key, label] of SOURCES) {
        const box = el(doc, 'input', { type: 'checkbox', id: 'source-' + key, checked: !!palette[key] });
        box.addEventListener('change', () => { palette[key] = box.checked; send({ palette: Object.assign({}, palette) }, box); });
        gadget.append(el(doc, 'div', { class: 'row' }, box, el(doc, 'label', { htmlFor: box.id }, label)));
      }
    })();

    (async () => {
      const got = await call('host_permissions');
      if (!got.ok) { perms.append(el(doc, 'p', { class: 'note' }, errorText(got))); return; }
      for (const row of got.value) {
        const note = el(doc, 'span', { class: 'note' });
        const open = el(doc, 'button', {
          on: {
            click: async () => {
              const a = await call('host_open_permission_settings', { key: row.key });
              note.textContent = a.ok ? '' : errorText(a);
            },
          },
        }, '설정 열기');
        const state = row.count != null ? row.count + '개' : STATE_WORDS[row.state] || '알 수 없음';
        perms.append(el(doc, 'div', { class: 'row' }, el(doc, 'b', {}, row.label), el(doc, 'span', { class: 'pill' }, state),
          el(doc, 'span', { class: 'note' }, row.usedFor), open, note));
      }
    })();

    const diagNote = el(doc, 'span', { class: 'note', id: 'diagnostics-result' });
    diag.append(el(doc, 'div', { class: 'row' },
      el(doc, 'button', {
        id: 'diagnostics-export',
        on: {
          click: async () => {
            const a = await call('host_diagnostics_export');
            diagNote.textContent = a.ok ? (a.value ? '저장했어요: ' + a.value : '취소했어요') : errorText(a);
          },
        },
      }, '진단 정보 내보내기'),
      el(doc, 'button', {
        on: { click: async () => { const a = await call('host_logs_open'); diagNote.textContent = a.ok ? '' : errorText(a); } },
      }, '로그 폴더 열기'),
      diagNote));
    return view;
  }

  // ---- the demo on the home page ----

  function tasksPanel(ctx) {
    const { doc, call, demo } = ctx;
    const out = el(doc, 'span', { class: 'note', id: 'task-state' });
    const button = el(doc, 'button', { id: 'run-task' }, '작업 실행 (약 1분)');
    // Step length in ms; a test may shorten it.
    async function runTask(stepMs) {
      const n = (demo.tasks = (demo.tasks || 0) + 1);
      const task = { id: String(Date.now()), title: '데모 작업 ' + n, path: '/tasks/demo-' + n };
      demo.task = { title: task.title, step: 0, done: false };
      button.disabled = true;
      for (let step = 0; step <= TASK_STEPS; step++) {
        const feed = taskFeed(task, step, TASK_STEPS);
        const a = await call('host_tray_update', { feed });
        demo.task.step = step;
        out.textContent = a.ok ? (feed.progress == null ? '끝났어요' : `${feed.progress}% · 크레딧 ${feed.credits.balance}`) : errorText(a);
        if (step < TASK_STEPS) await new Promise((r) => setTimeout(r, stepMs));
      }
      const posted = await call('host_notify', { notification: doneNotification(task) });
      demo.task.done = true;
      demo.task.notified = posted.ok ? posted.value : errorText(posted);
      button.disabled = false;
    }
    demo.runTask = runTask;
    button.addEventListener('click', () => runTask(3000));
    return el(doc, 'section', {}, el(doc, 'h2', {}, '작업'),
      el(doc, 'p', { class: 'note' }, '진행률을 트레이에 보내요: 트레이 메뉴와 창 제목, 중간에 크레딧 알림(10 아래). ' +
        '이 창을 앞에 두면 끝날 때 소리가 나고, 다른 창을 보고 있으면 작업 섬과 "열기"·"나중에" 버튼이 있는 알림이 나와요.'),
      el(doc, 'div', { class: 'row' }, button, out));
  }

  // The call side: a call starts in the palette (its call tab), which hands it to this page as "call-start";
  // call.js then opens the microphone and reports. This panel shows what it reports and moves the call on.
  function callPanel(ctx) {
    const { doc, call, calls } = ctx;
    const phase = el(doc, 'span', { class: 'pill', id: 'call-phase' }, '통화 없음');
    const fill = el(doc, 'span');
    const level = el(doc, 'span', { class: 'level', id: 'call-level', title: '소리 크기' }, fill);
    const note = el(doc, 'span', { class: 'note', id: 'call-note' });
    const move = (p, label) => el(doc, 'button', {
      on: { click: async () => { note.textContent = calls && (await calls.setPhase(p)) ? '' : '걸린 통화가 없어요'; } },
    }, label);
    const open = el(doc, 'button', {
      id: 'call-open',
      on: { click: async () => { const a = await call('host_palette_open'); note.textContent = a.ok ? '' : errorText(a); } },
    }, '통화 걸기 (명령 창)');
    const hang = el(doc, 'button', {
      on: { click: async () => { note.textContent = calls && (await calls.hangUp()) ? '' : '걸린 통화가 없어요'; } },
    }, '끊기');
    const section = el(doc, 'section', {}, el(doc, 'h2', {}, '통화'),
      el(doc, 'p', { class: 'note' }, '"통화 걸기"로 명령 창이 열리면 Tab을 두 번 눌러 통화 탭으로 가세요: 통화가 걸리고 이 페이지가 마이크를 열어 ' +
        '단계와 소리 크기를 보내요. Esc로 명령 창을 닫으면 화면 오른쪽 위에 통화 섬이 보여요.'),
      el(doc, 'div', { class: 'row' }, open, phase, level, note),
      el(doc, 'div', { class: 'row' }, move('working', '생각하는 중'), move('speaking', '말하는 중'), move('listening', '듣는 중'),
        hang));
    const show = () => {
      const s = calls && calls.state;
      phase.textContent = s && s.phase ? PHASE_WORDS[s.phase] || s.phase : '통화 없음';
      phase.title = s && s.error ? s.error : '';
      const v = s && s.phase !== 'ended' ? s.lastLevel || 0 : 0;
      // Eased as the island's wave is, so that quiet speech still shows.
      fill.style.width = Math.round(Math.pow(Math.min(1, Math.max(0, v)), 0.6) * 100) + '%';
      level.dataset.level = v.toFixed(2);
    };
    show();
    const timer = setInterval(() => { if (!section.isConnected) clearInterval(timer); else show(); }, 150);
    return section;
  }

  // The launcher's chord as this desktop has it: a default the desktop holds gives way to another.
  function launcherChord(ctx) {
    const span = el(ctx.doc, 'span', { class: 'launcher-chord' }, '단축키');
    ctx.call('host_preferences_get').then((a) => {
      if (a.ok) span.textContent = a.value.launcherShortcut || '단축키 없음';
    });
    return span;
  }

  function launcherPanel(ctx) {
    const { doc, call } = ctx;
    const note = el(doc, 'span', { class: 'note', id: 'launcher-items-note' });
    const list = el(doc, 'ul', { id: 'launcher-items' },
      ...LAUNCHER_ITEMS.map((i) => el(doc, 'li', {}, el(doc, 'b', {}, i.title), ' ',
        el(doc, 'span', { class: 'note' }, i.path || '명령 ' + i.command))));
    const send = async (items) => {
      const a = await call('host_search_index_update', { items });
      note.textContent = a.ok ? (items.length ? `${items.length}개를 올렸어요` : '비웠어요') : errorText(a);
    };
    return el(doc, 'section', {}, el(doc, 'h2', {}, '빠른 실행 항목'),
      el(doc, 'p', { class: 'note' }, '콘솔이 빠른 실행(', launcherChord(ctx), ')에 올리는 항목이에요. 올린 뒤 빠른 실행에 "데모"를 쳐 보세요. ' +
        '앱을 다시 켜면 비어 있어요.'), list,
      el(doc, 'div', { class: 'row' },
        el(doc, 'button', { id: 'launcher-publish', on: { click: () => send(LAUNCHER_ITEMS) } }, '빠른 실행에 올리기'),
        el(doc, 'button', { on: { click: () => send([]) } }, '비우기'), note));
  }

  // POSTs to the dev service's script endpoint (loopback, plain text so that no preflight is needed).
  async function devConfig(ctx, body) {
    if (!ctx.platformUrl) return { ok: false, error: '서비스 주소를 몰라요' };
    try {
      const res = await fetch(ctx.platformUrl + '/__dev/config', { method: 'POST', body: JSON.stringify(body) });
      return res.ok ? { ok: true } : { ok: false, error: `${res.status} ${await res.text()}` };
    } catch (e) {
      return { ok: false, error: String(e) };
    }
  }

  function accountsPanel(ctx) {
    const { doc, call } = ctx;
    const list = el(doc, 'div', { id: 'accounts' });
    const note = el(doc, 'span', { class: 'note', id: 'accounts-note' });
    async function refresh() {
      const a = await call('host_accounts');
      list.replaceChildren();
      if (!a.ok) { list.append(el(doc, 'p', { class: 'note' }, errorText(a))); return; }
      for (const acc of a.value.accounts) {
        const active = acc.sub === a.value.active;
        const act = async (cmd) => {
          const r = await call(cmd, { sub: acc.sub });
          note.textContent = r.ok ? '' : errorText(r);
          refresh();
        };
        list.append(el(doc, 'div', { class: 'row' }, el(doc, 'b', {}, acc.name || acc.sub), el(doc, 'span', { class: 'note' }, acc.email || ''),
          active ? el(doc, 'span', { class: 'pill' }, '사용 중') : el(doc, 'button', { on: { click: () => act('host_account_switch') } }, '전환'),
          el(doc, 'button', { on: { click: () => act('host_account_remove') } }, '지우기')));
      }
    }
    const add = el(doc, 'button', {
      id: 'account-add',
      on: {
        click: async () => {
          // The identity server approves the second demo user for this one sign-in.
          const set = await devConfig(ctx, { user: 'u2' });
          if (!set.ok) { note.textContent = set.error; return; }
          const r = await call('host_account_add');
          await devConfig(ctx, { user: 'u1' });
          note.textContent = r.ok ? '' : errorText(r);
          refresh();
        },
      },
    }, '두 번째 데모 계정 추가');
    refresh();
    return el(doc, 'section', {}, el(doc, 'h2', {}, '계정'), list, el(doc, 'div', { class: 'row' }, add, note));
  }

  function outboxPanel(ctx) {
    const { doc, call } = ctx;
    const list = el(doc, 'ul', { id: 'outbox' });
    async function refresh() {
      const a = await call('host_outbox_list');
      list.replaceChildren();
      if (!a.ok) { list.append(el(doc, 'li', { class: 'note' }, errorText(a))); return; }
      if (!a.value.length) list.append(el(doc, 'li', { class: 'note' }, '비어 있어요: 빠른 실행(', launcherChord(ctx), ')에 글을 쓰고 Ctrl+K › "10분 뒤 맡기기"로 예약해 보세요.'));
      for (const item of a.value) {
        const due = item.dueAt ? new Date(item.dueAt * 1000).toLocaleString('ko-KR') : '연결되면';
        list.append(el(doc, 'li', {}, `${item.text} — ${due} `,
          el(doc, 'button', { on: { click: async () => { await call('host_outbox_remove', { id: item.id }); refresh(); } } }, '지우기')));
      }
    }
    refresh();
    return el(doc, 'section', {}, el(doc, 'h2', {}, '보낼 편지함'), list,
      el(doc, 'button', { on: { click: refresh } }, '새로 고침'));
  }

  function savedPanel(ctx) {
    const { doc, call } = ctx;
    const list = el(doc, 'ul', { id: 'saved' });
    const note = el(doc, 'span', { class: 'note' });
    let commands = [];
    async function store(next) {
      const a = await call('host_saved_commands_set', { commands: next });
      note.textContent = a.ok ? '' : errorText(a);
      if (a.ok) show(a.value);
    }
    function show(value) {
      commands = value;
      list.replaceChildren();
      for (const c of commands)
        list.append(el(doc, 'li', {}, el(doc, 'b', {}, c.name), ' ', el(doc, 'code', {}, c.body), ' ',
          el(doc, 'button', { on: { click: () => store(commands.filter((x) => x.id !== c.id)) } }, '지우기')));
    }
    call('host_saved_commands_get').then((a) => (a.ok ? show(a.value) : (note.textContent = errorText(a))));
    const name = el(doc, 'input', { id: 'saved-name', placeholder: '이름', value: '오늘 요약' });
    const body = el(doc, 'input', { id: 'saved-body', class: 'wide', value: '{date} 기준으로 {clipboard} 요약해 줘' });
    return el(doc, 'section', {}, el(doc, 'h2', {}, '저장한 명령'),
      el(doc, 'p', { class: 'note' }, '채울 자리: {date}, {clipboard}, {selection}. 명령 창에서 이름으로 찾아요.'), list,
      el(doc, 'div', { class: 'row' }, name, body,
        el(doc, 'button', { on: { click: () => store(commands.concat([{ id: newId('s'), name: name.value, body: body.value }])) } }, '저장'),
        note));
  }

  function servicePanel(ctx) {
    const { doc, call } = ctx;
    const note = el(doc, 'span', { class: 'note', id: 'publish-note' });
    const publish = el(doc, 'button', {
      on: {
        click: async () => {
          const version = nextVersion(ctx.version);
          const set = await devConfig(ctx, { publish: { version, notes: '데모 콘솔 ' + version } });
          if (!set.ok) { note.textContent = set.error; return; }
          const r = await call('host_console_update_check');
          if (!r.ok) { note.textContent = errorText(r); return; }
          ctx.version = version;
          note.textContent = r.value.updateAvailable
            ? `${version}을 올렸어요. 메뉴(F10)의 "콘솔 업데이트 확인…"으로 받아요.`
            : `${version}을 올렸지만 새 버전으로 보이지 않아요: ${JSON.stringify(r.value)}`;
        },
      },
    }, '콘솔 업데이트 올리기');
    const download = ctx.platformUrl
      // A plain link: the answer is an attachment, which the window saves as a download.
      ? el(doc, 'a', { class: 'button', href: ctx.platformUrl + '/__dev/download/vantu-demo.txt' }, '파일 받기')
      : null;
    return el(doc, 'section', {}, el(doc, 'h2', {}, '서비스'),
      el(doc, 'div', { class: 'row' }, download,
        el(doc, 'button', { on: { click: () => call('host_open_download_dir') } }, '받은 폴더 열기')),
      el(doc, 'div', { class: 'row' }, publish, note));
  }

  function homePanels(ctx) {
    return [tasksPanel(ctx), callPanel(ctx), launcherPanel(ctx), accountsPanel(ctx), outboxPanel(ctx), savedPanel(ctx),
      servicePanel(ctx)];
  }

  return { SHORTCUTS, TASK_STEPS, LAUNCHER_ITEMS, el, errorText, chordLabel, taskFeed, doneNotification, nextVersion, settingsPage,
    homePanels };
});
