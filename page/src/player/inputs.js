// How the components read their inputs, which may arrive as text (attributes)
// or as values.

// A size or length that converts to 0 or to no number takes the default.
export function numberOr(value, fallback) {
  const number = Number(value);
  return number === 0 || Number.isNaN(number) ? fallback : number;
}

// A switch that is on unless it is false or the text "false".
export function switchOn(value) {
  return value !== false && value !== 'false';
}
