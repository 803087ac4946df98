// The walkthrough's running order, as the scene player reads it.
export const WALKTHROUGH_SCENES = [
  { name: 'Open', dur: 3.6, step: '01', cap: 'Open a folder of camera RAW files' },
  { name: 'Cull', dur: 6.5, step: '02', cap: 'Keenpick picks the keeper from every burst' },
  { name: 'Edit', dur: 7.6, step: '03', cap: 'Develop the RAW — a style, then one room at a time' },
  { name: 'Deliver', dur: 5.6, step: '04', cap: 'Render locally, then create the client gallery' },
  { name: 'Close', dur: 3, step: '', cap: '' },
];

export const WALKTHROUGH_SCENES_JSON = JSON.stringify(WALKTHROUGH_SCENES);
export const WALKTHROUGH_PLAYBACK_JSON = JSON.stringify({ mode: 'loop' });
export const WALKTHROUGH_WIDTH = 1280;
export const WALKTHROUGH_HEIGHT = 720;
export const WALKTHROUGH_BG = '#08080a';
