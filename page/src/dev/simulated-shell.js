// A stand-in for the installer program's bridge, used by the dev server when
// the page runs in a plain browser. Query parameters choose what it plays:
// ?run=success|failure|cancel, ?pace=0.5 (faster) and ?autostart=1.
import { simulatedRun, CANCELLED_RECORD } from './simulated-run.js';

const REPORTER_STEPS = new Set([0, 1, 2, 6]); // stage records do not enter the log

export function createSimulatedShell(params) {
  const scenario = params.get('run') ?? 'success';
  const pace = Number(params.get('pace') ?? 1) || 1;
  const handlers = new Map();
  let cancelRequested = false;
  let started = false;

  function emit(event, payload) {
    for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
  }

  function play() {
    const script = simulatedRun(scenario, pace);
    const log = [];
    let lastStep = null;
    let index = 0;
    const next = () => {
      if (index >= script.length) return;
      const { after, record } = script[index];
      index += 1;
      setTimeout(() => {
        if (cancelRequested && record.state === 'running' && record.step <= 2) {
          emit('setup://progress', { ...CANCELLED_RECORD, log: [...log] });
          return;
        }
        if (record.state === 'running' && REPORTER_STEPS.has(record.step) && record.step !== lastStep) {
          lastStep = record.step;
          log.push(record.title);
          if (log.length > 6) log.shift();
        }
        emit('setup://progress', record);
        next();
      }, after);
    };
    next();
  }

  const commands = {
    platform_info: () => ({
      os: 'darwin',
      arch: 'aarch64',
      label: 'Mac · Apple Silicon',
      autostart: params.get('autostart') === '1',
      channel: params.get('channel') ?? 'stable',
    }),
    start_install: () => {
      cancelRequested = false;
      if (!started) {
        started = true;
        play();
      }
      return null;
    },
    cancel_install: () => {
      cancelRequested = true;
      return null;
    },
    set_autostart: (args) => {
      if (typeof args.enabled !== 'boolean') {
        throw 'invalid args `enabled` for command `set_autostart`: expected a boolean';
      }
      return null;
    },
    launch_studio: () => {
      throw 'Tessarine Studio is not installed on this computer.';
    },
    close_setup: () => {
      console.info('[simulated shell] close_setup: the program would exit now');
      return null;
    },
  };

  const settleLater = (work) =>
    new Promise((resolve, reject) => {
      setTimeout(() => {
        try {
          resolve(work());
        } catch (failure) {
          reject(failure);
        }
      }, 30);
    });

  return Object.freeze({
    invoke(command, args = {}) {
      const run = commands[command];
      if (!run) return Promise.reject(`unknown command \`${command}\``);
      return settleLater(() => run(args));
    },
    listen(event, handler) {
      return settleLater(() => {
        const list = handlers.get(event) ?? [];
        list.push(handler);
        handlers.set(event, list);
        return () => {
          const current = handlers.get(event) ?? [];
          handlers.set(event, current.filter((h) => h !== handler));
        };
      });
    },
    window(operation) {
      if (operation === 'minimize' || operation === 'startDragging') return Promise.resolve(null);
      return Promise.reject(`operation \`${operation}\` is not allowed`);
    },
  });
}
