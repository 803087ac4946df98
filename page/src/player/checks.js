// The two JSON texts a scene stage is configured with are checked before use;
// whatever fails its check is never played.

export const MAX_SCENE_LIST_CHARS = 16 * 1024;
export const MAX_SCENES = 50;
export const MAX_SCENE_SECONDS = 300;
export const MAX_PLAYBACK_CHARS = 256;
export const MAX_PLAY_COUNT = 99;

function parseJson(text, maxChars) {
  if (typeof text !== 'string' || text.length === 0 || text.length > maxChars) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isSceneEntry(entry) {
  if (typeof entry !== 'object' || entry === null) return false;
  const { name, dur } = entry;
  return typeof name === 'string' && typeof dur === 'number' && Number.isFinite(dur) && dur > 0 && dur <= MAX_SCENE_SECONDS;
}

// The scene entries in playing order, or null when the text is not a valid list.
export function checkSceneList(text) {
  const list = parseJson(text, MAX_SCENE_LIST_CHARS);
  if (!Array.isArray(list) || list.length < 1 || list.length > MAX_SCENES) return null;
  return list.every(isSceneEntry) ? list : null;
}

// {mode: "loop"}, {mode: "times", count}, or null (no playback setting).
export function checkPlayback(text) {
  const setting = parseJson(text, MAX_PLAYBACK_CHARS);
  if (typeof setting !== 'object' || setting === null || Array.isArray(setting)) return null;
  const keyCount = Object.keys(setting).length;
  if (setting.mode === 'loop' && keyCount === 1) return { mode: 'loop' };
  const { count } = setting;
  if (setting.mode === 'times' && keyCount === 2 && Number.isInteger(count) && count >= 1 && count <= MAX_PLAY_COUNT) {
    return { mode: 'times', count };
  }
  return null;
}
