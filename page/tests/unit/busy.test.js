import { describe, expect, it } from 'vitest';
import { busyButtonProps, createBusyRunner } from '../../src/rules/busy.js';

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('busy commands', () => {
  it('sets the flag while the command is in flight and refuses a second one', async () => {
    const changes = [];
    const runner = createBusyRunner((busy) => changes.push(busy));
    const pending = deferred();
    let calls = 0;
    const command = () => {
      calls += 1;
      return pending.promise;
    };

    const first = runner.run(command);
    const second = runner.run(command);
    expect(calls).toBe(1);
    expect(changes).toEqual([true]);
    expect(await second).toBe(false);

    pending.resolve(null);
    expect(await first).toBe(true);
    expect(changes).toEqual([true, false]);
    expect(runner.isBusy()).toBe(false);
  });

  it.each([
    ['rejects', () => Promise.reject('Tessarine Studio is not installed on this computer.')],
    ['throws', () => {
      throw new Error('no bridge');
    }],
  ])('clears the flag and swallows the failure when the command %s', async (_name, command) => {
    const changes = [];
    const runner = createBusyRunner((busy) => changes.push(busy));
    await expect(runner.run(command)).resolves.toBe(true);
    expect(changes).toEqual([true, false]);
    let again = 0;
    await runner.run(() => {
      again += 1;
    });
    expect(again).toBe(1);
  });
});

describe('a button of a busy command', () => {
  const press = () => {};

  it.each([
    ['idle', false, { 'aria-disabled': undefined, onClick: press }],
    ['busy', true, { 'aria-disabled': 'true', onClick: undefined }],
  ])('%s: it says whether it is available and only then takes presses', (_name, busy, expected) => {
    expect(busyButtonProps(busy, press)).toEqual(expected);
  });
});
