// Builds the mock-up harness page with the page's own build settings and
// serves it under the embedded page's content security policy.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { build } from 'vite';
import { ARTEFACT_DIR, CONTENT_SECURITY_POLICY, PAGE_DIR } from './harness.js';

const HARNESS_DIR = join(PAGE_DIR, 'tests', 'browser', 'mockup-harness');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

export async function buildHarness() {
  const outDir = await mkdtemp(join(tmpdir(), 'mockup-harness-'));
  await build({
    configFile: join(PAGE_DIR, 'vite.config.js'),
    root: HARNESS_DIR,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  return { dir: outDir, remove: () => rm(outDir, { recursive: true, force: true }) };
}

export async function serveHarness(dir) {
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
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
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A fresh page showing `record`, with the target registry of its own.
export async function openMockup(browser, server, record, camera = null) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  await page.setViewportSize({ width: 1320, height: 860 });
  await page.goto(server.url);
  await page.waitForFunction(() => window.__mockup !== undefined);
  await show(page, record, camera);
  return { page, problems };
}

export async function show(page, record, camera = null) {
  await page.evaluate(([r, c]) => window.__mockup.show(r, c), [record, camera]);
  await page.evaluate(() => window.__mockup.settle());
}

export const targets = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.WK_T)));

export async function mockupScreenshot(page, name) {
  await page.screenshot({ path: join(ARTEFACT_DIR, `mockup-${name}.png`) });
}
