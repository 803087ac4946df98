import { clamp } from './interpolate.js';

// The clock's time is kept in local storage so that a reloaded page resumes
// the timeline where it was.

export const DEFAULT_STORAGE_KEY = 'animstage';

export function storedTimeKey(storageKey) {
  return `${storageKey}:t`;
}

// NOTE: merely reading window.localStorage throws where storage is disabled.
export function pageStorage() {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readStoredTime(storage, key, duration) {
  try {
    const text = storage ? storage.getItem(key) : null;
    const seconds = text === null ? 0 : Number.parseFloat(text);
    return Number.isFinite(seconds) ? clamp(seconds, 0, duration) : 0;
  } catch {
    return 0;
  }
}

export function writeStoredTime(storage, key, time) {
  try {
    storage?.setItem(key, String(time));
  } catch {
    // A full or refused store only costs the resume point.
  }
}
