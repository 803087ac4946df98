import { Easing } from './easing.js';

export function clamp(value, low, high) {
  return Math.max(low, Math.min(high, value));
}

function segmentEasing(easing, index) {
  if (Array.isArray(easing)) return easing[index] ?? Easing.linear;
  return easing ?? Easing.linear;
}

// Keyframes: `times` ascending, one value per time. `easing` is one curve for
// every segment or a list with one curve per segment (a gap means linear).
export function interpolate(times, values, easing = Easing.linear) {
  const last = times.length - 1;
  return (t) => {
    if (t <= times[0]) return values[0];
    if (t >= times[last]) return values[last];
    for (let i = 0; i < last; i += 1) {
      const start = times[i];
      const end = times[i + 1];
      if (start <= t && t <= end) {
        // NOTE: a zero-length segment (two keyframes at one time) is a jump;
        // dividing by its length would give NaN.
        const u = end === start ? 0 : (t - start) / (end - start);
        return values[i] + (values[i + 1] - values[i]) * segmentEasing(easing, i)(u);
      }
    }
    // No segment holds t: a time or keyframe that is not a number.
    return values[last];
  };
}

export function animate({ from = 0, to = 1, start = 0, end = 1, ease = Easing.easeInOutCubic } = {}) {
  return (t) => {
    if (t <= start) return from;
    if (t >= end) return to;
    return from + (to - from) * ease((t - start) / (end - start));
  };
}
