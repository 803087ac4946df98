// Values the studio window derives from its state record.
import { CW_GROUPS } from './cull.js';
import { BURST_REASONS } from './rooms.js';

export const PHOTO_COUNT = 12;

export const effectiveMode = (record) => (record.empty ? 'browse' : record.mode);

export const revealCount = (reveal) => Math.round((reveal ?? 1) * PHOTO_COUNT);

// The side panel's foot outside Cull: a number and the words after it.
export function selectionLine(picks = 0) {
  const n = picks || 1;
  return { n, words: ` photo${n === 1 ? '' : 's'} selected` };
}

// The side panel's foot in Cull.
export function cullFootLine(phase, prog = 0) {
  if (phase === 'running') return { lead: 'Working — ', n: Math.round(prog * 18), words: ' bursts grouped' };
  const result = phase === 'result';
  return { lead: '', n: result ? 1 : 0, words: ` of ${result ? 18 : 0} stacks confirmed` };
}

export function sliderValueText(v) {
  const rounded = Math.round(v);
  return v > 0 ? `+${rounded}` : String(rounded);
}

// 0 sits in the middle of the track, ±100 at its ends.
export const knobPercent = (v) => 50 + v / 2;

export const HISTOGRAM_BARS = 56;

export const HISTOGRAM_BASE = Array.from({ length: HISTOGRAM_BARS }, (_, k) => {
  const n = k / (HISTOGRAM_BARS - 1);
  return 0.92 * Math.exp(-(((n - 0.32) / 0.17) ** 2)) + 0.55 * Math.exp(-(((n - 0.68) / 0.13) ** 2)) + 0.05;
});

// Exposure shifts the curve, contrast spreads it from the middle; bars that
// move pile up a little less high.
export function histogramBars(adj = {}) {
  const shift = (adj.exposure ?? 0) / 260;
  const stretch = (adj.contrast ?? 0) / 190;
  return HISTOGRAM_BASE.map((h0, k) => {
    const n = k / (HISTOGRAM_BARS - 1);
    const x = Math.min(1, Math.max(0, n + shift + (n - 0.5) * stretch));
    const h = Math.min(1, h0 * (0.72 + 0.5 * Math.exp(-(((x - n) * 6) ** 2))));
    return { x, h };
  });
}

// Stacks listed while Keenpick runs: the first round(prog × 7) bursts of more
// than one frame.
export function runningStacks(prog = 0) {
  const count = Math.round(prog * 7);
  return CW_GROUPS.filter((g) => g.n > 1)
    .slice(0, count)
    .map((g, i) => ({ photo: g.start, n: g.n, reason: BURST_REASONS[i % BURST_REASONS.length].reason }));
}

// Stacks listed once Keenpick is done.
export const RESULT_STACKS = BURST_REASONS.map(({ n, reason }, i) => ({ photo: 2 * i, n, reason }));
