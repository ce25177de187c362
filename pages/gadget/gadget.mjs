// The gadget page: wires the sampling loop, the sections and the footer to the window's commands and events, sizes
// the window to the page and hides it on Escape.
import { TEXTS, textsFor } from './texts.mjs';
import { drawHistory, renderSections, safeIcon } from './sections.mjs';
import { createLoop } from './loop.mjs';

// The utilities in the footer, in order.
export const UTILITIES = ['activity-monitor', 'console', 'terminal', 'system-information', 'disk-utility'];

const SVG_NS = 'http://www.w3.org/2000/svg';

function gear(doc) {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('width', '14');
  svg.setAttribute('height', '14');
  svg.setAttribute('viewBox', '0 0 24 24');
  const path = doc.createElementNS(SVG_NS, 'path');
  path.setAttribute('fill', 'currentColor');
  path.setAttribute('d', 'M19.4 13a7.7 7.7 0 0 0 0-2l2.1-1.6-2-3.5-2.5 1a7.6 7.6 0 0 0-1.7-1L15 3.2h-4l-.4 2.7'
    + 'a7.6 7.6 0 0 0-1.7 1l-2.5-1-2 3.5L6.6 11a7.7 7.7 0 0 0 0 2l-2.1 1.6 2 3.5 2.5-1a7.6 7.6 0 0 0 1.7 1l.4 2.7h4'
    + 'l.4-2.7a7.6 7.6 0 0 0 1.7-1l2.5 1 2-3.5zM13 15.5a3.5 3.5 0 1 1 0-7 3.5 3.5 0 0 1 0 7z');
  svg.append(path);
  return svg;
}

// A button for each utility this computer has (`names`: key → the installed application's own name, "" for
// none), in the footer's order, then a spacer and the settings button. A utility that is not installed is not
// offered: its button would do nothing.
export function renderFooter(doc, footer, t, icons, open, names) {
  footer.replaceChildren();
  for (const key of UTILITIES) {
    if (!names || typeof names[key] !== 'string') continue;
    const name = names[key] || t[key];
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'utility';
    button.dataset.target = key;
    button.title = name;
    button.setAttribute('aria-label', name);
    const icon = safeIcon(icons && icons[key]);
    if (icon) {
      const img = doc.createElement('img');
      img.width = 22;
      img.height = 22;
      img.alt = '';
      img.src = icon;
      button.append(img);
    } else {
      button.classList.add('named');
      button.textContent = name;
    }
    button.addEventListener('click', () => open(key));
    footer.append(button);
  }
  const spacer = doc.createElement('span');
  spacer.className = 'spacer';
  const settings = doc.createElement('button');
  settings.type = 'button';
  settings.className = 'settings';
  settings.dataset.target = 'gadget-settings';
  settings.append(gear(doc), doc.createTextNode(t.settings));
  settings.addEventListener('click', () => open('gadget-settings'));
  footer.append(spacer, settings);
}

export function boot(win) {
  const doc = win.document;
  const t = textsFor(win.navigator && win.navigator.language);
  doc.documentElement.lang = t === TEXTS.ko ? 'ko' : 'en';
  const api = win.__VANTU__;
  const invoke = (cmd, args) => (api ? api.core.invoke(cmd, args || {}) : Promise.reject(new Error('no page API')));
  const quietly = (cmd, args) => invoke(cmd, args).catch(() => {});
  const main = doc.getElementById('sections');
  const footer = doc.getElementById('footer');
  const open = (target) => quietly('gadget_open', { target });

  const muted = (text) => {
    const line = doc.createElement('p');
    line.className = 'empty';
    line.textContent = text;
    return line;
  };
  main.replaceChildren(muted(t.loading));
  renderFooter(doc, footer, t, {}, open, {});

  const token = (name) => win.getComputedStyle(doc.documentElement).getPropertyValue(name).trim();
  let lastReply = null;
  const redraw = () => {
    const canvas = main.querySelector('.history-canvas');
    const cpu = lastReply && lastReply.sample && lastReply.sample.cpu;
    if (canvas && cpu) {
      drawHistory(canvas, cpu.history, win.devicePixelRatio || 1, { user: token('--user'), system: token('--system') });
    }
  };
  const render = (reply) => {
    lastReply = reply;
    const sections = renderSections(doc, reply, t);
    main.replaceChildren(...(sections.length > 0 ? sections : [muted(t.nothing)]));
    redraw();
    if (reply && reply.shortcutNames) renderFooter(doc, footer, t, reply.shortcutIcons, open, reply.shortcutNames);
  };
  const loop = createLoop({
    sample: () => invoke('gadget_sample'),
    render,
    warn: (prefix, e) => win.console.warn(prefix, e),
    setTimer: (fn, ms) => win.setTimeout(fn, ms),
    clearTimer: (id) => win.clearTimeout(id),
  });

  if (api && api.event) {
    api.event.listen('gadget://shown', () => loop.start());
    api.event.listen('gadget://hidden', () => loop.stop());
    api.event.listen('gadget://config', () => loop.config());
  }
  // A window shown before its page had loaded sent "gadget://shown" to nobody: a page that loads visible starts
  // by itself.
  if (doc.visibilityState === 'visible') loop.start();
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') quietly('gadget_hide');
  });
  win.addEventListener('resize', redraw);

  // The window as high as the page, each time that changes.
  let height = -1;
  const fit = () => {
    const next = Math.ceil(doc.body.getBoundingClientRect().height);
    if (next === height) return;
    height = next;
    quietly('gadget_layout', { height: next });
  };
  if (win.ResizeObserver) new win.ResizeObserver(fit).observe(doc.body);
  else fit();

  return { loop, render };
}
