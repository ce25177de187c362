// The page's endless decorative animations (a turning ring, a ping, a breath) move in steps a few times a second
// instead of at the display's frame rate, and not at all while the page is hidden: with a software rasteriser
// every frame costs the window a repaint. One-off animations and transitions run as they are.
// step() moves them on at once, for a page that is about to paint anyway (a new level on its wave): the loops then
// move with that paint, and a step of their own comes only when those paints stop.
function paceLoops(win, stepMs) {
  const doc = win.document;
  let timer = 0;
  let last = 0;
  const endless = () => doc.getAnimations().filter((a) => a.effect && a.effect.getTiming().iterations === Infinity);
  const stop = () => {
    win.clearTimeout(timer);
    timer = 0;
  };
  const later = (ms) => {
    win.clearTimeout(timer);
    timer = win.setTimeout(tick, ms);
  };
  // Moves every loop on by the time since the last step; false once there is none left or the page is hidden.
  const advance = () => {
    const loops = endless();
    if (!loops.length || doc.hidden) {
      stop();
      return false;
    }
    const now = win.performance.now();
    const ms = last ? Math.min(now - last, 4 * stepMs) : stepMs;
    last = now;
    for (const a of loops) {
      if (a.playState !== 'paused') a.pause();
      a.currentTime = (a.currentTime || 0) + ms;
    }
    return true;
  };
  function tick() {
    timer = 0;
    if (advance()) later(stepMs);
  }
  const step = () => {
    if (advance()) later(2 * stepMs);
  };
  // A loop that has just started is held at once; the steps go on while any loop is left and the page is seen.
  const wake = () => {
    for (const a of endless()) if (a.playState !== 'paused') a.pause();
    if (doc.hidden) {
      stop();
    } else if (!timer) {
      last = win.performance.now();
      later(stepMs);
    }
  };
  doc.addEventListener('animationstart', wake);
  doc.addEventListener('visibilitychange', wake);
  return { wake, step };
}
