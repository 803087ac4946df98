// Runs commands that must not overlap. A second request while one is in
// flight is refused rather than queued; the buttons that issue these commands
// are disabled meanwhile, but two clicks can land before the page re-renders.
export function createBusyRunner(onBusyChange) {
  let busy = false;
  return {
    isBusy: () => busy,
    run(command) {
      if (busy) return Promise.resolve(false);
      busy = true;
      onBusyChange(true);
      let pending;
      try {
        pending = Promise.resolve(command());
      } catch (failure) {
        pending = Promise.reject(failure);
      }
      return pending
        .catch(() => undefined)
        .then(() => {
          busy = false;
          onBusyChange(false);
          return true;
        });
    },
  };
}

// What a button that issues or waits on a busy command carries. While busy it
// says it is unavailable and ignores presses, but it stays focusable: a
// disabled button would drop the keyboard focus to the page's body, and a
// keyboard user would have to find their place again.
export function busyButtonProps(busy, onPress) {
  return busy ? { 'aria-disabled': 'true', onClick: undefined } : { 'aria-disabled': undefined, onClick: onPress };
}
