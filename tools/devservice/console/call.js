// The test console's call side: on the host's "call-start" it opens the microphone, tells the host the call's
// phases (host_call_state) and how loud the sound it hears is (host_call_level), and on "call-end" it lets the
// microphone go. The home page's call panel moves the phase on and hangs up from the console's side. What it did
// is kept in window.__testConsoleCall for tests.
(function (root, factory) {
  'use strict';
  const logic = factory();
  if (typeof module === 'object' && module.exports) module.exports = logic;
  else if (root && root.document) logic.boot(root);
})(typeof window !== 'undefined' ? window : undefined, function () {
  'use strict';

  const LEVEL_EVERY_MS = 100;
  const ERROR_MAX = 120;

  // The loudness of a block of samples, 0..1: its RMS, scaled so that ordinary speech fills most of the range.
  function levelOf(samples) {
    if (!samples || samples.length === 0) return 0;
    let sum = 0;
    for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
    const rms = Math.sqrt(sum / samples.length);
    return Math.min(1, rms * 4);
  }

  // A microphone that cannot be started is no microphone for the call, whatever the engine calls it (with no
  // sound server it says "OverconstrainedError"): the call ends "unavailable" and the island says so in its own
  // words. The engine's text stays with the page (its call panel shows it on hover).
  function failure(error) {
    const name = error && error.name ? String(error.name) : 'Error';
    const message = error && error.message ? String(error.message) : '';
    return { phase: 'unavailable', reason: (message ? name + ': ' + message : name).slice(0, ERROR_MAX) };
  }

  // One call at a time. env: { invoke(cmd, args), getUserMedia(constraints), meter(stream) → { read(), close() },
  // every(ms, fn) → stop }.
  function createCalls(env) {
    const state = { callId: null, phase: null, error: null, track: null, levels: 0, lastLevel: 0, reports: [] };
    let current = null;

    async function report(callId, phase, error) {
      const s = { callId, phase };
      if (error) s.error = error;
      state.reports.push(s);
      if (current && current.id === callId) {
        state.phase = phase;
        state.error = error || null;
      }
      try { await env.invoke('host_call_state', { state: s }); } catch (_) { /* an older host */ }
    }

    function release(call) {
      if (call.stopLevels) call.stopLevels();
      if (call.meter) call.meter.close();
      if (call.stream) for (const t of call.stream.getTracks()) t.stop();
    }

    async function start(callId) {
      if (current) end(current.id);
      const call = { id: callId, ended: false };
      current = call;
      Object.assign(state, { callId, phase: null, error: null, track: null, levels: 0, lastLevel: 0 });
      await report(callId, 'preparing');
      let stream;
      try {
        if (!env.getUserMedia) throw Object.assign(new Error('no microphone in this page'), { name: 'NotFoundError' });
        stream = await env.getUserMedia({ audio: true, video: false });
      } catch (e) {
        if (call.ended) return;
        const f = failure(e);
        current = null;
        await report(callId, f.phase);
        state.phase = f.phase;
        state.error = f.reason;
        return;
      }
      if (call.ended) {
        for (const t of stream.getTracks()) t.stop();
        return;
      }
      call.stream = stream;
      state.track = stream.getAudioTracks()[0] || null;
      call.meter = env.meter(stream);
      call.stopLevels = env.every(LEVEL_EVERY_MS, () => {
        const level = call.meter.read();
        state.levels += 1;
        state.lastLevel = level;
        env.invoke('host_call_level', { callId, level }).catch(() => {});
      });
      await report(callId, 'listening');
    }

    function end(callId) {
      if (!current || current.id !== callId) return;
      const call = current;
      current = null;
      call.ended = true;
      release(call);
      state.phase = 'ended';
    }

    // The console's own moves in a live call: another phase, or hanging up (reported "ended", then let go).
    async function setPhase(phase) {
      if (!current || current.stream == null) return false;
      await report(current.id, phase);
      return true;
    }

    async function hangUp() {
      if (!current) return false;
      const id = current.id;
      end(id);
      await report(id, 'ended');
      state.phase = 'ended';
      return true;
    }

    function onAction(action) {
      if (!action || typeof action.callId !== 'string') return;
      if (action.action === 'call-start') start(action.callId);
      else if (action.action === 'call-end') end(action.callId);
    }

    return { state, onAction, start, end, setPhase, hangUp };
  }

  // The sound the page hears, through the engine's audio graph.
  function audioMeter(win, stream) {
    const Ctx = win.AudioContext || win.webkitAudioContext;
    const context = new Ctx();
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    context.createMediaStreamSource(stream).connect(analyser);
    if (context.state === 'suspended') context.resume().catch(() => {});
    const samples = new Float32Array(analyser.fftSize);
    return {
      read() { analyser.getFloatTimeDomainData(samples); return levelOf(samples); },
      close() { context.close().catch(() => {}); },
    };
  }

  function boot(win) {
    const api = win.__VANTU__;
    if (!api || !api.core || !api.event) return;
    const devices = win.navigator.mediaDevices;
    const calls = createCalls({
      invoke: (cmd, args) => api.core.invoke(cmd, args),
      getUserMedia: devices && devices.getUserMedia ? (c) => devices.getUserMedia(c) : null,
      meter: (stream) => audioMeter(win, stream),
      every: (ms, fn) => { const id = win.setInterval(fn, ms); return () => win.clearInterval(id); },
    });
    Object.defineProperty(win, '__testConsoleCall', { value: calls.state, enumerable: false });
    Object.defineProperty(win, 'VantuConsoleCalls', { value: calls, enumerable: false });
    api.event.listen('host://action', (e) => calls.onAction(e.payload)).catch(() => {});
  }

  return { levelOf, failure, createCalls, boot };
});
