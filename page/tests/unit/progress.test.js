import { describe, expect, it } from 'vitest';
import { INITIAL_STEPS, initialProgress } from '../../src/steps.js';
import {
  applyProgressEvent,
  detailText,
  isFinished,
  percentText,
  segmentFills,
  startFailureRecord,
  versionLine,
} from '../../src/rules/progress.js';

const fills = (steps, pct) => segmentFills(steps, pct).map((segment) => segment.fill);
const step = (key, weight) => ({ key, title: key, weight });

describe('initial state', () => {
  it('starts at "Preparing" with the first step\'s detail and the seven weighted steps', () => {
    expect(initialProgress()).toEqual({
      state: 'running',
      step: 0,
      pct: 0,
      title: 'Preparing',
      detail: 'Checking this computer',
    });
    expect(INITIAL_STEPS.map((s) => s.weight)).toEqual([2, 58, 3, 9, 21, 3, 4]);
    expect(fills(INITIAL_STEPS, 0)).toEqual([0, 0, 0, 0, 0, 0, 0]);
  });
});

describe('segmentFills', () => {
  it('fills the first segment and (30 − 2) / 58 of the second at 30 %', () => {
    const result = fills(INITIAL_STEPS, 30);
    expect(result[0]).toBe(1);
    expect(result[1]).toBeCloseTo(28 / 58, 12);
    expect(result.slice(2)).toEqual([0, 0, 0, 0, 0]);
  });

  it('fills the first two segments and half of the third at 61.5 %', () => {
    const result = fills(INITIAL_STEPS, 61.5);
    expect(result.slice(0, 2)).toEqual([1, 1]);
    expect(result[2]).toBeCloseTo(0.5, 12);
    expect(result.slice(3)).toEqual([0, 0, 0, 0]);
  });

  it('fills everything at 100 % and keys segments by step, growing by weight', () => {
    const segments = segmentFills(INITIAL_STEPS, 100);
    expect(segments.map((s) => s.fill)).toEqual([1, 1, 1, 1, 1, 1, 1]);
    expect(segments.map((s) => [s.key, s.weight])).toEqual(INITIAL_STEPS.map((s) => [s.key, s.weight]));
  });

  it('uses relative weights of any size', () => {
    const result = fills([step('a', 734003200), step('b', 734003200)], 75);
    expect(result).toEqual([1, 0.5]);
  });

  it('divides by 1 when the weights sum to 0', () => {
    const steps = [step('a', 0), step('b', 0)];
    expect(fills(steps, 0)).toEqual([0, 0]);
    expect(fills(steps, 40)).toEqual([1, 1]);
  });

  it('gives a zero-weight step no share: empty before its start, full after', () => {
    const steps = [step('a', 50), step('empty', 0), step('b', 50)];
    expect(fills(steps, 25)).toEqual([0.5, 0, 0]);
    expect(fills(steps, 50)).toEqual([1, 0, 0]);
    expect(fills(steps, 75)).toEqual([1, 1, 0.5]);
    for (const value of fills(steps, 50)) expect(Number.isNaN(value)).toBe(false);
  });
});

describe('percentText', () => {
  it.each([
    [0, '0'],
    [37.9, '37'],
    [99.999, '99'],
    [100, '100'],
    [3.8e-11, '0'],
  ])('%d shows "%s"', (pct, text) => {
    expect(percentText(pct)).toBe(text);
  });
});

describe('detailText', () => {
  it.each([
    ['312 MB of 700 MB · 8.4 MB/s · under a minute left', '312 MB of 700 MB · 8.4 MB/s · under a minute left'],
    ['', '\u00a0'],
    [undefined, '\u00a0'],
  ])('%j shows %j', (detail, text) => {
    expect(detailText(detail)).toBe(text);
  });
});

describe('versionLine', () => {
  const apple = { os: 'darwin', arch: 'aarch64', label: 'Mac · Apple Silicon', autostart: false, channel: 'stable' };
  it.each([
    ['version and label; the stable channel is not shown', { version: '4.2.0' }, apple, '4.2.0 · Mac · Apple Silicon'],
    ['another channel in upper case after the label', { version: '4.2.0' }, { ...apple, channel: 'beta' }, '4.2.0 · Mac · Apple Silicon · BETA'],
    ['no version in the record', {}, { ...apple, channel: 'beta' }, 'Mac · Apple Silicon · BETA'],
    ['an empty version', { version: '' }, apple, 'Mac · Apple Silicon'],
    ['no platform record', { version: '4.2.0' }, null, '4.2.0'],
    ['nothing known', {}, null, ''],
    ['a platform record without channel', { version: '4.2.0' }, { label: 'Mac · Intel' }, '4.2.0 · Mac · Intel'],
  ])('%s', (_name, record, platform, expected) => {
    expect(versionLine(record, platform)).toBe(expected);
  });
});

describe('applyProgressEvent', () => {
  const start = { steps: INITIAL_STEPS, record: initialProgress() };

  it('keeps the step list when the event has none, and replaces the record whole', () => {
    const withVersion = applyProgressEvent(start, { state: 'running', step: 0, pct: 1, title: 'Preparing', detail: 'x', steps: INITIAL_STEPS, version: '4.2.0' });
    const next = applyProgressEvent(withVersion, { state: 'running', step: 1, pct: 10, title: 'Downloading Tessarine Studio', detail: 'y' });
    expect(next.steps).toBe(INITIAL_STEPS);
    expect(next.record.version).toBeUndefined();
    expect(versionLine(next.record, null)).toBe('');
  });

  it('replaces the step list when an event brings one', () => {
    const steps = [step('prepare', 1), step('download', 9)];
    const next = applyProgressEvent(start, { state: 'running', step: 0, pct: 0, title: 'Preparing', detail: '', steps, version: '' });
    expect(next.steps).toBe(steps);
  });
});

describe('start failure and finished states', () => {
  it('turns a rejected start into the final error record with the message as detail', () => {
    expect(startFailureRecord('unknown command `start_install`')).toEqual({
      state: 'error',
      step: 0,
      pct: 0,
      title: 'Setup could not finish',
      detail: 'unknown command `start_install`',
    });
    expect(startFailureRecord(new Error('boom')).detail).toBe('boom');
  });

  it.each([
    ['running', false],
    ['done', true],
    ['error', true],
  ])('state %s finished: %s', (state, finished) => {
    expect(isFinished({ state })).toBe(finished);
  });
});
