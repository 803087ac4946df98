// The step list shown until the program sends its own. Only the first entry's
// detail is used: it is the detail line of the page's first progress record.
export const INITIAL_STEPS = Object.freeze([
  { key: 'prepare', title: 'Preparing', detail: 'Checking this computer', weight: 2 },
  { key: 'download', title: 'Downloading Tessarine Studio', detail: '', weight: 58 },
  { key: 'verify', title: 'Checking the download is genuine', detail: '', weight: 3 },
  { key: 'renderer', title: 'Unpacking the colour-managed renderer', detail: '', weight: 9 },
  { key: 'models', title: 'Installing on-device intelligence', detail: '', weight: 21 },
  { key: 'styles', title: 'Loading film styles', detail: '', weight: 3 },
  { key: 'shortcuts', title: 'Creating shortcuts', detail: '', weight: 4 },
]);

export function initialProgress() {
  return {
    state: 'running',
    step: 0,
    pct: 0,
    title: INITIAL_STEPS[0].title,
    detail: INITIAL_STEPS[0].detail,
  };
}

export const PROGRESS_EVENT = 'setup://progress';
