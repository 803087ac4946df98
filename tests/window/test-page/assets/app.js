// Exercises the shell bridge and reports every result as one console line
// "TEST <name> <json>", which the window tests read from standard output.

const shell = window.__shell;
const report = (name, value) => {
  console.log(`TEST ${name} ${JSON.stringify(value)}`);
  document.getElementById('log').textContent += `${name} ${JSON.stringify(value)}\n`;
};
const settle = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ error }));

// The policy forbids every connection the page might open itself.
const tryFetch = (address) =>
  fetch(address).then((response) => `fetched ${response.status}`, (error) => `blocked: ${error.name}`);

async function checks() {
  report('bridge', {
    type: typeof shell,
    frozen: Object.isFrozen(shell),
    keys: Object.keys(shell).sort(),
    inlineScriptRan: window.inlineScriptRan === true,
  });
  report('platform_info', await settle(shell.invoke('platform_info')));
  report('unknown_command', await settle(shell.invoke('no_such_command', {})));
  report('set_autostart_string', await settle(shell.invoke('set_autostart', { enabled: 'yes' })));
  report('set_autostart_missing', await settle(shell.invoke('set_autostart')));
  report('set_autostart_true', await settle(shell.invoke('set_autostart', { enabled: true })));
  for (const operation of ['close', 'hide', 'setSize', 'maximize', 'setTitle']) {
    report(`window_${operation}`, await settle(shell.window(operation)));
  }
  // Granted; without a window manager (Xvfb) nothing visible happens.
  report('window_minimize', await settle(shell.window('minimize')));
  report('fetch_remote', await tryFetch('http://127.0.0.1:47480/probe'));
  report('fetch_self', await tryFetch('/index.html'));

  const events = [];
  let finished;
  const final = new Promise((resolve) => { finished = resolve; });
  const release = await shell.listen('setup://progress', (payload) => {
    events.push(payload);
    if (events.length === 1) report('first_progress', payload.state);
    if (payload.state !== 'running') finished();
  });
  report('start_install', await settle(shell.invoke('start_install')));
  await Promise.race([final, new Promise((resolve) => setTimeout(resolve, 5000))]);
  release();
  report('progress', events.map(({ state, step, title }) => ({ state, step, title })));
  report('launch_studio', await settle(shell.invoke('launch_studio')));
  const centre = (id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
  };
  report('layout', { bar: [600, 20], plain: centre('plain'), brand: [16, 20], close: centre('close'), log: centre('log') });
  report('checks_done', true);
}

// The tests press "c" to close; the button does the same by mouse.
const close = () => shell.invoke('close_setup').then((value) => report('close_setup', value));
document.addEventListener('keydown', (event) => { if (event.key === 'c') close(); });
document.getElementById('close').addEventListener('click', close);
document.addEventListener('mousedown', (event) => report('mousedown', event.target.id || event.target.tagName));

requestAnimationFrame(() => requestAnimationFrame(() => report('painted', performance.timeOrigin + performance.now())));
checks().catch((error) => report('failed', String(error)));
