import { clamp } from './interpolate.js';

// The timeline's length: the scenes' shares added up, to the thousandth of a
// second, so that 3.6 + 6.5 + 7.6 + 5.6 + 3 is 26.3 and not 26.299999999999997.
export function timelineDuration(scenes) {
  const sum = scenes.reduce((total, scene) => total + scene.dur, 0);
  return Math.round(sum * 1000) / 1000;
}

function hasNaturalLength(scene) {
  return typeof scene.nat === 'number' && Number.isFinite(scene.nat) && scene.nat > 0;
}

// Maps a timeline time to the scene that plays then and that scene's own clock.
// The starts are worked out once; `at` runs on every frame.
export function createSequencer(scenes) {
  const starts = [];
  let total = 0;
  for (const scene of scenes) {
    starts.push(total);
    total += scene.dur;
  }
  const count = scenes.length;

  function currentIndex(time) {
    if (time >= total) return count - 1;
    for (let i = 0; i < count; i += 1) {
      if (starts[i] + scenes[i].dur > time) return i;
    }
    return count - 1; // a time that is not a number
  }

  return {
    total,
    at(time) {
      const index = currentIndex(time);
      const scene = scenes[index];
      const raw = clamp(time - starts[index], 0, scene.dur);
      const natural = hasNaturalLength(scene);
      const dur = natural ? scene.nat : scene.dur;
      const localTime = natural ? (raw * scene.nat) / scene.dur : raw;
      return { scene, localTime, progress: dur === 0 ? 0 : localTime / dur, dur, index, count, total };
    },
  };
}
