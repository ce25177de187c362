// The motion shared by the call's two faces (the palette's card and the island's pill): a level wave that rises
// at once and falls gently, two springs that follow the voice, and the outline they bend.

export function clampLevel(v) {
  return typeof v === 'number' && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

export function quietWave(bars) {
  return { level: 0, smoothed: 0, history: new Array(bars).fill(0) };
}

// A level report: anything but a number counts as silence.
export function pushLevel(wave, v) {
  const x = clampLevel(v);
  const smoothed = x > wave.smoothed ? x : 0.6 * wave.smoothed + 0.4 * x;
  return { level: x, smoothed, history: wave.history.slice(1).concat(smoothed) };
}

// "in" while the agent listens, "out" while it speaks, else still.
export function flowOf(phase) {
  if (phase === 'listening' || phase === 'holding' || phase === 'asking') return 'in';
  if (phase === 'speaking') return 'out';
  return 'still';
}

export function glyphOf(name) {
  const first = Array.from(String(name || '').trim())[0];
  return first ? first.toUpperCase() : '?';
}

export function restShape() {
  return { swell: 0, oval: 0, lobe: 0, phase: 0 };
}

// A closed outline of `points` points around (cx, cy), coordinates with two decimals.
export function outline(points, r, cx, cy, shape) {
  const parts = [];
  for (let i = 0; i < points; i++) {
    const t = (2 * Math.PI * i) / points;
    const k = r * (1 + shape.swell + shape.oval * Math.cos(2 * (t - shape.phase)) +
      shape.lobe * Math.cos(3 * (t + 0.7 * shape.phase)));
    parts.push((i ? 'L' : 'M') + (cx + k * Math.cos(t)).toFixed(2) + ' ' + (cy + k * Math.sin(t)).toFixed(2));
  }
  return parts.join(' ') + ' Z';
}

export function newMotion() {
  return { voice: { x: 0, v: 0 }, output: { x: 0, v: 0 }, angle: 0 };
}

function spring(s, target, stiffness, damping, dt) {
  const v = s.v + (stiffness * (target - s.x) - damping * s.v) * dt;
  return { x: s.x + v * dt, v };
}

// One animation frame (at most 50 ms counted): the springs, the outline angle and the shapes of body and ring.
export function stepMotion(m, dtSeconds, nowMs, level, flow) {
  const dt = Math.min(0.05, Math.max(0, dtSeconds));
  const breath = flow === 'out' ? 0.35 + 0.25 * Math.sin(nowMs / 260) : 0;
  const voice = spring(m.voice, flow === 'in' ? Math.pow(level, 0.6) : 0, 320, 18, dt);
  const output = spring(m.output, flow === 'out' ? Math.max(level, breath) : 0, 90, 9, dt);
  const moving = Math.abs(voice.x) + Math.abs(output.x);
  const angle = m.angle + dt * (0.6 + moving * 2.2);
  const body = { swell: voice.x * 0.05 + output.x * 0.04, oval: voice.x * 0.06 + output.x * 0.08,
    lobe: voice.x * 0.04 + output.x * 0.03, phase: angle };
  const ring = { swell: output.x * 0.16 - voice.x * 0.12, oval: body.oval * 0.6, lobe: body.lobe * 0.5, phase: angle * 0.8 };
  return { motion: { voice, output, angle }, body, ring, energy: Math.min(1, Math.max(0, moving)) };
}
