import { describe, expect, it } from 'vitest';
import {
  cullFootLine,
  effectiveMode,
  HISTOGRAM_BASE,
  histogramBars,
  knobPercent,
  RESULT_STACKS,
  revealCount,
  runningStacks,
  selectionLine,
  sliderValueText,
} from '../../src/mockup/window-state.js';
import { roomView, WK_ROOMS } from '../../src/mockup/rooms.js';

describe('slider row', () => {
  it.each([
    [34, '+34', 67],
    [0, '0', 50],
    [-12.4, '-12', 43.8],
    [26.5, '+27', 63.25],
    [-0.4, '0', 49.8],
    [100, '+100', 100],
    [-100, '-100', 0],
  ])('at %d reads %s with its knob at %d %%', (v, text, percent) => {
    expect(sliderValueText(v)).toBe(text);
    expect(knobPercent(v)).toBeCloseTo(percent, 10);
  });
});

describe('histogram', () => {
  it('is 56 bars of a two-humped curve', () => {
    expect(HISTOGRAM_BASE).toHaveLength(56);
    const peak = (from, to) => HISTOGRAM_BASE.slice(from, to).indexOf(Math.max(...HISTOGRAM_BASE.slice(from, to))) + from;
    expect(peak(0, 28)).toBe(18); // n ≈ 0.32
    expect(peak(28, 56)).toBe(37); // n ≈ 0.68
    expect(HISTOGRAM_BASE[0]).toBeCloseTo(0.92 * Math.exp(-((0.32 / 0.17) ** 2)) + 0.55 * Math.exp(-((0.68 / 0.13) ** 2)) + 0.05, 12);
    expect(Math.min(...HISTOGRAM_BASE.slice(18, 37))).toBeGreaterThan(0.3);
  });

  it('without adjustments leaves every bar in place, raised by 1.22 up to the top', () => {
    histogramBars({}).forEach(({ x, h }, k) => {
      expect(x).toBeCloseTo(k / 55, 12);
      expect(h).toBeCloseTo(Math.min(1, HISTOGRAM_BASE[k] * 1.22), 12);
    });
    expect(Math.max(...histogramBars({}).map((b) => b.h))).toBe(1);
  });

  it('shifts with exposure and spreads with contrast, kept inside the plot', () => {
    const shifted = histogramBars({ exposure: 26 });
    expect(shifted[0].x).toBeCloseTo(0.1, 12);
    expect(shifted[55].x).toBe(1);
    expect(shifted[0].h).toBeCloseTo(HISTOGRAM_BASE[0] * (0.72 + 0.5 * Math.exp(-(0.6 ** 2))), 12);

    const spread = histogramBars({ contrast: 95 });
    expect(spread[0].x).toBe(0);
    expect(spread[55].x).toBe(1);
    expect(spread[20].x).toBeCloseTo(20 / 55 + (20 / 55 - 0.5) * 0.5, 12);
    expect(histogramBars({ exposure: -300 }).every((b) => b.x === 0)).toBe(true);
  });
});

describe('reveal count', () => {
  it.each([
    [undefined, 12],
    [0, 0],
    [0.5, 6],
    [0.04, 0],
    [0.05, 1],
    [1, 12],
  ])('reveal %s shows %i cards', (reveal, count) => {
    expect(revealCount(reveal)).toBe(count);
  });
});

describe('foot lines', () => {
  it.each([
    [0, 1, ' photo selected'],
    [undefined, 1, ' photo selected'],
    [1, 1, ' photo selected'],
    [2, 2, ' photos selected'],
    [24, 24, ' photos selected'],
  ])('%s picks read %i%s', (picks, n, words) => {
    expect(selectionLine(picks)).toEqual({ n, words });
  });

  it.each([
    ['start', 0, { lead: '', n: 0, words: ' of 0 stacks confirmed' }],
    ['running', 0.5, { lead: 'Working — ', n: 9, words: ' bursts grouped' }],
    ['running', 0.05, { lead: 'Working — ', n: 1, words: ' bursts grouped' }],
    ['result', 1, { lead: '', n: 1, words: ' of 18 stacks confirmed' }],
  ])('in Cull, %s at %d', (phase, prog, line) => {
    expect(cullFootLine(phase, prog)).toEqual(line);
  });
});

describe('stack rows', () => {
  it('while running lists the first round(prog × 7) bursts of more than one frame', () => {
    expect(runningStacks(0)).toEqual([]);
    expect(runningStacks(0.5)).toEqual([
      { photo: 0, n: 4, reason: 'Sharpest eyes, cleanest expression' },
      { photo: 5, n: 5, reason: 'Best light on both faces' },
      { photo: 10, n: 4, reason: 'Only frame with no blink' },
      { photo: 14, n: 5, reason: 'Sharpest of the walk-out burst' },
    ]);
    const all = runningStacks(1);
    expect(all).toHaveLength(7);
    expect(all[6]).toEqual({ photo: 28, n: 6, reason: 'Sharpest eyes, cleanest expression' });
  });

  it('once done lists the six stacks of the burst reasons', () => {
    expect(RESULT_STACKS.map((s) => [s.photo, s.n])).toEqual([
      [0, 5],
      [2, 4],
      [4, 3],
      [6, 6],
      [8, 4],
      [10, 2],
    ]);
  });
});

describe('state record', () => {
  it.each([
    [{ mode: 'edit' }, 'edit'],
    [{ mode: 'edit', empty: true }, 'browse'],
    [{ mode: 'cull', empty: false }, 'cull'],
  ])('%o is drawn in %s', (record, mode) => {
    expect(effectiveMode(record)).toBe(mode);
  });
});

describe('WK_ROOMS', () => {
  it('lists the ten rooms in rail order with their slider keys', () => {
    expect(WK_ROOMS.map((r) => `${r.id} ${r.short} ${r.icon}`)).toEqual([
      'basic Light ☀', 'curve Curve ∿', 'color Mixer ◑', 'grading Grading ◕', 'calibration Calib ⌗',
      'optics Optics ◎', 'detail Detail ⊹', 'effects Effects ◍', 'masking Masks ⬒', 'retouch Retouch ✚',
    ]);
    const detail = roomView('detail');
    expect(detail.name).toBe('Detail');
    expect(detail.groups.map((g) => [g.title, g.sliders.map((s) => s.key).join(' ')])).toEqual([
      ['Sharpening', 'sharpAmt sharpRad sharpDet sharpMask'],
      ['Noise Reduction', 'nrLum nrCol'],
    ]);
    expect(roomView('basic').groups.flatMap((g) => g.sliders.map((s) => s.label))).toEqual([
      'Temp', 'Tint', 'Exposure', 'Contrast', 'Highlights', 'Shadows', 'Whites', 'Blacks',
      'Texture', 'Clarity', 'Dehaze', 'Vibrance', 'Saturation',
    ]);
  });

  it('shows the first room name and no panels for an unknown room', () => {
    expect(roomView('darkroom')).toMatchObject({ name: 'Light', groups: [] });
  });
});
