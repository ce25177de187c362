// The test console's "이 컴퓨터" page (/me/settings?tab=computer): the folders agents may work in, the local tools
// registered for them, the standing allowances, the saved versions of their files and the access log, each through
// the host's local-access commands. The host never runs a tool or writes a version here; it keeps the lists.
(function (root, factory) {
  'use strict';
  const pages = typeof module === 'object' && module.exports ? require('./pages.js') : root && root.VantuConsolePages;
  const local = factory(pages);
  if (typeof module === 'object' && module.exports) module.exports = local;
  else if (root) root.VantuConsoleLocal = local;
})(typeof window !== 'undefined' ? window : undefined, function (pages) {
  'use strict';

  const { el, errorText } = pages;
  const EVENT_WORDS = {
    'folder-connected': '폴더 연결',
    'folder-disconnected': '폴더 연결 끊음',
    'tool-added': '도구 등록',
    'tool-removed': '도구 지움',
    'allow-revoked': '허용 취소',
    'version-restored': '버전 되돌림',
  };
  const KIND_WORDS = { mcp: 'MCP 서버', script: '스크립트' };

  function when(seconds) {
    return Number.isFinite(seconds) ? new Date(seconds * 1000).toLocaleString('ko-KR') : '';
  }

  // One line of the access log: when, what, and what it touched.
  function auditText(entry) {
    if (!entry || typeof entry !== 'object') return String(entry);
    const what = EVENT_WORDS[entry.event] || entry.event || '?';
    const parts = [when(entry.at), what];
    for (const key of ['requester', 'path', 'tool', 'kind', 'outcome']) if (entry[key] != null) parts.push(String(entry[key]));
    return parts.filter(Boolean).join(' · ');
  }

  function sizeText(bytes) {
    if (!Number.isFinite(bytes)) return '';
    return bytes < 1024 ? bytes + ' B' : (bytes / 1024).toFixed(1) + ' KB';
  }

  // The arguments typed in one field, split at spaces; a quoted part keeps its spaces.
  function splitArgs(text) {
    const out = [];
    const re = /"([^"]*)"|(\S+)/g;
    let m;
    while ((m = re.exec(text || ''))) out.push(m[1] !== undefined ? m[1] : m[2]);
    return out;
  }

  function computerPage(ctx) {
    const { doc, call } = ctx;
    const status = el(doc, 'p', { class: 'status', id: 'local-status', role: 'status' });
    const say = (text, bad) => { status.textContent = text; status.classList.toggle('bad', !!bad); };
    const folders = el(doc, 'ul', { id: 'local-folders' });
    const tools = el(doc, 'ul', { id: 'local-tools' });
    const allow = el(doc, 'ul', { id: 'local-allow' });
    const versions = el(doc, 'ul', { id: 'local-versions' });
    const audit = el(doc, 'ol', { id: 'local-audit', class: 'log' });
    const folderPick = el(doc, 'select', { id: 'tool-folder' });

    // A command whose answer changes the lists: say how it went, then read them again.
    async function act(cmd, args, done) {
      const a = await call(cmd, args);
      if (!a.ok) say(errorText(a), true);
      else if (a.value === null && cmd.endsWith('_add')) say('취소했어요');
      else say(done(a.value));
      await refresh();
    }
    const button = (label, onClick, props) => el(doc, 'button', Object.assign({ on: { click: onClick } }, props), label);
    const empty = (list, text) => { if (!list.children.length) list.append(el(doc, 'li', { class: 'note' }, text)); };

    async function refresh() {
      const [got, listed] = await Promise.all([call('host_local_status'), call('host_local_versions')]);
      for (const list of [folders, tools, allow, audit, versions]) list.replaceChildren();
      folderPick.replaceChildren();
      if (!got.ok) { say(errorText(got), true); return; }
      const s = got.value;
      const folderName = (id) => (s.folders.find((f) => f.id === id) || {}).name || id;
      for (const f of s.folders) {
        folders.append(el(doc, 'li', {}, el(doc, 'b', {}, f.name), ' ', el(doc, 'span', { class: 'note' }, f.path), ' ',
          button('연결 끊기', () => act('host_local_folder_remove', { id: f.id }, () => '연결을 끊었어요: ' + f.name))));
        folderPick.append(el(doc, 'option', { value: f.id }, f.name));
      }
      empty(folders, '연결한 폴더가 없어요');
      for (const t of s.tools) {
        tools.append(el(doc, 'li', {}, el(doc, 'b', {}, t.name), ' ', el(doc, 'span', { class: 'pill' }, KIND_WORDS[t.kind] || t.kind),
          ' ', el(doc, 'code', {}, [t.command, ...t.args].join(' ')), ' ', el(doc, 'span', { class: 'note' }, '· ' + folderName(t.folderId)),
          ' ', button('지우기', () => act('host_local_tool_remove', { id: t.id }, () => '지웠어요: ' + t.name))));
      }
      empty(tools, '등록한 도구가 없어요');
      for (const a of s.allow) {
        allow.append(el(doc, 'li', {}, `${a.kind} · ${folderName(a.folderId)} · ${when(a.addedAt)} `,
          button('취소', () => act('host_local_allow_revoke', { kind: a.kind, folderId: a.folderId }, () => '허용을 취소했어요'))));
      }
      empty(allow, '없어요: 에이전트가 "항상 허용"을 받으면 여기 보여요');
      for (const entry of s.recent) audit.append(el(doc, 'li', {}, auditText(entry)));
      empty(audit, '아직 기록이 없어요');
      if (!listed.ok) versions.append(el(doc, 'li', { class: 'bad' }, errorText(listed)));
      else for (const v of listed.value) {
        versions.append(el(doc, 'li', {}, el(doc, 'b', {}, `${v.folderName}/${v.path}`), ' ',
          el(doc, 'span', { class: 'note' }, `${when(v.savedAt)} · ${sizeText(v.size)} · ${v.requester}`), ' ',
          button('되돌리기', () => act('host_local_restore', { id: v.id }, (r) => `되돌렸어요: ${r.folderName}/${r.path} (${when(r.savedAt)} 버전)`))));
      }
      empty(versions, '저장된 버전이 없어요');
    }

    const name = el(doc, 'input', { id: 'tool-name', value: '인사', placeholder: '이름' });
    const kind = el(doc, 'select', { id: 'tool-kind' },
      ...Object.entries(KIND_WORDS).map(([k, label]) => el(doc, 'option', { value: k, selected: k === 'script' }, label)));
    const args = el(doc, 'input', { id: 'tool-args', placeholder: '인자 (띄어 쓰기로 나눠요)' });
    const register = button('도구 등록…', () => {
      if (!folderPick.value) { say('먼저 폴더를 연결하세요', true); return; }
      act('host_local_tool_add', { kind: kind.value, name: name.value, args: splitArgs(args.value), folderId: folderPick.value },
        (t) => '등록했어요: ' + t.name);
    }, { id: 'tool-add' });

    refresh();
    return el(doc, 'div', { class: 'pages' }, status,
      el(doc, 'section', {}, el(doc, 'h2', {}, '연결한 폴더'),
        el(doc, 'p', { class: 'note' }, '에이전트가 이 컴퓨터에서 일할 수 있는 폴더예요.'), folders,
        el(doc, 'div', { class: 'row' }, button('폴더 연결…', () => act('host_local_folder_add', {}, (f) => '연결했어요: ' + f.name), { id: 'folder-add' }))),
      el(doc, 'section', {}, el(doc, 'h2', {}, '로컬 도구'), tools,
        el(doc, 'div', { class: 'row' }, name, kind, folderPick, args, register),
        el(doc, 'p', { class: 'note' }, '실행 파일을 고르면 등록할 내용을 한 번 더 보여 줘요. 등록해도 실행할 때마다 다시 물어요.')),
      el(doc, 'section', {}, el(doc, 'h2', {}, '파일 버전'),
        el(doc, 'p', { class: 'note' }, '에이전트가 바꾸기 전에 남긴 파일이에요. 되돌리면 지금 파일도 "되돌리기" 버전으로 남아요.'), versions),
      el(doc, 'section', {}, el(doc, 'h2', {}, '접근 기록'), audit,
        el(doc, 'div', { class: 'row' }, button('기록 파일 보기', async () => {
          const a = await call('host_local_audit_open');
          say(a.ok ? '' : errorText(a), !a.ok);
        }), button('새로 고침', () => refresh()))),
      el(doc, 'section', {}, el(doc, 'h2', {}, '허용'), allow));
  }

  return { auditText, splitArgs, sizeText, computerPage };
});
