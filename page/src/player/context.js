import { createContext } from 'preact';
import { useContext } from 'preact/hooks';

const noop = () => {};

// What a stage tells the content on its surface. Outside any stage the
// content sees a stopped ten-second timeline at its start.
export const TimelineContext = createContext({
  time: 0,
  duration: 10,
  playing: false,
  setTime: noop,
  setPlaying: noop,
});

const NO_SCENE = Object.freeze({});

export const SceneContext = createContext(NO_SCENE);

// The current scene's entry, local time, progress, length, index, count and
// the timeline's total; empty outside a scene.
export function useScene() {
  return useContext(SceneContext);
}
