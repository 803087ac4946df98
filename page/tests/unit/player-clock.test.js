import { describe, expect, it } from 'vitest';
import { advanceClock, createClock } from '../../src/player/clock.js';
import { readStoredTime } from '../../src/player/stored-time.js';

// A frame clock driven by the test: `frame(ms)` runs the pending callback
// with that timestamp, as the browser would on its next frame.
function fakeFrames() {
  let pending = null;
  let nextId = 1;
  return {
    request(callback) {
      pending = { id: nextId, callback };
      nextId += 1;
      return pending.id;
    },
    cancel(id) {
      if (pending?.id === id) pending = null;
    },
    get pending() {
      return pending !== null;
    },
    frame(timestamp) {
      const current = pending;
      pending = null;
      current?.callback(timestamp);
    },
  };
}

function startedClock({ time = 0, duration = 10, loop = true, playback = null, playing = true } = {}) {
  const frames = fakeFrames();
  const written = [];
  const clock = createClock({
    time,
    playing,
    settings: { duration, loop, playback },
    frames,
    onTime: (t) => written.push(t),
  });
  clock.attach();
  return { clock, frames, written };
}

describe('advanceClock', () => {
  const settings = (loop, playback) => ({ duration: 10, loop, playback });

  it.each([
    ['no setting, loop on', settings(true, null), { time: 2, passes: 0, stopped: false }],
    ['no setting, loop off', settings(false, null), { time: 10, passes: 0, stopped: true }],
    ['"loop", even with loop off', settings(false, { mode: 'loop' }), { time: 2, passes: 0, stopped: false }],
    ['"times" 3, first pass', settings(false, { mode: 'times', count: 3 }), { time: 2, passes: 1, stopped: false }],
  ])('at the end with %s', (_, config, expected) => {
    expect(advanceClock({ time: 9, passes: 0 }, 3, config)).toEqual(expected);
  });

  it('"times" n stops when the pass counter reaches n, whatever loop says', () => {
    const config = settings(true, { mode: 'times', count: 3 });
    expect(advanceClock({ time: 9.5, passes: 2 }, 0.5, config)).toEqual({ time: 10, passes: 3, stopped: true });
  });

  it('just before the end nothing wraps', () => {
    expect(advanceClock({ time: 9, passes: 0 }, 0.999, settings(false, null))).toEqual({ time: 9.999, passes: 0, stopped: false });
  });
});

describe('clock on a fake frame clock', () => {
  it('takes elapsed time from frame timestamps, 0 on the first frame', () => {
    const { clock, frames } = startedClock();
    frames.frame(5000);
    expect(clock.state.time).toBe(0);
    frames.frame(5016);
    frames.frame(5266);
    expect(clock.state.time).toBeCloseTo(0.266, 9);
  });

  it('loops: wraps at the end and keeps playing', () => {
    const { clock, frames } = startedClock({ time: 9.9 });
    frames.frame(0);
    frames.frame(300);
    expect(clock.state).toEqual({ time: expect.closeTo(0.2, 9), playing: true });
    expect(frames.pending).toBe(true);
  });

  it('with loop off stops at the duration and cancels its frames; a restart measures afresh', () => {
    const { clock, frames } = startedClock({ time: 9.9, loop: false });
    frames.frame(0);
    frames.frame(300);
    expect(clock.state).toEqual({ time: 10, playing: false });
    expect(frames.pending).toBe(false);

    clock.setTime(4);
    clock.setPlaying(true);
    frames.frame(60_000); // a minute later: only the timestamp is taken
    expect(clock.state.time).toBe(4);
    frames.frame(60_500);
    expect(clock.state.time).toBeCloseTo(4.5, 9);
  });

  it('"times" 2 plays two passes, and a start resets the pass counter', () => {
    const { clock, frames } = startedClock({ time: 0, duration: 1, playback: { mode: 'times', count: 2 } });
    frames.frame(0);
    frames.frame(1200); // first pass done
    expect(clock.state).toEqual({ time: expect.closeTo(0.2, 9), playing: true });
    frames.frame(2100); // second pass done
    expect(clock.state).toEqual({ time: 1, playing: false });

    clock.setTime(0.5);
    clock.setPlaying(true);
    frames.frame(3000);
    frames.frame(3600); // a fresh first pass, not a third
    expect(clock.state).toEqual({ time: expect.closeTo(0.1, 9), playing: true });
    frames.frame(4600);
    expect(clock.state).toEqual({ time: 1, playing: false });
  });

  it('stopping cancels the pending frame; stopped clocks still seek', () => {
    const { clock, frames, written } = startedClock({ time: 2 });
    frames.frame(0);
    frames.frame(100);
    clock.setPlaying(false);
    expect(frames.pending).toBe(false);
    clock.setTime(7);
    expect(clock.state).toEqual({ time: 7, playing: false });
    expect(written.at(-1)).toBe(7);
  });

  it('a stored time of 30 on a 26.3 s timeline starts at 26.3 and wraps on the first frame', () => {
    const stored = { getItem: () => '30' };
    const time = readStoredTime(stored, 'animstage:t', 26.3);
    expect(time).toBe(26.3);
    const { clock, frames } = startedClock({ time, duration: 26.3 });
    frames.frame(1000);
    expect(clock.state).toEqual({ time: 0, playing: true });
  });

  it('writes every change of time, and nothing when the time stays', () => {
    const { clock, frames, written } = startedClock({ time: 1, playing: false });
    clock.setTime(1);
    expect(written).toEqual([]);
    clock.setPlaying(true);
    frames.frame(0); // elapsed 0: same time
    frames.frame(250);
    expect(written).toEqual([1.25]);
  });

  it('resting asks for no frames and wakes where it was, not later by the time it rested', () => {
    const { clock, frames } = startedClock({ time: 2 });
    frames.frame(0);
    frames.frame(500);
    clock.rest(true);
    expect(frames.pending).toBe(false);
    expect(clock.state).toEqual({ time: 2.5, playing: true });

    clock.rest(false);
    expect(frames.pending).toBe(true);
    frames.frame(90_500); // ninety seconds later: only the timestamp is taken
    expect(clock.state.time).toBe(2.5);
    frames.frame(90_600);
    expect(clock.state.time).toBeCloseTo(2.6, 9);
  });

  it('a start while resting waits for the wake; a stopped clock stays stopped on waking', () => {
    const { clock, frames } = startedClock({ time: 1, playing: false });
    clock.rest(true);
    clock.setPlaying(true);
    expect(frames.pending).toBe(false);
    clock.rest(false);
    expect(frames.pending).toBe(true);

    clock.setPlaying(false);
    clock.rest(true);
    clock.rest(false);
    expect(frames.pending).toBe(false);
    expect(clock.state).toEqual({ time: 1, playing: false });
  });

  it('schedules nothing before attach and nothing after dispose', () => {
    const frames = fakeFrames();
    const clock = createClock({ playing: true, settings: { duration: 10, loop: true, playback: null }, frames });
    expect(frames.pending).toBe(false);
    clock.attach();
    expect(frames.pending).toBe(true);
    clock.dispose();
    expect(frames.pending).toBe(false);
  });
});
