import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { simulatedRun } from '../../src/dev/simulated-run.js';
import { closeScene, cullScene, deliverScene, editScene, openScene } from '../../src/walkthrough/scenes.js';
import { ARTEFACT_DIR, animationFrames, buildHarness, emit, launchBrowser, newWatchedPage, openPage, screenshot, startStaticServer } from './harness.js';

// Scene name → [start on the timeline, length, values at local time].
const SCENES = {
  Open: [0, 3.6, openScene],
  Cull: [3.6, 6.5, cullScene],
  Edit: [10.1, 7.6, editScene],
  Deliver: [17.7, 5.6, deliverScene],
  Close: [23.3, 3, closeScene],
};
const INDEX = { Open: 0, Cull: 1, Edit: 2, Deliver: 3, Close: 4 };
const LOOP = 26.3;
const RUN = simulatedRun('success').map((entry) => entry.record);

let harness;
let harnessServer;
let pageServer;
let browser;

before(async () => {
  harness = await buildHarness('walkthrough-harness');
  harnessServer = await startStaticServer(harness.dir);
  pageServer = await startStaticServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await harnessServer?.close();
  await pageServer?.close();
  await harness?.remove();
});

// The walkthrough held still at `local` seconds into scene `name`, drawn a
// second time once the window has measured its targets, as a playing
// walkthrough would on its next frame.
async function openMoment(t, name, local, media = {}) {
  const { page, problems } = await newWatchedPage(browser);
  t.after(() => page.close());
  await page.setViewportSize({ width: 1280, height: 764 });
  await page.emulateMedia(media);
  const time = SCENES[name][0] + local;
  await page.goto(`${harnessServer.url}?${new URLSearchParams({ t: String(time), autoplay: 'false' })}`);
  await page.waitForSelector('.wt-frame');
  // The window measures its targets in an effect after its first drawing.
  await page.waitForFunction(() => Object.keys(window.WK_T).length > 0);
  await page.evaluate(() => window.__walkthrough.redraw());
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const stored = await page.evaluate(() => Number(localStorage.getItem('animstage:t')));
  assert.equal(stored, time);
  assert.equal(await page.locator('[data-scene-index]').getAttribute('data-scene-index'), String(INDEX[name]));
  const registry = await page.evaluate(() => JSON.parse(JSON.stringify(window.WK_T)));
  const [, dur, values] = SCENES[name];
  return { page, problems, expected: values(local, dur, registry), registry };
}

const sceneShot = (page, file) => page.locator('svg').first().screenshot({ path: join(ARTEFACT_DIR, file) });

// Where the arrow's tip is on the page: its box is scaled about the tip, which
// sits 3 and 2 units into the 22-unit drawing.
const cursorTip = (page) =>
  page.$eval('.cursor', (arrow) => {
    const box = arrow.getBoundingClientRect();
    return { x: box.left + (3 * box.width) / 22, y: box.top + (2 * box.height) / 22, width: box.width };
  });

const centreOf = (page, selector) =>
  page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  });

// A point of the window on the page: through the camera onto the stage's
// surface, which the harness shows at scale 1.
const surfaceOrigin = (page) => page.$eval('svg', (svg) => ({ x: svg.getBoundingClientRect().left, y: svg.getBoundingClientRect().top }));
const onScreen = (origin, { camera }, x, y) => ({
  x: origin.x + 640 + (x - camera.x) * camera.z,
  y: origin.y + 360 + (y - camera.y) * camera.z,
});

function assertNear(actual, expected, tolerance, what) {
  assert.ok(
    Math.abs(actual.x - expected.x) <= tolerance && Math.abs(actual.y - expected.y) <= tolerance,
    `${what}: (${actual.x}, ${actual.y}) vs (${expected.x}, ${expected.y})`,
  );
}

async function assertCameraAndPointer(page, expected) {
  const { z, x, y } = expected.camera;
  const matrix = await page.$eval('.wt-camera', (c) => new DOMMatrix(getComputedStyle(c).transform).toJSON());
  // Computed transforms carry six significant digits.
  assert.ok(Math.abs(matrix.a - z) < 1e-5 && Math.abs(matrix.d - z) < 1e-5, `zoom ${matrix.a} vs ${z}`);
  assert.ok(Math.abs(matrix.e - (640 - x * z)) < 1e-2 && Math.abs(matrix.f - (360 - y * z)) < 1e-2);
  const tip = await cursorTip(page);
  const origin = await surfaceOrigin(page);
  assertNear(tip, onScreen(origin, expected, expected.pointer.x, expected.pointer.y), 0.05, 'arrow tip');
  // A steady size on screen: 22 units × 1.35, pressed in by up to 16 % on a click.
  const pressed = 1 - (expected.pointer.click ?? 0) * 0.16;
  assert.ok(Math.abs(tip.width - 22 * 1.35 * pressed * (z < 0.6 ? z / 0.6 : 1)) < 0.05, `arrow ${tip.width} px`);
}

async function captionOf(page) {
  if ((await page.locator('.cap').count()) === 0) return null;
  return page.$eval('.cap', (cap) => ({
    step: cap.querySelector('.cap-step').textContent,
    text: cap.querySelector('.cap-text').textContent,
    opacity: Number(getComputedStyle(cap).opacity),
    scrim: Number(getComputedStyle(document.querySelector('.cap-scrim')).opacity),
  }));
}

describe('each scene at a representative moment', () => {
  const MOMENTS = [
    ['Open', 1.5, 'the grid filling in', '01', 'Open a folder of camera RAW files'],
    ['Cull', 3, 'Keenpick at work', '02', 'Keenpick picks the keeper from every burst'],
    ['Edit', 4.5, 'contrast being raised', '03', 'Develop the RAW — a style, then one room at a time'],
    ['Deliver', 2.6, 'the gallery chosen', '04', 'Render locally, then create the client gallery'],
    ['Close', 1.6, 'the end card', null, null],
  ];

  for (const [name, local, what, step, cap] of MOMENTS) {
    test(`${name} at ${local} s: ${what}`, async (t) => {
      const { page, problems, expected } = await openMoment(t, name, local);
      await sceneShot(page, `walkthrough-${name.toLowerCase()}-${local}s.png`);
      await assertCameraAndPointer(page, expected);
      const caption = await captionOf(page);
      if (cap === null) {
        assert.equal(caption, null);
      } else {
        assert.deepEqual(caption, { step, text: cap, opacity: 1, scrim: 1 });
      }
      assert.deepEqual(problems, []);
    });
  }

  test('Open at 1.5 s shows the cards revealed so far; Cull at 3 s the working view a third of the way', async (t) => {
    const open = await openMoment(t, 'Open', 1.5);
    const shown = await open.page.$$eval('.wk-card', (cards) => cards.filter((c) => getComputedStyle(c).opacity === '1').length);
    assert.equal(shown, Math.round(open.expected.state.reveal * 12));
    assert.ok(shown > 0 && shown < 12, `${shown} cards`);

    const cull = await openMoment(t, 'Cull', 3);
    assert.equal(await cull.page.locator('.cw').count(), 1);
    const lit = await cull.page.locator('.cw-sheet .on').count();
    assert.equal(lit, Math.min(92, Math.floor(((3 - 1.9) / 3) * 92 * 1.02)));
  });

  test('stepping a held moment forward redraws what changed: the grid, the sliders, the film strip', async (t) => {
    const open = await openMoment(t, 'Open', 1.2);
    const shownCards = (page) => page.$$eval('.wk-card', (cards) => cards.filter((c) => !c.classList.contains('hid')).length);
    assert.equal(await shownCards(open.page), Math.round(openScene(1.2).state.reveal * 12));
    await open.page.keyboard.press('Shift+ArrowRight');
    await open.page.waitForFunction(() => localStorage.getItem('animstage:t') !== '1.2');
    assert.equal(await shownCards(open.page), Math.round(openScene(2.2).state.reveal * 12));

    const edit = await openMoment(t, 'Edit', 3);
    const look = (page) =>
      page.evaluate(() => ({
        exposure: document.querySelector('[data-t="sl-exposure"]').innerText,
        strip: document.querySelector('.wk-strip-t.sel .ph').style.filter,
        chip: document.querySelector('.wk-chip.on').dataset.t,
      }));
    const before = await look(edit.page);
    for (let i = 0; i < 5; i += 1) await edit.page.keyboard.press('ArrowRight');
    await edit.page.waitForFunction(() => Math.abs(Number(localStorage.getItem('animstage:t')) - 13.6) < 1e-9);
    const after = await look(edit.page);
    const exposure = Math.round(editScene(3.5).state.adj.exposure);
    assert.match(before.exposure, /\+8\b/);
    assert.match(after.exposure, new RegExp(`\\+${exposure}\\b`));
    const brightness = (filter) => Number(/brightness\(([\d.]+)\)/.exec(filter)[1]);
    assert.ok(brightness(after.strip) > brightness(before.strip), `${before.strip} → ${after.strip}`);
    assert.deepEqual([before.chip, after.chip], ['style-Hearth', 'style-Hearth']);
  });

  test('Edit at 3.45 s reads +17 on the exposure slider, highlighted, with the undo line', async (t) => {
    const { page } = await openMoment(t, 'Edit', 3.45);
    const row = page.locator('[data-t="sl-exposure"]');
    assert.match(await row.innerText(), /\+17/);
    assert.match(await row.getAttribute('class'), /\bhot\b/);
    assert.match(await page.locator('.wk-rail, .wk-inspector').first().innerText(), /Exposure \+17/);
  });

  test('Deliver at 3.8 s has lost its caption; Close draws no caption at all', async (t) => {
    const deliver = await openMoment(t, 'Deliver', 3.8);
    const caption = await captionOf(deliver.page);
    assert.equal(caption.opacity, 0);
    assert.equal(caption.scrim, 0);
    const close = await openMoment(t, 'Close', 0.5);
    assert.equal(await close.page.locator('.cap, .cap-scrim').count(), 0);
  });

  test('the end card and the layers behind it', async (t) => {
    const { page } = await openMoment(t, 'Close', 1.6);
    assert.equal(await page.locator('.endcard h2').innerText(), 'Your RAW files never move.');
    assert.equal(await page.locator('.endcard p').innerText(), 'Culling, developing and rendering all run on your machine.');
    const mark = await page.locator('.endcard .brand-mark').boundingBox();
    assert.equal(mark.width, 62);
    assert.equal(await page.locator('.endcard .brand-mark rect').getAttribute('rx'), '14');
    const layers = await page.$$eval('.wt-frame > *', (els) =>
      els.map((e) => [e.className.baseVal ?? e.className, getComputedStyle(e).zIndex, Number(getComputedStyle(e).opacity).toFixed(3)]),
    );
    assert.deepEqual(layers, [
      ['wt-camera', 'auto', '1.000'],
      ['vig', '55', '0.850'],
      ['wt-card-dim', '56', '0.820'],
      ['endcard', '80', '1.000'],
    ]);
  });

  test('from 2.9 s Close draws the very picture of Open at 0', async (t) => {
    const close = await openMoment(t, 'Close', 2.95);
    const closing = await close.page.locator('svg').first().screenshot();
    const open = await openMoment(t, 'Open', 0);
    const opening = await open.page.locator('svg').first().screenshot();
    assert.ok(closing.equals(opening), 'the two frames differ');
  });
});

describe('the pointer lands on what the window measured', () => {
  // [scene, local time, target, whether a click ring shows]: moments just
  // after a click, or where the pointer rests on its target.
  const LANDINGS = [
    ['Open', 0.9, 'import', false],
    ['Cull', 0.8, 'tab-cull', true],
    ['Cull', 1.88, 'smart', true],
    ['Edit', 0.7, 'tab-edit', true],
    ['Edit', 1.95, 'style-Hearth', true],
    ['Edit', 3, 'sl-exposure', false],
    ['Edit', 5.82, 'room-detail', true],
    ['Deliver', 0.85, 'render', true],
    ['Deliver', 2.45, 'dest-gallery', true],
  ];

  for (const [name, local, target, ring] of LANDINGS) {
    test(`${name} at ${local} s: on ${target}${ring ? ', with the click ring round it' : ''}`, async (t) => {
      const { page, registry } = await openMoment(t, name, local);
      assert.ok(registry[target], `${target} was not measured`);
      const tip = await cursorTip(page);
      // Offsets are whole pixels at every step of the chain: a pixel or so of slack.
      assertNear(tip, await centreOf(page, `[data-t="${target}"]`), 2, target);
      if (ring) assertNear(await centreOf(page, '.click-ring'), tip, 0.05, 'click ring');
      else assert.equal(await page.locator('.click-ring').count(), 0);
    });
  }
});

describe('in the installer frame', () => {
  test('plays while the installation runs and gives way to the result card', async (t) => {
    const { page, problems } = await openPage(browser, pageServer);
    t.after(() => page.close());
    const stage = page.locator('.inst-video [data-vantile-starter="animations-v2"]');
    assert.equal(await stage.count(), 1);
    const surface = await page.$eval('.inst-video svg', (svg) => ({
      width: svg.getAttribute('width'),
      height: svg.getAttribute('height'),
      background: getComputedStyle(svg.querySelector('foreignObject > div')).backgroundColor,
      scale: new DOMMatrix(getComputedStyle(svg).transform).a,
      area: [svg.closest('.inst-video').clientWidth, svg.closest('.inst-video').clientHeight],
    }));
    assert.deepEqual([surface.width, surface.height, surface.background], ['1280', '720', 'rgb(8, 8, 10)']);
    // About 0.718 in the 998 × 561 stage area.
    const [areaWidth, areaHeight] = surface.area;
    // Client sizes are whole pixels; the area is 561.375 px high.
    assert.ok(Math.abs(surface.scale - Math.min(areaWidth / 1280, (areaHeight - 44) / 720)) < 2e-3);
    assert.ok(Math.abs(surface.scale - 0.718) < 0.002, `scale ${surface.scale}`);
    assert.equal(await page.$eval('.inst-video [data-vantile-starter] > :last-child', (bar) => getComputedStyle(bar).display), 'none');

    const storedTime = () => page.evaluate(() => Number(localStorage.getItem('animstage:t')));
    const seenScenes = new Set();
    for (const record of RUN.slice(0, -1)) {
      await emit(page, record);
      seenScenes.add(await page.locator('[data-scene-index]').getAttribute('data-scene-index'));
    }
    // The walkthrough keeps its own time while the records come in.
    await page.waitForFunction(() => Number(localStorage.getItem('animstage:t')) > 0.5);
    const midway = await storedTime();
    assert.ok(midway > 0.5, `the walkthrough is at ${midway} s`);
    assert.equal(await page.locator('.inst-video .wt-frame .wk').count(), 1);
    assert.ok((await page.locator('.pr-pct').innerText()) !== '0');
    await screenshot(page, 'walkthrough-installing');

    await emit(page, RUN.at(-1));
    await page.waitForSelector('.inst-stage .rc');
    assert.equal(await page.locator('[data-vantile-starter], .wt-frame').count(), 0);
    // Removing the stage stopped its clock.
    const stoppedAt = await storedTime();
    await animationFrames(page, 3);
    assert.equal(await storedTime(), stoppedAt);
    await screenshot(page, 'walkthrough-replaced');
    assert.deepEqual(problems, []);
    assert.ok(seenScenes.size >= 1);
  });

  test('resumes where it was after a reload, and crosses from one scene into the next', async (t) => {
    const { page } = await openPage(browser, pageServer);
    t.after(() => page.close());
    // NOTE: the running clock writes its time on every frame, and every page
    // of the browser shares the storage: the time is put in just before the
    // reloaded page reads it.
    await page.addInitScript(() => localStorage.setItem('animstage:t', '3.3'));
    await page.reload();
    await page.waitForSelector('.wt-frame');
    const resumed = await page.evaluate(() => Number(localStorage.getItem('animstage:t')));
    assert.ok(resumed >= 3.3 && resumed < 8, `at ${resumed} s`);
    await page.waitForFunction(() => document.querySelector('[data-scene-index]')?.dataset.sceneIndex === '1', null, { timeout: 5000 });
    assert.ok((await page.evaluate(() => Number(localStorage.getItem('animstage:t')))) >= 3.6);
    assert.equal(await page.locator('.cap-step').innerText(), '02');
  });

  test('the walkthrough names are on the page\'s global object', async (t) => {
    const { page } = await openPage(browser, pageServer);
    t.after(() => page.close());
    const published = await page.evaluate(() => ({
      components: ['Camera', 'Cursor', 'SceneOpen', 'SceneCull', 'SceneEdit', 'SceneDeliver', 'SceneClose'].map((n) => typeof window[n]),
      motion: ['glide', 'beat', 'pop'].map((n) => typeof window.MOTION?.[n]),
      values: [window.MOTION.glide(3.45, [[3, 8], [3.9, 26]]), window.MOTION.beat(2, 1, 2, 3, 4), window.MOTION.pop(1, 1)],
    }));
    assert.deepEqual(published.components, Array(7).fill('function'));
    assert.deepEqual(published.motion, ['function', 'function', 'function']);
    assert.ok(Math.abs(published.values[0] - 17) < 1e-9);
    assert.deepEqual(published.values.slice(1), [1, 1]);
  });
});

describe('where the user asked to reduce motion', () => {
  const REDUCE = { reducedMotion: 'reduce' };
  // [scene, local time, a second later]: both inside the scene's held picture.
  const HOLDS = [
    ['Open', 0.5, 1.5],
    ['Cull', 2, 3],
    ['Edit', 5, 6],
    ['Deliver', 3.5, 4.5],
    ['Close', 1.2, 2.2],
  ];

  for (const [name, from, to] of HOLDS) {
    test(`${name} shows the same picture at ${from} s and ${to} s, with no pointer`, async (t) => {
      const { page, problems } = await openMoment(t, name, from, REDUCE);
      const first = await sceneShot(page, `walkthrough-calm-${name.toLowerCase()}.png`);
      await page.keyboard.press('Shift+ArrowRight');
      await page.waitForFunction((time) => Math.abs(Number(localStorage.getItem('animstage:t')) - time) < 1e-9, SCENES[name][0] + to);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const second = await page.locator('svg').first().screenshot();
      assert.ok(first.equals(second), 'the picture moved');
      assert.equal(await page.locator('.cursor, .click-ring').count(), 0);
      const caption = await captionOf(page);
      if (name !== 'Close') assert.equal(caption.opacity, 1);
      assert.deepEqual(problems, []);
    });
  }

  test('the same second of the moving walkthrough does move', async (t) => {
    const { page } = await openMoment(t, 'Open', 0.5);
    const first = await page.locator('svg').first().screenshot();
    await page.keyboard.press('Shift+ArrowRight');
    await page.waitForFunction(() => Number(localStorage.getItem('animstage:t')) === 1.5);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.ok(!first.equals(await page.locator('svg').first().screenshot()));
  });

  test('in the installer frame the clock runs while camera and pointer stay still, frame after frame', async (t) => {
    const { page } = await openPage(browser, pageServer);
    t.after(() => page.close());
    await page.emulateMedia(REDUCE);
    await page.waitForSelector('.inst-video .wt-calm');
    // Every frame for about a second and a half: scene, camera, pointers, time.
    const frames = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = [];
          const started = performance.now();
          const sample = () => {
            seen.push({
              scene: document.querySelector('[data-scene-index]').dataset.sceneIndex,
              camera: getComputedStyle(document.querySelector('.wt-camera')).transform,
              pointers: document.querySelectorAll('.inst-video .cursor, .inst-video .click-ring').length,
              time: Number(localStorage.getItem('animstage:t')),
            });
            if (performance.now() - started < 1500) requestAnimationFrame(sample);
            else resolve(seen);
          };
          requestAnimationFrame(sample);
        }),
    );
    assert.ok(frames.length > 10, `${frames.length} frames`);
    assert.ok(frames.at(-1).time !== frames[0].time, 'the walkthrough plays on');
    assert.deepEqual([...new Set(frames.map((f) => f.pointers))], [0]);
    const camerasByScene = new Map();
    for (const { scene, camera } of frames) camerasByScene.set(scene, new Set([...(camerasByScene.get(scene) ?? []), camera]));
    for (const [scene, cameras] of camerasByScene) assert.equal(cameras.size, 1, `scene ${scene}: ${[...cameras].join(' / ')}`);
  });

  test('follows the preference as it changes while the page is open', async (t) => {
    const { page, problems } = await openPage(browser, pageServer);
    t.after(() => page.close());
    const moving = () => page.waitForFunction(() => document.querySelector('.inst-video .cursor') && !document.querySelector('.wt-calm'));
    const calm = () => page.waitForFunction(() => document.querySelector('.inst-video .wt-calm') && !document.querySelector('.cursor'));
    await moving();
    await page.emulateMedia(REDUCE);
    await calm();
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await moving();
    assert.deepEqual(problems, []);
  });
});

describe('while the page is hidden', () => {
  // Before any page script: a visibility the test sets, announced as the
  // browser announces it, and a count of the frames the page asks for. The
  // headless browser keeps drawing a hidden page, so a rest is the page's own.
  function controllableVisibility() {
    let state = 'visible';
    Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => state });
    Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => state === 'hidden' });
    window.__show = (next) => {
      state = next;
      document.dispatchEvent(new Event('visibilitychange'));
    };
    const browserFrame = window.requestAnimationFrame.bind(window);
    window.__browserFrames = (count) =>
      new Promise((resolve) => {
        const tick = () => (--count <= 0 ? resolve() : browserFrame(tick));
        browserFrame(tick);
      });
    window.__asked = 0;
    window.requestAnimationFrame = (callback) => {
      window.__asked += 1;
      return browserFrame(callback);
    };
  }

  test('the walkthrough draws no frames, and carries on from where it was when shown again', async (t) => {
    const { page, problems } = await openPage(browser, pageServer);
    t.after(() => page.close());
    await page.addInitScript(controllableVisibility);
    await page.reload();
    await page.waitForFunction(() => window.__asked > 5);

    const hidden = await page.evaluate(async () => {
      window.__show('hidden');
      const time = localStorage.getItem('animstage:t');
      const asked = window.__asked;
      const since = performance.now();
      await window.__browserFrames(60);
      return { time, asked, timeAfter: localStorage.getItem('animstage:t'), askedAfter: window.__asked, seconds: (performance.now() - since) / 1000 };
    });
    assert.equal(hidden.askedAfter, hidden.asked, 'no frame was asked for while hidden');
    assert.equal(hidden.timeAfter, hidden.time);

    const resumedAt = await page.evaluate(async (time) => {
      window.__show('visible');
      while (localStorage.getItem('animstage:t') === time) await window.__browserFrames(1);
      return Number(localStorage.getItem('animstage:t'));
    }, hidden.time);
    // One frame's step on from where it rested, not the time it was hidden.
    const step = (resumedAt - Number(hidden.time) + LOOP) % LOOP;
    assert.ok(step > 0 && step < hidden.seconds, `${hidden.time} s, then ${resumedAt} s after ${hidden.seconds} s hidden`);
    assert.deepEqual(problems, []);
  });
});
