// Scripts of progress records the way the installer program sends them, for
// the dev server and the browser tests. Each entry waits `after` ms and then
// sends `record`. Every record that does not depend on how fast the download
// goes is the engine's own, written by its tests into protocol-sample.json;
// the download in between is played here by the engine's rules, which the
// page's tests hold against the same file.
import SAMPLE from './protocol-sample.json' with { type: 'json' };
import { formatSize, speedText, timeLeftText } from './transfer-texts.js';

const { run: RUN, download_bytes: ARCHIVE_BYTES } = SAMPLE;
const PLAN = RUN.release.steps;

// The engine's overall percentage for `step` being `fraction` done.
export function overallPct(plan, step, fraction) {
  const total = plan.reduce((sum, s) => sum + s.weight, 0);
  const before = plan.slice(0, step).reduce((sum, s) => sum + s.weight, 0);
  const current = step < plan.length ? plan[step].weight : 0;
  const f = Math.min(1, Math.max(0, fraction));
  return Math.min(100, Math.max(0, ((before + f * current) / total) * 100));
}

function downloading(fraction, detail) {
  return { state: 'running', step: 1, pct: overallPct(PLAN, 1, fraction), title: PLAN[1].title, detail };
}

// The simulated shell adds the log of the steps it reached before the cancel.
const { log: _, ...CANCELLED } = RUN.cancelled;
export const CANCELLED_RECORD = CANCELLED;

// Records up to (and including) the download at the given share of the archive.
function startOfRun(pace, downloadShare = 1) {
  const records = [
    { after: 0, record: RUN.first },
    { after: 400 * pace, record: RUN.release },
  ];
  const speed = 8.4 * 1048576;
  const ticks = 24;
  for (let tick = 1; tick <= ticks * downloadShare; tick += 1) {
    const received = Math.round((ARCHIVE_BYTES * tick) / ticks);
    const rate = speed * (1 + 0.06 * Math.sin(tick));
    const detail = `${formatSize(received)} of ${formatSize(ARCHIVE_BYTES)} · ${speedText(rate)} · ${timeLeftText(rate, ARCHIVE_BYTES - received)} left`;
    records.push({ after: 200 * pace, record: downloading(received / ARCHIVE_BYTES, detail) });
  }
  return records;
}

function checkSignature(pace) {
  return [
    { after: 300 * pace, record: RUN.verifying },
    { after: 500 * pace, record: RUN.verified },
  ];
}

function finishRun(pace) {
  return [
    ...RUN.unpacking.map((record) => ({ after: 400 * pace, record })),
    { after: 400 * pace, record: RUN.placing },
    { after: 400 * pace, record: RUN.done },
  ];
}

// scenario: "success", "failure" (unpacking fails after the signature check)
// or "cancel" (the program is asked to stop partway through the download).
export function simulatedRun(scenario = 'success', pace = 1) {
  if (scenario === 'failure') {
    return [...startOfRun(pace), ...checkSignature(pace), { after: 400 * pace, record: RUN.error }];
  }
  if (scenario === 'cancel') {
    const log = PLAN.slice(0, 2).map((step) => step.title);
    return [...startOfRun(pace, 0.5), { after: 200 * pace, record: { ...CANCELLED_RECORD, log } }];
  }
  return [...startOfRun(pace), ...checkSignature(pace), ...finishRun(pace)];
}
