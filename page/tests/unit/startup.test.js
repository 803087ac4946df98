import { describe, expect, it } from 'vitest';
import { startSetup } from '../../src/startup.js';

// A backend whose answers the test settles by hand.
function manualBackend() {
  const calls = [];
  const pending = new Map();
  const settle = (name) => {
    let resolve;
    let reject;
    const promise = new Promise((res, rej) => {
      resolve = res;
      reject = rej;
    });
    pending.set(name, { resolve, reject });
    return promise;
  };
  return {
    calls,
    pending,
    invoke(command) {
      calls.push(command);
      return settle(command);
    },
    listen(event, handler) {
      calls.push(`listen ${event}`);
      this.handler = handler;
      return settle('listen');
    },
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('start-up', () => {
  it('asks for the platform, subscribes and starts the install without waiting for the subscription', () => {
    const backend = manualBackend();
    startSetup(backend, { onPlatform() {}, onProgress() {}, onStartFailed() {} });
    expect(backend.calls).toEqual(['platform_info', 'listen setup://progress', 'start_install']);
  });

  it('stores the platform record, ignores its failure, and reports a rejected start', async () => {
    const seen = [];
    const backend = manualBackend();
    startSetup(backend, {
      onPlatform: (info) => seen.push(['platform', info]),
      onProgress: (event) => seen.push(['progress', event]),
      onStartFailed: (failure) => seen.push(['failed', failure]),
    });
    backend.pending.get('platform_info').reject('unknown command `platform_info`');
    backend.pending.get('start_install').reject('no worker thread');
    backend.handler({ state: 'running', pct: 1 });
    await flush();
    expect(seen).toEqual([
      ['progress', { state: 'running', pct: 1 }],
      ['failed', 'no worker thread'],
    ]);
  });

  it('releases a confirmed subscription on clean-up, and a late one as soon as it arrives', async () => {
    let released = 0;
    const unlisten = () => {
      released += 1;
    };

    const early = manualBackend();
    const stopEarly = startSetup(early, { onPlatform() {}, onProgress() {}, onStartFailed() {} });
    early.pending.get('listen').resolve(unlisten);
    await flush();
    expect(released).toBe(0);
    stopEarly();
    expect(released).toBe(1);

    const late = manualBackend();
    const stopLate = startSetup(late, { onPlatform() {}, onProgress() {}, onStartFailed() {} });
    stopLate();
    late.pending.get('listen').resolve(unlisten);
    await flush();
    expect(released).toBe(2);
  });
});
