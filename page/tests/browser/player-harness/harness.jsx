// A page for testing the scene player on its own, with three trivial scenes
// of which the middle one has no component. Query parameters: scenes,
// playback, autoplay, loop (passed on as text), t (stored time to start
// from), w and h (container size, default the installer's 998 × 561).
// The dev server shows it at /tests/browser/player-harness/.
import { render } from 'preact';
import { useContext, useState } from 'preact/hooks';
import { SceneStage } from '../../../src/player/SceneStage.jsx';
import { TimelineContext, useScene } from '../../../src/player/context.js';

const HARNESS_SCENES = JSON.stringify([
  { name: 'Dawn', dur: 1.5, cap: 'first' },
  { name: 'Missing', dur: 1 },
  { name: 'Dusk', dur: 2, nat: 4 },
]);

let mounts = 0;

// Shows what a scene is told, as text and as data attributes for the tests.
function probeScene(colour) {
  return function Scene(props) {
    const [mount] = useState(() => (mounts += 1));
    const timeline = useContext(TimelineContext);
    const fromHook = useScene();
    return (
      <div
        data-probe={props.scene.name}
        data-mount={mount}
        data-time={timeline.time}
        data-local={props.localTime}
        data-hook-local={fromHook.localTime}
        data-progress={props.progress}
        data-index={props.index}
        data-count={props.count}
        data-total={props.total}
        data-dur={props.dur}
        style={{ position: 'absolute', inset: 0, background: colour, color: '#fff', font: '600 64px sans-serif', padding: '40px' }}
      >
        {props.scene.name} {props.localTime.toFixed(2)}
        <div style={{ position: 'absolute', left: 0, bottom: 0, height: '24px', width: `${props.progress * 100}%`, background: '#fff8' }} />
      </div>
    );
  };
}

function OutsideProbe() {
  const { time, duration, playing } = useContext(TimelineContext);
  const scene = useScene();
  return <output id="outside" data-context={JSON.stringify({ time, duration, playing, scene })} />;
}

const SCENE_MAP = { Dawn: probeScene('#3a6ea5'), Dusk: probeScene('#a5563a') };

function Harness({ params }) {
  const [shown, setShown] = useState(true);
  const width = Number(params.get('w') ?? 998);
  const height = Number(params.get('h') ?? 561);
  return (
    <div>
      <div id="container" style={{ position: 'relative', width: `${width}px`, height: `${height}px` }}>
        {shown && (
          <SceneStage
            scenes={params.get('scenes') ?? HARNESS_SCENES}
            playback={params.get('playback') ?? undefined}
            autoplay={params.get('autoplay') ?? undefined}
            loop={params.get('loop') ?? undefined}
          >
            {SCENE_MAP}
          </SceneStage>
        )}
      </div>
      <input id="field" type="text" />
      <textarea id="notes" />
      <button id="unmount" type="button" onClick={() => setShown(false)}>
        Remove the stage
      </button>
      <OutsideProbe />
    </div>
  );
}

const params = new URLSearchParams(window.location.search);
if (params.has('t')) window.localStorage.setItem('animstage:t', params.get('t'));
render(<Harness params={params} />, document.getElementById('root'));
