import { describe, expect, it } from 'vitest';
import { formatTime, stageScale } from '../../src/player/layout.js';
import { numberOr, switchOn } from '../../src/player/inputs.js';

describe('stageScale', () => {
  it.each([
    [1280, 764, 1],
    [2560, 1484, 2],
    [640, 2000, 0.5],
    [10, 10, 0.05], // never below 0.05
    [1280, 20, 0.05],
  ])('a %i × %i container scales a 1280 × 720 scene by %d', (width, height, expected) => {
    expect(stageScale(width, height, 1280, 720)).toBeCloseTo(expected, 12);
  });

  it('gives ≈ 0.718 for the installer stage area of 998 × 561, where the height decides', () => {
    expect(stageScale(998, 561, 1280, 720)).toBeCloseTo(0.718, 3);
  });
});

describe('formatTime', () => {
  it.each([
    [0, '0:00.00'],
    [3.6, '0:03.60'],
    [26.3, '0:26.30'],
    [59.999, '0:59.99'],
    [59.995, '0:59.99'],
    [60, '1:00.00'],
    [4.05, '0:04.05'], // 4.05 × 100 falls just short of 405 in floating point
    [1.15, '0:01.15'],
    [0.29, '0:00.29'],
    [0.004, '0:00.00'],
    [61.05, '1:01.05'],
    [600.5, '10:00.50'],
    [-3, '0:00.00'],
  ])('%d s is shown as %s', (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });
});

describe('inputs', () => {
  it.each([
    [undefined, 1280],
    [null, 1280],
    ['', 1280],
    [0, 1280],
    ['0', 1280],
    ['wide', 1280],
    ['640', 640],
    [800, 800],
  ])('a size of %j reads as %d', (value, expected) => {
    expect(numberOr(value, 1280)).toBe(expected);
  });

  it.each([
    [undefined, true],
    [true, true],
    ['true', true],
    ['no', true],
    [false, false],
    ['false', false],
  ])('a switch given %j is on: %s', (value, expected) => {
    expect(switchOn(value)).toBe(expected);
  });
});
