import { describe, expect, it } from 'vitest';
import { h } from 'preact';
import { renderToString } from 'preact-render-to-string';
import { SceneContext } from '../../src/player/context.js';
import { WALKTHROUGH_SCENES } from '../../src/walkthrough/config.js';
import { WALKTHROUGH_SCENE_MAP } from '../../src/walkthrough/Walkthrough.jsx';
import { CALM_SCENE_MAP } from '../../src/walkthrough/CalmScenes.jsx';
import { CALM_FADE, CALM_MOMENTS, calmFrame, calmOpacity } from '../../src/walkthrough/calm.js';
import { FINISHED_EDIT } from '../../src/walkthrough/records.js';
import { captionOpacity, closeScene, cullScene, deliverScene, editScene, openScene } from '../../src/walkthrough/scenes.js';

const VALUES = { Open: openScene, Cull: cullScene, Edit: editScene, Deliver: deliverScene, Close: closeScene };
const ENTRY = Object.fromEntries(WALKTHROUGH_SCENES.map((s) => [s.name, s]));
const held = (name) => calmFrame(VALUES[name], CALM_MOMENTS[name], ENTRY[name].dur);

// Draws a scene of `map` as the player would at local time t.
function draw(map, name, t) {
  const entry = ENTRY[name];
  const context = { scene: entry, localTime: t, dur: entry.dur, progress: t / entry.dur, index: 0, count: 5, total: 26.3 };
  return renderToString(h(SceneContext.Provider, { value: context }, h(map[name], context)));
}

describe('the calm scenes', () => {
  it('take the place of every scene of the walkthrough', () => {
    expect(Object.keys(CALM_SCENE_MAP)).toEqual(Object.keys(WALKTHROUGH_SCENE_MAP));
  });

  it.each(WALKTHROUGH_SCENES.map((s) => s.name))('%s is one still picture between its fades, with no pointer', (name) => {
    const { dur } = ENTRY[name];
    const still = draw(CALM_SCENE_MAP, name, CALM_FADE);
    for (const t of [CALM_FADE + 0.01, dur / 2, dur - CALM_FADE]) expect(draw(CALM_SCENE_MAP, name, t)).toBe(still);
    expect(still).not.toMatch(/class="(cursor|click-ring)"/);
    // The same moments of the moving scene do differ.
    expect(draw(WALKTHROUGH_SCENE_MAP, name, CALM_FADE)).not.toBe(draw(WALKTHROUGH_SCENE_MAP, name, dur - CALM_FADE));
  });

  it.each([
    [0, 0],
    [CALM_FADE / 2, 0.5],
    [CALM_FADE, 1],
    [3.6 - CALM_FADE, 1],
    [3.6 - CALM_FADE / 2, 0.5],
    [3.6, 0],
  ])('fade in and out: at %s s of 3.6 the picture shows at %s', (t, opacity) => {
    expect(calmOpacity(t, 3.6)).toBeCloseTo(opacity, 12);
  });

  it('show each scene\'s outcome, nothing hovered, the caption whole', () => {
    const open = held('Open');
    expect([open.state.empty, open.state.reveal]).toEqual([false, 1]);
    const cull = held('Cull');
    expect([cull.state.cullPhase, cull.state.picks, cull.state.keepers]).toEqual(['result', 24, 24]);
    const edit = held('Edit');
    expect([edit.state.adj, edit.state.room, edit.state.hotSlider]).toEqual([FINISHED_EDIT.adj, 'detail', '']);
    const deliver = held('Deliver');
    expect([deliver.state.modal, deliver.state.dest, deliver.state.hot]).toEqual([1, 'gallery', '']);
    // The moving walkthrough still shows its caption at that moment.
    expect(captionOpacity(CALM_MOMENTS.Deliver, 5.6, deliverScene(CALM_MOMENTS.Deliver).caption)).toBe(1);
    const close = held('Close');
    expect([close.overlays.card, close.overlays.dip, close.state.empty]).toEqual([1, 0, false]);
    for (const frame of [open, cull, edit, deliver, close]) expect([frame.pointer, frame.caption]).toEqual([null, 1]);
  });
});
