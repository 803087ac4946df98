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
