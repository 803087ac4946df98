import { describe, expect, it } from 'vitest';
import { Easing } from '../../src/player/easing.js';
import { animate, clamp, interpolate } from '../../src/player/interpolate.js';

describe('clamp', () => {
  it.each([
    [5, 0, 10, 5],
    [-1, 0, 10, 0],
    [11, 0, 10, 10],
  ])('clamp(%d, %d, %d) is %d', (value, low, high, expected) => {
    expect(clamp(value, low, high)).toBe(expected);
  });
});

describe('interpolate', () => {
  const ramp = interpolate([1, 3, 5], [10, 20, 0]);

  it.each([
    [0, 10],
    [1, 10],
    [2, 15],
    [3, 20],
    [4.5, 5],
    [5, 0],
    [9, 0],
  ])('holds the ends and is linear by default: at %d gives %d', (t, expected) => {
    expect(ramp(t)).toBeCloseTo(expected, 12);
  });

  it('applies one curve to every segment, or one per segment with gaps meaning linear', () => {
    expect(interpolate([0, 2], [0, 100], Easing.easeInQuad)(1)).toBeCloseTo(25, 12);
    const mixed = interpolate([0, 1, 2, 3], [0, 10, 20, 30], [Easing.easeInQuad, undefined]);
    expect(mixed(0.5)).toBeCloseTo(2.5, 12);
    expect(mixed(1.5)).toBeCloseTo(15, 12);
    expect(mixed(2.5)).toBeCloseTo(25, 12);
  });

  it('jumps across a zero-length segment without producing NaN', () => {
    const jump = interpolate([0, 1, 1, 2], [0, 10, 50, 60]);
    expect(jump(1)).toBe(10);
    expect(jump(1.5)).toBe(55);
    // Two keyframes at one time: the first value up to it, the second after.
    const step = interpolate([2, 2], [7, 9]);
    expect([step(1), step(2), step(3)]).toEqual([7, 7, 9]);
  });

  it('with times out of order takes the first segment that holds t, else the last value', () => {
    const tangled = interpolate([0, 4, 1, 3], [0, 40, 100, 300]);
    expect(tangled(2)).toBe(20); // [0, 4] holds 2 before [1, 3] does
    expect(tangled(3.5)).toBe(300); // at or after the last time
    const backwards = interpolate([5, 0], [1, 2]);
    expect(backwards(3)).toBe(1); // at or before the first time
    expect(interpolate([0, Number.NaN, 4], [1, 2, 3])(2)).toBe(3); // no segment holds 2
  });
});

describe('animate', () => {
  it('defaults to 0 → 1 over 0…1 with easeInOutCubic', () => {
    const f = animate();
    expect([f(-1), f(0), f(0.25), f(0.5), f(1), f(2)]).toEqual([0, 0, 0.0625, 0.5, 1, 1]);
  });

  it('maps the eased progress between start and end onto from → to', () => {
    const f = animate({ from: 100, to: 50, start: 2, end: 4, ease: Easing.linear });
    expect([f(1), f(3), f(3.5), f(5)]).toEqual([100, 75, 62.5, 50]);
  });
});
