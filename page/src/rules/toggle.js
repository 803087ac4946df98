// Switches the start-at-sign-in flag at once and switches it back when the
// program refuses. Returns the settled promise of the command.
export function toggleAutostart(current, setFlag, setAutostart) {
  const next = !current;
  setFlag(next);
  let pending;
  try {
    pending = Promise.resolve(setAutostart(next));
  } catch (failure) {
    pending = Promise.reject(failure);
  }
  return pending.then(
    () => next,
    () => {
      setFlag(!next);
      return !next;
    },
  );
}
