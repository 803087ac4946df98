import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { simulatedRun } from '../../src/dev/simulated-run.js';
import {
  APPLE_SILICON,
  DIST_DIR,
  accessibilityNodes,
  calls,
  emit,
  launchBrowser,
  openPage,
  screenshot,
  settle,
  startStaticServer,
} from './harness.js';

const SIZES = [
  { width: 1000, height: 744, scale: 1 },
  { width: 800, height: 744, scale: 0.8 },
];

const ERROR_RED = 'rgb(196, 90, 63)';

// Records of a real run, as the program sends them.
const RUN = simulatedRun('success').map((entry) => entry.record);
const PROVISIONAL = RUN[0];
const RELEASE_PLAN = RUN[1];
const DOWNLOADING = {
  state: 'running',
  step: 1,
  pct: 33.13,
  title: 'Downloading Tessarine Studio',
  detail: '312 MB of 700 MB · 8.4 MB/s · under a minute left',
};
const DONE = RUN.at(-1);
const FAILED = simulatedRun('failure').at(-1).record;

let server;
let browser;

before(async () => {
  server = await startStaticServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(options) {
  const opened = await openPage(browser, server, options);
  return opened;
}

const text = (page, selector) => page.locator(selector).innerText();
const segmentWidths = (page) =>
  page.$$eval('.pr-seg', (segments) => segments.map((s) => s.getBoundingClientRect().width));
const segmentFills = (page) =>
  page.$$eval('.pr-fill', (fills) => fills.map((f) => new DOMMatrix(getComputedStyle(f).transform).a));

function assertProportions(widths, weights) {
  const widthSum = widths.reduce((a, b) => a + b, 0);
  const weightSum = weights.reduce((a, b) => a + b, 0);
  assert.equal(widths.length, weights.length);
  widths.forEach((width, i) => {
    assert.ok(Math.abs(width / widthSum - weights[i] / weightSum) < 0.002, `segment ${i}: ${width} of ${widthSum}`);
  });
}

describe('built page', () => {
  test('is index.html, one module script and one style sheet, with no inline script and no simulation', async () => {
    const top = await readdir(DIST_DIR);
    assert.deepEqual(top.sort(), ['assets', 'index.html']);
    const assets = (await readdir(join(DIST_DIR, 'assets'))).sort();
    assert.equal(assets.length, 2);
    assert.match(assets[0], /^index-[\w-]+\.js$/);
    assert.match(assets[1], /^style-[\w-]+\.css$/);

    const html = await readFile(join(DIST_DIR, 'index.html'), 'utf8');
    const scripts = html.match(/<script\b[^>]*>[\s\S]*?<\/script>/g);
    assert.deepEqual(scripts, [`<script type="module" crossorigin src="/assets/${assets[0]}"></script>`]);
    assert.match(html, new RegExp(`<link rel="stylesheet"[^>]*href="/assets/${assets[1]}"`));
    assert.match(html, /<html lang="en">/);
    assert.match(html, /<title>Tessarine Studio — Setup<\/title>/);
    assert.match(html, /<div id="root"><\/div>/);

    const script = await readFile(join(DIST_DIR, 'assets', assets[0]), 'utf8');
    for (const devOnly of ['Looking up the current release', 'MB/s', 'simulated']) {
      assert.ok(!script.includes(devOnly), `the embedded script contains "${devOnly}"`);
    }
  });
});

describe('installer frame', () => {
  for (const { width, height, scale } of SIZES) {
    test(`before any event at ${width} × ${height}: seven empty segments, "Preparing", 0 %`, async () => {
      const { page, problems } = await open({ width, height });
      assert.deepEqual(await calls(page), ['platform_info', 'listen setup://progress', 'start_install']);

      const fit = await page.locator('.fit').boundingBox();
      assert.ok(Math.abs(fit.width - 1000 * scale) < 0.5 && Math.abs(fit.height - 744 * scale) < 0.5);
      assert.ok(Math.abs(fit.x - (width - fit.width) / 2) < 1 && Math.abs(fit.y - (height - fit.height) / 2) < 1);

      assert.equal(await text(page, '.pr-step'), 'Preparing');
      assert.equal(await text(page, '.pr-detail'), 'Checking this computer');
      assert.equal(await text(page, '.pr-pct'), '0');
      assertProportions(await segmentWidths(page), [2, 58, 3, 9, 21, 3, 4]);
      assert.deepEqual(await segmentFills(page), [0, 0, 0, 0, 0, 0, 0]);
      assert.equal(await text(page, '.ver'), 'Mac · Apple Silicon');
      assert.equal(await page.locator('.inst-video').count(), 1);
      const published = await page.evaluate(() =>
        ['SetupPage', 'InstallerFrame', 'ResultCard', 'ResultRow', 'BrandMark'].map((name) => typeof window[name])
          .concat([window.INITIAL_STEPS.map((s) => s.key).join(' '), window.READS_LINE]),
      );
      assert.deepEqual(published, [
        'function', 'function', 'function', 'function', 'function',
        'prepare download verify renderer models styles shortcuts',
        '.CR3 .NEF .ARW .RAF .ORF .RW2 .DNG + 19 more',
      ]);

      await screenshot(page, 'initial');
      assert.deepEqual(problems, []);
      assert.deepEqual(server.requests.filter((r) => !r.startsWith('/assets/') && r !== '/'), []);
      await page.close();
    });

    test(`while downloading at ${width} × ${height}: the release's steps, version, detail and fills`, async () => {
      const { page, problems } = await open({ width, height, platform: { ...APPLE_SILICON, channel: 'beta' } });
      await emit(page, PROVISIONAL);
      await emit(page, RELEASE_PLAN);
      assert.equal(await text(page, '.ver'), `${RELEASE_PLAN.version} · Mac · Apple Silicon · BETA`);
      // Every record replaces the last one whole: the version goes with the record that brought it.
      await emit(page, DOWNLOADING);
      assert.equal(await text(page, '.ver'), 'Mac · Apple Silicon · BETA');
      assert.equal(await text(page, '.pr-step'), 'Downloading Tessarine Studio');
      assert.equal(await text(page, '.pr-detail'), '312 MB of 700 MB · 8.4 MB/s · under a minute left');
      assert.equal(await text(page, '.pr-pct'), '33');
      const weights = RELEASE_PLAN.steps.map((s) => s.weight);
      assertProportions(await segmentWidths(page), weights);
      await screenshot(page, 'running');

      const total = weights.reduce((a, b) => a + b, 0);
      const start = (weights[0] / total) * 100;
      const expected = (33.13 - start) / ((weights[1] / total) * 100);
      const fills = await segmentFills(page);
      assert.equal(fills[0], 1);
      assert.ok(Math.abs(fills[1] - expected) < 1e-4, `${fills[1]} vs ${expected}`);
      assert.deepEqual(fills.slice(2), [0, 0, 0, 0, 0]);
      const transition = await page.$eval('.pr-fill', (f) => getComputedStyle(f).transition);
      assert.match(transition, /transform 0\.35s linear/);

      // An empty detail keeps the line's height.
      await emit(page, { state: 'running', step: 2, pct: 95, title: 'Checking the download is genuine', detail: '' });
      assert.equal(await page.locator('.pr-detail').textContent(), '\u00a0');
      assert.ok((await page.locator('.pr-detail').boundingBox()).height > 5);
      assertProportions(await segmentWidths(page), weights);

      // A list with other keys replaces the segments.
      await emit(page, { ...DOWNLOADING, steps: [{ key: 'a', title: 'A', weight: 1 }, { key: 'b', title: 'B', weight: 3 }] });
      assert.deepEqual(await page.$$eval('.pr-seg', (s) => s.map((e) => e.dataset.key)), ['a', 'b']);
      assertProportions(await segmentWidths(page), [1, 3]);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('the title bar is the drag region and its buttons minimise and close', async () => {
    const { page } = await open();
    assert.equal(await page.locator('.inst-tb[data-shell-drag-region]').count(), 1);
    assert.equal(await page.locator('.inst-brand[data-shell-drag-region]').count(), 1);
    await page.getByRole('button', { name: 'Minimize' }).click();
    await page.getByRole('button', { name: 'Close' }).click();
    assert.deepEqual((await calls(page)).slice(3), ['window minimize', 'close_setup']);
    await page.close();
  });

  test('"Cancel" pressed twice quickly asks the program once, then waits for the final record', async () => {
    const { page } = await open({ held: ['cancel_install'] });
    await emit(page, RELEASE_PLAN);
    const cancel = page.getByRole('button', { name: 'Cancel' });
    // Two clicks inside one task, before the page can re-render, then a real double click.
    await cancel.evaluate((button) => {
      button.click();
      button.click();
    });
    const box = await cancel.boundingBox();
    await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
    assert.deepEqual((await calls(page)).filter((c) => c === 'cancel_install'), ['cancel_install']);

    assert.equal(await cancel.isDisabled(), true);
    assert.equal(await cancel.evaluate((b) => getComputedStyle(b).opacity), '0.45');
    assert.equal(await cancel.evaluate((b) => getComputedStyle(b).cursor), 'default');
    // The title-bar buttons stay live while busy.
    assert.equal(await page.getByRole('button', { name: 'Minimize' }).isDisabled(), false);

    await settle(page, 'cancel_install', false, 'refused');
    await page.waitForFunction(() => !document.querySelector('.inst-acts button').hasAttribute('aria-disabled'));
    assert.equal(await text(page, '.pr-step'), 'Preparing', 'cancelling is only a request');

    await emit(page, { state: 'error', step: 0, pct: 0, title: 'Setup was cancelled', detail: 'Nothing was installed. You can close this window.', log: ['Preparing', 'Downloading Tessarine Studio'] });
    assert.equal(await page.locator('.inst-foot').count(), 0);
    assert.match(await text(page, '.rc-rows'), /Setup was cancelled[\s\S]*Nothing was installed\. You can close this window\./);
    await page.close();
  });

  test('every control is reached by keyboard with a visible focus', async () => {
    const { page } = await open();
    const seen = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(
        await page.evaluate(() => {
          const el = document.activeElement;
          const style = getComputedStyle(el);
          return { name: el.getAttribute('aria-label') ?? el.textContent, outline: style.outlineStyle, width: style.outlineWidth };
        }),
      );
    }
    assert.deepEqual(seen.map((s) => s.name), ['Minimize', 'Close', 'Cancel']);
    for (const s of seen) assert.ok(s.outline !== 'none' && s.width !== '0px', JSON.stringify(s));
    await page.keyboard.press('Enter');
    assert.ok((await calls(page)).includes('cancel_install'));
    await page.close();
  });

  // [button, record that shows it, its busy command]
  const WAITING = [
    ['Cancel', null, 'cancel_install'],
    ['Launch Tessarine Studio', DONE, 'launch_studio'],
  ];
  for (const [name, record, command] of WAITING) {
    test(`Enter on "${name}" keeps the focus there while ${command} is pending and after it settles`, async () => {
      const { page } = await open({ held: [command] });
      if (record) await emit(page, record);
      const button = page.getByRole('button', { name });
      const hasFocus = () => button.evaluate((b) => b === document.activeElement);
      // Settles once the button shows, or no longer shows, that it waits.
      const waitUntil = (busy) =>
        button.evaluate(
          (b, wanted) =>
            new Promise((resolve) => {
              const waiting = () => b.disabled || b.getAttribute('aria-disabled') === 'true';
              const check = () => (waiting() === wanted ? resolve() : requestAnimationFrame(check));
              check();
            }),
          busy,
        );
      await button.focus();
      await page.keyboard.press('Enter');
      await waitUntil(true);
      assert.equal(await hasFocus(), true);
      assert.equal(await button.isDisabled(), true, 'it says it is unavailable');
      await page.keyboard.press('Enter');
      assert.deepEqual((await calls(page)).filter((c) => c === command), [command], 'the second press is refused');

      await settle(page, command, false, 'refused');
      await waitUntil(false);
      assert.equal(await hasFocus(), true);
      await page.close();
    });
  }

  test('accessibility tree: the step title is a polite live region, the bar a progressbar', async () => {
    const { page } = await open();
    await emit(page, RELEASE_PLAN);
    await emit(page, DOWNLOADING);
    const nodes = await accessibilityNodes(page);
    const bar = nodes.find((n) => n.role === 'progressbar');
    assert.equal(bar.value, 33);
    assert.equal(bar.properties.valuemin, 0);
    assert.equal(bar.properties.valuemax, 100);
    const live = nodes.filter((n) => n.properties.live === 'polite');
    const liveTexts = await page.$$eval('[aria-live], [role=status]', (els) => els.map((e) => e.textContent));
    assert.ok(live.length >= 2);
    assert.deepEqual(liveTexts, ['Downloading Tessarine Studio', '']);
    // The percentage is not inside any live region.
    assert.equal(await page.locator('[aria-live] .pr-pct, [role=status] .pr-pct').count(), 0);
    const snapshot = await page.locator('.inst').ariaSnapshot();
    assert.match(snapshot, /progressbar "Installation progress"/);
    assert.match(snapshot, /button "Cancel"/);
    await page.close();
  });
});

describe('result card', () => {
  const LONG_PATH = `/Users/someone/Applications/${'Very Long Folder Name/'.repeat(8)}Tessarine Studio.app`;

  for (const { width, height } of SIZES) {
    test(`success at ${width} × ${height}: where it went, focus on launch, Enter launches`, async () => {
      const { page, problems } = await open({ width, height });
      for (const record of RUN) await emit(page, record);
      assert.equal(await page.locator('.inst-foot').count(), 0);
      assert.equal(await page.locator('.inst-stage .rc').count(), 1);
      assert.equal(await text(page, '.rc-kicker'), 'INSTALLED');
      assert.equal(await text(page, '.rc-h'), 'Tessarine Studio\nis on this computer.');
      const rows = await page.$$eval('.rc-row', (rs) => rs.map((r) => [r.children[0].textContent, r.children[1].textContent]));
      assert.deepEqual(rows, [
        ['Where it went', '/Applications/Tessarine Studio.app'],
        ['What is inside', 'renderer · Keenpick models · 28 styles'],
        ['Size on disk', '1.3 GB'],
        ['Reads', '.CR3 .NEF .ARW .RAF .ORF .RW2 .DNG + 19 more'],
      ]);
      assert.equal(await text(page, '.rc-card b'), 'Your RAW files never move.');
      assert.equal(await page.locator('.rc-chk').count(), 0, 'no checkbox without start at sign-in');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Launch Tessarine Studio ↵');
      assert.equal(await page.locator('[role=status]').textContent(), 'Tessarine Studio is installed');
      await screenshot(page, 'done');

      await page.keyboard.press('Enter');
      assert.deepEqual((await calls(page)).slice(3), ['launch_studio']);
      assert.deepEqual(problems, []);
      await page.close();
    });

    test(`failure at ${width} × ${height}: what happened, why, and the steps in order`, async () => {
      const { page, problems } = await open({ width, height });
      await emit(page, RELEASE_PLAN);
      await emit(page, FAILED);
      assert.equal(await text(page, '.rc-kicker'), 'STOPPED');
      assert.equal(await page.$eval('.rc-kicker', (k) => getComputedStyle(k).color), ERROR_RED);
      assert.equal(await text(page, '.rc-h'), 'The install stopped.');
      const rows = await page.$$eval('.rc-row', (rs) => rs.map((r) => [r.children[0].textContent, r.children[1].textContent]));
      assert.deepEqual(rows, [
        ['What happened', 'Setup could not finish'],
        ['Why', FAILED.detail],
        ['State on disk', 'Nothing half-installed — trying again starts that step over'],
      ]);
      assert.equal(await text(page, '.rc-side-label'), 'WHAT HAPPENED, IN ORDER');
      const lines = await page.$$eval('.rc-log li', (ls) =>
        ls.map((l) => [l.firstChild.textContent, getComputedStyle(l).color, l.querySelector('.sr-only')?.textContent ?? '']),
      );
      assert.deepEqual(lines.map((l) => l[0]), FAILED.log);
      assert.deepEqual(lines.map((l) => l[1] === ERROR_RED), [false, false, true]);
      // Not by colour alone: the failed step is also named, for a screen reader only.
      assert.deepEqual(lines.map((l) => l[2]), ['', '', ', failed at this step']);
      assert.equal(await page.locator('.btn-push.danger').textContent(), 'Try again');
      assert.equal(await page.locator('.rc-chk').count(), 0);
      await screenshot(page, 'error');
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('a long path wraps inside its column without widening the card', async () => {
    const { page } = await open();
    await emit(page, { ...DONE, path: LONG_PATH });
    const value = page.locator('.rc-row .rc-v').first();
    const valueBox = await value.boundingBox();
    const mainBox = await page.locator('.rc-main').boundingBox();
    const lineHeight = await value.evaluate((v) => parseFloat(getComputedStyle(v).lineHeight) || 11.5 * 1.2);
    assert.ok(valueBox.height > lineHeight * 1.5, 'the path takes more than one line');
    assert.ok(valueBox.x + valueBox.width <= mainBox.x + mainBox.width - 44 + 0.5);
    assert.equal(await page.$eval('.rc', (rc) => rc.scrollWidth <= rc.clientWidth), true);
    assert.equal(await page.$eval('.rc-side', (side) => side.getBoundingClientRect().width), 336);
    await screenshot(page, 'done-long-path');
    await page.close();
  });

  // A user who may not write to /Applications gets the copy in his own
  // folder; the record then says that an older copy stays there.
  for (const { width, height } of SIZES) {
    test(`an older copy left in /Applications at ${width} × ${height}: said in its row, the buttons still in view`, async () => {
      const { page, problems } = await open({ width, height });
      const detail = `${DONE.detail}. An older copy stays in /Applications.`;
      await emit(page, { ...DONE, path: '/Users/someone/Applications/Tessarine Studio.app', detail });
      const rows = await page.$$eval('.rc-row', (rs) => rs.map((r) => [r.children[0].textContent, r.children[1].textContent]));
      assert.deepEqual(rows[1], ['What is inside', detail]);
      const mainBox = await page.locator('.rc-main').boundingBox();
      for (const selector of ['.rc-rows', '.rc-actions']) {
        const box = await page.locator(selector).boundingBox();
        assert.ok(box.y + box.height <= mainBox.y + mainBox.height + 0.5, `${selector} stays inside the card`);
        assert.ok(box.x + box.width <= mainBox.x + mainBox.width + 0.5, `${selector} is no wider than the card`);
      }
      assert.equal(await page.$eval('.rc', (rc) => rc.scrollWidth <= rc.clientWidth), true);
      await screenshot(page, 'done-older-copy-stays');
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('while launching, every card button is disabled at 0.45 and the checkbox still toggles', async () => {
    const { page } = await open({ platform: { ...APPLE_SILICON, autostart: true }, held: ['launch_studio'] });
    await emit(page, DONE);
    await page.getByRole('button', { name: 'Launch Tessarine Studio' }).click();
    const buttons = await page.$$eval('.rc-actions button', (bs) =>
      bs.map((b) => [b.textContent, b.getAttribute('aria-disabled'), getComputedStyle(b).opacity, getComputedStyle(b).cursor]),
    );
    assert.deepEqual(buttons, [
      ['Launch Tessarine Studio ↵', 'true', '0.45', 'default'],
      ['Close', 'true', '0.45', 'default'],
    ]);
    // They stay focusable, so the page itself refuses a press.
    await page.locator('.rc-actions .btn-secondary').click({ force: true });
    await page.getByRole('button', { name: 'Launch Tessarine Studio' }).click({ force: true });
    assert.deepEqual((await calls(page)).slice(3), ['launch_studio']);

    const checkbox = page.locator('.rc-chk');
    assert.equal(await checkbox.innerText(), 'Open when I sign in to Windows');
    await checkbox.click();
    assert.equal(await checkbox.evaluate((c) => c.classList.contains('on')), true);
    assert.equal(await page.locator('.rc-chk .chk-box').textContent(), '✓');
    assert.equal(await page.$eval('.rc-chk .chk-box', (b) => getComputedStyle(b).backgroundColor), 'rgb(192, 122, 78)');
    await screenshot(page, 'done-busy');

    await settle(page, 'launch_studio', false, 'Tessarine Studio is not installed on this computer.');
    await page.waitForFunction(() => [...document.querySelectorAll('.rc-actions button')].every((b) => !b.hasAttribute('aria-disabled')));
    assert.equal(await page.locator('.rc-row').count(), 4, 'a failed launch shows nothing new');
    const setCalls = await page.evaluate(() => window.__test.calls.filter((c) => c.command === 'set_autostart').map((c) => c.args));
    assert.deepEqual(setCalls, [{ enabled: true }]);
    await page.close();
  });

  test('a refused start-at-sign-in switch returns the checkbox; the keyboard reaches it', async () => {
    const { page } = await open({ platform: { ...APPLE_SILICON, autostart: true }, autostartFailure: 'invalid args `enabled` for command `set_autostart`: refused' });
    await emit(page, DONE);
    await page.waitForFunction(() => document.activeElement.classList.contains('btn-push'));
    await page.keyboard.press('Tab'); // Close
    await page.keyboard.press('Tab'); // the checkbox
    const focusVisible = await page.$eval('.rc-chk .chk-box', (b) => getComputedStyle(b).outlineStyle);
    assert.notEqual(focusVisible, 'none');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__test.calls.some((c) => c.command === 'set_autostart'));
    // The refusal turns the switch back.
    await page.waitForFunction(() => !document.querySelector('.rc-chk input').checked);
    assert.equal(await page.locator('.rc-chk.on').count(), 0);
    assert.equal(await page.locator('.rc-chk input').isChecked(), false);
    await page.close();
  });

  test('a rejected start shows the error card with the rejection under "Why"', async () => {
    const { page, problems } = await open({ startFailure: 'Could not start the installation.' });
    await page.waitForSelector('.rc');
    const rows = await page.$$eval('.rc-row', (rs) => rs.map((r) => [r.children[0].textContent, r.children[1].textContent]));
    assert.deepEqual(rows.slice(0, 2), [
      ['What happened', 'Setup could not finish'],
      ['Why', 'Could not start the installation.'],
    ]);
    const lines = await page.$$eval('.rc-log li', (ls) => ls.map((l) => [l.textContent, getComputedStyle(l).color]));
    assert.deepEqual(lines, [['No steps were recorded.', ERROR_RED]]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('without a platform record: only the version in the title bar and no checkbox', async () => {
    const { page } = await open({ platform: null });
    await emit(page, RELEASE_PLAN);
    assert.equal(await text(page, '.ver'), RELEASE_PLAN.version);
    await emit(page, { ...DONE, path: undefined, size: undefined, detail: '' });
    const values = await page.$$eval('.rc-v', (vs) => vs.map((v) => v.textContent));
    assert.deepEqual(values.slice(0, 3), ['—', 'renderer · Keenpick models · 28 styles', '—']);
    assert.equal(await page.locator('.rc-chk').count(), 0);
    await page.close();
  });

  test('"Try again" reloads the page and starts the whole sequence afresh', async () => {
    const { page } = await open();
    await emit(page, FAILED);
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.waitForLoadState('load');
    await page.waitForFunction(() => window.__test && window.__test.listeners() > 0);
    assert.deepEqual(await calls(page), ['platform_info', 'listen setup://progress', 'start_install']);
    assert.equal(await text(page, '.pr-step'), 'Preparing');
    await page.close();
  });

  test('accessibility tree: the outcome is announced once and the heading names the card', async () => {
    const { page } = await open();
    await emit(page, FAILED);
    const nodes = await accessibilityNodes(page);
    const status = nodes.find((n) => n.role === 'status');
    assert.equal(status.properties.live, 'polite');
    assert.equal(await page.locator('[role=status]').textContent(), 'Setup could not finish');
    assert.ok(nodes.some((n) => n.role === 'heading' && n.name === 'The install stopped.' && n.properties.level === 1));
    assert.ok(nodes.some((n) => n.role === 'region' && n.name === 'The install stopped.'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'rc-heading');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Try again');
    const ring = await page.evaluate(() => getComputedStyle(document.activeElement).boxShadow);
    assert.match(ring, /rgb\(214, 138, 90\)/);
    const snapshot = await page.locator('.rc').ariaSnapshot();
    assert.match(snapshot, /heading "The install stopped\." \[level=1\]/);
    const items = FAILED.log.map((step) => `listitem: ${step}`);
    items[items.length - 1] += ', failed at this step';
    // The hidden words are a box of their own, which the snapshot sets apart by a space.
    assert.deepEqual(snapshot.match(/listitem: .*/g).map((item) => item.replace(' , ', ', ')), items);
    await page.close();
  });
});
