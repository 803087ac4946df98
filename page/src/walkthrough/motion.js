// The motion helpers every walkthrough scene is written with. Each is a pure
// function of the scene's local time t (seconds), so any moment can be drawn
// without replaying the ones before it.
import { Easing } from '../player/easing.js';
import { clamp, interpolate } from '../player/interpolate.js';
import { WK_T } from '../mockup/targets.js';

// Keyframes are [time, value] pairs in time order; one easing for every
// segment. Before the first keyframe the first value holds, after the last the
// last.
export function glide(t, keyframes, ease = Easing.easeInOutCubic) {
  const times = keyframes.map((k) => k[0]);
  const values = keyframes.map((k) => k[1]);
  return interpolate(times, values, ease)(t);
}

// A fade envelope: 0 before a, up to 1 by b, held until c, back to 0 by d.
export function beat(t, a, b, c, d) {
  return clamp(interpolate([a, b, c, d], [0, 1, 1, 0], Easing.easeInOutQuad)(t), 0, 1);
}

export const CLICK_LENGTH = 0.42;

// A click pulse: 1 at the click, decaying to 0 within CLICK_LENGTH seconds.
export function pop(t, at) {
  if (t < at || t > at + CLICK_LENGTH) return 0;
  return Easing.easeOutQuad(1 - (t - at) / CLICK_LENGTH);
}

// Strongest of several click pulses.
export const pops = (t, clicks) => clicks.reduce((strongest, at) => Math.max(strongest, pop(t, at)), 0);

// Where the window last measured a target, else its approximate place. A
// plain object read: the scenes never read layout themselves.
export function target(name, x, y, registry = WK_T) {
  const measured = registry[name];
  return measured ? { x: measured.x, y: measured.y } : { x, y };
}

// Pointer keys are [time, x, y]; the pointer eases in and out of each.
export function path(t, keys) {
  return {
    x: glide(t, keys.map((k) => [k[0], k[1]])),
    y: glide(t, keys.map((k) => [k[0], k[2]])),
  };
}

// Inside an open interval: the hover and highlight windows.
export const within = (t, from, to) => t > from && t < to;

// The first name whose open interval holds t, else empty text.
export function hover(t, spans) {
  const span = spans.find(([, from, to]) => within(t, from, to));
  return span ? span[0] : '';
}

export const MOTION = Object.freeze({ glide, beat, pop, target, path });
