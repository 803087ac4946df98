// The walkthrough as the installer frame plays it: the five scenes on a
// looping 1280 × 720 stage.
import { SceneStage } from '../player/SceneStage.jsx';
import {
  WALKTHROUGH_BG,
  WALKTHROUGH_HEIGHT,
  WALKTHROUGH_PLAYBACK_JSON,
  WALKTHROUGH_SCENES_JSON,
  WALKTHROUGH_WIDTH,
} from './config.js';
import { SceneClose, SceneCull, SceneDeliver, SceneEdit, SceneOpen } from './Scenes.jsx';
import { CALM_SCENE_MAP } from './CalmScenes.jsx';
import { usePrefersReducedMotion } from './reduced-motion.js';

export const WALKTHROUGH_SCENE_MAP = Object.freeze({
  Open: SceneOpen,
  Cull: SceneCull,
  Edit: SceneEdit,
  Deliver: SceneDeliver,
  Close: SceneClose,
});

// autoplay goes to the stage as given ("false" holds the picture); left out,
// the stage plays as it always does. Where the user asked to reduce motion the
// same timeline plays the calm scenes, switching as the preference changes.
export function Walkthrough({ autoplay }) {
  const calm = usePrefersReducedMotion();
  return (
    <SceneStage
      width={WALKTHROUGH_WIDTH}
      height={WALKTHROUGH_HEIGHT}
      bg={WALKTHROUGH_BG}
      scenes={WALKTHROUGH_SCENES_JSON}
      playback={WALKTHROUGH_PLAYBACK_JSON}
      autoplay={autoplay}
    >
      {calm ? CALM_SCENE_MAP : WALKTHROUGH_SCENE_MAP}
    </SceneStage>
  );
}
