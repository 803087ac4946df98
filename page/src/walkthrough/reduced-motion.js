// Whether the user asked the system to reduce motion. The preference can
// change while the page is open, and the walkthrough follows it.
import { useEffect, useState } from 'preact/hooks';

export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

const pageMatchMedia = () => (typeof window.matchMedia === 'function' ? window.matchMedia.bind(window) : null);

// Tells `onChange` whether `query` matches, now and on every change. Returns
// the clean-up. Without media queries nothing matches.
export function watchMediaQuery(query, onChange, matchMedia = pageMatchMedia()) {
  if (!matchMedia) {
    onChange(false);
    return () => {};
  }
  const list = matchMedia(query);
  const follow = () => onChange(list.matches);
  follow();
  list.addEventListener('change', follow);
  return () => list.removeEventListener('change', follow);
}

export function usePrefersReducedMotion() {
  // Read at once, so that a user who asked for calm never sees one moving frame.
  const [reduced, setReduced] = useState(() => pageMatchMedia()?.(REDUCED_MOTION_QUERY).matches ?? false);
  useEffect(() => watchMediaQuery(REDUCED_MOTION_QUERY, setReduced), []);
  return reduced;
}
