// What each walkthrough scene shows at its local time t: the studio window's
// state record, the camera (zoom z, focus x, y), the pointer and, where a
// scene sets them, the caption's opacity and the overlays. Targets are looked
// up in `registry` (the window's measured places).
import { Easing } from '../player/easing.js';
import { clamp } from '../player/interpolate.js';
import { WK_T } from '../mockup/targets.js';
import { beat, glide, hover, path, pops, target, within } from './motion.js';
import { BASE_STATE, FINISHED_EDIT_STATE, IMPORT_ENTRY } from './records.js';

const camera = (t, z, x, y) => ({
  z: glide(t, z),
  x: glide(t, x),
  y: glide(t, y),
});

// A pointer key at a target: [time, x + dx, y].
const at = (time, place, dx = 0) => [time, place.x + dx, place.y];

export function openScene(t, dur = 3.6, registry = WK_T) {
  const opened = t >= 0.95;
  const importButton = target('import', 794, 512, registry);
  const reveal = opened ? clamp(glide(t, [[1.05, 0], [2.5, 1]], Easing.easeOutCubic), 0, 1) : 0;
  return {
    state: { ...BASE_STATE, empty: !opened, reveal, sel: 0 },
    camera: camera(t, [[0, 0.84], [dur, 0.86]], [[0, 660]], [[0, 430], [dur, 418]]),
    pointer: {
      ...path(t, [[0, 830, 636], at(0.85, importButton), at(1.15, importButton), [dur, 762, 470]]),
      click: pops(t, [0.95]),
    },
  };
}

export function cullPhase(t) {
  if (t < 0.82) return 'browse';
  if (t < 1.9) return 'start';
  if (t < 4.95) return 'running';
  return 'result';
}

export function cullScene(t, dur = 6.5, registry = WK_T) {
  const phase = cullPhase(t);
  const tab = target('tab-cull', 372, 23, registry);
  const smart = target('smart', 794, 480, registry);
  const found = phase === 'result' ? 24 : 0;
  return {
    state: {
      ...BASE_STATE,
      mode: phase === 'browse' ? 'browse' : 'cull',
      cullPhase: phase === 'browse' ? 'start' : phase,
      cullProg: clamp((t - 1.9) / 3, 0, 1),
      keepers: found,
      picks: found,
      hot: hover(t, [['tab-cull', 0.45, 0.9], ['smart', 1.45, 2.05]]),
    },
    camera: camera(
      t,
      [[0, 0.86], [1.7, 0.88], [4.95, 0.9], [dur, 0.86]],
      [[0, 660]],
      [[0, 418], [1.7, 424], [4.95, 412], [dur, 418]],
    ),
    pointer: {
      ...path(t, [
        [0, 762, 470],
        at(0.72, tab),
        at(1, tab),
        at(1.75, smart),
        at(2.15, smart),
        [3.4, 900, 560],
        [dur, 520, 190],
      ]),
      click: pops(t, [0.78, 1.86]),
    },
  };
}

export function editValues(t) {
  return {
    styled: t >= 1.9,
    exposure: glide(t, [[3, 8], [3.9, 26]]),
    contrast: glide(t, [[4.2, 14], [4.8, 27]]),
    sharpening: glide(t, [[6.5, 0], [7.1, 34]]),
  };
}

function undoName(t, { exposure, contrast, sharpening }) {
  if (t < 2) return '';
  if (t < 4.2) return `Exposure +${Math.round(exposure)}`;
  if (t < 6.6) return `Contrast +${Math.round(contrast)}`;
  return `Sharpening +${Math.round(sharpening)}`;
}

function roomsEdited(t) {
  if (t < 3.2) return [];
  if (t < 6.6) return ['basic'];
  return ['basic', 'detail'];
}

function hotSlider(t) {
  if (within(t, 3, 4.15)) return 'exposure';
  if (t >= 4.15 && t < 5.3) return 'contrast';
  if (t > 6.4) return 'sharpAmt';
  return '';
}

export function editScene(t, dur = 7.6, registry = WK_T) {
  const values = editValues(t);
  const { styled, exposure, contrast, sharpening } = values;
  const tab = target('tab-edit', 437, 23, registry);
  const hearth = target('style-Hearth', 200, 470, registry);
  const exposureRow = target('sl-exposure', 1150, 300, registry);
  const contrastRow = target('sl-contrast', 1150, 322, registry);
  const detailRoom = target('room-detail', 1294, 420, registry);
  const sharpeningRow = target('sl-sharpAmt', 1150, 300, registry);
  return {
    state: {
      ...BASE_STATE,
      mode: t < 0.7 ? 'cull' : 'edit',
      cullPhase: 'result',
      keepers: 24,
      picks: 24,
      sel: 0,
      style: styled ? 'Hearth' : 'Original',
      adj: styled ? { exposure, contrast, sharpAmt: sharpening } : {},
      room: t >= 5.8 ? 'detail' : 'basic',
      roomEdited: roomsEdited(t),
      history: styled
        ? [
            ['Contrast', `+${Math.round(contrast)}`],
            ['Exposure', `+${Math.round(exposure)}`],
            ['Style: Hearth', 'Hearth'],
            IMPORT_ENTRY,
          ]
        : [IMPORT_ENTRY],
      undoName: undoName(t, values),
      hotSlider: hotSlider(t),
      hot: hover(t, [['tab-edit', 0.35, 0.8], ['style-Hearth', 1.5, 2.1], ['room-detail', 5.2, 5.9]]),
    },
    camera: camera(
      t,
      [[0, 0.86], [1.4, 0.95], [3.1, 1.02], [5.2, 1.04], [dur, 1.04]],
      [[0, 660], [1.4, 640], [3.1, 690], [5.2, 700], [dur, 700]],
      [[0, 418], [1.4, 379], [3.1, 372], [5.2, 400], [dur, 400]],
    ),
    pointer: {
      ...path(t, [
        [0, 520, 190],
        at(0.6, tab),
        at(0.85, tab),
        at(1.8, hearth),
        at(2.15, hearth),
        at(3, exposureRow),
        at(3.9, exposureRow, 26),
        at(4.2, contrastRow),
        at(4.8, contrastRow, 24),
        at(5.5, detailRoom),
        at(5.85, detailRoom),
        at(6.5, sharpeningRow),
        at(7.1, sharpeningRow, 30),
        at(dur, sharpeningRow, 30),
      ]),
      click: pops(t, [0.68, 1.9, 5.8]),
    },
  };
}

export function deliverScene(t, dur = 5.6, registry = WK_T) {
  const render = target('render', 1108, 23, registry);
  const gallery = target('dest-gallery', 500, 470, registry);
  const cta = target('cta', 1080, 700, registry);
  return {
    state: {
      ...FINISHED_EDIT_STATE,
      modal: clamp(glide(t, [[0.8, 0], [1.25, 1]], Easing.easeOutCubic), 0, 1),
      dest: t >= 2.45 ? 'gallery' : 'local',
      safePop: within(t, 3.1, 4.1),
      hot: hover(t, [['render', 0.45, 1], ['dest-gallery', 1.95, 2.5], ['cta', 3.9, Infinity]]),
    },
    caption: beat(t, 0.25, 0.75, 3.3, 3.8),
    camera: camera(t, [[0, 1.04], [1.3, 0.98], [dur, 0.98]], [[0, 700], [1.3, 660], [dur, 660]], [[0, 400], [1.3, 367], [dur, 367]]),
    pointer: {
      ...path(t, [
        [0, 960, 120],
        at(0.7, render),
        at(1, render),
        at(2.2, gallery),
        at(2.55, gallery),
        at(4.1, cta),
        at(4.5, cta),
        at(dur, cta),
      ]),
      click: pops(t, [0.82, 2.4, 4.6]),
    },
  };
}

export function closeValues(t) {
  return {
    dialog: clamp(glide(t, [[1.6, 1], [2, 0]], Easing.easeInOutQuad), 0, 1),
    emptied: t >= 2.35,
    vignette: beat(t, 0.4, 1, 2.1, 2.6) * 0.85,
    card: beat(t, 0.75, 1.3, 1.9, 2.35),
    dip: beat(t, 2.2, 2.45, 2.55, 2.85) * 0.45,
  };
}

export function closeScene(t, dur = 3) {
  const { dialog, emptied, vignette, card, dip } = closeValues(t);
  const found = emptied ? 0 : 24;
  return {
    state: {
      ...FINISHED_EDIT_STATE,
      empty: emptied,
      picks: found,
      keepers: found,
      modal: dialog,
      dest: 'gallery',
      safePop: t < 1.6,
    },
    caption: 0,
    camera: camera(t, [[0, 0.98], [1.1, 0.84], [dur, 0.84]], [[0, 660]], [[0, 367], [1.1, 430], [dur, 430]]),
    pointer: {
      ...path(t, [[0, 780, 640], [1.2, 820, 660], [2.6, 830, 636], [dur, 830, 636]]),
      click: 0,
      opacity: clamp(1 - beat(t, 0.15, 0.55, 2.5, 2.9), 0, 1),
    },
    overlays: { dip, vignette, card },
  };
}

// The scene frame's caption: faded in after a quarter second, out just
// before the scene ends, unless the scene sets its own opacity.
export function captionOpacity(t, dur, given) {
  return given ?? beat(t, 0.25, 0.75, dur - 0.7, dur - 0.25);
}

// Keeps the arrow at a steady size on screen while the camera zooms.
export const cursorScale = (z) => 1.35 / Math.max(0.6, z);
