import { describe, expect, it } from 'vitest';
import { readStoredTime, storedTimeKey, writeStoredTime } from '../../src/player/stored-time.js';

function memoryStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    getItem: (key) => (map.has(key) ? map.get(key) : null),
    setItem: (key, value) => map.set(key, value),
    map,
  };
}

const refusing = {
  getItem() {
    throw new Error('SecurityError');
  },
  setItem() {
    throw new Error('QuotaExceededError');
  },
};

describe('stored time', () => {
  it('is kept under the storage key followed by ":t"', () => {
    expect(storedTimeKey('animstage')).toBe('animstage:t');
  });

  it.each([
    ['missing', undefined, 0],
    ['12.5', '12.5', 12.5],
    ['beyond the duration', '30', 26.3],
    ['negative', '-4', 0],
    ['not a number', 'soon', 0],
    ['empty', '', 0],
    ['infinite', 'Infinity', 0],
    ['NaN', 'NaN', 0],
  ])('read back when %s', (_, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { 'animstage:t': stored });
    expect(readStoredTime(storage, 'animstage:t', 26.3)).toBe(expected);
  });

  it('reads 0 and skips writes when storage is unavailable or refuses', () => {
    expect(readStoredTime(null, 'animstage:t', 10)).toBe(0);
    expect(readStoredTime(refusing, 'animstage:t', 10)).toBe(0);
    expect(() => writeStoredTime(refusing, 'animstage:t', 3)).not.toThrow();
    expect(() => writeStoredTime(null, 'animstage:t', 3)).not.toThrow();
  });

  it('is written as the decimal text of the seconds', () => {
    const storage = memoryStorage();
    writeStoredTime(storage, 'walk:t', 17.25);
    expect(storage.map.get('walk:t')).toBe('17.25');
    expect(readStoredTime(storage, 'walk:t', 26.3)).toBe(17.25);
  });
});
