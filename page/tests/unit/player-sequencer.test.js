import { describe, expect, it } from 'vitest';
import { createSequencer, timelineDuration } from '../../src/player/sequencer.js';

const WALK = [3.6, 6.5, 7.6, 5.6, 3].map((dur, i) => ({ name: `S${i}`, dur }));

describe('timelineDuration', () => {
  it('adds the shares up to the thousandth of a second', () => {
    expect(timelineDuration(WALK)).toBe(26.3);
    expect(timelineDuration([{ dur: 0.0004 }, { dur: 1.0002 }])).toBe(1.001);
  });
});

describe('sequencer', () => {
  const sequencer = createSequencer(WALK);

  it.each([
    [0, 0, 0],
    [3.5, 0, 3.5],
    [3.6, 1, 0], // a scene ends where the next begins
    [10.1, 2, 0],
    [12, 2, 1.9],
    [26.2, 4, 2.9],
    [26.3, 4, 3], // at the total: the last scene, at its end
    [40, 4, 3],
    [-2, 0, 0],
  ])('at %d shows scene %i at local time %d', (time, index, localTime) => {
    const current = sequencer.at(time);
    expect(current.index).toBe(index);
    expect(current.scene).toBe(WALK[index]);
    expect(current.localTime).toBeCloseTo(localTime, 9);
    expect(current.dur).toBe(WALK[index].dur);
    expect(current.progress).toBeCloseTo(localTime / WALK[index].dur, 9);
    expect(current.count).toBe(5);
    expect(current.total).toBeCloseTo(26.3, 9);
  });

  it('stretches local time to a natural length, and only a positive finite one', () => {
    const stretched = createSequencer([
      { name: 'A', dur: 2, nat: 4 },
      { name: 'B', dur: 2, nat: 0 },
      { name: 'C', dur: 2, nat: 'x' },
      { name: 'D', dur: 2, nat: -1 },
    ]);
    expect(stretched.at(1)).toMatchObject({ index: 0, localTime: 2, dur: 4, progress: 0.5 });
    for (const time of [3, 5, 7]) {
      expect(stretched.at(time)).toMatchObject({ localTime: 1, dur: 2, progress: 0.5 });
    }
  });
});
