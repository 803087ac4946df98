// Exercises the shell bridge and reports every result as one console line
// "TEST <name> <json>", which the window tests read from standard output.

const shell = window.__shell;
const report = (name, value) => {
  console.log(`TEST ${name} ${JSON.stringify(value)}`);
  document.getElementById('log').textContent += `${name} ${JSON.stringify(value)}\n`;
};
const settle = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ error }));

// The next policy violation caused by a request to `address` (the inline
// script's violation at load has no address and is not taken).
const violationFor = (address) => new Promise((resolve) => {
  const scheme = new URL(address, location.href).protocol;
  const heard = (event) => {
    if (!event.blockedURI.startsWith(scheme)) return;
    document.removeEventListener('securitypolicyviolation', heard);
    resolve(event.effectiveDirective);
  };
  document.addEventListener('securitypolicyviolation', heard);
});

// The policy forbids every connection the page might open itself: the request
// fails, and the violation names the directive that stopped it before it left.
async function tryFetch(name, address) {
  const violation = violationFor(address);
  report(name, await fetch(address).then((response) => `fetched ${response.status}`, (error) => `blocked: ${error.name}`));
  report(`${name}_violates`, await violation);
}

// Points to press, in page coordinates, from the boxes as laid out with this
// machine's fonts.
function layout() {
  const box = (id) => document.getElementById(id).getBoundingClientRect();
  const centre = (rect) => [Math.round(rect.left + rect.width / 2), Math.round(rect.top + rect.height / 2)];
  const [bar, brand, plain, close] = ['bar', 'brand', 'plain', 'close'].map(box);
  const middle = Math.round(bar.top + bar.height / 2);
  return {
    bar: [Math.round((brand.right + close.left) / 2), middle],
    brand: [Math.round((brand.left + plain.left) / 2), middle],
    plain: centre(plain),
    close: centre(close),
    log: centre(box('log')),
  };
}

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
  await tryFetch('fetch_remote', 'http://127.0.0.1:9/probe');
  await tryFetch('fetch_self', '/index.html');

  const events = [];
  let finished;
  const final = new Promise((resolve) => { finished = resolve; });
  const release = await shell.listen('setup://progress', (payload) => {
    events.push(payload);
    if (events.length === 1) report('first_progress', payload.state);
    if (payload.state !== 'running') finished();
  });
  report('start_install', await settle(shell.invoke('start_install')));
  // The tests decide how long an installation may take; a close ends it.
  await final;
  release();
  report('progress', events.map(({ state, step, title }) => ({ state, step, title })));
  report('launch_studio', await settle(shell.invoke('launch_studio')));
  report('layout', layout());
  report('checks_done', true);
}

// The tests press "c" to close; the button does the same by mouse.
const close = () => shell.invoke('close_setup').then((value) => report('close_setup', value));
document.addEventListener('keydown', (event) => { if (event.key === 'c') close(); });
document.getElementById('close').addEventListener('click', close);

// A press is reported after a round trip to the program: the program handles
// the page's messages in order, so by then it has also handled the drag that
// the press may have asked for.
const pressedOn = (event) => event.target.id || event.target.tagName;
document.addEventListener('mousedown', (event) => {
  const target = pressedOn(event);
  settle(shell.invoke('platform_info')).then(() => report('mousedown', target));
});
document.addEventListener('mouseup', (event) => report('mouseup', pressedOn(event)));
report('focus', document.hasFocus());
window.addEventListener('focus', () => report('focus', true));
window.addEventListener('blur', () => report('focus', false));

requestAnimationFrame(() => requestAnimationFrame(() => report('painted', performance.timeOrigin + performance.now())));
checks().catch((error) => report('failed', String(error)));
