// Class list from names, leaving out the false ones.
export const cls = (...names) => names.filter(Boolean).join(' ');
