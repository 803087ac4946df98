export const READS_LINE = '.CR3 .NEF .ARW .RAF .ORF .RW2 .DNG + 19 more';

const NO_LOG_LINE = 'No steps were recorded.';

// Said after the step where the installation stopped, for a screen reader only.
export const STOPPED_HERE_TEXT = 'failed at this step';

function fieldOr(value, fallback) {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

export function isErrorForm(record) {
  return record.state === 'error';
}

// Label and value of each row of the result card.
export function resultRows(record) {
  if (isErrorForm(record)) {
    return [
      ['What happened', fieldOr(record.title, 'The install could not finish')],
      ['Why', fieldOr(record.detail, 'No further detail')],
      ['State on disk', 'Nothing half-installed — trying again starts that step over'],
    ];
  }
  return [
    ['Where it went', fieldOr(record.path, '—')],
    ['What is inside', fieldOr(record.detail, 'renderer · Keenpick models · 28 styles')],
    ['Size on disk', fieldOr(record.size, '—')],
    ['Reads', READS_LINE],
  ];
}

// The steps reached, oldest first; the last one is where it stopped, drawn in
// red (`bad`) and named as such to a screen reader (`stoppedHere`). Without a
// log the one line says so, in red, but names no step.
export function logLines(log) {
  if (!Array.isArray(log) || log.length === 0) return [{ text: NO_LOG_LINE, bad: true, stoppedHere: false }];
  return log.map((text, index) => {
    const last = index === log.length - 1;
    return { text, bad: last, stoppedHere: last };
  });
}
