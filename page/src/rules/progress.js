const NO_BREAK_SPACE = '\u00a0';

export function isFinished(record) {
  return record.state === 'done' || record.state === 'error';
}

// Version, platform label and a non-default channel, joined by middle dots.
export function versionLine(record, platform) {
  const channel = platform?.channel;
  const parts = [
    record?.version,
    platform?.label,
    channel && channel !== 'stable' ? channel.toUpperCase() : '',
  ];
  return parts.filter((part) => typeof part === 'string' && part !== '').join(' · ');
}

// One segment per step, sized by weight; each fills linearly across its own
// share of the overall percentage.
export function segmentFills(steps, pct) {
  const sum = steps.reduce((acc, step) => acc + step.weight, 0);
  const total = sum === 0 ? 1 : sum;
  let before = 0;
  return steps.map((step) => {
    const start = (before / total) * 100;
    const width = (step.weight / total) * 100;
    before += step.weight;
    return { key: step.key, weight: step.weight, fill: clamp01((pct - start) / width) };
  });
}

// NOTE: a zero-weight step gives (pct - start) / 0, which is ±Infinity (full
// once reached, empty before) or NaN when pct sits exactly on its start; NaN
// counts as not reached.
function clamp01(value) {
  if (Number.isNaN(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

export function percentText(pct) {
  return String(Math.floor(pct));
}

// The detail line keeps its height when there is nothing to say.
export function detailText(detail) {
  return typeof detail === 'string' && detail !== '' ? detail : NO_BREAK_SPACE;
}

// Applies one progress event to the page's step list and progress record.
export function applyProgressEvent(current, event) {
  return {
    steps: Array.isArray(event.steps) ? event.steps : current.steps,
    record: event,
  };
}

export function startFailureRecord(failure) {
  return {
    state: 'error',
    step: 0,
    pct: 0,
    title: 'Setup could not finish',
    detail: failureText(failure),
  };
}

// Shell rejections are strings; anything else is shown by its message.
export function failureText(failure) {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
