import { describe, expect, it } from 'vitest';
import { READS_LINE, isErrorForm, logLines, resultRows } from '../../src/rules/result.js';

describe('result card rows', () => {
  it('shows the done record\'s path, contents and size', () => {
    const record = {
      state: 'done',
      title: 'Tessarine Studio is installed',
      detail: 'renderer · Keenpick models · 28 styles',
      path: '/Applications/Tessarine Studio.app',
      size: '1.3 GB',
    };
    expect(resultRows(record)).toEqual([
      ['Where it went', '/Applications/Tessarine Studio.app'],
      ['What is inside', 'renderer · Keenpick models · 28 styles'],
      ['Size on disk', '1.3 GB'],
      ['Reads', '.CR3 .NEF .ARW .RAF .ORF .RW2 .DNG + 19 more'],
    ]);
    expect(READS_LINE).toBe('.CR3 .NEF .ARW .RAF .ORF .RW2 .DNG + 19 more');
  });

  it.each([
    ['absent', {}],
    ['empty', { path: '', detail: '', size: '' }],
  ])('falls back when the done record\'s fields are %s', (_name, fields) => {
    expect(resultRows({ state: 'done', ...fields }).slice(0, 3)).toEqual([
      ['Where it went', '—'],
      ['What is inside', 'renderer · Keenpick models · 28 styles'],
      ['Size on disk', '—'],
    ]);
  });

  it('shows what happened and why for an error record', () => {
    expect(resultRows({ state: 'error', title: 'Setup was cancelled', detail: 'Nothing was installed. You can close this window.' })).toEqual([
      ['What happened', 'Setup was cancelled'],
      ['Why', 'Nothing was installed. You can close this window.'],
      ['State on disk', 'Nothing half-installed — trying again starts that step over'],
    ]);
  });

  it.each([
    ['absent', {}],
    ['empty', { title: '', detail: '' }],
  ])('falls back when the error record\'s title and detail are %s', (_name, fields) => {
    const rows = resultRows({ state: 'error', ...fields });
    expect(rows[0]).toEqual(['What happened', 'The install could not finish']);
    expect(rows[1]).toEqual(['Why', 'No further detail']);
  });

  it.each([
    ['error', true],
    ['done', false],
    ['running', false],
  ])('state %s uses the error form: %s', (state, expected) => {
    expect(isErrorForm({ state })).toBe(expected);
  });
});

describe('step log lines', () => {
  it('marks only the last of three entries, in red and in words', () => {
    expect(logLines(['Preparing', 'Downloading Tessarine Studio', 'Checking the download is genuine'])).toEqual([
      { text: 'Preparing', bad: false, stoppedHere: false },
      { text: 'Downloading Tessarine Studio', bad: false, stoppedHere: false },
      { text: 'Checking the download is genuine', bad: true, stoppedHere: true },
    ]);
  });

  it.each([
    ['absent', undefined],
    ['empty', []],
  ])('shows one red line that names no step when the log is %s', (_name, log) => {
    expect(logLines(log)).toEqual([{ text: 'No steps were recorded.', bad: true, stoppedHere: false }]);
  });
});
