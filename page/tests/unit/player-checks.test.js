import { describe, expect, it } from 'vitest';
import { checkPlayback, checkSceneList } from '../../src/player/checks.js';

const scenes = (count, dur = 1) => JSON.stringify(Array.from({ length: count }, (_, i) => ({ name: `S${i}`, dur })));

// A valid list padded with spaces to exactly `length` characters.
const padded = (length) => {
  const text = scenes(2);
  return text + ' '.repeat(length - text.length);
};

describe('checkSceneList', () => {
  it.each([
    ['1 entry', scenes(1), true],
    ['50 entries', scenes(50), true],
    ['51 entries', scenes(51), false],
    ['an empty array', '[]', false],
    ['16384 characters', padded(16384), true],
    ['16385 characters', padded(16385), false],
    ['an empty text', '', false],
    ['no text', undefined, false],
    ['an array given as a value, not text', [{ name: 'A', dur: 1 }], false],
    ['text that is not JSON', '[{name: "A", dur: 1}]', false],
    ['an object instead of an array', '{"name":"A","dur":1}', false],
    ['dur 0', '[{"name":"A","dur":0}]', false],
    ['a negative dur', '[{"name":"A","dur":-1}]', false],
    ['dur 300.5', '[{"name":"A","dur":300.5}]', false],
    ['dur 300', '[{"name":"A","dur":300}]', true],
    ['a non-numeric dur', '[{"name":"A","dur":"3"}]', false],
    ['a missing dur', '[{"name":"A"}]', false],
    ['a numeric name', '[{"name":1,"dur":1}]', false],
    ['a null entry', '[{"name":"A","dur":1},null]', false],
    ['a number as entry', '[3]', false],
    ['unchecked extra fields', '[{"name":"A","dur":1,"step":7,"cap":null,"nat":"x","z":1}]', true],
  ])('%s → valid: %s', (_, text, valid) => {
    const list = checkSceneList(text);
    expect(list !== null).toBe(valid);
    if (valid) expect(list).toEqual(JSON.parse(text));
  });
});

describe('checkPlayback', () => {
  it.each([
    ['{"mode":"loop"}', { mode: 'loop' }],
    ['{"mode":"loop","count":2}', null],
    ['{"mode":"times","count":1}', { mode: 'times', count: 1 }],
    ['{"mode":"times","count":99}', { mode: 'times', count: 99 }],
    ['{"mode":"times","count":100}', null],
    ['{"mode":"times","count":0}', null],
    ['{"mode":"times","count":2.5}', null],
    ['{"mode":"times","count":"2"}', null],
    ['{"mode":"times"}', null],
    ['{"mode":"times","count":2,"x":1}', null],
    ['{"mode":"times","other":2}', null],
    ['{"mode":"once"}', null],
    ['[{"mode":"loop"}]', null],
    ['null', null],
    ['"loop"', null],
    ['not json', null],
    ['', null],
    [undefined, null],
    [`{"mode":"loop"${' '.repeat(256 - 15)}}`, { mode: 'loop' }],
    [`{"mode":"loop"${' '.repeat(257 - 15)}}`, null],
  ])('%j → %j', (text, expected) => {
    expect(checkPlayback(text)).toEqual(expected);
  });
});
