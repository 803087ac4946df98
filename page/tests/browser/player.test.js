import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { ARTEFACT_DIR, DIST_DIR, animationFrames, buildHarness, launchBrowser, newWatchedPage, openPage, startStaticServer } from './harness.js';

const SCENE_LIST_ERROR = [
  "animations-v2: the scenes prop isn't a valid JSON scene list",
  `(expected '[{"name":"…","dur":N}, …]')`,
];

// The harness plays Dawn (1.5 s), Missing (1 s, no component) and Dusk (2 s, natural length 4 s).
const expectedIndex = (time) => (time < 1.5 ? 0 : time < 2.5 ? 1 : 2);

let harness;
let harnessServer;
let browser;

before(async () => {
  harness = await buildHarness('player-harness');
  harnessServer = await startStaticServer(harness.dir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await harnessServer?.close();
  await harness?.remove();
});

// The page closes with the test, passed or failed: a page left playing would
// keep writing the stored time that the next test reads.
async function openHarness(t, query = {}) {
  const { page, problems } = await newWatchedPage(browser);
  t.after(() => page.close());
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${harnessServer.url}?${new URLSearchParams(query)}`);
  await page.waitForSelector('#container > *');
  return { page, problems };
}

const storedTime = (page) => page.evaluate(() => Number(localStorage.getItem('animstage:t')));
const readout = (page) => page.locator('[data-readout="time"]').innerText();
const layer = (page) => page.locator('[data-scene-index]');
const probe = async (page) => {
  const element = page.locator('[data-probe]');
  return (await element.count()) === 0 ? null : element.evaluate((e) => ({ ...e.dataset }));
};
const isPlaying = async (page) => (await page.locator('[data-icon="pause"]').count()) === 1;

async function trackPoint(page, fraction, dy = 0) {
  const box = await page.locator('[data-scrub-track]').boundingBox();
  return { x: box.x + box.width * fraction, y: box.y + box.height / 2 + dy };
}

describe('scene stage', () => {
  test('plays each scene for its share of the timeline and loops to a fresh first scene', async (t) => {
    const { page, problems } = await openHarness(t, { t: '0.5', autoplay: 'false' });
    // One sample per frame: the clock's time (written when it changes) and the
    // layer shown. Playing starts after the first sample.
    const samples = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const samples = [];
          let wrapped = false;
          const sample = () => {
            const time = Number(localStorage.getItem('animstage:t'));
            const shown = document.querySelector('[data-scene-index]');
            const mount = document.querySelector('[data-probe]')?.dataset.mount ?? null;
            samples.push({ time, index: Number(shown.dataset.sceneIndex), mount });
            if (samples.length === 1) document.querySelector('[title="Play/pause (space)"]').click();
            wrapped ||= samples.length > 1 && time < samples.at(-2).time;
            if ((wrapped && time > 0.3) || samples.length > 600) resolve(samples);
            else requestAnimationFrame(sample);
          };
          requestAnimationFrame(sample);
        }),
    );
    for (const { time, index } of samples) assert.equal(index, expectedIndex(time), `time ${time}`);
    const order = samples.map((s) => s.index).filter((index, i, all) => i === 0 || index !== all[i - 1]);
    assert.deepEqual(order, [0, 1, 2, 0]);
    // The first scene after the loop is a new layer with its component started afresh.
    const mounts = new Set(samples.filter((s) => s.index === 0).map((s) => s.mount));
    assert.equal(mounts.size, 2);
    assert.deepEqual(problems, []);
  });

  test('gives the scene its local time, stretched to its natural length, through inputs and useScene', async (t) => {
    const { page } = await openHarness(t, { autoplay: 'false', t: '3' });
    const dusk = await probe(page);
    assert.equal(dusk.probe, 'Dusk');
    assert.equal(Number(dusk.time), 3);
    assert.ok(Math.abs(Number(dusk.local) - 1) < 1e-9); // (3 − 2.5) × 4 / 2
    assert.equal(dusk.hookLocal, dusk.local);
    assert.ok(Math.abs(Number(dusk.progress) - 0.25) < 1e-9);
    assert.deepEqual([dusk.index, dusk.count, dusk.dur, dusk.total], ['2', '3', '4', '4.5']);
    // Outside a stage the timeline is a stopped ten-second one and there is no scene.
    const outside = JSON.parse(await page.locator('#outside').getAttribute('data-context'));
    assert.deepEqual(outside, { time: 0, duration: 10, playing: false, scene: {} });
  });

  test('shows "unmapped scene: " and the name for exactly the unmapped scene\'s share', async (t) => {
    const { page, problems } = await openHarness(t, { autoplay: 'false', t: '1.5' });
    const placeholder = layer(page);
    assert.equal(await placeholder.innerText(), 'unmapped scene: Missing');
    const style = await placeholder.evaluate((e) => {
      const s = getComputedStyle(e);
      return { color: s.color, font: `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`, position: s.position, align: s.alignItems, justify: s.justifyContent };
    });
    assert.deepEqual(style, {
      color: 'rgba(255, 255, 255, 0.25)',
      font: '500 18px Inter, system-ui, sans-serif',
      position: 'absolute',
      align: 'center',
      justify: 'center',
    });
    await page.screenshot({ path: join(ARTEFACT_DIR, 'player-unmapped-scene.png') });
    await page.keyboard.press('ArrowLeft');
    assert.equal((await probe(page)).probe, 'Dawn');
    for (let i = 0; i < 11; i += 1) await page.keyboard.press('ArrowRight'); // 2.5: Dusk begins
    assert.equal(await readout(page), '0:02.50');
    assert.equal((await probe(page)).probe, 'Dusk');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await layer(page).innerText(), 'unmapped scene: Missing');
    assert.deepEqual(problems, []);
  });

  for (const [label, scenes] of [
    ['an empty list', '[]'],
    ['an entry with dur 0', '[{"name":"Dawn","dur":0}]'],
    ['text that is not JSON', 'Dawn for two seconds'],
  ]) {
    test(`shows the error panel instead of a stage for ${label}`, async (t) => {
      const { page, problems } = await openHarness(t, { scenes });
      assert.equal(await page.locator('[data-vantile-starter]').count(), 0);
      const panel = page.locator('#container > *');
      assert.deepEqual((await panel.innerText()).split('\n'), SCENE_LIST_ERROR);
      const style = await panel.evaluate((e) => {
        const s = getComputedStyle(e);
        return { background: s.backgroundColor, color: s.color, font: `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`, inset: s.inset, position: s.position, align: s.textAlign };
      });
      assert.deepEqual(style, {
        background: 'rgb(11, 11, 14)',
        color: 'rgb(201, 100, 66)',
        font: '500 16px Inter, system-ui, sans-serif',
        inset: '0px',
        position: 'absolute',
        align: 'center',
      });
      if (label === 'an empty list') await page.screenshot({ path: join(ARTEFACT_DIR, 'player-error-panel.png') });
      assert.deepEqual(problems, []);
      });
  }
});

describe('stage', () => {
  test('is one marked root of scene area and control strip, scaled to fit, rescaled on resize', async (t) => {
    const { page, problems } = await openHarness(t, { autoplay: 'false', t: '0.75' });
    const root = page.locator('[data-vantile-starter="animations-v2"]');
    const shape = await root.evaluate((r) => ({
      children: r.children.length,
      inset: getComputedStyle(r).inset,
      background: getComputedStyle(r).backgroundColor,
      svg: r.firstElementChild.firstElementChild.tagName,
      size: [r.clientWidth, r.clientHeight],
    }));
    assert.deepEqual(shape, { children: 2, inset: '0px', background: 'rgb(10, 10, 10)', svg: 'svg', size: [998, 561] });

    const scale = () =>
      page.locator('[data-vantile-starter] svg').first().evaluate((svg) => new DOMMatrix(getComputedStyle(svg).transform).a);
    assert.ok(Math.abs((await scale()) - 0.718) < 0.001, `scale ${await scale()}`);
    const surface = await page.locator('foreignObject > div').evaluate((d) => ({
      size: [d.offsetWidth, d.offsetHeight],
      background: getComputedStyle(d).backgroundColor,
    }));
    assert.deepEqual(surface, { size: [1280, 720], background: 'rgb(11, 11, 14)' });
    const strip = await root.evaluate((r) => r.lastElementChild.getBoundingClientRect().height);
    assert.ok(strip <= 44, `strip ${strip}`);
    await page.screenshot({ path: join(ARTEFACT_DIR, 'player-stage-998x561.png') });

    await page.locator('#container').evaluate((c) => {
      c.style.width = '640px';
      c.style.height = '2000px';
    });
    await page.waitForFunction(() => {
      const svg = document.querySelector('[data-vantile-starter] svg');
      return Math.abs(new DOMMatrix(getComputedStyle(svg).transform).a - 0.5) < 1e-6;
    });
    assert.deepEqual(problems, []);
  });

  test('Space toggles playing unless a text field has the focus; arrows, "0" and Home seek', async (t) => {
    const { page, problems } = await openHarness(t, { autoplay: 'false', t: '2' });
    await page.evaluate(() =>
      window.addEventListener('keydown', (event) => {
        window.lastSpacePrevented = event.code === 'Space' ? event.defaultPrevented : window.lastSpacePrevented;
      }),
    );
    assert.equal(await isPlaying(page), false);
    await page.keyboard.press('Space');
    assert.equal(await isPlaying(page), true);
    assert.equal(await page.evaluate(() => window.lastSpacePrevented), true);
    await page.keyboard.press('Space');
    assert.equal(await isPlaying(page), false);

    await page.keyboard.press('0');
    assert.equal(await storedTime(page), 0);
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await readout(page), '0:01.10');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await readout(page), '0:00.90');
    await page.keyboard.press('Home');
    assert.equal(await readout(page), '0:00.00');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await storedTime(page), 0);
    for (let i = 0; i < 6; i += 1) await page.keyboard.press('Shift+ArrowRight');
    assert.equal(await storedTime(page), 4.5);
    assert.equal(await readout(page), '0:04.50');

    for (const field of ['#field', '#notes']) {
      await page.locator(field).focus();
      await page.keyboard.press('Space');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('0');
      assert.equal(await isPlaying(page), false);
      assert.equal(await storedTime(page), 4.5);
      assert.equal(await page.locator(field).inputValue(), '0 '); // the arrow moved the caret
    }
    // A focused button keeps Space: the player's own play/pause button toggles
    // once, another button does its own work and the clock is left alone.
    await page.getByTitle('Play/pause (space)').click();
    assert.equal(await isPlaying(page), true);
    await page.keyboard.press('Space');
    assert.equal(await isPlaying(page), false);
    await page.locator('#unmount').focus();
    await page.keyboard.press('Space');
    assert.equal(await page.locator('[data-vantile-starter]').count(), 0);
    assert.deepEqual(problems, []);
  });

  test('the strip seeks on press and drag, previews on hover, and its buttons play and return', async (t) => {
    const { page, problems } = await openHarness(t, { autoplay: 'false', t: '0' });
    const titles = await page.locator('[data-vantile-starter] button').evaluateAll((b) => b.map((e) => e.title));
    assert.deepEqual(titles, ['Play/pause (space)', 'Return to start (0)']);
    assert.equal(await page.locator('[data-readout="duration"]').innerText(), '0:04.50');

    let point = await trackPoint(page, 0.5);
    await page.mouse.click(point.x, point.y);
    assert.ok(Math.abs((await storedTime(page)) - 2.25) < 0.02);
    await page.mouse.move(0, 0);
    assert.equal(await layer(page).innerText(), 'unmapped scene: Missing');

    // Hovering shows the hovered time to the scenes and in the readout, without moving the clock.
    point = await trackPoint(page, 0.8);
    await page.mouse.move(point.x, point.y);
    const hovered = await probe(page);
    assert.equal(hovered.probe, 'Dusk');
    assert.ok(Math.abs(Number(hovered.time) - 3.6) < 0.02);
    assert.match(await readout(page), /^0:03\.(5|6)\d$/);
    assert.ok(Math.abs((await storedTime(page)) - 2.25) < 0.02);
    await page.mouse.move(point.x, point.y + 200); // leaving the track clears the preview
    assert.equal(await layer(page).innerText(), 'unmapped scene: Missing');

    // A drag seeks with every move anywhere in the window until the button is released.
    point = await trackPoint(page, 0.1);
    await page.mouse.move(point.x, point.y);
    await page.mouse.down();
    const far = await trackPoint(page, 0.9, -300);
    await page.mouse.move(far.x, far.y, { steps: 4 });
    assert.ok(Math.abs((await storedTime(page)) - 4.05) < 0.02);
    assert.equal((await probe(page)).probe, 'Dusk');
    await page.mouse.up();
    await page.mouse.move(far.x - 400, far.y);
    assert.ok(Math.abs((await storedTime(page)) - 4.05) < 0.02);

    await page.getByTitle('Return to start (0)').click();
    assert.equal(await storedTime(page), 0);
    await page.getByTitle('Play/pause (space)').click();
    assert.equal(await isPlaying(page), true);
    await page.waitForFunction(() => Number(localStorage.getItem('animstage:t')) > 0.2);
    await page.getByTitle('Play/pause (space)').click();
    assert.equal(await isPlaying(page), false);
    assert.deepEqual(problems, []);
  });

  test('resumes from the stored time after a reload and stops when removed', async (t) => {
    const { page, problems } = await openHarness(t, { autoplay: 'false', t: '3.2' });
    await page.goto(`${harnessServer.url}?autoplay=false`); // a reload without a preset time
    await page.waitForSelector('[data-vantile-starter]');
    assert.equal(await readout(page), '0:03.20');

    await page.goto(`${harnessServer.url}?t=99`); // beyond the end: clamped, then wraps
    await page.waitForFunction(() => Number(localStorage.getItem('animstage:t')) < 1);

    await page.locator('#unmount').click();
    assert.equal(await page.locator('[data-vantile-starter]').count(), 0);
    const stopped = await storedTime(page);
    await animationFrames(page, 3);
    await page.keyboard.press('0');
    assert.equal(await storedTime(page), stopped);
    assert.deepEqual(problems, []);
  });

  test('"times" 1 plays once and stops at the end', async (t) => {
    const { page } = await openHarness(t, { t: '4.2', playback: '{"mode":"times","count":1}' });
    await page.waitForFunction(() => document.querySelector('[data-icon="play"]'));
    assert.equal(await storedTime(page), 4.5);
    assert.equal(await readout(page), '0:04.50');
  });
});

describe('built page', () => {
  test('publishes the player\'s names and leaves the harness out', async (t) => {
    const server = await startStaticServer();
    try {
      const { page, problems } = await openPage(browser, server);
      t.after(() => page.close());
      const kinds = await page.evaluate(() =>
        ['Easing', 'interpolate', 'animate', 'clamp', 'TimelineContext', 'Stage', 'PlaybackBar', 'SceneStage', 'useScene'].map(
          (name) => [name, typeof window[name]],
        ).concat([['TimelineContext.Provider', typeof window.TimelineContext?.Provider]]),
      );
      assert.deepEqual(Object.fromEntries(kinds), {
        Easing: 'object',
        interpolate: 'function',
        animate: 'function',
        clamp: 'function',
        TimelineContext: 'function',
        'TimelineContext.Provider': 'function',
        Stage: 'function',
        PlaybackBar: 'function',
        SceneStage: 'function',
        useScene: 'function',
      });
      assert.equal(await page.evaluate(() => window.Easing.easeOutQuad(0.5)), 0.75);
      assert.deepEqual(problems, []);
    } finally {
      await server.close();
    }
    const [script] = (await readdir(join(DIST_DIR, 'assets'))).filter((name) => name.endsWith('.js'));
    const text = await readFile(join(DIST_DIR, 'assets', script), 'utf8');
    assert.ok(!text.includes('Remove the stage'), 'the harness is in the built page');
  });
});
