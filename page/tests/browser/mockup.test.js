import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { DIST_DIR, buildHarness, launchBrowser, openPage, startStaticServer } from './harness.js';
import { mockupScreenshot, openMockup, show, targets } from './mockup-harness.js';
import { BASE_STATE, FINISHED_EDIT_STATE } from '../../src/walkthrough/records.js';

const CULL_RUNNING = { ...BASE_STATE, mode: 'cull', cullPhase: 'running', cullProg: 0.5 };
const CULL_RESULT = { ...BASE_STATE, mode: 'cull', cullPhase: 'result', picks: 24, keepers: 24 };
const COPPER = 'rgb(192, 122, 78)';

let harness;
let server;
let browser;

before(async () => {
  harness = await buildHarness('mockup-harness');
  server = await startStaticServer(harness.dir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  await harness?.remove();
});

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));
const text = (page, selector) => page.locator(selector).textContent();
const count = (page, selector) => page.locator(selector).count();
const styleOf = (page, selector, property) =>
  page.$$eval(selector, (els, p) => els.map((e) => getComputedStyle(e)[p]), property);
const indicesWith = (page, selector, inner) =>
  page.$$eval(selector, (els, s) => els.flatMap((e, i) => (e.querySelector(s) ? [i] : [])), inner);
const classesOf = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.className));

async function close(page, problems) {
  assert.deepEqual(problems, []);
  await page.close();
}

describe('published on the embedded page', () => {
  test('the mock-ups are on the global object, and the harness is not in the bundle', async () => {
    const pageServer = await startStaticServer();
    try {
      const { page, problems } = await openPage(browser, pageServer);
      const published = await page.evaluate(() => ({
        components: ['StudioWindow', 'CullWorking', 'Ph', 'BrandMark', 'wkFilter'].map((name) => typeof window[name]),
        frames: window.WK_FRAMES.map((f) => f.name).join(' '),
        rooms: window.WK_ROOMS.length,
        bursts: window.CW_GROUPS.length,
        hearth: window.WK_STYLE_ADJ.Hearth,
        registry: typeof window.WK_T === 'object' && window.WK_T !== null && !Array.isArray(window.WK_T),
        noir: window.wkFilter({ ...window.WK_STYLE_ADJ.Noir, exposure: 10 }),
      }));
      assert.deepEqual(published.components, ['function', 'function', 'function', 'function', 'function']);
      assert.match(published.frames, /^IMG_5271\.CR3 .* IMG_5347\.CR3$/);
      assert.equal(published.rooms, 10);
      assert.equal(published.bursts, 24);
      assert.deepEqual(published.hearth, { temp: 46, exposure: 8, contrast: 14, vibrance: 8 });
      assert.equal(published.registry, true);
      assert.equal(published.noir, 'brightness(1.050) contrast(1.088) saturate(0.000) sepia(0.000)');
      await close(page, problems);

      const [script] = (await readdir(join(DIST_DIR, 'assets'))).filter((name) => name.endsWith('.js'));
      const bundle = await readFile(join(DIST_DIR, 'assets', script), 'utf8');
      assert.ok(!bundle.includes('__mockup'), 'the test harness is in the embedded script');
    } finally {
      await pageServer.close();
    }
  });
});

describe('studio window', () => {
  test('empty, even when Edit is asked for: Browse layout, the empty centre, no rail, a blank film strip', async () => {
    const { page, problems } = await openMockup(browser, server, { ...BASE_STATE, mode: 'edit', empty: true });
    assert.deepEqual(await classesOf(page, '.wk-tab'), ['wk-tab on', 'wk-tab', 'wk-tab']);
    assert.deepEqual(await styleOf(page, '.wk', 'gridTemplateRows'), ['46px 718px 96px']);
    assert.deepEqual(await styleOf(page, '.wk-body', 'gridTemplateColumns'), ['268px 1052px']);
    assert.equal(await text(page, '.wk-doc'), 'No folder open yet');
    assert.equal(await text(page, '.wk-hero-h'), 'Open a folder to begin');
    assert.equal(await text(page, '[data-t=import]'), 'Import folder');
    assert.deepEqual(await texts(page, '.wk-recent-item'), ['Hollowmere Elopement', 'Studio — Mirela, headshots']);
    assert.equal(await count(page, '.wk-rail'), 0);
    assert.equal(await count(page, '.wk-nav-well .ph'), 0);
    assert.equal(await text(page, '.wk-nav-name'), '—');
    assert.deepEqual(await texts(page, '.wk-row-count'), ['—', '612', '148', '0', '0', '0']);
    assert.equal(await count(page, '.wk-row.on'), 0);
    assert.equal(await text(page, '.wk-foot-line'), 'Nothing selected');
    assert.equal(await count(page, '.wk-strip-t'), 12);
    assert.equal(await count(page, '.wk-strip .ph'), 0);
    assert.deepEqual(new Set(await styleOf(page, '.wk-strip-t', 'opacity')), new Set(['0.25']));
    await mockupScreenshot(page, 'empty');
    await close(page, problems);
  });

  test('Browse with picks and keepers: the grid reveals, flags and badges, the foot line', async () => {
    const { page, problems } = await openMockup(browser, server, { ...BASE_STATE, picks: 24, keepers: 24, reveal: 0.5 });
    assert.deepEqual(await styleOf(page, '.wk-card', 'opacity'), [...Array(6).fill('1'), ...Array(6).fill('0')]);
    assert.deepEqual(await styleOf(page, '.wk-card', 'transform'), [
      ...Array(6).fill('none'),
      ...Array(6).fill('matrix(0.97, 0, 0, 0.97, 0, 0)'),
    ]);
    assert.deepEqual(await indicesWith(page, '.wk-card', '.wk-flag'), [0, 3, 6, 9]);
    assert.deepEqual(await indicesWith(page, '.wk-card', '.wk-badge'), [0, 2, 4, 6, 8, 10]);
    assert.deepEqual((await styleOf(page, '.wk-card', 'borderTopColor')).indexOf(COPPER), 0);
    assert.equal(await text(page, '.wk-doc'), 'Rowan & Tilde — Barn/92 photos · 24 picked');
    assert.equal(await text(page, '.wk-foot-line'), '24 photos selected');
    assert.deepEqual(await texts(page, '.wk-row-count'), ['92', '612', '148', '24', '24', '0']);
    assert.deepEqual(await styleOf(page, '.wk-body', 'gridTemplateColumns'), ['268px 656px 396px']);
    assert.deepEqual(await texts(page, '.wk-rail .wk-zone-h'), ['Quick Develop', 'Keywording', 'Metadata']);
    assert.deepEqual(await texts(page, '.wk-rail .wk-sl-value'), ['0', '0', '0', '0', '0']);
    assert.equal(await count(page, '.wk-rail [data-t]'), 0);

    await show(page, { ...BASE_STATE, picks: 24, keepers: 24, reveal: undefined, sel: 5 });
    assert.deepEqual(await styleOf(page, '.wk-card', 'opacity'), Array(12).fill('1'));
    assert.deepEqual((await classesOf(page, '.wk-card')).map((c) => c.includes('sel')).indexOf(true), 5);
    assert.deepEqual((await classesOf(page, '.wk-strip-t')).map((c) => c.includes('sel')).indexOf(true), 5);
    await mockupScreenshot(page, 'browse-picks-keepers');

    for (const [picks, line] of [
      [0, '1 photo selected'],
      [1, '1 photo selected'],
      [2, '2 photos selected'],
    ]) {
      await show(page, { ...BASE_STATE, picks, keepers: 0 });
      assert.equal(await text(page, '.wk-foot-line'), line);
    }
    assert.equal(await count(page, '.wk-badge'), 0);
    await close(page, problems);
  });

  test('Cull running at 0.5: the working view, four stack rows, no film strip', async () => {
    const { page, problems } = await openMockup(browser, server, CULL_RUNNING);
    assert.deepEqual(await classesOf(page, '.wk-tab'), ['wk-tab', 'wk-tab on', 'wk-tab']);
    assert.deepEqual(await styleOf(page, '.wk', 'gridTemplateRows'), ['46px 814px 0px']);
    assert.equal(await count(page, '.wk-strip'), 0);
    assert.equal(await count(page, '.wk-rail'), 0);
    assert.equal(await text(page, '.wk-zone .wk-zone-h'), 'Stacks');
    assert.deepEqual(await texts(page, '.wk-stack-title'), ['4 shots', '5 shots', '4 shots', '5 shots']);
    assert.equal(await count(page, '.wk-stack-tick.lit'), 0);
    assert.equal(await count(page, '.wk-faint-line'), 0);
    assert.equal(await text(page, '.wk-foot-line'), 'Working — 9 bursts grouped');
    assert.deepEqual(await styleOf(page, '.wk-foot .btn-push', 'opacity'), ['0.45']);

    assert.equal(await text(page, '.cw-h-sub'), 'Grouping 92 photos from Rowan & Tilde — Barn');
    assert.equal(await text(page, '.cw-h-time'), '6.7s elapsed');
    assert.equal(await count(page, '.cw-t'), 92);
    assert.equal(await count(page, '.cw-t.on'), 46);
    assert.deepEqual(await classesOf(page, '.cw-stage'), ['cw-stage done', 'cw-stage done', 'cw-stage live', 'cw-stage wait']);
    assert.deepEqual(await texts(page, '.cw-stage-r'), ['92/92', '9/18 bursts', '46/92', '']);
    assert.deepEqual(await texts(page, '.cw-tally-b b'), ['9', '12', '87%']);
    assert.equal(await text(page, '.cw-pct'), '50%');
    assert.equal(await text(page, '.cw-read-name'), 'IMG_5334.CR3');
    assert.equal(await count(page, '.cw-badge'), 9);
    assert.equal(await count(page, '.cw-tick'), 12);
    await mockupScreenshot(page, 'cull-running-0.5');

    await show(page, { ...CULL_RUNNING, cullProg: 0.05 });
    assert.equal(await count(page, '.wk-stack'), 0);
    assert.equal(await text(page, '.wk-faint-line'), 'Reading the shoot…');

    await show(page, { ...CULL_RUNNING, cullProg: 0.78 });
    assert.equal(await count(page, '.wk-stack'), 5);
    assert.deepEqual(await indicesWith(page, '.cw-t', '.cw-tile-spin'), [41, 67]);
    assert.deepEqual(
      (await classesOf(page, '.cw-t')).flatMap((c, i) => (c.includes('late') ? [i] : [])),
      [41, 67],
    );
    assert.deepEqual(await texts(page, '.cw-stage-r'), ['92/92', '14/18 bursts', '73/92', '2 stacks']);
    await close(page, problems);
  });

  test('Cull before and after Keenpick: the start card, then the result with six stacks', async () => {
    const { page, problems } = await openMockup(browser, server, { ...BASE_STATE, mode: 'cull' });
    assert.equal(await text(page, '.wk-hero-h'), 'Keenpick');
    assert.equal(await text(page, '[data-t=smart]'), 'Start Keenpick');
    assert.equal(await text(page, '.wk-faint-line'), 'Run Keenpick to group this shoot into stacks.');
    assert.equal(await text(page, '.wk-foot-line'), '0 of 0 stacks confirmed');

    await show(page, CULL_RESULT);
    assert.equal(await text(page, '.wk-zone .wk-zone-h'), '18 bursts · 24 keepers');
    assert.deepEqual(await texts(page, '.wk-stack-title'), ['5 shots', '4 shots', '3 shots', '6 shots', '4 shots', '2 shots']);
    assert.deepEqual(await texts(page, '.wk-stack-n'), ['5', '4', '3', '6', '4', '2']);
    assert.deepEqual((await classesOf(page, '.wk-stack')).map((c) => c.includes('on')), [true, false, false, false, false, false]);
    assert.deepEqual((await classesOf(page, '.wk-stack-tick')).map((c) => c.includes('lit')), [true, false, false, false, false, false]);
    assert.equal(await text(page, '.wk-foot-line'), '1 of 18 stacks confirmed');
    assert.deepEqual(await styleOf(page, '.wk-foot .btn-push', 'opacity'), ['1']);
    assert.equal(await text(page, '.wk-result-h'), '✦ Keenpick18 bursts · keeping 24 of 92 · 74% fewer');
    assert.equal(await text(page, '.wk-keeper-cap'), '✓ KeeperIMG_5271.CR3 · sharpest eyes, cleanest expressionconfidence 0.91');
    assert.deepEqual(await texts(page, '.wk-alt > span'), ['IMG_5272.CR3', 'IMG_5273.CR3', 'IMG_5288.CR3', 'IMG_5289.CR3']);
    assert.deepEqual(await styleOf(page, '.wk-alt', 'opacity'), ['0.5', '0.5', '0.5', '0.5']);
    await mockupScreenshot(page, 'cull-result');
    await close(page, problems);
  });

  test('Edit with Hearth in the Detail room: styled picture, inspector, rooms and history', async () => {
    const { page, problems } = await openMockup(browser, server, { ...FINISHED_EDIT_STATE, hotSlider: 'sharpAmt' });
    const hearthPlus = await page.evaluate(() => window.wkFilter({ ...window.WK_STYLE_ADJ.Hearth, exposure: 26, contrast: 27 }));
    assert.equal(hearthPlus, 'brightness(1.130) contrast(1.108) saturate(1.080) sepia(0.184)');
    const filterOf = (selector) => page.$eval(selector, (e) => e.style.filter);
    const normalised = await page.evaluate((f) => {
      const probe = document.createElement('div');
      probe.style.filter = f;
      return probe.style.filter;
    }, hearthPlus);
    assert.equal(await filterOf('.wk-edit-frame .ph'), normalised);
    assert.equal(await filterOf('.wk-nav-well .ph'), normalised);
    assert.equal(await filterOf('.wk-strip-t.sel .ph'), normalised);
    assert.equal(await filterOf('.wk-strip-t:not(.sel) .ph'), '');
    assert.match(await filterOf('[data-t="style-Noir"] .ph'), /saturate\(0\)/);

    assert.deepEqual(await texts(page, '.wk-chip.on .wk-chip-name'), ['Hearth']);
    assert.deepEqual(await texts(page, '.wk-hist'), ['Contrast+27', 'Exposure+26', 'Style: HearthHearth', 'Import92 photos']);
    assert.deepEqual((await classesOf(page, '.wk-hist')).map((c) => c.includes('on')), [true, false, false, false]);
    assert.deepEqual(await texts(page, '.wk-zoom'), ['Fit', 'Fill', '1:1', '2:1']);

    assert.equal(await text(page, '.wk-histo-mode'), 'Live');
    assert.equal(await count(page, '.wk-histo-plot > span'), 56);
    assert.equal(await text(page, '.wk-undo'), 'Undo Sharpening +344/4');
    assert.equal(await text(page, '.wk-room-h'), 'DetailReset group');
    assert.deepEqual(await texts(page, '.wk-room-col .wk-zone-h'), ['Sharpening', 'Noise Reduction']);
    assert.deepEqual(await texts(page, '.wk-room-col .wk-sl-value'), ['+34', '0', '0', '0', '0', '0']);
    assert.equal(await page.$eval('[data-t="sl-sharpAmt"] .wk-sl-knob', (e) => e.style.left), '67%');
    assert.deepEqual(await page.$$eval('.wk-sl.hot', (els) => els.map((e) => e.dataset.t)), ['sl-sharpAmt']);
    assert.deepEqual(await styleOf(page, '.wk-sl.hot .wk-sl-value', 'color'), ['rgb(214, 138, 90)']);
    assert.deepEqual(await page.$$eval('.wk-room.on', (els) => els.map((e) => e.dataset.t)), ['room-detail']);
    assert.deepEqual(
      await page.$$eval('.wk-room', (els) => els.flatMap((e) => (e.querySelector('.wk-room-dot') ? [e.dataset.t] : []))),
      ['room-basic', 'room-detail'],
    );
    await mockupScreenshot(page, 'edit-hearth-detail');

    await show(page, { ...FINISHED_EDIT_STATE, room: 'basic', undoName: '' });
    assert.equal(await text(page, '.wk-histo-mode'), 'RGB');
    assert.equal(await text(page, '.wk-undo'), 'Nothing to undo yet');
    assert.equal(await text(page, '.wk-room-h'), 'LightReset group');
    const basic = await page.$$eval('.wk-room-col .wk-sl', (els) => els.map((e) => `${e.dataset.t} ${e.lastChild.textContent}`));
    assert.deepEqual(basic.slice(0, 4), ['sl-temp +46', 'sl-tint 0', 'sl-exposure +26', 'sl-contrast +27']);
    assert.equal(basic[11], 'sl-vibrance +8');

    await show(page, { ...FINISHED_EDIT_STATE, room: 'darkroom', roomEdited: [] });
    assert.equal(await text(page, '.wk-room-h'), 'Light');
    assert.equal(await count(page, '.wk-room-col .wk-panel'), 0);
    assert.equal(await count(page, '.wk-room.on'), 0);
    await close(page, problems);
  });

  test('hover highlights follow `hot`', async () => {
    const { page, problems } = await openMockup(browser, server, BASE_STATE);
    const cases = [
      [{ ...BASE_STATE, hot: 'tab-cull' }, '[data-t="tab-cull"]', 'hot'],
      [{ ...BASE_STATE, hot: 'render' }, '[data-t="render"]', 'hot'],
      [{ ...BASE_STATE, empty: true, hot: 'import' }, '[data-t="import"]', 'hot'],
      [{ ...BASE_STATE, mode: 'cull', hot: 'smart' }, '[data-t="smart"]', 'hot'],
      [{ ...FINISHED_EDIT_STATE, hot: 'style-Noir' }, '[data-t="style-Noir"]', 'on'],
      [{ ...FINISHED_EDIT_STATE, hot: 'room-optics' }, '[data-t="room-optics"]', 'hov'],
    ];
    for (const [record, selector, name] of cases) {
      await show(page, record);
      assert.ok((await page.$eval(selector, (e) => e.className)).split(' ').includes(name), `${selector} with ${record.hot}`);
      await show(page, { ...record, hot: '' });
      const classes = (await page.$eval(selector, (e) => e.className)).split(' ');
      assert.ok(!classes.includes(name === 'on' ? 'hov' : name), `${selector} without hot`);
    }
    await close(page, problems);
  });
});

describe('render and deliver dialog', () => {
  test('no dialog at modal 0; at 0.5 half faded in and grown to 0.9825', async () => {
    const { page, problems } = await openMockup(browser, server, FINISHED_EDIT_STATE);
    assert.equal(await count(page, '.rd-scrim'), 0);
    assert.equal(await count(page, '.render-modal'), 0);
    await show(page, { ...FINISHED_EDIT_STATE, modal: 0.5 });
    assert.deepEqual(await styleOf(page, '.rd-scrim', 'opacity'), ['0.5']);
    assert.deepEqual(await styleOf(page, '.render-modal', 'transform'), ['matrix(0.9825, 0, 0, 0.9825, 0, 0)']);
    assert.deepEqual(await styleOf(page, '.render-modal', 'width'), ['1000px']);
    await close(page, problems);
  });

  test('with a folder, then a gallery: the tick moves, the tiles light up in turn, the receipt follows', async () => {
    const { page, problems } = await openMockup(browser, server, { ...FINISHED_EDIT_STATE, modal: 1, dest: 'local' });
    const chosen = () => page.$$eval('.rd-card', (els) => els.map((e) => `${e.className}${e.querySelector('.rd-tick') ? ' ✓' : ''}`));
    assert.deepEqual(await chosen(), ['rd-card', 'rd-card on ✓']);
    assert.deepEqual(await styleOf(page, '.rd-tile', 'opacity'), Array(8).fill('0.55'));
    assert.equal(await text(page, '.rd-sub'), 'Rendered into a folder on this computer.');
    assert.deepEqual(await texts(page, '.rd-v'), ['JPEG · q92', 'Full resolution', 'sRGB', '…\\Local Export']);
    assert.equal(await text(page, '.modal-cta'), 'Render 24 as JPEG →');
    assert.equal(await count(page, '[data-t="cta"]'), 0);
    assert.equal(await count(page, '.rd-fine'), 0);
    assert.deepEqual(await texts(page, '.rd-file'), ['IMG_5271.jpg', 'IMG_5272.jpg', 'IMG_5273.jpg', 'IMG_5288.jpg']);
    assert.equal(await text(page, '.rd-safe'), '◐ Your RAW files are never modified');
    assert.equal(await count(page, '.rd-safe.pop'), 0);
    await mockupScreenshot(page, 'dialog-folder');

    await show(page, { ...FINISHED_EDIT_STATE, modal: 1, dest: 'local', hot: 'dest-gallery' });
    assert.deepEqual(await chosen(), ['rd-card hov', 'rd-card on ✓']);

    // Switch and freeze the tiles' transitions 200 ms in: the tiles whose
    // delay has passed are lighting up, the later ones still wait.
    const frozen = await page.evaluate((record) => {
      window.__mockup.show(record);
      const tiles = [...document.querySelectorAll('.rd-tile')];
      tiles.forEach((tile) => getComputedStyle(tile).opacity);
      const transitions = document
        .getAnimations()
        .filter((a) => tiles.includes(a.effect.target))
        .sort((a, b) => tiles.indexOf(a.effect.target) - tiles.indexOf(b.effect.target));
      transitions.forEach((a) => {
        a.pause();
        a.currentTime = 200;
      });
      const opacities = tiles.map((tile) => Number(getComputedStyle(tile).opacity));
      const timings = transitions.map((a) => [a.transitionProperty, a.effect.getTiming().delay, a.effect.getTiming().duration]);
      transitions.forEach((a) => a.play());
      return { opacities, timings };
    }, { ...FINISHED_EDIT_STATE, modal: 1, dest: 'gallery', hot: 'cta', safePop: true });
    assert.deepEqual(frozen.timings, [0, 45, 90, 135, 180, 225, 270, 315].map((delay) => ['opacity', delay, 300]));
    frozen.opacities.slice(0, 5).forEach((o, i) => assert.ok(o > 0.55 && o < 1, `tile ${i} at ${o}`));
    frozen.opacities.slice(1, 5).forEach((o, i) => assert.ok(o < frozen.opacities[i], `tile ${i + 1} behind tile ${i}`));
    assert.deepEqual(frozen.opacities.slice(5), [0.55, 0.55, 0.55]);
    await page.evaluate(() => window.__mockup.settle());
    assert.deepEqual(await chosen(), ['rd-card on ✓', 'rd-card']);
    assert.equal(await text(page, '.rd-sub'), 'Rendered locally, then uploaded to a gallery.');
    assert.deepEqual(await texts(page, '.rd-v'), ['JPEG · q95', 'Full resolution', 'sRGB', '…\\Rowan-Tilde-Barn-Gallery']);
    assert.equal(await text(page, '[data-t="cta"]'), 'Render & create gallery →');
    assert.ok((await page.$eval('[data-t="cta"]', (e) => e.className)).split(' ').includes('hot'));
    assert.match(await text(page, '.rd-fine'), /^Connected as \S+@\S+ · Disconnect$/);
    assert.equal(await count(page, '.rd-safe.pop'), 1);

    // Every tile lights up once its transition is over.
    await page.waitForFunction(() => [...document.querySelectorAll('.rd-tile')].every((tile) => getComputedStyle(tile).opacity === '1'));
    assert.deepEqual(await styleOf(page, '.rd-tile', 'opacity'), Array(8).fill('1'));
    await mockupScreenshot(page, 'dialog-gallery');
    await close(page, problems);
  });
});

// Centres of the targets in the current layout, from the element boxes.
const boxCentres = (page) =>
  page.evaluate(() => {
    const origin = document.querySelector('.wk').getBoundingClientRect();
    return Object.fromEntries(
      [...document.querySelectorAll('.wk [data-t]')].map((e) => {
        const b = e.getBoundingClientRect();
        return [e.dataset.t, { x: b.x - origin.x + b.width / 2, y: b.y - origin.y + b.height / 2 }];
      }),
    );
  });

function assertNear(measured, expected, names) {
  for (const name of names) {
    assert.ok(measured[name], `${name} is not measured`);
    const dx = Math.abs(measured[name].x - expected[name].x);
    const dy = Math.abs(measured[name].y - expected[name].y);
    // Offsets are whole pixels, and the dialog's 1 px border is outside the
    // offset chain, so a layout position may sit up to 2 px from the box centre.
    assert.ok(dx <= 2 && dy <= 2, `${name}: ${JSON.stringify(measured[name])} vs ${JSON.stringify(expected[name])}`);
  }
}

// Records that change the layout, one after another, as the walkthrough does.
const LAYOUTS = [
  BASE_STATE,
  { ...BASE_STATE, empty: true },
  { ...BASE_STATE, mode: 'cull' },
  CULL_RESULT,
  { ...FINISHED_EDIT_STATE, room: 'basic' },
  { ...FINISHED_EDIT_STATE, room: 'basic', modal: 1, dest: 'gallery' },
];

describe('target registry', () => {
  test('holds layout positions in the window\'s coordinates, measured after drawing when the layout changes', async () => {
    const { page, problems } = await openMockup(browser, server, BASE_STATE);
    assertNear(await targets(page), await boxCentres(page), ['tab-browse', 'tab-cull', 'tab-edit', 'render', 'deliver-rail']);

    // The frame that changes the layout still sees the old registry.
    const sameFrame = await page.evaluate((record) => {
      window.__mockup.show(record);
      return 'import' in window.WK_T;
    }, { ...BASE_STATE, empty: true });
    assert.equal(sameFrame, false);
    await page.evaluate(() => window.__mockup.settle());
    assertNear(await targets(page), await boxCentres(page), ['import', 'deliver-rail']);

    await show(page, { ...BASE_STATE, mode: 'cull' });
    assertNear(await targets(page), await boxCentres(page), ['smart', 'tab-cull']);

    await show(page, { ...FINISHED_EDIT_STATE, room: 'basic' });
    assertNear(await targets(page), await boxCentres(page), ['style-Hearth', 'sl-exposure', 'sl-contrast', 'room-detail', 'tab-edit']);
    const beforeRoom = await targets(page);
    assert.equal(beforeRoom['sl-sharpAmt'], undefined);

    // A room is not a layout change: its sliders wait for the next one.
    await show(page, { ...FINISHED_EDIT_STATE, room: 'detail' });
    assert.deepEqual(await targets(page), beforeRoom);
    await show(page, { ...FINISHED_EDIT_STATE, room: 'detail', modal: 1, dest: 'gallery' });
    const withDialog = await targets(page);
    assertNear(withDialog, await boxCentres(page), ['dest-gallery', 'cta', 'sl-sharpAmt']);

    // Targets missing from the new layout keep their last places.
    await show(page, BASE_STATE);
    const back = await targets(page);
    for (const name of ['import', 'smart', 'sl-exposure', 'dest-gallery', 'cta']) assert.deepEqual(back[name], withDialog[name] ?? beforeRoom[name]);
    await close(page, problems);
  });

  test('a camera transform around the window does not change the measured positions', async () => {
    const measureAll = async (camera) => {
      const { page, problems } = await openMockup(browser, server, LAYOUTS[0], camera);
      for (const record of LAYOUTS.slice(1)) await show(page, record, camera);
      const box = await page.$eval('.wk', (e) => e.getBoundingClientRect().width);
      const registry = await targets(page);
      await close(page, problems);
      return { box, registry };
    };
    const flat = await measureAll(null);
    const filmed = await measureAll({ z: 0.62, fx: 700, fy: 400 });
    assert.equal(flat.box, 1320);
    assert.ok(Math.abs(filmed.box - 1320 * 0.62) < 0.01);
    assert.ok(Object.keys(flat.registry).length > 30);
    assert.deepEqual(filmed.registry, flat.registry);
  });
});
