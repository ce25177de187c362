// The test console's call side against a stand-in host and microphone.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const logic = require(path.join(__dirname, '../../../tools/devservice/console/call.js'));

function fakeTrack() {
  return { readyState: 'live', stop() { this.readyState = 'ended'; } };
}

// A host that records its commands, a microphone that answers as told, and a level timer run by hand.
function rig(getUserMedia) {
  const invoked = [];
  const timers = [];
  const env = {
    invoke: async (cmd, args) => { invoked.push({ cmd, args }); return null; },
    getUserMedia,
    meter: () => ({ read: () => 0.25, close() { env.meterClosed = true; } }),
    every: (ms, fn) => { const t = { fn, stopped: false }; timers.push(t); return () => { t.stopped = true; }; },
  };
  const calls = logic.createCalls(env);
  const tick = () => timers.filter((t) => !t.stopped).forEach((t) => t.fn());
  const phases = () => invoked.filter((c) => c.cmd === 'host_call_state').map((c) => c.args.state.phase);
  return { calls, invoked, env, tick, phases };
}

test('a call opens the microphone, reports its phases and levels, and lets it go on call-end', async () => {
  const track = fakeTrack();
  const r = rig(async (c) => {
    assert.deepEqual(c, { audio: true, video: false });
    return { getTracks: () => [track], getAudioTracks: () => [track] };
  });
  await r.calls.start('call-1');
  assert.deepEqual(r.phases(), ['preparing', 'listening']);
  assert.equal(r.calls.state.track.readyState, 'live');
  r.tick();
  r.tick();
  const levels = r.invoked.filter((c) => c.cmd === 'host_call_level');
  assert.deepEqual(levels.map((c) => c.args), [{ callId: 'call-1', level: 0.25 }, { callId: 'call-1', level: 0.25 }]);

  r.calls.onAction({ action: 'call-end', callId: 'call-other' });
  assert.equal(track.readyState, 'live', 'another call id ends nothing');
  r.calls.onAction({ action: 'call-end', callId: 'call-1' });
  assert.equal(track.readyState, 'ended');
  assert.equal(r.env.meterClosed, true);
  r.tick();
  assert.equal(r.invoked.filter((c) => c.cmd === 'host_call_level').length, 2, 'no level after the end');
});

test('a microphone that cannot start ends the call unavailable, whatever the engine says', async () => {
  const cases = [
    [async () => { throw Object.assign(new Error('denied'), { name: 'NotAllowedError' }); }, 'NotAllowedError: denied'],
    [null, 'NotFoundError: no microphone in this page'],
    // No sound server: the engine finds no device that meets even the plainest constraints.
    [async () => { throw Object.assign(new Error('Invalid constraint'), { name: 'OverconstrainedError' }); },
      'OverconstrainedError: Invalid constraint'],
    [async () => { throw Object.assign(new Error('x'.repeat(300)), { name: 'AbortError' }); },
      ('AbortError: ' + 'x'.repeat(300)).slice(0, 120)],
  ];
  for (const [gum, reason] of cases) {
    const r = rig(gum);
    await r.calls.start('call-2');
    const last = r.invoked.at(-1);
    assert.deepEqual(last, { cmd: 'host_call_state', args: { state: { callId: 'call-2', phase: 'unavailable' } } });
    assert.equal(r.calls.state.phase, 'unavailable');
    assert.equal(r.calls.state.error, reason, 'the engine\'s words stay with the page');
  }
});

test('a hang-up while the microphone is still being asked for releases it when it comes', async () => {
  const track = fakeTrack();
  let grant;
  const r = rig(() => new Promise((resolve) => { grant = resolve; }));
  const started = r.calls.start('call-3');
  while (!grant) await new Promise(setImmediate);
  r.calls.onAction({ action: 'call-end', callId: 'call-3' });
  grant({ getTracks: () => [track], getAudioTracks: () => [track] });
  await started;
  assert.equal(track.readyState, 'ended');
  assert.deepEqual(r.phases(), ['preparing']);
});

test('the console moves a live call on and hangs up itself: "ended" reported, the microphone let go', async () => {
  const track = fakeTrack();
  const r = rig(async () => ({ getTracks: () => [track], getAudioTracks: () => [track] }));
  assert.equal(await r.calls.setPhase('speaking'), false, 'no call yet');
  await r.calls.start('call-4');
  assert.equal(await r.calls.setPhase('speaking'), true);
  assert.equal(await r.calls.hangUp(), true);
  assert.deepEqual(r.phases(), ['preparing', 'listening', 'speaking', 'ended']);
  assert.equal(track.readyState, 'ended');
  assert.equal(r.calls.state.phase, 'ended');
  assert.equal(await r.calls.hangUp(), false, 'once');
  assert.equal(await r.calls.setPhase('speaking'), false, 'nothing after the end');
});

test('the level of a block of samples', () => {
  const cases = [
    [[], 0],
    [[0, 0, 0], 0],
    [[0.1, -0.1, 0.1, -0.1], 0.4],
    [[1, -1], 1],
  ];
  for (const [samples, want] of cases) assert.ok(Math.abs(logic.levelOf(samples) - want) < 1e-9, String(samples));
});
