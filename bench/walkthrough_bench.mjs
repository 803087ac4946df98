// Script time per animation frame while the walkthrough plays in the setup
// page, measured from a Chromium performance trace over one whole loop, and
// the Brotli-compressed size of the built page.
//
//   node bench/walkthrough_bench.mjs [--seconds 26.3] [--from 0] [--stage]
//
// The page is built into page/dist first (page/node_modules must be
// installed: `cd page && npm ci`). It runs in headless Chromium at
// 1280 × 720 with the test harness's stand-in for the program's bridge, which
// sends a running progress record every 200 ms, as a download does.
// With --stage the walkthrough plays on a bare stage at its natural
// 1280 × 720 instead of inside the installer frame. --from and --seconds pick
// a stretch of the timeline, for instance one scene.
import { loadavg, cpus } from 'node:os';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const PAGE_DIR = fileURLToPath(new URL('../page/', import.meta.url));
const { build } = await import(join(PAGE_DIR, 'node_modules/vite/dist/node/index.js'));
const { buildHarness, launchBrowser, openPage, startStaticServer, DIST_DIR } = await import(
  join(PAGE_DIR, 'tests/browser/harness.js')
);

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const SECONDS = Number(option('--seconds', '26.3'));
const FROM = option('--from', '0');
const ON_BARE_STAGE = args.includes('--stage');

// Top-level work on the renderer's main thread that runs page script.
const SCRIPT_EVENTS = new Set(['FireAnimationFrame', 'TimerFire', 'FunctionCall', 'EvaluateScript', 'RunMicrotasks', 'EventDispatch', 'V8.Execute']);
const RENDER_EVENTS = new Set(['UpdateLayoutTree', 'Layout', 'PrePaint', 'Paint', 'Layerize', 'UpdateLayer']);

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[rank];
}

const ms = (us) => (us / 1000).toFixed(2);

async function brotliSizes() {
  const assets = await readdir(join(DIST_DIR, 'assets'));
  const files = ['index.html', ...assets.map((name) => join('assets', name))];
  const rows = [];
  for (const file of files) {
    const body = await readFile(join(DIST_DIR, file));
    const compressed = brotliCompressSync(body, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: body.length } });
    rows.push({ file, raw: body.length, brotli: compressed.length });
  }
  return rows;
}

// The renderer main thread of the page: the thread that ran the most
// animation-frame callbacks.
function mainThreadOf(events) {
  const counts = new Map();
  for (const e of events) {
    if (e.name !== 'FireAnimationFrame') continue;
    const key = `${e.pid}:${e.tid}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
}

// Complete events of a set, nested ones left out so nothing counts twice.
function topLevel(events, names) {
  const out = [];
  let end = -Infinity;
  for (const e of events) {
    if (!names.has(e.name) || e.ph !== 'X') continue;
    if (e.ts < end) continue;
    out.push(e);
    end = e.ts + (e.dur ?? 0);
  }
  return out;
}

// Per frame: everything that ran from one animation-frame callback up to the next.
function perFrame(events) {
  const thread = mainThreadOf(events);
  const own = events.filter((e) => `${e.pid}:${e.tid}` === thread).sort((a, b) => a.ts - b.ts);
  const frames = own.filter((e) => e.name === 'FireAnimationFrame' && e.ph === 'X').map((e) => e.ts);
  const script = topLevel(own, SCRIPT_EVENTS);
  const render = own.filter((e) => RENDER_EVENTS.has(e.name) && e.ph === 'X');
  // `dur` is wall-clock time; `tdur` the thread's own CPU time, which is what
  // the page costs when other processes take turns on the same cores.
  const bucket = (list, field) => {
    const sums = new Array(Math.max(0, frames.length - 1)).fill(0);
    let i = 0;
    for (const e of list) {
      while (i < frames.length - 1 && e.ts >= frames[i + 1]) i += 1;
      if (e.ts < frames[0] || i >= sums.length) continue;
      sums[i] += e[field] ?? 0;
    }
    return sums;
  };
  const intervals = frames.slice(1).map((ts, i) => ts - frames[i]);
  return {
    script: bucket(script, 'dur'),
    scriptCpu: bucket(script, 'tdur'),
    render: bucket(render, 'dur'),
    renderCpu: bucket(render, 'tdur'),
    intervals,
  };
}

async function openWalkthrough(browser) {
  if (ON_BARE_STAGE) {
    const harness = await buildHarness('walkthrough-harness');
    const server = await startStaticServer(harness.dir);
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 764 });
    await page.goto(`${server.url}?t=${FROM}`);
    await page.waitForSelector('.wt-frame');
    return { page, close: async () => { await server.close(); await harness.remove(); } };
  }
  const server = await startStaticServer();
  const { page } = await openPage(browser, server, { width: 1280, height: 720 });
  // From the start of the loop, with a download reporting progress.
  // NOTE: the running clock rewrites its stored time on every frame, so the
  // start is put in just before the reloaded page reads it.
  await page.addInitScript((from) => localStorage.setItem('animstage:t', from), FROM);
  await page.reload();
  await page.waitForFunction(() => window.__test?.listeners() > 0);
  await page.evaluate(() => {
    let pct = 2;
    setInterval(() => {
      pct = Math.min(99, pct + 0.1);
      window.__test.emit({ state: 'running', step: 1, pct, title: 'Downloading Tessarine Studio', detail: `${Math.round(pct * 7)} MB of 700 MB · 8.4 MB/s · under a minute left` });
    }, 200);
  });
  return { page, close: () => server.close() };
}

async function main() {
  await build({ configFile: join(PAGE_DIR, 'vite.config.js'), root: PAGE_DIR, logLevel: 'warn' });
  const sizes = await brotliSizes();

  const loadBefore = loadavg();
  const browser = await launchBrowser();
  const { page, close } = await openWalkthrough(browser);

  const session = await page.context().newCDPSession(page);
  const events = [];
  session.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const finished = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
  await session.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: { includedCategories: ['devtools.timeline', 'v8.execute', 'disabled-by-default-devtools.timeline', 'cc', 'viz'], recordMode: 'recordContinuously' },
  });
  const startedAt = await page.evaluate(() => Number(localStorage.getItem('animstage:t')));
  await page.waitForTimeout(SECONDS * 1000);
  const endedAt = await page.evaluate(() => Number(localStorage.getItem('animstage:t')));
  await session.send('Tracing.end');
  await finished;
  const loadAfter = loadavg();
  await close();
  await browser.close();

  const { script, scriptCpu, render, renderCpu, intervals } = perFrame(events);
  const frameCount = script.length;
  // Off the main thread: rasterising tiles (tile workers) and drawing the
  // composited frame (the display compositor), as thread CPU time.
  const threadCpu = (name) => events.filter((e) => e.name === name && e.ph === 'X').reduce((sum, e) => sum + (e.tdur ?? e.dur ?? 0), 0);
  const ascending = (list) => [...list].sort((a, b) => a - b);
  const figures = (list) => {
    const sorted = ascending(list);
    return `median ${ms(percentile(sorted, 50))} ms, p95 ${ms(percentile(sorted, 95))} ms, p99 ${ms(percentile(sorted, 99))} ms, max ${ms(sorted.at(-1))} ms`;
  };
  const intervalSorted = ascending(intervals);

  console.log(`Walkthrough ${ON_BARE_STAGE ? 'on a bare 1280 × 720 stage' : 'in the installer frame, 1280 × 720 window'}, headless Chromium`);
  console.log(`machine: ${cpus().length} cores, load average ${loadBefore.map((l) => l.toFixed(2)).join(' ')} before, ${loadAfter.map((l) => l.toFixed(2)).join(' ')} after`);
  console.log(`traced ${SECONDS} s of the timeline (${startedAt.toFixed(2)} s → ${endedAt.toFixed(2)} s), ${frameCount} frames = ${(frameCount / SECONDS).toFixed(1)} frames per second, frame interval median ${ms(percentile(intervalSorted, 50))} ms`);
  console.log(`script per frame, thread CPU time: ${figures(scriptCpu)}   (goal: p95 under 4 ms)`);
  console.log(`script per frame, wall clock:      ${figures(script)}`);
  console.log(`style, layout and paint per frame, thread CPU time: ${figures(renderCpu)}; wall clock: ${figures(render)}`);
  console.log(`raster per frame, thread CPU time: ${ms(threadCpu('RasterTask') / Math.max(1, frameCount))} ms; drawing the composited frame: ${ms(threadCpu('Display::DrawAndSwap') / Math.max(1, frameCount))} ms`);
  console.log('built page, Brotli quality 11:');
  for (const { file, raw, brotli } of sizes) console.log(`  ${file.padEnd(34)} ${String(raw).padStart(7)} B → ${String(brotli).padStart(6)} B`);
  const total = sizes.reduce((sum, s) => sum + s.brotli, 0);
  console.log(`  total ${(total / 1024).toFixed(1)} KB (goal: under 80 KB)`);
}

await main();
