// Sizes shared by the stage and its control strip.

export const STRIP_HEIGHT = 44;
const MIN_SCALE = 0.05;

// The scene surface is laid out at its own size and scaled as a whole to fit
// the stage, leaving the strip's height free.
export function stageScale(rootWidth, rootHeight, width, height) {
  return Math.max(MIN_SCALE, Math.min(rootWidth / width, (rootHeight - STRIP_HEIGHT) / height));
}

const twoDigits = (n) => String(n).padStart(2, '0');

// m:ss.hh, with negative times shown as 0.
export function formatTime(seconds) {
  const t = seconds > 0 ? seconds : 0;
  const minutes = Math.floor(t / 60);
  const wholeSeconds = Math.floor(t % 60);
  const hundredths = Math.floor((t * 100) % 100);
  return `${minutes}:${twoDigits(wholeSeconds)}.${twoDigits(hundredths)}`;
}
