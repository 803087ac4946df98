// The state records the scenes start from.

// The first record of every scene: the barn wedding folder, nothing picked,
// nothing edited.
export const BASE_STATE = Object.freeze({
  mode: 'browse',
  folder: 'Rowan & Tilde — Barn',
  count: 92,
  picks: 0,
  sel: 0,
  style: 'Original',
  adj: Object.freeze({}),
  history: Object.freeze([]),
  reveal: 1,
  modal: 0,
  dest: 'local',
  cullPhase: 'start',
  hot: '',
});

// Where the Edit scene leaves the photo; Deliver and Close start from it.
export const FINISHED_EDIT = Object.freeze({
  mode: 'edit',
  style: 'Hearth',
  adj: Object.freeze({ exposure: 26, contrast: 27, sharpAmt: 34 }),
  room: 'detail',
  roomEdited: Object.freeze(['basic', 'detail']),
  undoName: 'Sharpening +34',
  history: Object.freeze([
    ['Contrast', '+27'],
    ['Exposure', '+26'],
    ['Style: Hearth', 'Hearth'],
    ['Import', '92 photos'],
  ]),
});

// The whole record Deliver and Close start from: the finished edit with the
// 24 keepers the Cull scene picked.
export const FINISHED_EDIT_STATE = Object.freeze({ ...BASE_STATE, ...FINISHED_EDIT, picks: 24, keepers: 24 });

export const IMPORT_ENTRY = Object.freeze(['Import', '92 photos']);
