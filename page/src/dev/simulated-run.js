// Scripts of progress records the way the installer program sends them, for
// the dev server and the browser tests. Each entry waits `after` ms and then
// sends `record`.

const GiB = 1073741824;
const MiB = 1048576;

export function formatSize(bytes) {
  if (bytes >= GiB) return `${(bytes / GiB).toFixed(1)} GB`;
  if (bytes >= MiB) return `${(bytes / MiB).toFixed(0)} MB`;
  return `${Math.max(bytes / 1024, 1).toFixed(0)} KB`;
}

function speedText(bytesPerSecond) {
  return bytesPerSecond >= MiB
    ? `${(bytesPerSecond / MiB).toFixed(1)} MB/s`
    : `${(bytesPerSecond / 1024).toFixed(0)} KB/s`;
}

function timeLeftText(remaining, bytesPerSecond) {
  if (bytesPerSecond < 1024) return 'a moment';
  const seconds = Math.max(0, Math.trunc(remaining / bytesPerSecond));
  if (seconds <= 20) return 'a few seconds';
  if (seconds <= 90) return 'under a minute';
  if (seconds <= 5400) return `about ${Math.ceil(seconds / 60)} minutes`;
  return `about ${Math.ceil(seconds / 3600)} hours`;
}

const STAGES = [
  { key: 'renderer', title: 'Unpacking the colour-managed renderer', detail: 'darktable · LibRaw · ExifTool', bytes: 810000000 },
  { key: 'models', title: 'Installing on-device intelligence', detail: 'Keenpick vision models — nothing is sent to a server', bytes: 495000000 },
  { key: 'styles', title: 'Loading film styles', detail: '28 looks — Celluloid, Hearth, First Light, Teal & Amber…', bytes: 20000000 },
];

export function buildPlan(downloadLength) {
  const d = Math.max(downloadLength, 1);
  return [
    { key: 'prepare', title: 'Preparing', weight: 0.01 * d },
    { key: 'download', title: 'Downloading Tessarine Studio', weight: d },
    { key: 'verify', title: 'Checking the download is genuine', weight: 0.04 * d },
    ...STAGES.map(({ key, title, bytes }) => ({ key, title, weight: bytes })),
    { key: 'shortcuts', title: 'Adding to Applications', weight: 0.02 * d },
  ];
}

function running(plan, step, fraction, detail) {
  const total = plan.reduce((sum, s) => sum + s.weight, 0);
  const before = plan.slice(0, step).reduce((sum, s) => sum + s.weight, 0);
  const current = step < plan.length ? plan[step].weight : 0;
  const f = Math.min(1, Math.max(0, fraction));
  const pct = Math.min(100, Math.max(0, ((before + f * current) / total) * 100));
  return { state: 'running', step, pct, title: step < plan.length ? plan[step].title : '', detail };
}

const ARCHIVE_BYTES = 734003200; // 700 MB
const VERSION = '4.2.0';
export const CANCELLED_RECORD = {
  state: 'error',
  step: 0,
  pct: 0,
  title: 'Setup was cancelled',
  detail: 'Nothing was installed. You can close this window.',
};

// Records up to (and including) the download at the given share of the archive.
function startOfRun(pace, downloadShare = 1) {
  const provisional = buildPlan(0);
  const plan = buildPlan(ARCHIVE_BYTES);
  const records = [
    { after: 0, record: { ...running(provisional, 0, 0.05, 'Looking up the current release'), steps: provisional, version: '' } },
    {
      after: 400 * pace,
      record: { ...running(plan, 0, 1, `${formatSize(58 * GiB)} free · ${formatSize(ARCHIVE_BYTES + 1400000000 + 2 * GiB)} needed`), steps: plan, version: VERSION },
    },
  ];
  const speed = 8.4 * MiB;
  const ticks = 24;
  for (let tick = 1; tick <= ticks * downloadShare; tick += 1) {
    const received = Math.round((ARCHIVE_BYTES * tick) / ticks);
    const jitter = speed * (1 + 0.06 * Math.sin(tick));
    const detail = `${formatSize(received)} of ${formatSize(ARCHIVE_BYTES)} · ${speedText(jitter)} · ${timeLeftText(ARCHIVE_BYTES - received, jitter)} left`;
    records.push({ after: 200 * pace, record: running(plan, 1, received / ARCHIVE_BYTES, detail) });
  }
  return { plan, records };
}

function finishRun(plan, pace) {
  const records = [
    { after: 300 * pace, record: running(plan, 2, 0.2, 'Checking the signature') },
    { after: 500 * pace, record: running(plan, 2, 1, 'Signed by Tessarine ✓') },
  ];
  STAGES.forEach((stage, index) => {
    for (let part = 1; part <= 4; part += 1) {
      records.push({ after: 400 * pace, record: running(plan, 3 + index, part / 4, stage.detail) });
    }
  });
  records.push({ after: 400 * pace, record: running(plan, 6, 0.5, 'Applications') });
  records.push({
    after: 400 * pace,
    record: {
      state: 'done',
      step: 18446744073709551615,
      pct: 100,
      title: 'Tessarine Studio is installed',
      detail: 'renderer · Keenpick models · 28 styles',
      path: '/Applications/Tessarine Studio.app',
      size: formatSize(1400000000),
    },
  });
  return records;
}

// scenario: "success", "failure" (the signature is rejected) or "cancel"
// (the program is asked to stop partway through the download).
export function simulatedRun(scenario = 'success', pace = 1) {
  if (scenario === 'failure') {
    const { plan, records } = startOfRun(pace);
    records.push({ after: 300 * pace, record: running(plan, 2, 0.2, 'Checking the signature') });
    records.push({
      after: 500 * pace,
      record: {
        state: 'error',
        step: 0,
        pct: 0,
        title: 'Setup could not finish',
        detail: 'This download did not come from Tessarine, so it was deleted. Signature verification failed',
        log: ['Preparing', 'Downloading Tessarine Studio', 'Checking the download is genuine'],
      },
    });
    return records;
  }
  if (scenario === 'cancel') {
    const { records } = startOfRun(pace, 0.5);
    records.push({ after: 200 * pace, record: { ...CANCELLED_RECORD, log: ['Preparing', 'Downloading Tessarine Studio'] } });
    return records;
  }
  const { plan, records } = startOfRun(pace);
  return [...records, ...finishRun(plan, pace)];
}
