// The calm walkthrough, for users who asked the system to reduce motion: each
// scene is one held picture with its caption, the camera still and no
// pointer, and one scene gives way to the next by a short fade through the
// stage's dark. It keeps the scenes' running order and lengths, so the
// walkthrough can switch between the two forms at any time without a jump.
import { beat } from './motion.js';

// The moment of each scene that is held: what the scene comes to.
export const CALM_MOMENTS = Object.freeze({
  Open: 3, // the folder open, every card shown
  Cull: 5.5, // Keenpick's keepers
  Edit: 7.6, // the finished edit
  Deliver: 2.9, // the dialog on the client gallery, before the caption leaves
  Close: 1.6, // the end card
});

// Seconds of fade at each end of a scene.
export const CALM_FADE = 0.4;

export const calmOpacity = (t, dur) => beat(t, 0, CALM_FADE, dur - CALM_FADE, dur);

// A scene held at `moment`: its window, camera and overlays as they are then,
// with nothing hovered (there is no pointer to hover) and the caption shown
// whole.
export function calmFrame(values, moment, dur) {
  const { state, camera, overlays } = values(moment, dur);
  return { state: { ...state, hot: '', hotSlider: '' }, camera, pointer: null, caption: 1, overlays };
}
