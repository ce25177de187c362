// The gadget page's words in Korean and English, and the formatting of its figures.

export const TEXTS = {
  ko: {
    loading: '불러오는 중…', cpu: 'CPU', gpu: 'GPU', memory: '메모리', network: '네트워크', disk: '디스크',
    battery: '배터리', system: '시스템', user: '사용자', sys: '시스템', idle: '유휴', efficiency: '효율 코어',
    performance: '성능 코어', cores: '코어', processes: '프로세스', usage: '사용률', renderer: '렌더러',
    tiler: '타일러', gpuMemory: '사용 중인 메모리', pressure: '압력', used: '메모리', app: '앱', wired: '와이어드',
    compressed: '압축됨', appUsed: '앱이 쓰는 메모리', cache: '캐시와 버퍼', free: '여유', pageIn: '페이지 입력', pageOut: '페이지 출력', swap: '사용된 스왑 공간',
    down: '받기', up: '보내기', total: '켠 뒤 합계', available: '사용 가능', load: '부하 평균',
    uptime: '컴퓨터 가동시간', charging: '충전 중', onAc: '전원 연결됨', onBattery: '배터리 사용 중',
    left: '{} 남음', toFull: '{} 뒤 완충', days: '{}일 {}시간', hours: '{}시간 {}분', minutes: '{}분',
    levels: { normal: '정상', warn: '주의', critical: '위험' },
    nothing: '켠 모듈이 없어요 — 가젯 설정에서 고르세요.', settings: '가젯 설정',
    'activity-monitor': '시스템 모니터', console: '로그', terminal: '터미널', 'system-information': '시스템 정보',
    'disk-utility': '디스크',
  },
  en: {
    loading: 'Loading…', cpu: 'CPU', gpu: 'GPU', memory: 'Memory', network: 'Network', disk: 'Disk',
    battery: 'Battery', system: 'System', user: 'User', sys: 'System', idle: 'Idle', efficiency: 'Efficiency cores',
    performance: 'Performance cores', cores: 'cores', processes: 'Processes', usage: 'Usage', renderer: 'Renderer',
    tiler: 'Tiler', gpuMemory: 'Memory in use', pressure: 'Pressure', used: 'Memory', app: 'App', wired: 'Wired',
    compressed: 'Compressed', appUsed: 'Used by apps', cache: 'Cache and buffers', free: 'Free', pageIn: 'Page ins', pageOut: 'Page outs', swap: 'Swap used',
    down: 'Down', up: 'Up', total: 'Since boot', available: 'available', load: 'Load average', uptime: 'Uptime',
    charging: 'Charging', onAc: 'On power adapter', onBattery: 'On battery',
    left: '{} left', toFull: '{} to full', days: '{}d {}h', hours: '{}h {}m', minutes: '{}m',
    levels: { normal: 'Normal', warn: 'Warning', critical: 'Critical' },
    nothing: 'No modules on — pick some in Gadget settings.', settings: 'Gadget settings',
    'activity-monitor': 'System Monitor', console: 'Logs', terminal: 'Terminal',
    'system-information': 'System Information', 'disk-utility': 'Disks',
  },
};

export function textsFor(language) {
  return String(language || 'ko').toLowerCase().startsWith('ko') ? TEXTS.ko : TEXTS.en;
}

// A template with each {} replaced by the next argument.
export function fill(template, ...args) {
  let i = 0;
  return template.replace(/\{\}/g, () => String(args[i++]));
}

// Halves go up, as the percent texts of the rest of the system round.
export function percent(value) {
  return Math.round(Number.isFinite(value) ? value : 0) + '%';
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function bytes(n, digits = 1) {
  if (n === undefined || n === null || !Number.isFinite(n)) return '–';
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // Whole numbers up to megabytes; gigabytes and terabytes with `digits` decimals.
  const text = unit < 3 ? String(Math.round(value)) : value.toFixed(digits);
  return text + ' ' + UNITS[unit];
}

export function rate(n) {
  return bytes(n) + '/s';
}

export function duration(seconds, t) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (d > 0) return fill(t.days, d, h);
  if (h > 0) return fill(t.hours, h, m);
  return fill(t.minutes, m);
}

// The colour token of a memory-pressure level.
export function levelColour(level) {
  if (level === 'critical') return 'bad';
  if (level === 'warn') return 'warn';
  return 'ok';
}
