// The five scenes in their calm form: each a still picture that fades in and
// out. Its values are worked out once per scene, so a frame costs next to
// nothing.
import { useMemo } from 'preact/hooks';
import { useScene } from '../player/context.js';
import { SceneFrame } from './SceneFrame.jsx';
import { CloseOverlays } from './Scenes.jsx';
import { CALM_MOMENTS, calmFrame, calmOpacity } from './calm.js';
import { closeScene, cullScene, deliverScene, editScene, openScene } from './scenes.js';

function calmSceneOf(moment, values) {
  return function CalmScene() {
    const { localTime, dur } = useScene();
    const { overlays, ...frame } = useMemo(() => calmFrame(values, moment, dur), [dur]);
    return (
      <div class="wt-calm" style={{ opacity: calmOpacity(localTime, dur) }}>
        <SceneFrame {...frame}>{overlays && <CloseOverlays {...overlays} />}</SceneFrame>
      </div>
    );
  };
}

export const CALM_SCENE_MAP = Object.freeze({
  Open: calmSceneOf(CALM_MOMENTS.Open, openScene),
  Cull: calmSceneOf(CALM_MOMENTS.Cull, cullScene),
  Edit: calmSceneOf(CALM_MOMENTS.Edit, editScene),
  Deliver: calmSceneOf(CALM_MOMENTS.Deliver, deliverScene),
  Close: calmSceneOf(CALM_MOMENTS.Close, closeScene),
});
