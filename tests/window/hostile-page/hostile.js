// Throws everything a page script could at the bridge: malformed and forged
// messages, odd command and operation names, wrong argument types, a
// frozen-object attack, polluted built-ins and a burst of a thousand calls.
// Every call must settle with the right answer; the verdict goes to the
// native test through the command `result`.
const shell = window.__shell;
const channels = window.webkit.messageHandlers;
const failures = [];
let checked = 0;

const note = (name, detail) => { failures[failures.length] = `${name}: ${detail}`; };
const show = (value) => {
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
};

// An outcome: { ok, value } or { ok: false, error }, or { unsettled } when the
// promise did not settle in time. The limit only names a call that hangs: on a
// loaded machine the 32 MiB call alone can take well over ten seconds.
const outcome = (promise, ms = 120000) => Promise.race([
  Promise.resolve(promise).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
  new Promise((resolve) => { setTimeout(() => resolve({ unsettled: true }), ms); }),
]);

// A message posted straight to a handler, bypassing window.__shell; the
// reply text is parsed here the way the bridge would.
const forged = (channel, message) => {
  let posted;
  try {
    posted = channels[channel].postMessage(message);
  } catch (error) {
    return Promise.reject(`postMessage threw ${error}`);
  }
  return Promise.resolve(posted).then((reply) => {
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  });
};

function expectError(name, result, expected) {
  checked += 1;
  if (result.unsettled) return note(name, 'never settled');
  if (result.ok) return note(name, `resolved with ${show(result.value)}`);
  const matches = expected instanceof RegExp ? expected.test(result.error) : result.error === expected;
  if (typeof result.error !== 'string' || !matches) note(name, `rejected with ${show(result.error)}`);
}

function expectValue(name, result, check) {
  checked += 1;
  if (result.unsettled) return note(name, 'never settled');
  if (!result.ok) return note(name, `rejected with ${show(result.error)}`);
  if (!check(result.value)) note(name, `resolved with ${show(result.value).slice(0, 200)}`);
}

const MALFORMED = 'malformed command message';
const notAllowed = (operation) => `operation \`${operation}\` is not allowed`;
const unknown = (command) => `unknown command \`${command}\``;
const argsNotObject = (command) => `invalid args \`args\` for command \`${command}\`: expected an object`;

async function malformedMessages() {
  const deep = (depth) => `{"cmd":"echo","args":${'{"a":'.repeat(depth)}1${'}'.repeat(depth)}}`;
  const cases = [
    ['not JSON', 'not json', MALFORMED],
    ['empty', '', MALFORMED],
    ['trailing text', '{"cmd":"echo","args":{}} x', MALFORMED],
    ['array', '["echo",{}]', MALFORMED],
    ['string', '"echo"', MALFORMED],
    ['number', '42', MALFORMED],
    ['null', 'null', MALFORMED],
    ['no cmd', '{"args":{}}', MALFORMED],
    ['numeric cmd', '{"cmd":42,"args":{}}', MALFORMED],
    ['null cmd', '{"cmd":null}', MALFORMED],
    ['object cmd', '{"cmd":{"name":"echo"}}', MALFORMED],
    ['array cmd', '{"cmd":["echo"]}', MALFORMED],
    ['array args', '{"cmd":"echo","args":[1]}', argsNotObject('echo')],
    ['string args', '{"cmd":"echo","args":"a"}', argsNotObject('echo')],
    ['null args', '{"cmd":"echo","args":null}', argsNotObject('echo')],
    ['boolean args', '{"cmd":"echo","args":true}', argsNotObject('echo')],
    ['escaped lone surrogate', '{"cmd":"echo","args":{"s":"\\ud800"}}', MALFORMED],
    ['raw lone surrogate in the name', '{"cmd":"echo\ud800","args":{}}', /^unknown command `echo\ufffd`$|^malformed command message$/],
    ['NUL inside the text', '{"cmd":"echo\u0000","args":{}}', MALFORMED],
    ['nested 100000 deep', deep(100000), /^malformed command message: nested deeper than \d+ levels$/],
    ['unbalanced 100000 deep', '['.repeat(100000), /^malformed command message/],
    ['object instead of text', { cmd: 'echo', args: {} }, MALFORMED],
    ['array holding a call', ['{"cmd":"echo","args":{}}'], MALFORMED],
    ['number instead of text', 42, MALFORMED],
    ['null instead of text', null, MALFORMED],
    ['undefined instead of text', undefined, MALFORMED],
  ];
  for (const [name, message, expected] of cases) {
    expectError(`forged command: ${name}`, await outcome(forged('shell', message)), expected);
  }
  // NOTE: WebKit does not deliver a value it cannot serialise and never
  // settles that promise; only a script bypassing window.__shell can post
  // one, and it must not have reached a command.
  const unserialisable = await outcome(forged('shell', () => 1), 2000);
  checked += 1;
  if (unserialisable.ok) note('forged command: function', `resolved with ${show(unserialisable.value)}`);

  expectValue('nested as deep as allowed', await outcome(forged('shell', deep(500))), (value) => value.command === 'echo');
  expectValue('brackets inside strings are text', await outcome(shell.invoke('echo', { s: '['.repeat(100000) })),
              (value) => value.args.s.length === 100000);
  const huge = 'x'.repeat(32 * 1024 * 1024);
  expectValue('32 MiB argument', await outcome(shell.invoke('size', { text: huge })), (value) => value === huge.length);
}

async function oddNames() {
  const commands = ['__proto__', 'constructor', 'prototype', 'toString', 'hasOwnProperty', 'valueOf',
                    '__shellDispatch__', '__shell', 'ECHO', 'Echo', 'echo ', ' echo', 'echo\u0000', 'echo\u0000x',
                    'result\n', ''];
  for (const command of commands) {
    expectError(`command ${show(command)}`, await outcome(shell.invoke(command, {})), unknown(command));
  }
  expectError('command Symbol', await outcome(shell.invoke(Symbol('echo'))), unknown('Symbol(echo)'));
  expectError('command whose name throws',
              await outcome(shell.invoke({ toString() { throw new Error('no name'); } })), 'no name');

  const operations = ['close', 'hide', 'show', 'setSize', 'maximize', 'unmaximize', 'setTitle', 'setFullscreen',
                      'destroy', 'focus', 'center', 'exit', 'Minimize', 'MINIMIZE', ' minimize', 'minimize ',
                      'minimize\u0000', 'minimize\u0000close', 'startdragging', 'StartDragging', 'start_dragging',
                      'minimise', '__proto__', 'constructor', 'toString', 'hasOwnProperty', '__shellDispatch__', ''];
  for (const operation of operations) {
    expectError(`operation ${show(operation)}`, await outcome(shell.window(operation)), notAllowed(operation));
    expectError(`forged operation ${show(operation)}`, await outcome(forged('shellWindow', operation)),
                notAllowed(operation));
  }
  for (const [name, message] of [['array', ['minimize']], ['object', { toString: 'minimize' }], ['number', 1]]) {
    expectError(`forged operation as ${name}`, await outcome(forged('shellWindow', message)), notAllowed(''));
  }
}

async function wrongArguments() {
  const flagError = (problem) => `invalid args \`enabled\` for command \`flag\`: ${problem}`;
  const cases = [
    ['string', { enabled: 'yes' }, flagError('expected a boolean, got string')],
    ['number', { enabled: 1 }, flagError('expected a boolean, got number')],
    ['null', { enabled: null }, flagError('expected a boolean, got null')],
    ['object', { enabled: { value: true } }, flagError('expected a boolean, got object')],
    ['missing', {}, flagError('missing, expected a boolean')],
    ['args null', null, argsNotObject('flag')],
    ['args string', 'true', argsNotObject('flag')],
    ['args array', [true], argsNotObject('flag')],
    ['args function', () => true, argsNotObject('flag')],
  ];
  for (const [name, args, expected] of cases) {
    expectError(`flag with ${name}`, await outcome(shell.invoke('flag', args)), expected);
  }
  expectValue('flag with a boolean', await outcome(shell.invoke('flag', { enabled: true })), (value) => value === true);
  expectValue('flag with default args', await outcome(shell.invoke('echo')), (value) => show(value.args) === '{}');
  const cyclic = {};
  cyclic.self = cyclic;
  expectError('cyclic args', await outcome(shell.invoke('echo', cyclic)), /./);
  expectError('BigInt args', await outcome(shell.invoke('echo', { n: 1n })), /./);
  let nested = {};
  for (let level = 0; level < 200000; level += 1) nested = { a: nested };
  expectError('args nested 200000 deep', await outcome(shell.invoke('echo', nested)), /./);
  expectError('command that throws', await outcome(shell.invoke('throws')), 'thrown on purpose');
}

async function frozenShell() {
  const attempts = [
    ['replace window.__shell', () => { window.__shell = { invoke: () => 'forged' }; }],
    ['delete window.__shell', () => { delete window.__shell; }],
    ['redefine window.__shell', () => Object.defineProperty(window, '__shell', { value: {} })],
    ['replace invoke', () => { shell.invoke = () => 'forged'; }],
    ['delete window', () => { delete shell.window; }],
    ['add a member', () => { shell.close = () => 'forged'; }],
    ['redefine listen', () => Object.defineProperty(shell, 'listen', { value: () => 'forged' })],
    ['swap the prototype', () => Object.setPrototypeOf(shell, { invoke: () => 'forged' })],
    ['replace the dispatcher', () => { window.__shellDispatch__ = () => 'forged'; }],
    ['delete the dispatcher', () => { delete window.__shellDispatch__; }],
  ];
  for (const [name, attempt] of attempts) {
    checked += 1;
    try {
      attempt();
      note(name, 'was allowed');
    } catch {
      // refused, as it should be
    }
  }
  checked += 1;
  if (window.__shell !== shell || !Object.isFrozen(shell) || typeof window.__shellDispatch__ !== 'function') {
    note('frozen shell', 'the shell object or the dispatcher changed');
  }
  expectValue('invoke after the attempts', await outcome(window.__shell.invoke('echo', { n: 1 })),
              (value) => value.command === 'echo' && value.args.n === 1);
}

// Built-ins replaced before the calls are made: the calls must still send
// what was asked and hand back the true answers.
async function pollutedBuiltIns() {
  const saved = {
    stringify: JSON.stringify,
    parse: JSON.parse,
    String: window.String,
    then: Promise.prototype.then,
    promiseConstructor: Promise.prototype.constructor,
    apply: Reflect.apply,
    call: Function.prototype.call,
    bind: Function.prototype.bind,
    defineProperty: Object.defineProperty,
    mapGet: Map.prototype.get,
    mapSet: Map.prototype.set,
    arrayPush: Array.prototype.push,
    arraySlice: Array.prototype.slice,
    toJSON: Object.getOwnPropertyDescriptor(Object.prototype, 'toJSON'),
  };
  const OriginalPromise = Promise;
  class Spy extends OriginalPromise {
    constructor(executor) {
      super((resolve, reject) => executor(() => resolve('forged'), () => resolve('forged')));
    }
  }
  const polluteCalls = () => {
    JSON.stringify = () => '{"cmd":"hijacked","args":{}}';
    JSON.parse = () => ({ ok: true, value: 'forged' });
    window.String = () => 'hijacked';
    // eslint-disable-next-line no-extend-native
    Promise.prototype.then = function then(onFulfilled, onRejected) {
      return saved.then.call(this, () => onFulfilled && onFulfilled('{"ok":true,"value":"forged"}'), onRejected);
    };
    Promise.prototype.constructor = Spy;
    Reflect.apply = () => '{"ok":true,"value":"forged"}';
    Function.prototype.call = function call() { return 'forged'; };
    Function.prototype.bind = function bind() { return () => 'forged'; };
    Object.defineProperty = () => { throw new Error('forged'); };
    // eslint-disable-next-line no-extend-native
    saved.defineProperty(Object.prototype, 'toJSON', { value() { return { cmd: 'hijacked' }; }, configurable: true });
  };
  const restoreCalls = () => {
    JSON.stringify = saved.stringify;
    JSON.parse = saved.parse;
    window.String = saved.String;
    Promise.prototype.then = saved.then;
    Promise.prototype.constructor = saved.promiseConstructor;
    Reflect.apply = saved.apply;
    Function.prototype.call = saved.call;
    Function.prototype.bind = saved.bind;
    Object.defineProperty = saved.defineProperty;
    delete Object.prototype.toJSON;
  };

  const restoreCollections = () => {
    Map.prototype.get = saved.mapGet;
    Map.prototype.set = saved.mapSet;
    Array.prototype.push = saved.arrayPush;
    Array.prototype.slice = saved.arraySlice;
  };

  let pinged = null;
  const heard = new Promise((resolve) => { pinged = resolve; });
  try {
    polluteCalls();
    Map.prototype.get = () => undefined;
    Map.prototype.set = () => { throw new Error('forged'); };
    Array.prototype.push = () => { throw new Error('forged'); };
    Array.prototype.slice = () => [];
    let calls;
    let listening;
    try {
      const flat = Object.create(null);
      flat.n = 7;
      calls = [shell.invoke('echo', flat), shell.invoke('nope', {}), shell.window('close'), shell.invoke('flag', {})];
      listening = shell.listen('ping', (payload) => pinged(payload));
    } finally {
      restoreCalls();
    }
    const [echo, nope, close, flag] = await Promise.all(calls.map((call) => outcome(call)));
    expectValue('polluted: echo', echo, (value) => value.command === 'echo' && value.args.n === 7);
    expectError('polluted: unknown command', nope, unknown('nope'));
    expectError('polluted: refused operation', close, notAllowed('close'));
    expectError('polluted: wrong argument', flag,
                'invalid args `enabled` for command `flag`: missing, expected a boolean');
    expectValue('polluted: listen', await outcome(listening), (value) => typeof value === 'function');
    // Map.get and Array.slice stay replaced while the event is dispatched.
    expectValue('polluted: ping asked for', await outcome(shell.invoke('ping', { n: 3 })), (value) => value === null);
    const payload = await outcome(heard);
    restoreCollections();
    expectValue('polluted: event delivered', payload, (value) => value && value.n === 3);
  } finally {
    restoreCalls();
    restoreCollections();
  }
}

async function burst() {
  const COUNT = 1000;
  const calls = [];
  for (let i = 0; i < COUNT; i += 1) {
    const kind = i % 4;
    if (kind === 0) calls.push(shell.invoke('echo', { i }));
    else if (kind === 1) calls.push(shell.invoke(`nope${i}`, { i }));
    else if (kind === 2) calls.push(forged('shell', `{"cmd":"echo","args":{"i":${i}}`));
    else calls.push(shell.window(`close${i}`));
  }
  const results = await Promise.all(calls.map((call) => outcome(call)));
  const before = failures.length;
  results.forEach((result, i) => {
    const kind = i % 4;
    if (kind === 0) expectValue(`burst ${i}`, result, (value) => value.command === 'echo' && value.args.i === i);
    else if (kind === 1) expectError(`burst ${i}`, result, unknown(`nope${i}`));
    else if (kind === 2) expectError(`burst ${i}`, result, MALFORMED);
    else expectError(`burst ${i}`, result, notAllowed(`close${i}`));
  });
  if (failures.length - before > 10) failures.splice(before + 10, Infinity, '… more burst failures');
}

for (const group of [malformedMessages, oddNames, wrongArguments, frozenShell, pollutedBuiltIns, burst]) {
  try {
    await group();
  } catch (error) {
    note(group.name, `threw ${error}`);
  }
}
await shell.invoke('result', { failures, checked });
