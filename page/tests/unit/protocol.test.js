import { describe, expect, it } from 'vitest';
// Written by the engine's own tests from the records it really sends.
import SAMPLE from '../../src/dev/protocol-sample.json' with { type: 'json' };
import { INITIAL_STEPS } from '../../src/steps.js';
import { resultRows } from '../../src/rules/result.js';
import { overallPct, simulatedRun } from '../../src/dev/simulated-run.js';
import { formatSize, speedText, timeLeftText } from '../../src/dev/transfer-texts.js';

const { run: RUN, rules: RULES } = SAMPLE;
const records = (scenario) => simulatedRun(scenario).map((entry) => entry.record);

describe('the page and the engine speak the same protocol', () => {
  it("lists the engine's steps before its first record, under the page's own name for the last", () => {
    const engine = RUN.first.steps;
    expect(INITIAL_STEPS.map((step) => step.key)).toEqual(engine.map((step) => step.key));
    // Until the engine's list arrives, the page's own list calls the last step
    // "Creating shortcuts" where the engine says "Adding to Applications", and
    // weighs the steps in whole shares of 100: the engine's first plan counts
    // the unknown download as one byte, which would show as no segment at all.
    const pageTitles = { shortcuts: 'Creating shortcuts' };
    expect(INITIAL_STEPS.map((step) => step.title)).toEqual(engine.map((step) => pageTitles[step.key] ?? step.title));
  });

  it("falls back on the engine's done detail when a done record has none", () => {
    const inside = resultRows({ state: 'done' }).find(([label]) => label === 'What is inside');
    expect(inside[1]).toBe(RUN.done.detail);
  });
});

describe("the simulated program plays by the engine's rules", () => {
  it.each(RULES.percentage)('step %i at %d is %d %', (step, fraction, pct) => {
    expect(overallPct(RUN.release.steps, step, fraction)).toBe(pct);
  });

  it.each(RULES.format_size)('sizes %d bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each(RULES.speed_text)('writes %d bytes per second as %s', (rate, text) => {
    expect(speedText(rate)).toBe(text);
  });

  it.each(RULES.time_left_text)('at %d bytes per second, %i bytes take %s', (rate, remaining, text) => {
    expect(timeLeftText(rate, remaining)).toBe(text);
  });

  it("plays the engine's own records around the download it plays itself", () => {
    const downloading = (record) => record.state === 'running' && record.step === 1;
    expect(records('success').filter((record) => !downloading(record))).toEqual([
      RUN.first, RUN.release, RUN.verifying, RUN.verified, ...RUN.unpacking, RUN.placing, RUN.done,
    ]);
    expect(records('failure').at(-1)).toEqual(RUN.error);
    // Cancelled during the download: the log holds the two steps reached.
    const { log: engineLog, ...engineCancelled } = RUN.cancelled;
    const { log, ...cancelled } = records('cancel').at(-1);
    expect(cancelled).toEqual(engineCancelled);
    expect(log).toEqual([...engineLog, RUN.release.steps[1].title]);
  });
});
