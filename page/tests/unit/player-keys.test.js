import { describe, expect, it } from 'vitest';
import { isSpaceControl, isTextEntry, keyAction } from '../../src/player/keys.js';

const body = { tagName: 'BODY' };
const press = (key, { code = '', shiftKey = false, target = body } = {}) => ({ key, code, shiftKey, target });

describe('keyAction', () => {
  it.each([
    ['Space', press(' ', { code: 'Space' }), 5, { preventDefault: true, toggle: true }],
    ['Space by physical key, whatever character it types', press('x', { code: 'Space' }), 5, { preventDefault: true, toggle: true }],
    ['ArrowLeft', press('ArrowLeft'), 5, { time: 4.9 }],
    ['ArrowLeft at 0.05', press('ArrowLeft'), 0.05, { time: 0 }],
    ['Shift+ArrowLeft', press('ArrowLeft', { shiftKey: true }), 5, { time: 4 }],
    ['ArrowRight', press('ArrowRight'), 5, { time: 5.1 }],
    ['Shift+ArrowRight at 25.9', press('ArrowRight', { shiftKey: true }), 25.9, { time: 26.3 }],
    ['"0"', press('0', { code: 'Digit0' }), 12, { time: 0 }],
    ['Home', press('Home'), 12, { time: 0 }],
    ['another key', press('a'), 12, null],
  ])('%s', (_, event, time, expected) => {
    const action = keyAction(event, time, 26.3);
    if (expected?.time !== undefined) {
      expect(action).toEqual({ time: expect.closeTo(expected.time, 9) });
    } else {
      expect(action).toEqual(expected);
    }
  });

  it.each([
    ['a text input', { tagName: 'INPUT', type: 'text' }],
    ['a search field', { tagName: 'INPUT', type: 'search' }],
    ['a text area', { tagName: 'TEXTAREA' }],
  ])('ignores every key aimed at %s', (_, target) => {
    for (const event of [press(' ', { code: 'Space' }), press('ArrowLeft'), press('0'), press('Home')]) {
      expect(keyAction({ ...event, target }, 5, 10)).toBeNull();
    }
  });
});

describe('a focused control that Space activates', () => {
  it.each([
    [{ tagName: 'BUTTON' }, true],
    [{ tagName: 'INPUT', type: 'checkbox' }, true],
    [{ tagName: 'INPUT', type: 'submit' }, true],
    [{ tagName: 'SELECT' }, true],
    [{ tagName: 'INPUT', type: 'range' }, false],
    [{ tagName: 'DIV' }, false],
  ])('%j keeps Space: %s', (target, expected) => {
    expect(isSpaceControl(target)).toBe(expected);
  });

  it('keeps Space to itself, while arrows, "0" and Home still seek', () => {
    const button = { tagName: 'BUTTON' };
    expect(keyAction(press(' ', { code: 'Space', target: button }), 5, 10)).toBeNull();
    expect(keyAction(press('ArrowRight', { shiftKey: true, target: button }), 5, 10)).toEqual({ time: 6 });
    expect(keyAction(press('0', { target: button }), 5, 10)).toEqual({ time: 0 });
  });
});

describe('isTextEntry', () => {
  it.each([
    [{ tagName: 'INPUT', type: 'text' }, true],
    [{ tagName: 'input', type: '' }, true],
    [{ tagName: 'INPUT', type: 'Email' }, true],
    [{ tagName: 'TEXTAREA' }, true],
    [{ tagName: 'INPUT', type: 'checkbox' }, false],
    [{ tagName: 'INPUT', type: 'range' }, false],
    [{ tagName: 'BUTTON' }, false],
    [windowTarget(), false],
    [null, false],
  ])('%j → %s', (target, expected) => {
    expect(isTextEntry(target)).toBe(expected);
  });
});

// The window itself is a key target without a tag name.
function windowTarget() {
  return { document: {} };
}
