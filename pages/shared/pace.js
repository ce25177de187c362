// The page's endless decorative animations (a turning ring, a ping, a breath) move in steps a few times a second
// instead of at the display's frame rate, and not at all while the page is hidden: with a software rasteriser
// every frame costs the window a repaint. One-off animations and transitions run as they are.
// Each endless style-sheet animation is replaced by a copy that belongs to no timeline (the same keyframes and
// timing), whose time only the steps move: an animation on the document's timeline, even paused and only moved by
// hand, keeps the engine waking for every display frame while it lives. A copy goes once its rule no longer
// applies to the element; when the rule applies again the style sheet starts a new animation, which is copied in
// turn.
// step() moves them on at once, for a page that is about to paint anyway (a new level on its wave): the loops then
// move with that paint, and a step of their own comes only when those paints stop.
function paceLoops(win, stepMs) {
  const doc = win.document;
  const copies = [];
  let timer = 0;
  let last = 0;
  const endless = () =>
    doc.getAnimations().filter((a) => a.timeline && a.effect && a.effect.target && a.effect.getTiming().iterations === Infinity);
  // The style sheet's loops become copies of their own, started where the originals stood.
  const adopt = () => {
    for (const a of endless()) {
      if (copies.some((c) => c.original === a)) continue;
      const effect = new win.KeyframeEffect(a.effect.target, a.effect.getKeyframes(), a.effect.getTiming());
      const copy = new win.Animation(effect, null);
      copy.currentTime = a.currentTime || 0;
      copies.push({ original: a, copy, name: a.animationName });
      a.pause();
      a.effect = null;
    }
  };
  const seconds = (text) => (text.endsWith('ms') ? parseFloat(text) / 1000 : parseFloat(text)) || 0;
  // A copy whose rule no longer names its animation (a class went, reduced motion came on) goes with it; one whose
  // rule now gives another duration (a slower breath) takes it.
  const prune = () => {
    for (let i = copies.length - 1; i >= 0; i--) {
      const { copy, name } = copies[i];
      const target = copy.effect.target;
      const style = target && target.isConnected ? win.getComputedStyle(target) : null;
      const names = style ? style.animationName.split(/,\s*/) : [];
      const at = name ? names.indexOf(name) : -1;
      if (at < 0) {
        copy.cancel();
        copies.splice(i, 1);
        continue;
      }
      const durations = style.animationDuration.split(/,\s*/);
      const ms = 1000 * seconds(durations[at % durations.length]);
      if (ms > 0 && ms !== copy.effect.getTiming().duration) copy.effect.updateTiming({ duration: ms });
    }
  };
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
    adopt();
    prune();
    if (!copies.length || doc.hidden) {
      stop();
      return false;
    }
    const now = win.performance.now();
    const ms = last ? Math.min(now - last, 4 * stepMs) : stepMs;
    last = now;
    for (const { copy } of copies) copy.currentTime = (copy.currentTime || 0) + ms;
    return true;
  };
  function tick() {
    timer = 0;
    if (advance()) later(stepMs);
  }
  const step = () => {
    if (advance()) later(2 * stepMs);
  };
  // A loop that has just started is taken over at once; the steps go on while any loop is left and the page is seen.
  const wake = () => {
    adopt();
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
