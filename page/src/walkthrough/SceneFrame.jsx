// What every walkthrough scene is drawn in: the stage-filling box, the camera
// holding the window and the pointer, the caption with its scrim, and the
// scene's overlays on top.
import { Component } from 'preact';
import { useScene } from '../player/context.js';
import { StudioWindow } from '../mockup/StudioWindow.jsx';
import { Camera } from './Camera.jsx';
import { Cursor } from './Cursor.jsx';
import { captionOpacity, cursorScale } from './scenes.js';
import { sameRecord } from './same-record.js';

// NOTE: the window is the costly part of a frame; it is drawn again only when
// its record changes, not on every tick of the camera or the pointer.
class StillWindow extends Component {
  shouldComponentUpdate({ state }) {
    return !sameRecord(state, this.props.state);
  }

  render({ state }) {
    return <StudioWindow state={state} />;
  }
}

function Caption({ step, cap, opacity }) {
  return (
    <>
      <div class="cap-scrim" style={{ opacity }} />
      <div class="cap" style={{ opacity, transform: `translateY(${(1 - opacity) * 8}px)` }}>
        <span class="cap-step">{step}</span>
        <span class="cap-text">{cap}</span>
      </div>
    </>
  );
}

export function SceneFrame({ state, camera, pointer, caption, children }) {
  const { scene = {}, localTime = 0, dur = 0 } = useScene();
  return (
    <div class="wt-frame">
      <Camera z={camera.z} fx={camera.x} fy={camera.y}>
        <StillWindow state={state} />
        {pointer && <Cursor {...pointer} scale={cursorScale(camera.z)} />}
      </Camera>
      {scene.cap ? <Caption step={scene.step} cap={scene.cap} opacity={captionOpacity(localTime, dur, caption)} /> : null}
      {children}
    </div>
  );
}
