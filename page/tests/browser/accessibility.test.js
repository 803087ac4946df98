// The page checked the way an audit with assistive needs in mind would: axe-core
// with the WCAG 2.0 and 2.1 A and AA rules in the running, done and error
// states, at the default and at the more-contrast setting, and the
// accessibility tree of the running page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { simulatedRun } from '../../src/dev/simulated-run.js';
import { PAGE_DIR, emit, launchBrowser, openPage, startStaticServer } from './harness.js';

const AXE_SOURCE = await readFile(createRequire(`${PAGE_DIR}package.json`).resolve('axe-core/axe.min.js'), 'utf8');
const WCAG_A_AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// The mock-up window's own small print is an incidental part of a picture
// that is hidden from assistive technology.
const MOCKUP_WINDOW = '.inst-video .wk';

const RUN = simulatedRun('success').map((entry) => entry.record);
const DONE = RUN.at(-1);
const FAILED = simulatedRun('failure').at(-1).record;

// [state, records that lead to it, texts under 4.5:1 by default]
const STATES = [
  ['running', RUN.slice(0, 3), ['.ver', '.pr-detail', '.inst-note']],
  ['done', [DONE], ['.ver', '.rc-row .rc-k']],
  ['error', [FAILED], ['.ver', '.rc-kicker', '.rc-row .rc-k', '.btn-push.danger', '.rc-side-label', '.rc-log li', '.rc-log .bad']],
];

// The theme's own colours that stay under 4.5:1 by default, on purpose: the
// more-contrast setting lifts each of them. [text, background]
const ACCEPTED_AT_DEFAULT = [
  ['#6c6c73', '#171719'], // faint on the title bar: the version line
  ['#6c6c73', '#1b1b1e'], // faint on the footer: detail line and note
  ['#6c6c73', '#141416'], // faint on the card: the rows' labels
  ['#6c6c73', '#0e0e0f'], // faint on the side panel: the log
  ['#c45a3f', '#141416'], // error red on the card: "Stopped"
  ['#c45a3f', '#0e0e0f'], // error red on the side panel: the failed step
  ['#ffffff', '#c45a3f'], // white on error red: "Try again"
];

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

async function openIn(t, contrast, records) {
  const { page } = await openPage(browser, server);
  t.after(() => page.close());
  await page.emulateMedia({ contrast });
  for (const record of records) await emit(page, record);
  if (records.at(-1)?.state !== 'running' && records.length > 0) await page.waitForSelector('.rc');
  return page;
}

// The violations, and which of the `watched` texts (selectors) the contrast
// rule judged and passed.
// NOTE: axe is evaluated through the browser's debugging connection, which the
// page's policy against inline scripts does not cover.
async function runAxe(page, { runOnly = { type: 'tag', values: WCAG_A_AA }, watched = [] } = {}) {
  await page.evaluate(AXE_SOURCE);
  return page.evaluate(
    async ([exclude, runOnly, selectors]) => {
      const result = await window.axe.run({ exclude: [[exclude]] }, { runOnly, elementRef: true });
      const judged = new Set(result.passes.filter((rule) => rule.id === 'color-contrast').flatMap((rule) => rule.nodes.map((node) => node.element)));
      return {
        violations: result.violations.map(({ id, nodes }) => ({ id, nodes: nodes.map(({ target, any }) => ({ target, any: [{ data: any[0]?.data }] })) })),
        passed: selectors.filter((selector) => {
          const elements = [...document.querySelectorAll(selector)];
          return elements.length > 0 && elements.every((element) => judged.has(element));
        }),
      };
    },
    [MOCKUP_WINDOW, runOnly, watched],
  );
}

const describeNodes = (rule) =>
  rule.nodes.map((node) => `${rule.id} ${node.target.join(' ')} ${JSON.stringify(node.any[0]?.data ?? '')}`);

const isAccepted = (node) => {
  const { fgColor, bgColor } = node.any[0]?.data ?? {};
  return ACCEPTED_AT_DEFAULT.some(([text, background]) => text === fgColor && background === bgColor);
};

describe('axe-core, WCAG 2.0 and 2.1 A and AA', () => {
  for (const [state, records, lifted] of STATES) {
    test(`${state}, more contrast: no violation, and the lifted texts measured and passed`, async (t) => {
      const page = await openIn(t, 'more', records);
      const result = await runAxe(page, { watched: lifted });
      assert.deepEqual(result.violations.flatMap(describeNodes), []);
      assert.deepEqual(result.passed, lifted);
    });

    test(`${state}, default: only the theme's own colours listed as accepted`, async (t) => {
      const page = await openIn(t, 'no-preference', records);
      const result = await runAxe(page);
      const others = result.violations.flatMap((rule) =>
        describeNodes({ ...rule, nodes: rule.nodes.filter((node) => rule.id !== 'color-contrast' || !isAccepted(node)) }),
      );
      assert.deepEqual(others, []);
      assert.ok(result.violations.some((rule) => rule.id === 'color-contrast'), 'the accepted contrasts were seen');
    });
  }

  test('the contrast check can fail: a deliberately faint text is caught', async (t) => {
    const page = await openIn(t, 'more', RUN.slice(0, 3));
    // The page fills the window, so axe finds boxes to judge.
    const heights = await page.evaluate(() => [document.documentElement, document.body].map((e) => e.getBoundingClientRect().height));
    assert.deepEqual(heights, [744, 744]);
    await page.$eval('.inst-note', (note) => {
      const faint = document.createElement('span');
      faint.id = 'too-faint';
      faint.style.color = '#35353a';
      faint.textContent = 'Barely there';
      note.append(faint);
    });
    const result = await runAxe(page, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    const caught = result.violations.flatMap((rule) => rule.nodes.map((node) => node.target.join(' ')));
    assert.deepEqual(caught, ['#too-faint']);
  });
});

describe('more contrast', () => {
  test('the secondary button\'s focus ring is drawn as boldly as the primary\'s', async (t) => {
    const ringOf = async (page, selector) => {
      await page.locator(selector).focus();
      // Focus moved by the keyboard shows the ring; set by script it may not.
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      return page.evaluate(() => [document.activeElement.textContent, getComputedStyle(document.activeElement).boxShadow]);
    };
    const more = await openIn(t, 'more', [DONE]);
    const [primary, secondary] = [await ringOf(more, '.rc-actions .btn-push'), await ringOf(more, '.rc-actions .btn-secondary')];
    assert.deepEqual([primary[0], secondary[0]], ['Launch Tessarine Studio ↵', 'Close']);
    assert.match(primary[1], /rgb\(214, 138, 90\) 0px 0px 0px 4px/);
    assert.equal(secondary[1], primary[1]);

    const plain = await openIn(t, 'no-preference', [DONE]);
    const [, ring] = await ringOf(plain, '.rc-actions .btn-secondary');
    assert.equal(ring, 'none', 'by default the secondary button only turns its border copper');
  });
});

// Backend ids of the stage area and of everything inside it, from the whole
// document tree.
function stageNodeIds(root) {
  const ids = new Set();
  const collect = (node) => {
    ids.add(node.backendNodeId);
    for (const child of [...(node.children ?? []), ...(node.contentDocument ? [node.contentDocument] : [])]) collect(child);
  };
  const find = (node) => {
    const classIndex = node.attributes?.indexOf('class') ?? -1;
    if (classIndex >= 0 && node.attributes[classIndex + 1].split(' ').includes('inst-video')) collect(node);
    else node.children?.forEach(find);
  };
  find(root);
  return ids;
}

describe('accessibility tree of the running page', () => {
  test('holds nothing of the stage: the walkthrough is a picture', async (t) => {
    const page = await openIn(t, 'no-preference', RUN.slice(0, 3));
    await page.waitForSelector('.inst-video .wt-frame .cap');
    const session = await page.context().newCDPSession(page);
    const { root } = await session.send('DOM.getDocument', { depth: -1, pierce: true });
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    await session.detach();

    const stage = stageNodeIds(root);
    assert.ok(stage.size > 100, `the stage holds ${stage.size} nodes`);
    const exposed = nodes.filter((node) => !node.ignored && stage.has(node.backendDOMNodeId));
    assert.deepEqual(exposed.map((node) => `${node.role?.value} "${node.name?.value ?? ''}"`), []);
    // What is left: the title bar's mark is the only image, and no heading interrupts the footer.
    const shown = nodes.filter((node) => !node.ignored).map((node) => node.role?.value);
    assert.deepEqual([shown.filter((role) => role === 'image').length, shown.includes('heading')], [1, false]);
  });
});
