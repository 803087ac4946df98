import { clamp } from './interpolate.js';

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel', 'password', 'number']);

// A key pressed while typing belongs to the field, not to the stage.
export function isTextEntry(target) {
  const tag = target?.tagName?.toUpperCase?.();
  if (tag === 'TEXTAREA') return true;
  if (tag !== 'INPUT') return false;
  return TEXT_INPUT_TYPES.has(String(target.type ?? '').toLowerCase());
}

const SPACE_CONTROL_TYPES = new Set(['button', 'submit', 'reset', 'checkbox', 'radio']);

// Controls that Space itself activates. NOTE: taking Space from them (the
// stage prevents its default action) would leave a focused button, such as
// the installer's "Cancel", dead to the keyboard.
export function isSpaceControl(target) {
  const tag = target?.tagName?.toUpperCase?.();
  if (tag === 'BUTTON' || tag === 'SELECT' || tag === 'SUMMARY') return true;
  return tag === 'INPUT' && SPACE_CONTROL_TYPES.has(String(target.type ?? '').toLowerCase());
}

// What a key press does to the stage: null (nothing), or any of
// {preventDefault: true}, {toggle: true} and {time}.
export function keyAction({ code, key, shiftKey, target }, time, duration) {
  if (isTextEntry(target)) return null;
  // Space is matched by physical key, so it works in any keyboard layout.
  if (code === 'Space') return isSpaceControl(target) ? null : { preventDefault: true, toggle: true };
  if (key === 'ArrowLeft' || key === 'ArrowRight') {
    const step = (shiftKey ? 1 : 0.1) * (key === 'ArrowLeft' ? -1 : 1);
    return { time: clamp(time + step, 0, duration) };
  }
  if (key === '0' || key === 'Home') return { time: 0 };
  return null;
}
