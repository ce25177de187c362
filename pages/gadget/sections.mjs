// The gadget page's sections, built as DOM nodes from one reading. Every text that comes from the reading (names,
// brands, disk names) goes in as text, never as markup; icons load only from the application's own scheme.
// Colours are named by tokens (data-colour), which the style sheet maps to the light or dark scheme.
import { bytes, duration, fill, levelColour, percent, rate } from './texts.mjs';

const SVG = 'http://www.w3.org/2000/svg';
export const HISTORY_SLOTS = 60;
const RING_RADIUS = 21;

function el(doc, tag, className, text) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function coloured(node, colour) {
  if (colour) node.dataset.colour = colour;
  return node;
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, Number.isFinite(v) ? v : 0));
const withoutApple = (name) => String(name || '').replace(/^Apple /, '');

// Only the application's own icon addresses; anything else a process could name is not loaded.
export function safeIcon(url) {
  return typeof url === 'string' && url.startsWith('vantu:') ? url : null;
}

export function ring(doc, value, caption, colour, text) {
  const box = el(doc, 'div', 'ring');
  const svg = doc.createElementNS(SVG, 'svg');
  svg.setAttribute('width', '52');
  svg.setAttribute('height', '52');
  svg.setAttribute('viewBox', '0 0 52 52');
  const track = doc.createElementNS(SVG, 'circle');
  const arc = doc.createElementNS(SVG, 'circle');
  for (const c of [track, arc]) {
    c.setAttribute('cx', '26');
    c.setAttribute('cy', '26');
    c.setAttribute('r', String(RING_RADIUS));
    c.setAttribute('fill', 'none');
    c.setAttribute('stroke-width', '5');
  }
  track.setAttribute('class', 'track');
  const length = 2 * Math.PI * RING_RADIUS;
  const share = clamp(value, 0, 100) / 100;
  arc.setAttribute('class', 'arc');
  arc.setAttribute('stroke-linecap', 'round');
  arc.setAttribute('stroke-dasharray', `${(length * share).toFixed(2)} ${length.toFixed(2)}`);
  // From the top, clockwise.
  arc.setAttribute('transform', 'rotate(-90 26 26)');
  if (share === 0) arc.setAttribute('visibility', 'hidden');
  coloured(arc, colour);
  svg.append(track, arc);
  const figure = el(doc, 'div', 'ring-figure');
  figure.append(svg, el(doc, 'span', 'ring-text', text ?? percent(value)));
  box.append(figure, el(doc, 'div', 'ring-caption', caption));
  return box;
}

export function row(doc, key, value, colour) {
  const line = el(doc, 'div', 'row');
  const left = el(doc, 'span', 'key');
  if (colour) left.append(coloured(el(doc, 'i', 'dot'), colour));
  left.append(doc.createTextNode(String(key)));
  line.append(left, el(doc, 'span', 'value', value));
  return line;
}

// Segments side by side, each as wide as its percent.
export function bar(doc, segments) {
  const track = el(doc, 'div', 'bar');
  for (const { value, colour } of segments) {
    const part = coloured(el(doc, 'i', 'fill'), colour);
    part.style.width = clamp(value, 0, 100) + '%';
    track.append(part);
  }
  return track;
}

export function label(doc, text) {
  return el(doc, 'div', 'label', text);
}

export function processList(doc, t, rows, valueOf) {
  if (!Array.isArray(rows) || rows.length === 0) return null;
  const list = el(doc, 'div', 'processes');
  list.append(label(doc, t.processes));
  for (const r of rows) {
    const line = el(doc, 'div', 'row process');
    const left = el(doc, 'span', 'key');
    const icon = safeIcon(r.icon);
    if (icon) {
      const img = el(doc, 'img', 'icon');
      img.width = 16;
      img.height = 16;
      img.alt = '';
      img.src = icon;
      left.append(img);
    } else {
      left.append(el(doc, 'i', 'icon none'));
    }
    left.append(el(doc, 'span', 'name', r.name));
    line.append(left, el(doc, 'span', 'value', valueOf(r)));
    list.append(line);
  }
  return list;
}

function section(doc, id, title, figure, subtitle) {
  const box = el(doc, 'section', 'section');
  box.dataset.module = id;
  const head = el(doc, 'header', 'head');
  const name = el(doc, 'span', 'title', title);
  if (figure !== undefined && figure !== null) name.append(' ', el(doc, 'span', 'figure', figure));
  head.append(name);
  if (subtitle) head.append(el(doc, 'span', 'subtitle', subtitle));
  box.append(head);
  return box;
}

// Which cores the strip draws as efficiency cores: those of the efficiency cluster, wherever it starts.
export function coreColours(count, efficiency) {
  const start = efficiency ? Number(efficiency.start) || 0 : 0;
  const end = efficiency ? start + (Number(efficiency.count) || 0) : 0;
  return Array.from({ length: count }, (_, i) => (i >= start && i < end ? 'ok' : 'user'));
}

function cpuSection(doc, s, t) {
  const cpu = s.cpu;
  if (!cpu) return null;
  const subtitle = [withoutApple(cpu.brand)];
  if (Number.isFinite(cpu.temperature)) subtitle.push(Math.round(cpu.temperature) + '°');
  const box = section(doc, 'cpu', t.cpu, percent(cpu.total), subtitle.filter(Boolean).join(' · '));
  const top = el(doc, 'div', 'history');
  const canvas = el(doc, 'canvas', 'history-canvas');
  const legend = el(doc, 'div', 'legend');
  legend.append(row(doc, t.user, percent(cpu.user), 'user'), row(doc, t.sys, percent(cpu.system), 'system'),
                row(doc, t.idle, percent(100 - (Number(cpu.total) || 0)), 'free'));
  top.append(canvas, legend);
  box.append(top);
  if (cpu.efficiency && cpu.performance) {
    const rings = el(doc, 'div', 'rings');
    rings.append(ring(doc, cpu.efficiency.usage, `${t.efficiency} ${cpu.efficiency.count}`, 'ok'),
                 ring(doc, cpu.performance.usage, `${t.performance} ${cpu.performance.count}`, 'user'));
    box.append(rings);
  }
  const cores = Array.isArray(cpu.cores) ? cpu.cores : [];
  if (cores.length > 1) {
    const strip = el(doc, 'div', 'cores');
    const colours = coreColours(cores.length, cpu.efficiency);
    cores.forEach((value, i) => {
      const column = el(doc, 'i', 'core');
      const level = coloured(el(doc, 'b', 'level'), colours[i]);
      level.style.height = clamp(value, 2, 100) + '%';
      column.append(level);
      strip.append(column);
    });
    box.append(strip);
  }
  const list = processList(doc, t, s.processes && s.processes.byCpu, (r) => (Number(r.cpu) || 0).toFixed(1) + '%');
  if (list) box.append(list);
  return box;
}

function gpuSection(doc, s, t) {
  const gpu = s.gpu;
  if (!gpu) return null;
  const subtitle = [withoutApple(gpu.name)];
  if (gpu.cores !== undefined && gpu.cores !== null) subtitle.push(`${gpu.cores} ${t.cores}`);
  const box = section(doc, 'gpu', t.gpu, percent(gpu.utilization), subtitle.filter(Boolean).join(' · '));
  const rings = el(doc, 'div', 'rings');
  rings.append(ring(doc, gpu.utilization, t.usage, 'user'));
  if (gpu.renderer !== undefined && gpu.renderer !== null) {
    rings.append(ring(doc, gpu.renderer, t.renderer, 'compressed'));
  }
  if (gpu.tiler !== undefined && gpu.tiler !== null) rings.append(ring(doc, gpu.tiler, t.tiler, 'system'));
  box.append(rings);
  if (gpu.memoryUsed !== undefined && gpu.memoryUsed !== null) box.append(row(doc, t.gpuMemory, bytes(gpu.memoryUsed)));
  return box;
}

const share = (part, whole) => (whole > 0 ? (Number(part) || 0) * 100 / whole : 0);

function memorySection(doc, s, t) {
  const m = s.memory;
  if (!m) return null;
  const used = share(m.used, m.total);
  const box = section(doc, 'memory', t.memory, percent(used), `${bytes(m.used)} / ${bytes(m.total, 0)}`);
  const rings = el(doc, 'div', 'rings');
  if (m.pressure !== undefined && m.pressure !== null) {
    const level = (t.levels && t.levels[m.pressureLevel]) || '';
    rings.append(ring(doc, m.pressure, `${t.pressure} · ${level}`, levelColour(m.pressureLevel)));
  }
  rings.append(ring(doc, used, t.used, 'app'));
  box.append(rings);
  // A system that keeps no wired or compressed memory apart has these kinds instead: used by applications,
  // cache and buffers, free. They fill the same slots.
  const kinds = m.wired || m.compressed
    ? [[t.app, m.app, 'app'], [t.wired, m.wired, 'wired'], [t.compressed, m.compressed, 'compressed']]
    : [[t.appUsed, m.app, 'app'], [t.cache, m.cached, 'wired']];
  box.append(bar(doc, kinds.map(([, value, colour]) => ({ value: share(value, m.total), colour }))));
  box.append(...kinds.map(([name, value, colour]) => row(doc, name, bytes(value), colour)),
             row(doc, t.free, bytes(m.free), 'free'));
  const list = processList(doc, t, s.processes && s.processes.byMemory, (r) => bytes(r.memory));
  if (list) box.append(list);
  const swap = share(m.swapUsed, m.swapTotal);
  box.append(label(doc, t.swap), row(doc, `${bytes(m.swapUsed)} / ${bytes(m.swapTotal)}`, ''),
             bar(doc, [{ value: swap, colour: swap > 80 ? 'warn' : 'compressed' }]),
             row(doc, t.pageIn, bytes(m.pageIns)), row(doc, t.pageOut, bytes(m.pageOuts)));
  return box;
}

function networkSection(doc, s, t) {
  const n = s.network;
  if (!n) return null;
  const box = section(doc, 'network', t.network, null, `${t.total} ↓ ${bytes(n.totalDown)} · ↑ ${bytes(n.totalUp)}`);
  const columns = el(doc, 'div', 'rates');
  for (const [arrow, name, value] of [['↓ ', t.down, n.down], ['↑ ', t.up, n.up]]) {
    const column = el(doc, 'div', 'rate');
    column.append(el(doc, 'div', 'rate-name', arrow + name), el(doc, 'div', 'rate-value', rate(value)));
    columns.append(column);
  }
  box.append(columns);
  return box;
}

function diskSection(doc, s, t) {
  const disks = Array.isArray(s.disks) ? s.disks : [];
  if (disks.length === 0) return null;
  const box = section(doc, 'disk', t.disk);
  for (const d of disks) {
    const used = d.total > 0 ? (d.total - d.available) * 100 / d.total : 0;
    box.append(row(doc, d.name, `${bytes(d.available)} ${t.available}`),
               bar(doc, [{ value: used, colour: used > 90 ? 'bad' : 'user' }]));
  }
  return box;
}

function batterySection(doc, s, t) {
  const b = s.battery;
  if (!b) return null;
  const state = b.charging ? t.charging : b.onAc ? t.onAc : t.onBattery;
  const box = section(doc, 'battery', t.battery, percent(b.percent), state);
  box.append(bar(doc, [{ value: b.percent, colour: b.percent < 20 && !b.onAc ? 'bad' : 'ok' }]));
  if (b.minutes) box.append(el(doc, 'div', 'muted', fill(b.charging ? t.toFull : t.left, duration(b.minutes * 60, t))));
  return box;
}

function systemSection(doc, s, t) {
  const box = section(doc, 'system', t.system);
  const load = (Array.isArray(s.load) ? s.load : []).map((v) => (Number(v) || 0).toFixed(2)).join('  ');
  box.append(row(doc, t.load, load), row(doc, t.uptime, duration(s.uptime, t)));
  return box;
}

export const SECTIONS = {
  cpu: cpuSection, gpu: gpuSection, memory: memorySection, network: networkSection, disk: diskSection,
  battery: batterySection, system: systemSection,
};

// The sections of a reply, in its modules' order; unknown ids and absent data give nothing.
export function renderSections(doc, reply, t) {
  const sample = (reply && reply.sample) || {};
  const out = [];
  for (const id of (reply && Array.isArray(reply.modules) ? reply.modules : [])) {
    const render = Object.prototype.hasOwnProperty.call(SECTIONS, id) ? SECTIONS[id] : null;
    const node = render ? render(doc, sample, t) : null;
    if (node) out.push(node);
  }
  return out;
}

// The processor history: 60 slots across, the newest on the right, system from the bottom and user above it.
export function drawHistory(canvas, history, ratio, colours) {
  const width = Math.max(1, Math.round((canvas.clientWidth || 0) * ratio));
  const height = Math.max(1, Math.round((canvas.clientHeight || 0) * ratio));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const ctx = canvas.getContext ? canvas.getContext('2d') : null;
  if (!ctx) return;
  ctx.clearRect(0, 0, width, height);
  const slot = width / HISTORY_SLOTS;
  const pairs = (Array.isArray(history) ? history : []).slice(-HISTORY_SLOTS);
  const w = Math.max(1, slot - 1);
  pairs.forEach(([user, system], i) => {
    const x = width - (pairs.length - i) * slot;
    const sys = height * clamp(system, 0, 100) / 100;
    const usr = height * clamp(user, 0, 100) / 100;
    ctx.fillStyle = colours.system;
    ctx.fillRect(x, height - sys, w, sys);
    ctx.fillStyle = colours.user;
    ctx.fillRect(x, height - sys - usr, w, usr);
  });
}
