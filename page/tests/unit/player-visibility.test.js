import { describe, expect, it } from 'vitest';
import { restWhileHidden } from '../../src/player/visibility.js';

// A document whose visibility the test sets, announcing each change as a
// browser does.
function fakeDocument(visibilityState) {
  const doc = new EventTarget();
  doc.visibilityState = visibilityState;
  doc.show = (state) => {
    doc.visibilityState = state;
    doc.dispatchEvent(new Event('visibilitychange'));
  };
  return doc;
}

const restingClock = () => {
  const calls = [];
  return { calls, rest: (value) => calls.push(value) };
};

describe('restWhileHidden', () => {
  it.each([
    ['visible', false],
    ['hidden', true],
  ])('on a page that starts %s the clock rests: %s', (state, resting) => {
    const clock = restingClock();
    restWhileHidden(clock, fakeDocument(state));
    expect(clock.calls).toEqual([resting]);
  });

  it('follows every change until cleaned up', () => {
    const clock = restingClock();
    const doc = fakeDocument('visible');
    const stop = restWhileHidden(clock, doc);
    doc.show('hidden');
    doc.show('visible');
    stop();
    doc.show('hidden');
    expect(clock.calls).toEqual([false, true, false]);
  });
});
