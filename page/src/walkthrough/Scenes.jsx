// The five walkthrough scenes. Each reads its local time from the player and
// draws what its values say at that moment; none keeps anything between frames.
import { useScene } from '../player/context.js';
import { SceneFrame } from './SceneFrame.jsx';
import { EndCard } from './EndCard.jsx';
import { closeScene, cullScene, deliverScene, editScene, openScene } from './scenes.js';

function sceneOf(values) {
  return function Scene() {
    const { localTime, dur } = useScene();
    return <SceneFrame {...values(localTime, dur)} />;
  };
}

export const SceneOpen = sceneOf(openScene);
export const SceneCull = sceneOf(cullScene);
export const SceneEdit = sceneOf(editScene);
export const SceneDeliver = sceneOf(deliverScene);

// Layers above the window while it closes; one at opacity 0 is left out.
export function CloseOverlays({ dip, vignette, card }) {
  return (
    <>
      {dip > 0 && <div class="wt-dip" style={{ opacity: dip }} />}
      {vignette > 0 && <div class="vig" style={{ opacity: vignette }} />}
      {card > 0 && <div class="wt-card-dim" style={{ opacity: card * 0.82 }} />}
      {card > 0 && <EndCard opacity={card} />}
    </>
  );
}

export function SceneClose() {
  const { localTime, dur } = useScene();
  const { overlays, ...frame } = closeScene(localTime, dur);
  return (
    <SceneFrame {...frame}>
      <CloseOverlays {...overlays} />
    </SceneFrame>
  );
}
