// Drives the mock-up harness page (tests/browser/mockup-harness/).
import { join } from 'node:path';
import { ARTEFACT_DIR, newWatchedPage } from './harness.js';

// A fresh page showing `record`, with the target registry of its own.
export async function openMockup(browser, server, record, camera = null) {
  const { page, problems } = await newWatchedPage(browser);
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
