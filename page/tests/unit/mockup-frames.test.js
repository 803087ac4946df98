import { describe, expect, it } from 'vitest';
import { mergedAdjustments, STYLE_NAMES, WK_FRAMES, WK_STYLE_ADJ, wkFilter } from '../../src/mockup/frames.js';

describe('WK_FRAMES', () => {
  it('holds the twelve sample photos in order', () => {
    expect(WK_FRAMES.map((f) => f.name)).toEqual([
      'IMG_5271.CR3', 'IMG_5272.CR3', 'IMG_5273.CR3', 'IMG_5288.CR3', 'IMG_5289.CR3', 'IMG_5301.CR3',
      'IMG_5302.CR3', 'IMG_5317.CR3', 'IMG_5318.CR3', 'IMG_5334.CR3', 'IMG_5335.CR3', 'IMG_5347.CR3',
    ]);
  });

  it.each([
    [
      0,
      'radial-gradient(72% 48% at 26% 12%, rgba(255,236,198,0.72), transparent 64%), ' +
        'linear-gradient(180deg, transparent 48%, rgba(10,7,5,0.5) 100%), ' +
        'linear-gradient(188deg, #f2c184 0%, #c47f45 54%, #4a2a14 100%)',
    ],
    [
      4,
      'radial-gradient(72% 48% at 30% 12%, rgba(214,234,255,0.72), transparent 64%), ' +
        'linear-gradient(180deg, transparent 48%, rgba(10,7,5,0.56) 100%), ' +
        'linear-gradient(194deg, #7292ad 0%, #33485d 54%, #0d141b 100%)',
    ],
    [
      11,
      'radial-gradient(72% 48% at 34% 12%, rgba(255,242,216,0.72), transparent 64%), ' +
        'linear-gradient(180deg, transparent 48%, rgba(10,7,5,0.52) 100%), ' +
        'linear-gradient(194deg, #dab085 0%, #84603d 54%, #281c14 100%)',
    ],
  ])('photo %i is a highlight, a shade and a base gradient, top first', (i, background) => {
    expect(WK_FRAMES[i].bg).toBe(background);
  });
});

describe('wkFilter', () => {
  it.each([
    ['Original', 'brightness(1.000) contrast(1.000) saturate(1.000) sepia(0.000)'],
    ['Celluloid', 'brightness(1.000) contrast(1.040) saturate(0.940) sepia(0.056)'],
    ['Hearth', 'brightness(1.040) contrast(1.056) saturate(1.080) sepia(0.184)'],
    ['First Light', 'brightness(1.070) contrast(0.984) saturate(1.000) sepia(0.088)'],
    ['Sunlit', 'brightness(1.080) contrast(1.000) saturate(1.100) sepia(0.120)'],
    ['Muted', 'brightness(1.000) contrast(0.976) saturate(0.720) sepia(0.000)'],
    ['Crimson', 'brightness(1.000) contrast(1.072) saturate(1.160) sepia(0.136)'],
    ['Noir', 'brightness(1.000) contrast(1.088) saturate(0.000) sepia(0.000)'],
    ['Overcast', 'brightness(1.000) contrast(0.968) saturate(1.000) sepia(0.000)'],
    ['Teal & Amber', 'brightness(1.000) contrast(1.048) saturate(1.120) sepia(0.072)'],
    ['Retro Coast', 'brightness(1.000) contrast(0.976) saturate(0.900) sepia(0.096)'],
    ['Wanderlust', 'brightness(1.030) contrast(1.032) saturate(1.000) sepia(0.080)'],
  ])('the film style %s tints with %s', (style, filter) => {
    expect(wkFilter(WK_STYLE_ADJ[style])).toBe(filter);
  });

  it('lists the film styles in display order', () => {
    expect(STYLE_NAMES).toEqual([
      'Original', 'Celluloid', 'Hearth', 'First Light', 'Sunlit', 'Muted',
      'Crimson', 'Noir', 'Overcast', 'Teal & Amber', 'Retro Coast', 'Wanderlust',
    ]);
  });

  it('gives Noir with exposure 10 a brighter black and white', () => {
    expect(wkFilter(mergedAdjustments('Noir', { exposure: 10 }))).toBe(
      'brightness(1.050) contrast(1.088) saturate(0.000) sepia(0.000)',
    );
  });

  it.each([
    [{}, 'brightness(1.000) contrast(1.000) saturate(1.000) sepia(0.000)'],
    [{ vibrance: -150, temp: -40 }, 'brightness(1.000) contrast(1.000) saturate(0.000) sepia(0.000)'],
    [{ exposure: -100, contrast: -100, temp: 250 }, 'brightness(0.500) contrast(0.600) saturate(1.000) sepia(1.000)'],
    [{ sharpAmt: 80, tint: 30, clarity: -20 }, 'brightness(1.000) contrast(1.000) saturate(1.000) sepia(0.000)'],
  ])('%o gives %s', (adj, filter) => {
    expect(wkFilter(adj)).toBe(filter);
  });
});

describe('mergedAdjustments', () => {
  it('overlays the manual adjustments on the style', () => {
    expect(mergedAdjustments('Hearth', { exposure: 26, contrast: 27, sharpAmt: 34 })).toEqual({
      temp: 46,
      exposure: 26,
      contrast: 27,
      vibrance: 8,
      sharpAmt: 34,
    });
  });

  it('is the manual adjustments alone without a known style', () => {
    expect(mergedAdjustments(undefined, { exposure: 5 })).toEqual({ exposure: 5 });
    expect(mergedAdjustments('Nonexistent', undefined)).toEqual({});
  });
});
