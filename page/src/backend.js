// The page's only way to the program: the shell's bridge object. No other
// module reads window.__shell.

let shell = typeof window !== 'undefined' ? window.__shell ?? null : null;

const NOT_CONNECTED = 'The setup program is not connected to this page.';

// Development only: without the program around (the dev server in a plain
// browser), a simulated program plays an installation. The production build
// drops this branch and the simulation module with it.
export async function prepareBackend() {
  if (!shell && import.meta.env.DEV) {
    const { createSimulatedShell } = await import('./dev/simulated-shell.js');
    shell = createSimulatedShell(new URLSearchParams(window.location.search));
  }
}

function call(member, ...args) {
  if (!shell) return Promise.reject(NOT_CONNECTED);
  try {
    return Promise.resolve(shell[member](...args));
  } catch (failure) {
    return Promise.reject(failure);
  }
}

export const backend = {
  invoke: (command, args = {}) => call('invoke', command, args),
  listen: (event, handler) => call('listen', event, handler),
  minimizeWindow: () => call('window', 'minimize'),
};
