import { h } from 'preact';
import { useContext, useState } from 'preact/hooks';
import { checkPlayback, checkSceneList } from './checks.js';
import { SceneContext, TimelineContext } from './context.js';
import { createSequencer, timelineDuration } from './sequencer.js';
import { Stage } from './Stage.jsx';

const LAYER_STYLE = { position: 'absolute', inset: 0 };

const PLACEHOLDER_STYLE = {
  ...LAYER_STYLE,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  color: 'rgba(255,255,255,0.25)',
  font: '500 18px Inter, system-ui, sans-serif',
};

const ERROR_PANEL_STYLE = {
  position: 'absolute',
  inset: 0,
  display: 'flex',
  flexDirection: 'column',
  alignItems: 'center',
  justifyContent: 'center',
  textAlign: 'center',
  background: '#0b0b0e',
  color: '#c96442',
  font: '500 16px Inter, system-ui, sans-serif',
};

export const SCENE_LIST_ERROR = [
  "animations-v2: the scenes prop isn't a valid JSON scene list",
  `(expected '[{"name":"…","dur":N}, …]')`,
];

function SceneListError() {
  return (
    <div role="alert" style={ERROR_PANEL_STYLE}>
      {SCENE_LIST_ERROR.map((line) => (
        <div key={line}>{line}</div>
      ))}
    </div>
  );
}

function sceneComponent(sceneMap, name) {
  const own = typeof sceneMap === 'object' && sceneMap !== null && Object.hasOwn(sceneMap, name);
  return own ? sceneMap[name] : null;
}

// Shows the scene that the timeline's time falls into, with its own clock.
function Sequencer({ sequencer, sceneMap }) {
  const { time } = useContext(TimelineContext);
  const current = sequencer.at(time);
  const component = sceneComponent(sceneMap, current.scene.name);
  // The layer is keyed by the scene's index: a new scene gets a new layer, and
  // its component starts afresh.
  return (
    <div key={current.index} data-scene-index={current.index} style={component ? LAYER_STYLE : PLACEHOLDER_STYLE}>
      {component ? (
        <SceneContext.Provider value={current}>{h(component, current)}</SceneContext.Provider>
      ) : (
        `unmapped scene: ${current.scene.name}`
      )}
    </div>
  );
}

function readConfiguration(scenesText, playbackText) {
  const scenes = checkSceneList(scenesText);
  if (!scenes) return null;
  return {
    duration: timelineDuration(scenes),
    playback: checkPlayback(playbackText),
    sequencer: createSequencer(scenes),
  };
}

// Plays a JSON scene list: one Stage as long as all the scenes, showing at
// every moment the scene map's component for the current scene.
// Size and switches go to the Stage as given: it reads text and values alike.
export function SceneStage({
  width,
  height,
  bg = '#0b0b0e',
  autoplay,
  loop,
  scenes,
  playback,
  children,
}) {
  // The texts are read once, when the stage is created.
  const [configuration] = useState(() => readConfiguration(scenes, playback));
  if (!configuration) return <SceneListError />;
  return (
    <Stage
      width={width}
      height={height}
      duration={configuration.duration}
      background={bg}
      autoplay={autoplay}
      loop={loop}
      playback={configuration.playback}
    >
      <Sequencer sequencer={configuration.sequencer} sceneMap={children} />
    </Stage>
  );
}
