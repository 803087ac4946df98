// The stage clock: advances on animation frames by the time between frame
// timestamps, so the timeline runs at the same speed at any refresh rate.

// One frame's step. `playback` is the checked setting ({mode: "loop"},
// {mode: "times", count}) or null, in which case `loop` decides.
export function advanceClock({ time, passes }, elapsed, { duration, loop, playback }) {
  const next = time + elapsed;
  if (next < duration) return { time: next, passes, stopped: false };
  if (playback?.mode === 'times') {
    const done = passes + 1;
    if (done >= playback.count) return { time: duration, passes: done, stopped: true };
    return { time: next % duration, passes: done, stopped: false };
  }
  if (playback?.mode === 'loop' || (!playback && loop)) return { time: next % duration, passes, stopped: false };
  return { time: duration, passes, stopped: true };
}

export const browserFrames = {
  request: (callback) => window.requestAnimationFrame(callback),
  cancel: (id) => window.cancelAnimationFrame(id),
};

// A running clock. `frames` schedules frame callbacks (the browser's, or a
// fake one in tests); `onTime` hears every change of time, `onChange` every
// change of time or of playing. Nothing is scheduled before `attach`, nor
// while the clock rests (`rest`): a resting clock keeps playing in name but
// asks for no frames, and carries on from the same time when woken.
export function createClock({ time = 0, playing = false, settings, frames = browserFrames, onTime = () => {}, onChange = () => {} }) {
  let state = { time, playing };
  let config = settings;
  let passes = 0;
  let previousTimestamp = null;
  let pending = null;
  let attached = false;
  let resting = false;

  const update = (next) => {
    const timeChanged = next.time !== state.time;
    if (!timeChanged && next.playing === state.playing) return;
    state = next;
    if (timeChanged) onTime(state.time);
    onChange(state);
  };

  const schedule = () => {
    if (pending === null && attached && !resting) pending = frames.request(onFrame);
  };

  const unschedule = () => {
    if (pending !== null) frames.cancel(pending);
    pending = null;
  };

  function onFrame(timestamp) {
    pending = null;
    if (!state.playing) return;
    // NOTE: the first frame after a start only takes its timestamp: the time
    // since the previous frame includes however long the clock was stopped.
    const elapsed = previousTimestamp === null ? 0 : (timestamp - previousTimestamp) / 1000;
    previousTimestamp = timestamp;
    const step = advanceClock({ time: state.time, passes }, elapsed, config);
    passes = step.passes;
    if (step.stopped) previousTimestamp = null;
    else schedule();
    update({ time: step.time, playing: !step.stopped });
  }

  return {
    get state() {
      return state;
    },
    attach() {
      attached = true;
      if (state.playing) schedule();
    },
    dispose() {
      attached = false;
      unschedule();
    },
    configure(next) {
      config = next;
    },
    rest(value) {
      const next = Boolean(value);
      if (next === resting) return;
      resting = next;
      // The time spent resting is not played: the next frame starts afresh.
      previousTimestamp = null;
      if (resting) unschedule();
      else if (state.playing) schedule();
    },
    setTime(value) {
      if (value !== state.time) update({ ...state, time: value });
    },
    setPlaying(value) {
      const playing = Boolean(value);
      if (playing === state.playing) return;
      previousTimestamp = null;
      if (playing) {
        passes = 0;
        update({ ...state, playing });
        schedule();
      } else {
        unschedule();
        update({ ...state, playing });
      }
    },
  };
}
