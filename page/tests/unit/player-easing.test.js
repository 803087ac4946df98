import { describe, expect, it } from 'vitest';
import { Easing } from '../../src/player/easing.js';

// Values at 0, 0.5 and 1, worked out by hand from each curve's formula.
const AT_ENDS_AND_MIDDLE = [
  ['linear', 0.5],
  ['easeInQuad', 0.25],
  ['easeOutQuad', 0.75],
  ['easeInOutQuad', 0.5],
  ['easeInCubic', 0.125],
  ['easeOutCubic', 0.875],
  ['easeInOutCubic', 0.5],
  ['easeInQuart', 0.0625],
  ['easeOutQuart', 0.9375],
  ['easeInOutQuart', 0.5],
  ['easeInExpo', 0.03125],
  ['easeOutExpo', 0.96875],
  ['easeInOutExpo', 0.5],
  ['easeInSine', 1 - Math.SQRT1_2],
  ['easeOutSine', Math.SQRT1_2],
  ['easeInOutSine', 0.5],
  ['easeOutBack', 1.0876975], // 1 + 2.70158·(−0.125) + 1.70158·0.25
  ['easeInBack', -0.0876975],
  ['easeInOutBack', 0.5],
  ['easeOutElastic', 1.015625], // 2^−5 · sin(5π/6) + 1
];

describe('Easing', () => {
  it('has exactly the listed curves', () => {
    expect(Object.keys(Easing).sort()).toEqual(AT_ENDS_AND_MIDDLE.map(([name]) => name).sort());
  });

  it.each(AT_ENDS_AND_MIDDLE)('%s starts at 0, ends at 1 and gives %d halfway', (name, middle) => {
    const curve = Easing[name];
    expect(curve(0)).toBeCloseTo(0, 12);
    expect(curve(1)).toBeCloseTo(1, 12);
    expect(curve(0.5)).toBeCloseTo(middle, 12);
  });

  it('pins the exponential and elastic curves exactly at their ends', () => {
    expect(Easing.easeInExpo(0)).toBe(0);
    expect(Easing.easeOutExpo(1)).toBe(1);
    expect([Easing.easeInOutExpo(0), Easing.easeInOutExpo(1)]).toEqual([0, 1]);
    expect([Easing.easeOutElastic(0), Easing.easeOutElastic(1)]).toEqual([0, 1]);
  });

  it.each([
    ['easeOutBack', 0.6, 1.09935168], // 1 + 2.70158·(−0.064) + 1.70158·0.16
    ['easeInBack', 0.4, -0.09935168],
    ['easeInOutBack', 0.2, -0.09255566], // 0.4² · (3.5949095·0.4 − 2.5949095) / 2
    ['easeInOutBack', 0.8, 1.09255566],
    ['easeOutElastic', 0.1, 1.25], // 2^−1 · sin(π/6) + 1
  ])('%s overshoots: at %d it gives %d', (name, e, expected) => {
    expect(Easing[name](e)).toBeCloseTo(expected, 7);
  });

  it('switches the in-out curves at exactly 0.5', () => {
    // Just below 0.5 the first half applies, from 0.5 on the second; both meet at 0.5.
    for (const name of ['easeInOutQuad', 'easeInOutCubic', 'easeInOutQuart', 'easeInOutExpo', 'easeInOutBack']) {
      expect(Easing[name](0.5 - 1e-9)).toBeCloseTo(0.5, 6);
    }
  });
});
