// Whether two state records draw the same window. Records are rebuilt on
// every frame, but most frames change nothing in them: those need no new
// drawing of the window. Values are compared one level into lists and maps
// (adjustments, history pairs, edited rooms).
function sameValue(a, b) {
  if (a === b) return true;
  if (Array.isArray(a)) {
    return Array.isArray(b) && a.length === b.length && a.every((item, i) => sameValue(item, b[i]));
  }
  if (a && b && typeof a === 'object' && typeof b === 'object') return sameFields(a, b);
  return false;
}

function sameFields(a, b) {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && sameValue(a[key], b[key]));
}

export const sameRecord = (a, b) => sameValue(a, b);
