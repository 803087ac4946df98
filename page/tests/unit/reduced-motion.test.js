import { describe, expect, it } from 'vitest';
import { REDUCED_MOTION_QUERY, watchMediaQuery } from '../../src/walkthrough/reduced-motion.js';

// matchMedia for one preference that the test can change, as the system
// settings would while the page is open.
function fakeMatchMedia(matches) {
  const list = new EventTarget();
  list.matches = matches;
  const asked = [];
  const matchMedia = (query) => {
    asked.push(query);
    return list;
  };
  const change = (value) => {
    list.matches = value;
    list.dispatchEvent(new Event('change'));
  };
  return { matchMedia, change, asked };
}

describe('watchMediaQuery', () => {
  it('tells the current answer at once, then every change, until cleaned up', () => {
    const media = fakeMatchMedia(true);
    const heard = [];
    const stop = watchMediaQuery(REDUCED_MOTION_QUERY, (value) => heard.push(value), media.matchMedia);
    media.change(false);
    media.change(true);
    stop();
    media.change(false);
    expect(heard).toEqual([true, false, true]);
    expect(media.asked).toEqual(['(prefers-reduced-motion: reduce)']);
  });

  it('without media queries nothing matches', () => {
    const heard = [];
    watchMediaQuery(REDUCED_MOTION_QUERY, (value) => heard.push(value), null);
    expect(heard).toEqual([false]);
  });
});
