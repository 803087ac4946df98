import { describe, expect, it } from 'vitest';
import { toggleAutostart } from '../../src/rules/toggle.js';

describe('start-at-sign-in toggle', () => {
  it.each([false, true])('from %s switches at once and asks the program for the new value', async (current) => {
    const flags = [];
    const asked = [];
    const settled = await toggleAutostart(current, (v) => flags.push(v), (enabled) => {
      asked.push(enabled);
      return Promise.resolve(null);
    });
    expect(flags).toEqual([!current]);
    expect(asked).toEqual([!current]);
    expect(settled).toBe(!current);
  });

  it('switches back when the program refuses', async () => {
    const flags = [];
    const settled = await toggleAutostart(false, (v) => flags.push(v), () => Promise.reject('invalid args `enabled`'));
    expect(flags).toEqual([true, false]);
    expect(settled).toBe(false);
  });

  it('switches back when the call cannot be made at all', async () => {
    const flags = [];
    await toggleAutostart(true, (v) => flags.push(v), () => {
      throw new Error('no bridge');
    });
    expect(flags).toEqual([false, true]);
  });
});
