import { describe, expect, it } from 'vitest';
import { simulatedRun } from '../../src/dev/simulated-run.js';
import { formatSize } from '../../src/dev/transfer-texts.js';

const records = (scenario) => simulatedRun(scenario).map((entry) => entry.record);

describe('simulated program', () => {
  it('sends the provisional plan with an empty version first, then the release plan once', () => {
    const run = records('success');
    expect(run[0].steps.map((s) => s.weight)).toEqual([0.01, 1, 0.04, 810000000, 495000000, 20000000, 0.02]);
    expect(run[0].version).toBe('');
    expect(run[1].steps.map((s) => s.weight)).toEqual([7340032, 734003200, 29360128, 810000000, 495000000, 20000000, 14680064]);
    expect(run[1].version).not.toBe('');
    expect(run.slice(2).some((r) => 'steps' in r || 'version' in r)).toBe(false);
  });

  it('reports the download the way the program words it, and ends with the done record', () => {
    const run = records('success');
    const download = run.filter((r) => r.state === 'running' && r.step === 1);
    expect(download.length).toBeGreaterThan(5);
    for (const r of download) {
      expect(r.detail).toMatch(/^\d+ MB of 700 MB · \d+\.\d MB\/s · (a few seconds|under a minute|about \d+ minutes) left$/);
    }
    const pcts = run.filter((r) => r.state === 'running').map((r) => r.pct);
    expect([...pcts].sort((a, b) => a - b)).toEqual(pcts);
    expect(run.at(-1)).toMatchObject({ state: 'done', pct: 100, title: 'Tessarine Studio is installed', size: '1.3 GB' });
  });

  it.each([
    ['failure', 'Setup could not finish'],
    ['cancel', 'Setup was cancelled'],
  ])('a %s run ends with one error record titled "%s" and a log', (scenario, title) => {
    const run = records(scenario);
    expect(run.filter((r) => r.state !== 'running')).toHaveLength(1);
    expect(run.at(-1)).toMatchObject({ state: 'error', step: 0, pct: 0, title });
    expect(run.at(-1).log.length).toBeGreaterThan(0);
  });

  it.each([
    [0, '1 KB'],
    [1536, '2 KB'],
    [1048576, '1 MB'],
    [734003200, '700 MB'],
    [1073741824, '1.0 GB'],
  ])('sizes %i bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});
