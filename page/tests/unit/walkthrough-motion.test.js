import { describe, expect, it } from 'vitest';
import { Easing } from '../../src/player/easing.js';
import { beat, glide, hover, path, pop, pops, target } from '../../src/walkthrough/motion.js';

describe('glide', () => {
  const keys = [[1, 10], [2, 20], [4, 0]];

  it.each([
    [0, 10], // holds the first value before the first keyframe
    [1, 10],
    [1.5, 15], // easeInOutCubic is 0.5 halfway
    [1.25, 10 + 10 * Easing.easeInOutCubic(0.25)],
    [2, 20],
    [3, 10],
    [4, 0],
    [9, 0], // and the last after the last
  ])('at %d gives %d', (t, value) => {
    expect(glide(t, keys)).toBeCloseTo(value, 12);
  });

  it('takes another easing for every segment', () => {
    expect(glide(1.25, keys, Easing.easeOutCubic)).toBeCloseTo(10 + 10 * Easing.easeOutCubic(0.25), 12);
    expect(glide(3, keys, Easing.easeOutCubic)).toBeCloseTo(20 - 20 * Easing.easeOutCubic(0.5), 12);
  });

  it('with one keyframe is that value at any time', () => {
    expect(glide(-1, [[0, 660]])).toBe(660);
    expect(glide(100, [[0, 660]])).toBe(660);
  });
});

describe('beat', () => {
  it.each([
    [0, 0],
    [1, 0],
    [1.5, 0.5],
    [1.25, Easing.easeInOutQuad(0.25)], // 2 × 0.25² = 0.125
    [2, 1],
    [2.5, 1],
    [3, 1],
    [3.5, 0.5],
    [4, 0],
    [5, 0],
  ])('(t, 1, 2, 3, 4) at %d is %d', (t, value) => {
    expect(beat(t, 1, 2, 3, 4)).toBeCloseTo(value, 12);
  });

  it('stays inside 0…1 even when its times overlap', () => {
    for (let t = 0; t <= 3; t += 0.05) {
      const v = beat(t, 1, 2, 1.5, 2.5);
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThanOrEqual(1);
    }
  });
});

describe('pop', () => {
  it.each([
    [0.94, 0],
    [0.95, 1],
    [0.95 + 0.21, Easing.easeOutQuad(0.5)],
    [0.95 + 0.42, 0],
    [1.5, 0],
  ])('a click at 0.95 at %d is %d', (t, value) => {
    expect(pop(t, 0.95)).toBeCloseTo(value, 12);
  });

  it('of several clicks is the strongest', () => {
    expect(pops(0.8, [0.78, 1.86])).toBeCloseTo(pop(0.8, 0.78), 12);
    expect(pops(1.9, [0.78, 1.86])).toBeCloseTo(pop(1.9, 1.86), 12);
    expect(pops(1.5, [0.78, 1.86])).toBe(0);
    expect(pops(1, [0.7, 0.8])).toBeCloseTo(pop(1, 0.8), 12);
  });
});

describe('target', () => {
  it('is the measured place, else the fallback', () => {
    const registry = { smart: { x: 660, y: 401 } };
    expect(target('smart', 794, 480, registry)).toEqual({ x: 660, y: 401 });
    expect(target('import', 794, 512, registry)).toEqual({ x: 794, y: 512 });
  });

  it('does not hand out the registry entry itself', () => {
    const registry = { smart: { x: 660, y: 401 } };
    target('smart', 0, 0, registry).x = 1;
    expect(registry.smart.x).toBe(660);
  });
});

describe('path', () => {
  it('eases x and y through the same keys', () => {
    const keys = [[0, 0, 100], [1, 100, 0]];
    expect(path(0.5, keys)).toEqual({ x: 50, y: 50 });
    expect(path(0.25, keys).x).toBeCloseTo(100 * Easing.easeInOutCubic(0.25), 12);
    expect(path(0.25, keys).y).toBeCloseTo(100 - 100 * Easing.easeInOutCubic(0.25), 12);
    expect(path(2, keys)).toEqual({ x: 100, y: 0 });
  });
});

describe('hover', () => {
  it('is the name whose open interval holds the time', () => {
    const spans = [['tab-cull', 0.45, 0.9], ['smart', 1.45, 2.05]];
    expect([0.45, 0.46, 0.9, 1.45, 2, 2.05].map((t) => hover(t, spans))).toEqual(['', 'tab-cull', '', '', 'smart', '']);
  });
});
