import { describe, expect, it } from 'vitest';
import {
  CW_GROUPS,
  cullWorkingValues,
  NOTE_GROUPING,
  NOTE_LATE,
  NOTE_READING,
  sheetTile,
} from '../../src/mockup/cull.js';

describe('CW_GROUPS', () => {
  it('is 24 bursts covering 92 frames, 18 of them with more than one frame', () => {
    expect(CW_GROUPS).toHaveLength(24);
    expect(CW_GROUPS.reduce((sum, g) => sum + g.n, 0)).toBe(92);
    expect(CW_GROUPS.filter((g) => g.n > 1)).toHaveLength(18);
    expect(CW_GROUPS.at(-1)).toEqual({ start: 86, n: 6, keeper: 87 });
  });

  it('starts each burst where the last ended and keeps the second frame of bursts above two', () => {
    expect(CW_GROUPS.slice(0, 5)).toEqual([
      { start: 0, n: 4, keeper: 1 },
      { start: 4, n: 1, keeper: 4 },
      { start: 5, n: 5, keeper: 6 },
      { start: 10, n: 4, keeper: 11 },
      { start: 14, n: 5, keeper: 15 },
    ]);
    CW_GROUPS.slice(1).forEach((g, i) => expect(g.start).toBe(CW_GROUPS[i].start + CW_GROUPS[i].n));
  });
});

const stageStates = (v) => v.stages.map((s) => s.state);
const readouts = (v) => v.stages.map((s) => s.readout);
const tiles = (v) => Array.from({ length: 92 }, (_, t) => sheetTile(t, v));

describe('cullWorkingValues', () => {
  it('at the start lights nothing and has only the first stage live', () => {
    const v = cullWorkingValues(0, 92);
    expect(v.scanned).toBe(0);
    expect(stageStates(v)).toEqual(['live', 'wait', 'wait', 'wait']);
    expect(readouts(v)).toEqual(['92/92', '', '', '']);
    expect(v.note).toBe(NOTE_READING);
    expect([v.found, v.keepers, v.fewer]).toEqual([0, 0, 0]);
    expect(v.elapsed).toBe('0.0s elapsed');
    expect(v.pct).toBe(0);
    expect(v.scoring).toEqual({ name: 'IMG_5271.CR3', sharpness: '0.62', eyes: 'one blink', expression: 'open smile' });
    expect(tiles(v).filter((t) => t.on)).toHaveLength(0);
  });

  it('halfway has read 46 frames and closed 12 bursts, 9 of them real bursts', () => {
    const v = cullWorkingValues(0.5, 92);
    expect([v.scanned, v.read, v.doneCount, v.found, v.keepers]).toEqual([46, 46, 12, 9, 12]);
    expect(stageStates(v)).toEqual(['done', 'done', 'live', 'wait']);
    expect(readouts(v)).toEqual(['92/92', '9/18 bursts', '46/92', '']);
    expect(v.fewer).toBe(87);
    expect(v.note).toBe(NOTE_GROUPING);
    expect(v.elapsed).toBe('6.7s elapsed');
    expect(v.spin).toBe(1800);
    expect(v.pct).toBe(50);
    // frame 45, sharpness 0.62 + (46 × 37 mod 33) / 100
    expect(v.scoring).toEqual({ name: 'IMG_5334.CR3', sharpness: '0.81', eyes: 'yes', expression: 'laughing' });

    const sheet = tiles(v);
    expect(sheet.filter((t) => t.on)).toHaveLength(46);
    expect(sheet.flatMap((t, i) => (t.scan ? [i] : []))).toEqual([44, 45]);
    expect(sheet.filter((t) => t.badge)).toHaveLength(9);
    expect(sheet.filter((t) => t.tick)).toHaveLength(12);
    expect(sheet.some((t) => t.late || t.spinner)).toBe(false);
  });

  it('from 0.78 looks closer at frames 41 and 67', () => {
    const v = cullWorkingValues(0.78, 92);
    expect(v.late).toBe(true);
    expect(stageStates(v)).toEqual(['done', 'done', 'done', 'live']);
    expect(readouts(v)[3]).toBe('2 stacks');
    expect(v.note).toBe(NOTE_LATE);
    const sheet = tiles(v);
    expect(sheet.flatMap((t, i) => (t.late ? [i] : []))).toEqual([41, 67]);
    expect(sheet.flatMap((t, i) => (t.spinner ? [i] : []))).toEqual([41, 67]);
    expect(readouts(cullWorkingValues(0.779, 92))[3]).toBe('');
  });

  it('at the end has lit all 92 frames: 18 bursts, 24 keepers, 74 % fewer', () => {
    const v = cullWorkingValues(1, 92);
    expect([v.scanned, v.found, v.keepers, v.fewer, v.pct]).toEqual([92, 18, 24, 74, 100]);
    expect(stageStates(v)).toEqual(['done', 'done', 'done', 'done']);
    expect(readouts(v)).toEqual(['92/92', '18/18 bursts', '92/92', '2 stacks']);
    expect(v.elapsed).toBe('13.4s elapsed');
    expect(tiles(v).every((t) => t.on)).toBe(true);
  });

  it('has read the whole sheet a little before the end', () => {
    expect(cullWorkingValues(0.98).scanned).toBe(91);
    expect(cullWorkingValues(0.981).scanned).toBe(92);
  });

  it.each([
    [-0.5, 0],
    [1.7, 1],
  ])('clamps p = %d to %d', (p, clamped) => {
    expect(cullWorkingValues(p, 92)).toEqual(cullWorkingValues(clamped, 92));
  });

  it('names the given total in its texts while the sheet keeps the sample shoot', () => {
    const v = cullWorkingValues(0.5, 184);
    expect(v.scanned).toBe(46);
    expect(readouts(v)).toEqual(['184/184', '9/18 bursts', '92/184', '']);
    expect(v.fewer).toBe(93);
  });

  it('ticks a done single-frame burst but gives it no badge and no ring', () => {
    const v = cullWorkingValues(0.1, 92); // 9 frames read: bursts 0 and 1 are done
    expect(v.doneCount).toBe(2);
    expect(sheetTile(4, v)).toMatchObject({ on: true, tick: true, badge: '', grp: false });
    expect(sheetTile(0, v)).toMatchObject({ badge: '×4', grp: true, tick: false });
    expect(sheetTile(1, v)).toMatchObject({ badge: '', grp: true, tick: true });
    expect(sheetTile(5, v)).toMatchObject({ on: true, grp: false, badge: '', tick: false });
  });
});
