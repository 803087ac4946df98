import { describe, expect, it } from 'vitest';
import { h } from 'preact';
import { renderToString } from 'preact-render-to-string';
import { SceneContext } from '../../src/player/context.js';
import { createSequencer, timelineDuration } from '../../src/player/sequencer.js';
import { revealCount } from '../../src/mockup/window-state.js';
import { WALKTHROUGH_SCENES, WALKTHROUGH_SCENES_JSON } from '../../src/walkthrough/config.js';
import { WALKTHROUGH_SCENE_MAP } from '../../src/walkthrough/Walkthrough.jsx';
import { pop } from '../../src/walkthrough/motion.js';
import { Easing } from '../../src/player/easing.js';
import {
  captionOpacity,
  closeScene,
  cullScene,
  cursorScale,
  deliverScene,
  editScene,
  openScene,
} from '../../src/walkthrough/scenes.js';

const UNMEASURED = Object.freeze({});
const VALUES = { Open: openScene, Cull: cullScene, Edit: editScene, Deliver: deliverScene, Close: closeScene };
const DUR = Object.fromEntries(WALKTHROUGH_SCENES.map((s) => [s.name, s.dur]));
const scene = (name, t, registry = UNMEASURED) => VALUES[name](t, DUR[name], registry);

// The places a real window measured for the targets (rounded), which differ
// from every fallback.
const MEASURED = Object.freeze({
  import: { x: 794, y: 560 },
  'tab-cull': { x: 365, y: 23 },
  smart: { x: 794, y: 529 },
  'tab-edit': { x: 428, y: 23 },
  'style-Hearth': { x: 134, y: 389 },
  'sl-exposure': { x: 1164, y: 251 },
  'sl-contrast': { x: 1164, y: 275 },
  'room-detail': { x: 1292, y: 500 },
  'sl-sharpAmt': { x: 1164, y: 245 },
  render: { x: 1096, y: 23 },
  'dest-gallery': { x: 470, y: 505 },
  cta: { x: 1022, y: 700 },
});

describe('the player configuration', () => {
  it('is five scenes adding up to 26.3 s, captioned but for the last', () => {
    const list = JSON.parse(WALKTHROUGH_SCENES_JSON);
    expect(list.map((s) => [s.name, s.dur, s.step, s.cap])).toEqual([
      ['Open', 3.6, '01', 'Open a folder of camera RAW files'],
      ['Cull', 6.5, '02', 'Keenpick picks the keeper from every burst'],
      ['Edit', 7.6, '03', 'Develop the RAW — a style, then one room at a time'],
      ['Deliver', 5.6, '04', 'Render locally, then create the client gallery'],
      ['Close', 3, '', ''],
    ]);
    expect(timelineDuration(list)).toBe(26.3);
    expect(Object.keys(WALKTHROUGH_SCENE_MAP)).toEqual(list.map((s) => s.name));
  });
});

describe('Open', () => {
  it('is the empty window until the click at 0.95, then the folder with no cards yet', () => {
    const before = scene('Open', 0.9).state;
    expect(before.empty).toBe(true);
    expect(before.reveal).toBe(0);
    const opened = scene('Open', 0.95).state;
    expect(opened.empty).toBe(false);
    expect(opened.folder).toBe('Rowan & Tilde — Barn');
    expect(revealCount(opened.reveal)).toBe(0);
    expect(scene('Open', 0.95).pointer.click).toBe(1);
  });

  it('fills the grid one card at a time until 2.5 s', () => {
    const counts = [];
    for (let ms = 950; ms <= 3600; ms += 1) counts.push(revealCount(scene('Open', ms / 1000).state.reveal));
    counts.forEach((count, i) => {
      if (i > 0) expect(count - counts[i - 1]).toBeGreaterThanOrEqual(0);
      if (i > 0) expect(count - counts[i - 1]).toBeLessThanOrEqual(1);
    });
    expect(new Set(counts)).toEqual(new Set([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]));
    expect(revealCount(scene('Open', 2.49).state.reveal)).toBeLessThanOrEqual(12);
    expect(scene('Open', 2.5).state.reveal).toBe(1);
    expect(revealCount(scene('Open', 1.5).state.reveal)).toBeGreaterThan(0);
  });
});

describe('Cull', () => {
  it.each([
    [0.81, 'browse', 'start', 0],
    [0.82, 'cull', 'start', 0],
    [1.89, 'cull', 'start', 0],
    [1.9, 'cull', 'running', 0],
    [4.94, 'cull', 'running', 0],
    [4.95, 'cull', 'result', 24],
    [6.5, 'cull', 'result', 24],
  ])('at %d: mode %s, phase %s, %d picks and keepers', (t, mode, phase, found) => {
    const { state } = scene('Cull', t);
    expect([state.mode, state.cullPhase, state.picks, state.keepers]).toEqual([mode, phase, found, found]);
  });

  it('shows Keenpick a third of the way through at 3 s and done at 4.95 s', () => {
    expect(scene('Cull', 3).state.cullProg).toBeCloseTo((3 - 1.9) / 3, 12);
    expect(scene('Cull', 3).state.cullProg).toBeCloseTo(0.367, 3);
    expect(scene('Cull', 4.95).state.cullProg).toBe(1);
    expect(scene('Cull', 1).state.cullProg).toBe(0);
  });

  it('hovers the tab, then the button', () => {
    expect([0.45, 0.5, 0.9, 1.5, 2.05].map((t) => scene('Cull', t).state.hot)).toEqual(['', 'tab-cull', '', 'smart', '']);
  });
});

describe('Edit', () => {
  it('at 3.45 is halfway through the exposure: exactly 17, in the undo line and the history', () => {
    const { state } = scene('Edit', 3.45);
    expect(state.adj.exposure).toBeCloseTo(17, 12);
    expect(state.undoName).toBe('Exposure +17');
    expect(state.history).toEqual([
      ['Contrast', '+14'],
      ['Exposure', '+17'],
      ['Style: Hearth', 'Hearth'],
      ['Import', '92 photos'],
    ]);
    expect(state.style).toBe('Hearth');
    expect(state.hotSlider).toBe('exposure');
    expect(state.roomEdited).toEqual(['basic']);
  });

  it('switches the inspector to the Detail room at 5.8, on the click', () => {
    expect(scene('Edit', 5.79).state.room).toBe('basic');
    expect(scene('Edit', 5.8).state.room).toBe('detail');
    expect(scene('Edit', 5.8).pointer.click).toBe(1);
  });

  it.each([
    [0.69, 'cull', 'Original', {}, '', [], ''],
    [1.89, 'edit', 'Original', {}, '', [], ''],
    [1.9, 'edit', 'Hearth', { exposure: 8, contrast: 14, sharpAmt: 0 }, '', [], ''],
    [2, 'edit', 'Hearth', { exposure: 8, contrast: 14, sharpAmt: 0 }, 'Exposure +8', [], ''],
    [3, 'edit', 'Hearth', { exposure: 8, contrast: 14, sharpAmt: 0 }, 'Exposure +8', [], ''],
    [4.15, 'edit', 'Hearth', { exposure: 26, contrast: 14, sharpAmt: 0 }, 'Exposure +26', ['basic'], 'contrast'],
    [4.2, 'edit', 'Hearth', { exposure: 26, contrast: 14, sharpAmt: 0 }, 'Contrast +14', ['basic'], 'contrast'],
    [5.3, 'edit', 'Hearth', { exposure: 26, contrast: 27, sharpAmt: 0 }, 'Contrast +27', ['basic'], ''],
    [6.4, 'edit', 'Hearth', { exposure: 26, contrast: 27, sharpAmt: 0 }, 'Contrast +27', ['basic'], ''],
    [6.59, 'edit', 'Hearth', { exposure: 26, contrast: 27, sharpAmt: 34 * Easing.easeInOutCubic(0.09 / 0.6) }, 'Contrast +27', ['basic'], 'sharpAmt'],
    [6.6, 'edit', 'Hearth', { exposure: 26, contrast: 27, sharpAmt: 34 * Easing.easeInOutCubic(0.1 / 0.6) }, 'Sharpening +1', ['basic', 'detail'], 'sharpAmt'],
    [6.8, 'edit', 'Hearth', { exposure: 26, contrast: 27, sharpAmt: 17 }, 'Sharpening +17', ['basic', 'detail'], 'sharpAmt'],
    [7.6, 'edit', 'Hearth', { exposure: 26, contrast: 27, sharpAmt: 34 }, 'Sharpening +34', ['basic', 'detail'], 'sharpAmt'],
  ])('at %d: %s, %s, %o, "%s", %o, slider "%s"', (t, mode, style, adj, undo, rooms, slider) => {
    const { state } = scene('Edit', t);
    expect(state.mode).toBe(mode);
    expect(state.style).toBe(style);
    for (const [key, value] of Object.entries(adj)) expect(state.adj[key]).toBeCloseTo(value, 9);
    expect(Object.keys(state.adj)).toHaveLength(Object.keys(adj).length);
    expect(state.undoName).toBe(undo);
    expect(state.roomEdited).toEqual(rooms);
    expect(state.hotSlider).toBe(slider);
  });

  it('lists only the import before the style is applied', () => {
    expect(scene('Edit', 1).state.history).toEqual([['Import', '92 photos']]);
  });
});

describe('Deliver', () => {
  it('switches to the gallery at 2.45 while the dialog is fully open', () => {
    expect(scene('Deliver', 2.44).state.dest).toBe('local');
    const { state } = scene('Deliver', 2.45);
    expect(state.dest).toBe('gallery');
    expect(state.modal).toBe(1);
  });

  it('has its caption gone from 3.8 s, before the pointer reaches the button', () => {
    expect(scene('Deliver', 3.3).caption).toBe(1);
    expect(scene('Deliver', 3.55).caption).toBeGreaterThan(0);
    expect(scene('Deliver', 3.8).caption).toBe(0);
    expect(scene('Deliver', 4.1).caption).toBe(0);
    expect(scene('Deliver', 4.1).state.hot).toBe('cta');
  });

  it('opens the dialog between 0.8 and 1.25 s, and highlights the promise in (3.1, 4.1)', () => {
    expect(scene('Deliver', 0.8).state.modal).toBe(0);
    expect(scene('Deliver', 1).state.modal).toBeGreaterThan(0.5);
    expect(scene('Deliver', 1.25).state.modal).toBe(1);
    expect([3.1, 3.2, 4.05, 4.1].map((t) => scene('Deliver', t).state.safePop)).toEqual([false, true, true, false]);
  });
});

describe('Close', () => {
  it('empties the window behind the end card at 2.35', () => {
    const before = scene('Close', 2.34).state;
    expect([before.empty, before.picks, before.keepers]).toEqual([false, 24, 24]);
    const after = scene('Close', 2.35);
    expect([after.state.empty, after.state.picks, after.state.keepers]).toEqual([true, 0, 0]);
    expect(after.state.modal).toBe(0);
  });

  it('shows the end card between 0.75 and 2.35 with the vignette and the dip around it', () => {
    const middle = scene('Close', 1.6).overlays;
    expect(middle.card).toBe(1);
    expect(middle.vignette).toBeCloseTo(0.85, 12);
    expect(middle.dip).toBe(0);
    expect(scene('Close', 2.5).overlays.dip).toBeCloseTo(0.45, 12);
    expect(scene('Close', 2.5).overlays.card).toBe(0);
  });

  it('hides the pointer while the card shows and brings it back at the end', () => {
    expect(scene('Close', 1).pointer.opacity).toBe(0);
    expect(scene('Close', 0).pointer.opacity).toBe(1);
    expect(scene('Close', 2.9).pointer.opacity).toBe(1);
  });
});

describe('continuity', () => {
  const names = WALKTHROUGH_SCENES.map((s) => s.name);

  it.each(names.map((name, i) => [name, names[(i + 1) % names.length]]))(
    "%s's last camera is %s's first",
    (name, next) => {
      expect(scene(name, DUR[name]).camera).toEqual(scene(next, 0).camera);
    },
  );

  it('names the cameras the scenes hand on', () => {
    expect(scene('Open', 3.6).camera).toEqual({ z: 0.86, x: 660, y: 418 });
    expect(scene('Cull', 6.5).camera).toEqual({ z: 0.86, x: 660, y: 418 });
    expect(scene('Edit', 7.6).camera).toEqual({ z: 1.04, x: 700, y: 400 });
    expect(scene('Deliver', 5.6).camera).toEqual({ z: 0.98, x: 660, y: 367 });
    expect(scene('Close', 3).camera).toEqual({ z: 0.84, x: 660, y: 430 });
  });

  it.each([UNMEASURED, MEASURED])('the pointer runs on from Open into Cull and from Cull into Edit', (registry) => {
    const end = (name) => scene(name, DUR[name], registry).pointer;
    const start = (name) => scene(name, 0, registry).pointer;
    expect([end('Open').x, end('Open').y]).toEqual([start('Cull').x, start('Cull').y]);
    expect([end('Cull').x, end('Cull').y]).toEqual([start('Edit').x, start('Edit').y]);
  });

  // Draws a scene as the player would at local time t.
  const draw = (name, t) => {
    const entry = WALKTHROUGH_SCENES.find((s) => s.name === name);
    const context = { scene: entry, localTime: t, dur: entry.dur, progress: t / entry.dur, index: 0, count: 5, total: 26.3 };
    return renderToString(h(SceneContext.Provider, { value: context }, h(WALKTHROUGH_SCENE_MAP[name], context)));
  };

  it.each([2.9, 2.95, 3])('Close at %d draws exactly what Open draws at 0, but for the unseen caption', (t) => {
    const close = draw('Close', t);
    const open = draw('Open', 0);
    // Everything up to Open's caption is the same, and the frame's box closes after it.
    const common = close.slice(0, -'</div>'.length);
    expect(open.startsWith(common)).toBe(true);
    const caption = open.slice(common.length);
    expect(caption).toMatch(/^<div class="cap-scrim" style="opacity: ?0;/);
    expect(caption).toMatch(/<div class="cap" style="opacity: ?0;/);
    expect(close).toMatch(/No folder open yet/);
    expect(close).not.toMatch(/click-ring|endcard|class="vig"|wt-dip|wt-card-dim/);
  });

  it('Close at 2.89 still dims the pointer, so the frame is not yet the first', () => {
    expect(scene('Close', 2.89).pointer.opacity).toBeLessThan(1);
  });

  it('plays in order on the timeline: at the seams the next scene starts at local time 0', () => {
    const sequencer = createSequencer(WALKTHROUGH_SCENES);
    expect([3.6, 10.1, 17.7, 23.3].map((time) => sequencer.at(time).index)).toEqual([1, 2, 3, 4]);
    expect(sequencer.at(10.1).localTime).toBeCloseTo(0, 9);
  });
});

describe('pointer targets', () => {
  // [scene, time, target name, fallback place, px to the right]
  const CASES = [
    ['Open', 0.85, 'import', [794, 512], 0],
    ['Cull', 0.72, 'tab-cull', [372, 23], 0],
    ['Cull', 2.15, 'smart', [794, 480], 0],
    ['Edit', 0.6, 'tab-edit', [437, 23], 0],
    ['Edit', 1.8, 'style-Hearth', [200, 470], 0],
    ['Edit', 3, 'sl-exposure', [1150, 300], 0],
    ['Edit', 3.9, 'sl-exposure', [1150, 300], 26],
    ['Edit', 4.2, 'sl-contrast', [1150, 322], 0],
    ['Edit', 4.8, 'sl-contrast', [1150, 322], 24],
    ['Edit', 5.5, 'room-detail', [1294, 420], 0],
    ['Edit', 6.5, 'sl-sharpAmt', [1150, 300], 0],
    ['Edit', 7.1, 'sl-sharpAmt', [1150, 300], 30],
    ['Edit', 7.6, 'sl-sharpAmt', [1150, 300], 30],
    ['Deliver', 0.7, 'render', [1108, 23], 0],
    ['Deliver', 2.2, 'dest-gallery', [500, 470], 0],
    ['Deliver', 4.1, 'cta', [1080, 700], 0],
    ['Deliver', 5.6, 'cta', [1080, 700], 0],
  ];

  it.each(CASES)('%s at %d: before any measuring, %s is at its fallback', (name, t, _target, [x, y], dx) => {
    const { pointer } = scene(name, t);
    expect([pointer.x, pointer.y]).toEqual([x + dx, y]);
  });

  it.each(CASES)('%s at %d: once measured, %s is where the window put it', (name, t, targetName, _fallback, dx) => {
    const { pointer } = scene(name, t, MEASURED);
    expect([pointer.x, pointer.y]).toEqual([MEASURED[targetName].x + dx, MEASURED[targetName].y]);
  });

  it.each([
    ['Open', [0.95]],
    ['Cull', [0.78, 1.86]],
    ['Edit', [0.68, 1.9, 5.8]],
    ['Deliver', [0.82, 2.4, 4.6]],
  ])('%s clicks at %o', (name, clicks) => {
    for (const at of clicks) {
      expect(scene(name, at).pointer.click).toBe(1);
      expect(scene(name, at + 0.2).pointer.click).toBeCloseTo(pop(at + 0.2, at), 12);
    }
    expect(scene(name, clicks[0] - 0.01).pointer.click).toBe(0);
  });
});

describe('caption and pointer size', () => {
  it('fades the caption in after 0.25 s and out by 0.25 s before the end, unless the scene sets it', () => {
    const expected = [0, 0.5, 1, 1, 0.5, 0];
    [0.25, 0.5, 0.75, 6.9, 7.125, 7.35].forEach((t, i) => expect(captionOpacity(t, 7.6)).toBeCloseTo(expected[i], 12));
    expect(captionOpacity(2, 7.6, 0)).toBe(0);
  });

  it('keeps the arrow at a steady size on screen, up to a zoom of 0.6', () => {
    expect(cursorScale(0.9) * 0.9).toBeCloseTo(1.35, 12);
    expect(cursorScale(1.04) * 1.04).toBeCloseTo(1.35, 12);
    expect(cursorScale(0.3)).toBeCloseTo(1.35 / 0.6, 12);
  });
});
