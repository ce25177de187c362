// The launcher's texts, Korean when the web view's language is Korean and English otherwise. Key hints name this
// desktop's keys: Ctrl where the command key would be, Shift for ⇧.

const KO = {
  placeholder: 'vantu 에게 맡길 일 · 찾을 것',
  start: '시작', open: '열기', actions: '동작', close: '닫기', run: '실행', newLine: '줄 바꿈',
  kinds: { conversation: '대화', agent: '에이전트', space: '스페이스', command: '명령', saved: '저장한 명령' },
  listening: '듣는 중… 떼면 멈춰요',
  noSpeech: '이 컴퓨터에서는 음성 인식을 쓸 수 없어요',
  newChat: '새 대화', copyLink: '링크 복사', startTask: '이 글로 새 작업', searchConsole: '콘솔에서 검색',
  copied: '링크를 복사했어요',
  contextOff: '지금 보던 창을 함께 맡기기 (Ctrl+I)',
  contextOn: '지금 보던 창을 함께 맡겨요 (Ctrl+I 로 빼기)',
  panelTitle: (subject) => '“' + subject + '” 동작',
  blanks: '빈칸을 채우고 ↵ — ⇥ 다음 빈칸',
  snippet: (name) => '「' + name + '」 펼치기',
  later: { '10m': '10분 뒤 맡기기', '1h': '1시간 뒤 맡기기', tomorrow: '내일 오전 9시에 맡기기' },
  voiceErrors: {
    'speech-denied': '음성 인식 권한이 꺼져 있어요 — 데스크톱 설정의 개인 정보에서 vantu 를 켜 주세요',
    'mic-denied': '마이크 권한이 꺼져 있어요 — 데스크톱 설정의 개인 정보 › 마이크에서 vantu 를 켜 주세요',
    unavailable: '지금은 음성 인식을 쓸 수 없어요',
    'no-microphone': '마이크를 찾지 못했어요',
    'audio-start': '마이크를 켜지 못했어요',
    'no-speech': '말이 들리지 않았어요',
    'press-again': '권한을 받았어요 — 단축키를 다시 누르고 말해 주세요',
    failed: '음성 인식이 멈췄어요',
  },
};

const EN = {
  placeholder: 'Ask vantu · search',
  start: 'start', open: 'open', actions: 'actions', close: 'close', run: 'Run', newLine: 'new line',
  kinds: { conversation: 'Chat', agent: 'Agent', space: 'Space', command: 'Command', saved: 'Saved' },
  listening: 'Listening… release to stop',
  noSpeech: "Speech recognition isn't available here",
  newChat: 'New chat', copyLink: 'Copy link', startTask: 'Start a task with this', searchConsole: 'Search in console',
  copied: 'Link copied',
  contextOff: 'Add the window you were looking at (Ctrl+I)',
  contextOn: 'The current window will be added (Ctrl+I to remove)',
  panelTitle: (subject) => 'Actions for “' + subject + '”',
  blanks: 'Fill in the blanks and press ↵ — ⇥ next blank',
  snippet: (name) => 'expand “' + name + '”',
  later: { '10m': 'Start in 10 minutes', '1h': 'Start in 1 hour', tomorrow: 'Start tomorrow at 9 AM' },
  voiceErrors: {
    'speech-denied': "Speech recognition is off — turn on vantu in your desktop's Settings › Privacy",
    'mic-denied': "Microphone access is off — turn on vantu in your desktop's Settings › Privacy › Microphone",
    unavailable: "Speech recognition isn't available right now",
    'no-microphone': 'No microphone found',
    'audio-start': "Couldn't start the microphone",
    'no-speech': "Didn't hear anything",
    'press-again': 'Permission granted — press the shortcut again and speak',
    failed: 'Speech recognition stopped',
  },
};

export function textsFor(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? KO : EN;
}

// The message of a voice error; any kind it does not know reads as "failed".
export function voiceErrorText(t, kind) {
  return Object.prototype.hasOwnProperty.call(t.voiceErrors, kind) ? t.voiceErrors[kind] : t.voiceErrors.failed;
}
