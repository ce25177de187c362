// The gadget page's sampling loop: a reading at once when the window shows, the next one a second later (the first
// measures the processor over a longer span), then one every two seconds until it hides. A reading never overlaps
// another; one that fails leaves the last one on screen.

export const FIRST_MS = 1000;
export const EVERY_MS = 2000;

export function createLoop({ sample, render, warn, setTimer, clearTimer }) {
  const state = { last: null, timer: null, busy: false };

  async function read() {
    if (state.busy) return;
    state.busy = true;
    try {
      const reply = await sample();
      state.last = reply;
      render(reply);
    } catch (e) {
      warn('gadget_sample', e);
    } finally {
      state.busy = false;
    }
  }

  function schedule(ms) {
    state.timer = setTimer(() => {
      state.timer = null;
      read();
      schedule(EVERY_MS);
    }, ms);
  }

  function stop() {
    if (state.timer !== null) clearTimer(state.timer);
    state.timer = null;
  }

  function start() {
    stop();
    read();
    schedule(FIRST_MS);
  }

  // The settings changed: read at once, but only while the loop runs.
  function config() {
    if (state.timer !== null) read();
  }

  return { start, stop, config, state };
}
