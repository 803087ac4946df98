// Shows the setup program's headless records as they come, then a summary:
// where the bundle went, its size, and how long each step took.
//
//   tessarine-setup --install | node show-progress.mjs [--records FILE] [--json]
//
// On a terminal the current step is one line rewritten in place and every
// finished step stays behind as a line of its own; elsewhere each record is
// one line. --json prints the records exactly as they came instead. --records
// keeps a copy of every record line in FILE.
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

function parseArguments(argv) {
  const options = { json: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--json') options.json = true;
    else if (argv[i] === '--records' && i + 1 < argv.length) options.records = argv[++i];
    else throw new Error(`unknown option ${argv[i]}`);
  }
  return options;
}

const options = parseArguments(process.argv.slice(2));
const live = process.stdout.isTTY && !options.json;
// NOTE: a terminal of unknown size reports 0 columns.
const width = () => Math.max(40, (process.stdout.columns || 100) - 1);
const started = performance.now();
const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;
const clip = (text) => (text.length > width() ? text.slice(0, width() - 1) + '…' : text);
const percent = (pct) => `${String(Math.floor(pct)).padStart(3)}%`;
const recordsFile = options.records ? fs.openSync(options.records, 'w') : null;

// One entry per step reached, in order: its title, when it was first seen and
// the last detail line it showed.
const steps = [];
let finalRecord = null;
let version = '';
let unreadable = 0;

function stepLine(step, mark) {
  const took = step.end === undefined ? '' : seconds(step.end - step.start).padStart(7);
  return clip(`  ${mark} ${step.title.padEnd(40)}${took}  ${step.detail}`);
}

function closeCurrentStep(now) {
  const current = steps.at(-1);
  if (!current || current.end !== undefined) return;
  current.end = now;
  if (live) process.stdout.write(`\r\x1b[K${stepLine(current, '✓')}\n`);
}

function show(record, line) {
  const now = performance.now() - started;
  if (options.json) {
    process.stdout.write(line + '\n');
  }
  if (record.version) version = record.version;
  if (record.state !== 'running') {
    closeCurrentStep(now);
    finalRecord = { ...record, at: now };
    return;
  }
  const current = steps.at(-1);
  if (!current || current.title !== record.title) {
    closeCurrentStep(now);
    steps.push({ title: record.title, start: now, detail: record.detail });
  } else {
    current.detail = record.detail;
  }
  if (live) {
    process.stdout.write(`\r\x1b[K${clip(`[${percent(record.pct)}] ${record.title} · ${record.detail}`)}`);
  } else if (!options.json) {
    process.stdout.write(`[${percent(record.pct)}] ${record.title} · ${record.detail}\n`);
  }
}

// Regular files only, links not followed: the way the setup program measures.
function treeSize(folder) {
  let bytes = 0;
  let files = 0;
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) {
      const inner = treeSize(full);
      bytes += inner.bytes;
      files += inner.files;
    } else if (entry.isFile()) {
      bytes += fs.statSync(full).size;
      files += 1;
    }
  }
  return { bytes, files };
}

function summary() {
  const out = [];
  if (!finalRecord) {
    out.push('', 'The setup program ended without a final record.');
    return out;
  }
  out.push('');
  if (finalRecord.state === 'done') {
    out.push(`${finalRecord.title}${version ? ` (version ${version})` : ''} in ${seconds(finalRecord.at)}`);
    out.push(`  where  ${finalRecord.path}`);
    let size = finalRecord.size;
    try {
      const measured = treeSize(finalRecord.path);
      size += ` (${measured.bytes.toLocaleString('en')} bytes in ${measured.files} files)`;
    } catch (error) {
      size += ` (could not measure it here: ${error.message})`;
    }
    out.push(`  size   ${size}`);
  } else {
    out.push(`${finalRecord.title}: ${finalRecord.detail}`);
    if (finalRecord.log) out.push(`  steps reached: ${finalRecord.log.join(' → ')}`);
  }
  out.push('  time per step:');
  for (const step of steps) out.push(`    ${step.title.padEnd(40)}${seconds(step.end - step.start).padStart(7)}`);
  return out;
}

const input = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of input) {
  if (recordsFile !== null) fs.writeSync(recordsFile, line + '\n');
  let record;
  try {
    record = JSON.parse(line);
  } catch {
    unreadable += 1;
    process.stdout.write(`${live ? '\r\x1b[K' : ''}(not a record) ${line}\n`);
    continue;
  }
  show(record, line);
}
closeCurrentStep(performance.now() - started);
if (unreadable > 0) process.stdout.write(`${unreadable} line(s) were not progress records\n`);
process.stdout.write(summary().join('\n') + '\n');
