// Runs the built page in Debian's Chromium with a stand-in for the program's
// bridge. The page is served from dist/ under the same content security policy
// the program attaches, and every request it makes is recorded.
import { createServer } from 'node:http';
import { mkdtemp, mkdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

export const PAGE_DIR = fileURLToPath(new URL('../../', import.meta.url));
export const DIST_DIR = join(PAGE_DIR, 'dist');
export const ARTEFACT_DIR = join(PAGE_DIR, 'test-results');

export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'";

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

// Serves `dir` (the built page by default) under the program's content
// security policy, recording every path asked for.
export async function startStaticServer(dir = DIST_DIR) {
  const requests = [];
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    requests.push(path);
    const relative = normalize(path === '/' ? '/index.html' : path);
    try {
      const body = await readFile(join(dir, relative));
      const type = TYPES[extname(relative)] ?? 'application/octet-stream';
      const headers = { 'content-type': type, 'cache-control': 'no-store' };
      if (type.startsWith('text/html')) headers['content-security-policy'] = CONTENT_SECURITY_POLICY;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Builds a test-only harness page (tests/browser/NAME/index.html) with the
// page's own build settings into a temporary folder; it never enters dist/.
export async function buildHarness(name) {
  const outDir = await mkdtemp(join(tmpdir(), `${name}-`));
  await build({
    configFile: join(PAGE_DIR, 'vite.config.js'),
    root: join(PAGE_DIR, 'tests', 'browser', name),
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  return { dir: outDir, remove: () => rm(outDir, { recursive: true, force: true }) };
}

export async function launchBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'setup-page-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1000, height: 744 },
  });
  await mkdir(ARTEFACT_DIR, { recursive: true });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Installed before any page script: the bridge the program would inject.
// `config.platform` is the platform_info answer (null: the call fails);
// `config.startFailure` makes start_install reject with that text;
// commands named in `config.held` stay pending until the test settles them.
function installFakeShell(config) {
  const calls = [];
  const handlers = [];
  const held = new Map();
  const answer = (command, args) => {
    if (config.held.includes(command)) {
      return new Promise((resolve, reject) => held.set(command, { resolve, reject }));
    }
    if (command === 'platform_info') {
      return config.platform ? Promise.resolve(config.platform) : Promise.reject('unknown command `platform_info`');
    }
    if (command === 'start_install' && config.startFailure) return Promise.reject(config.startFailure);
    if (command === 'set_autostart' && config.autostartFailure) return Promise.reject(config.autostartFailure);
    return Promise.resolve(null);
  };
  window.__test = {
    calls,
    emit: (payload) => handlers.slice().forEach((handler) => handler(payload)),
    listeners: () => handlers.length,
    settle: (command, ok, value) => {
      const pending = held.get(command);
      held.delete(command);
      if (ok) pending.resolve(value ?? null);
      else pending.reject(value);
    },
  };
  window.__shell = Object.freeze({
    invoke(command, args = {}) {
      calls.push({ command, args });
      return answer(command, args);
    },
    listen(event, handler) {
      calls.push({ command: `listen ${event}` });
      return new Promise((resolve) =>
        setTimeout(() => {
          handlers.push(handler);
          resolve(() => handlers.splice(handlers.indexOf(handler), 1));
        }, 10),
      );
    },
    window(operation) {
      calls.push({ command: `window ${operation}` });
      return operation === 'minimize' || operation === 'startDragging'
        ? Promise.resolve(null)
        : Promise.reject(`operation \`${operation}\` is not allowed`);
    },
  });
}

export const APPLE_SILICON = { os: 'darwin', arch: 'aarch64', label: 'Mac · Apple Silicon', autostart: false, channel: 'stable' };

// A fresh page whose console errors and warnings and uncaught errors are
// collected in `problems`, for tests to assert there were none.
export async function newWatchedPage(browser) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  return { page, problems };
}

export async function openPage(browser, server, { width = 1000, height = 744, ...options } = {}) {
  const config = { platform: APPLE_SILICON, startFailure: null, autostartFailure: null, held: [], ...options };
  const { page, problems } = await newWatchedPage(browser);
  await page.setViewportSize({ width, height });
  await page.addInitScript(installFakeShell, config);
  await page.goto(server.url);
  await page.waitForSelector('.inst');
  // The subscription is confirmed a moment after start-up.
  await page.waitForFunction(() => window.__test.listeners() > 0);
  return { page, problems };
}

export const calls = (page) => page.evaluate(() => window.__test.calls.map((c) => c.command));
export const emit = (page, payload) => page.evaluate((p) => window.__test.emit(p), payload);
export const settle = (page, command, ok, value) =>
  page.evaluate(([c, o, v]) => window.__test.settle(c, o, v), [command, ok, value]);

// Resolves after `count` more animation frames: a clock that still runs has
// ticked by then.
export const animationFrames = (page, count) =>
  page.evaluate((left) => new Promise((resolve) => {
    const next = () => (left-- > 0 ? requestAnimationFrame(next) : resolve());
    next();
  }), count);

export async function screenshot(page, name) {
  const { width, height } = page.viewportSize();
  // Let running transitions (the 0.35 s fill) finish first.
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((animation) => animation instanceof CSSTransition)
    .map((animation) => animation.finished.catch(() => {}))));
  await page.screenshot({ path: join(ARTEFACT_DIR, `${name}-${width}x${height}.png`) });
}

// Role, name and properties of every node in the accessibility tree.
export async function accessibilityNodes(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  return nodes
    .filter((node) => !node.ignored)
    .map((node) => ({
      role: node.role?.value,
      name: node.name?.value ?? '',
      value: node.value?.value,
      properties: Object.fromEntries((node.properties ?? []).map((p) => [p.name, p.value?.value])),
    }));
}
