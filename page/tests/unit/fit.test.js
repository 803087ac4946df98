import { describe, expect, it } from 'vitest';
import { fitScale } from '../../src/rules/fit.js';

describe('fitScale', () => {
  it.each([
    [1200, 900, 1],
    [1000, 744, 1],
    [800, 744, 0.8],
    [1000, 372, 0.5],
    [500, 744, 0.5],
    [1600, 558, 0.75],
  ])('a %i × %i window scales the frame by %d', (width, height, expected) => {
    expect(fitScale(width, height)).toBeCloseTo(expected, 10);
  });
});
