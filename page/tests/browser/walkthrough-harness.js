// Builds the walkthrough harness with the page's own build settings; it is
// served like the mock-up harness, under the page's content security policy.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { PAGE_DIR } from './harness.js';

const HARNESS_DIR = join(PAGE_DIR, 'tests', 'browser', 'walkthrough-harness');

export async function buildWalkthroughHarness() {
  const outDir = await mkdtemp(join(tmpdir(), 'walkthrough-harness-'));
  await build({
    configFile: join(PAGE_DIR, 'vite.config.js'),
    root: HARNESS_DIR,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  return { dir: outDir, remove: () => rm(outDir, { recursive: true, force: true }) };
}
