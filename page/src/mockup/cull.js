// Keenpick on the sample shoot: its bursts and everything the working view
// shows at a given progress.
import { frameAt } from './frames.js';

const BURST_SIZES = [4, 1, 5, 4, 5, 1, 5, 3, 6, 1, 4, 5, 5, 1, 4, 6, 5, 1, 3, 7, 5, 4, 1, 6];

export const CW_FRAMES = BURST_SIZES.reduce((sum, n) => sum + n, 0);

export const CW_GROUPS = BURST_SIZES.map((n, i) => {
  const start = BURST_SIZES.slice(0, i).reduce((sum, size) => sum + size, 0);
  return { start, n, keeper: n > 2 ? start + 1 : start };
});

export const CW_BURSTS = CW_GROUPS.filter((g) => g.n > 1).length;

// The burst each frame belongs to.
export const CW_FRAME_GROUP = CW_GROUPS.flatMap((g, i) => Array(g.n).fill(i));

// The two stacks that sharpness alone cannot settle.
export const CW_CLOSE_CALLS = [41, 67];

export const CW_STAGES = [
  { label: 'Reading embedded previews', from: 0, to: 0.14 },
  { label: 'Grouping bursts', from: 0.14, to: 0.34 },
  { label: 'Scoring sharpness & expression', from: 0.34, to: 0.78 },
  { label: 'Looking closer at the close calls', from: 0.78, to: 1 },
];

const LATE_FROM = 0.78;
const EXPRESSIONS = ['open smile', 'neutral', 'laughing', 'mid-blink'];

export const NOTE_READING = 'Reading the embedded preview from each RAW. Your originals are opened read-only.';
export const NOTE_GROUPING =
  'Bursts outline themselves as they group. The ✓ frame is the current keeper — you can override any of them next.';
export const NOTE_LATE =
  'Two stacks were too close to call on sharpness alone — reading expression and eye focus on those frames now.';

const clamp01 = (v) => Math.min(1, Math.max(0, v));

function stageState(stage, r) {
  if (r >= stage.to) return 'done';
  if (r >= stage.from) return 'live';
  return 'wait';
}

// Everything the working view shows, from the progress `p` and the number of
// photos `total` named in its texts (the sheet always holds the sample shoot).
export function cullWorkingValues(p = 0, total = CW_FRAMES) {
  const r = clamp01(Number.isFinite(p) ? p : 0);
  const scanned = Math.min(CW_FRAMES, Math.floor(r * CW_FRAMES * 1.02));
  const read = Math.round((scanned / CW_FRAMES) * total);
  const doneCount = CW_GROUPS.filter((g) => g.start + g.n <= scanned).length;
  const found = CW_GROUPS.slice(0, doneCount).filter((g) => g.n > 1).length;
  const keepers = doneCount;
  const late = r >= LATE_FROM;
  const readouts = [`${total}/${total}`, `${found}/${CW_BURSTS} bursts`, `${read}/${total}`, late ? '2 stacks' : '—'];
  const stages = CW_STAGES.map((stage, i) => {
    const state = stageState(stage, r);
    return { label: stage.label, state, readout: state === 'wait' ? '' : readouts[i] };
  });
  let note = NOTE_READING;
  if (late) note = NOTE_LATE;
  else if (found > 0) note = NOTE_GROUPING;
  return {
    r,
    scanned,
    read,
    doneCount,
    found,
    keepers,
    late,
    elapsed: `${(r * 13.4).toFixed(1)}s elapsed`,
    spin: Math.round(r * 3600),
    stages,
    note,
    scoring: {
      name: frameAt(Math.max(0, scanned - 1)).name,
      sharpness: (0.62 + ((scanned * 37) % 33) / 100).toFixed(2),
      eyes: scanned % 7 === 0 ? 'one blink' : 'yes',
      expression: EXPRESSIONS[scanned % 4],
    },
    fewer: keepers > 0 ? Math.round((1 - keepers / total) * 100) : 0,
    pct: Math.round(r * 100),
  };
}

// How one tile of the contact sheet looks at these values.
export function sheetTile(t, values) {
  const groupIndex = CW_FRAME_GROUP[t];
  const group = CW_GROUPS[groupIndex];
  const on = t < values.scanned;
  const done = groupIndex < values.doneCount;
  const closeCall = values.late && CW_CLOSE_CALLS.includes(t);
  return {
    on,
    scan: on && t >= values.scanned - 2,
    grp: done && group.n > 1,
    late: closeCall,
    badge: done && group.n > 1 && t === group.start ? `×${group.n}` : '',
    tick: done && t === group.keeper,
    spinner: closeCall,
  };
}
