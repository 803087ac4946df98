import { PROGRESS_EVENT } from './steps.js';

// The frame's start-up: ask for the platform, subscribe to progress and start
// the installation without waiting for the subscription to be confirmed.
// Returns the clean-up that releases the subscription.
export function startSetup(backend, { onPlatform, onProgress, onStartFailed }) {
  let release = null;
  let ended = false;

  backend.invoke('platform_info').then(onPlatform, () => {});
  backend.listen(PROGRESS_EVENT, onProgress).then(
    (unlisten) => {
      // NOTE: the confirmation can arrive after the frame is gone.
      if (ended) unlisten();
      else release = unlisten;
    },
    () => {},
  );
  backend.invoke('start_install').catch(onStartFailed);

  return () => {
    ended = true;
    if (release) release();
  };
}
