// Sizes shared by the stage and its control strip.

export const STRIP_HEIGHT = 44;
const MIN_SCALE = 0.05;

// The scene surface is laid out at its own size and scaled as a whole to fit
// the stage, leaving the strip's height free.
export function stageScale(rootWidth, rootHeight, width, height) {
  return Math.max(MIN_SCALE, Math.min(rootWidth / width, (rootHeight - STRIP_HEIGHT) / height));
}

const twoDigits = (n) => String(n).padStart(2, '0');

// m:ss.hh, with negative times shown as 0. Minutes, seconds and hundredths
// all come from one count of whole hundredths.
export function formatTime(seconds) {
  const t = seconds > 0 ? seconds : 0;
  // NOTE: 4.05 × 100 is 404.99999999999994 in floating point; without the
  // nudge the readout would show 4.04 for 4.05.
  const hundredthsTotal = Math.floor(t * 100 + 1e-7);
  const minutes = Math.floor(hundredthsTotal / 6000);
  const wholeSeconds = Math.floor(hundredthsTotal / 100) % 60;
  return `${minutes}:${twoDigits(wholeSeconds)}.${twoDigits(hundredthsTotal % 100)}`;
}
