// Builds the scene player harness with Vite into a temporary folder and serves
// it under the page's content security policy. The harness never enters the
// page's own build.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { CONTENT_SECURITY_POLICY } from '../harness.js';

const HARNESS_DIR = fileURLToPath(new URL('./', import.meta.url));
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

export async function buildHarness() {
  const outDir = await mkdtemp(join(tmpdir(), 'player-harness-'));
  await build({
    configFile: false,
    root: HARNESS_DIR,
    logLevel: 'warn',
    oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
    build: { outDir, emptyOutDir: true, modulePreload: { polyfill: false } },
  });
  return { dir: outDir, remove: () => rm(outDir, { recursive: true, force: true }) };
}

export async function serveDirectory(dir) {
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
