// Writes the demo's sample "Tessarine Studio.app": a real bundle layout with
// Contents/Info.plist and payload files in three stages (renderer, models,
// styles), plus the stage description that `tessarine-release publish` reads.
//
//   node make-bundle.mjs --out DIR --version VERSION [--scale 1.0]
//
// The payload is an AES-CTR key stream seeded by each file's path: the same
// bytes on every run, produced at memory speed, and no smaller after gzip, so
// the download takes visible time. A stamp file records what was made; a
// second call with the same arguments does nothing.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const MB = 1024 * 1024;
const GENERATOR = 1;  // bump when the layout below changes, so old bundles are remade

const STYLE_NAMES = [
  'Celluloid', 'Hearth', 'First Light', 'Teal & Amber', 'Harbour Fog', 'Silver Gelatin', 'Kodachrome Noon',
  'Late Bloom', 'Blue Hour', 'Paper Moon', 'Cinder', 'Orchard', 'Salt Flat', 'Night Market', 'Quiet Coast',
  'Golden Rail', 'Velvet', 'Frost', 'Lantern', 'Meadow', 'Slate', 'Sunday Print', 'Copperplate', 'Driftwood',
  'Neon Rain', 'Ash & Ivory', 'Matinee', 'Long Summer',
];

// Files of the bundle by stage: [path inside Contents, size in MB].
const RENDERER = [
  ['MacOS/Tessarine Studio', 46],
  ['Frameworks/TessarineRender.framework/Versions/A/TessarineRender', 58],
  ['Frameworks/libraw.24.dylib', 14],
  ['Frameworks/liblcms2.2.dylib', 3],
  ['Frameworks/darktable-core.dylib', 31],
  ['Frameworks/exiftool/lib/Image-ExifTool.bundle', 12],
];
const MODELS = [
  ['Resources/Models/keenpick-vision.mlmodelc/weights/weight.bin', 72],
  ['Resources/Models/keenpick-faces.mlmodelc/weights/weight.bin', 24],
  ['Resources/Models/keenpick-sharpness.mlmodelc/weights/weight.bin', 9],
];

function parseArguments(argv) {
  const options = { scale: 1 };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value for ${name}`);
    if (name === '--out') options.out = path.resolve(value);
    else if (name === '--version') options.version = value;
    else if (name === '--scale') options.scale = Number(value);
    else throw new Error(`unknown option ${name}`);
  }
  if (!options.out || !options.version) throw new Error('--out and --version are required');
  if (!(options.scale > 0)) throw new Error('--scale must be a positive number');
  return options;
}

function writeNoise(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const seed = crypto.createHash('sha256').update(path.relative(options.out, file)).digest();
  const cipher = crypto.createCipheriv('aes-128-ctr', seed.subarray(0, 16), seed.subarray(16, 32));
  const zeros = Buffer.alloc(4 * MB);
  const handle = fs.openSync(file, 'w');
  try {
    for (let left = bytes; left > 0; left -= zeros.length) {
      fs.writeSync(handle, cipher.update(zeros.subarray(0, Math.min(left, zeros.length))));
    }
  } finally {
    fs.closeSync(handle);
  }
}

function writeText(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

function infoPlist(version) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleDisplayName</key><string>Tessarine Studio</string>
  <key>CFBundleExecutable</key><string>Tessarine Studio</string>
  <key>CFBundleIdentifier</key><string>com.tessarine.studio</string>
  <key>CFBundleName</key><string>Tessarine Studio</string>
  <key>CFBundlePackageType</key><string>APPL</string>
  <key>CFBundleShortVersionString</key><string>${version}</string>
  <key>CFBundleVersion</key><string>${version}</string>
  <key>LSMinimumSystemVersion</key><string>12.0</string>
</dict>
</plist>
`;
}

// A film style as a small 3D lookup table; its numbers vary by style so that
// every file is different, as real styles are.
function cubeFile(name, index) {
  const size = 17;
  const lines = [`TITLE "${name}"`, `LUT_3D_SIZE ${size}`];
  for (let b = 0; b < size; b++) {
    for (let g = 0; g < size; g++) {
      for (let r = 0; r < size; r++) {
        const tint = (c, k) => Math.min(1, Math.max(0, c / (size - 1) + Math.sin(index * 7 + k + c) * 0.03));
        lines.push(`${tint(r, 0).toFixed(6)} ${tint(g, 1).toFixed(6)} ${tint(b, 2).toFixed(6)}`);
      }
    }
  }
  return lines.join('\n') + '\n';
}

function stageDescription() {
  return [
    { key: 'renderer', title: 'Unpacking the colour-managed renderer', detail: 'darktable · LibRaw · ExifTool',
      paths: ['Contents/MacOS', 'Contents/Frameworks'] },
    { key: 'models', title: 'Installing on-device intelligence',
      detail: 'Keenpick vision models — nothing is sent to a server', paths: ['Contents/Resources/Models'] },
    { key: 'styles', title: 'Loading film styles',
      detail: '28 looks — Celluloid, Hearth, First Light, Teal & Amber…' },
  ];
}

const options = parseArguments(process.argv.slice(2));
const bundle = path.join(options.out, 'Tessarine Studio.app');
const stampFile = path.join(options.out, 'bundle.stamp');
const stamp = JSON.stringify({ generator: GENERATOR, version: options.version, scale: options.scale });
if (fs.existsSync(stampFile) && fs.readFileSync(stampFile, 'utf8') === stamp && fs.existsSync(bundle)) {
  process.stdout.write(`sample bundle: kept ${bundle}\n`);
  process.exit(0);
}

fs.rmSync(stampFile, { force: true });
fs.rmSync(bundle, { recursive: true, force: true });
const contents = path.join(bundle, 'Contents');
writeText(path.join(contents, 'Info.plist'), infoPlist(options.version));
writeText(path.join(contents, 'PkgInfo'), 'APPL????');
for (const [file, mb] of [...RENDERER, ...MODELS]) {
  writeNoise(path.join(contents, file), Math.round(mb * MB * options.scale));
}
// A framework's usual links: they take no room and count for nothing.
const framework = path.join(contents, 'Frameworks/TessarineRender.framework');
fs.symlinkSync('A', path.join(framework, 'Versions/Current'));
fs.symlinkSync('Versions/Current/TessarineRender', path.join(framework, 'TessarineRender'));
STYLE_NAMES.forEach((name, index) => {
  writeText(path.join(contents, 'Resources/Styles', `${name}.cube`), cubeFile(name, index));
  writeNoise(path.join(contents, 'Resources/Styles/Previews', `${name}.heic`), Math.round(0.4 * MB * options.scale));
});
writeText(path.join(options.out, 'stages.json'), JSON.stringify(stageDescription(), null, 2) + '\n');
fs.writeFileSync(stampFile, stamp);
process.stdout.write(`sample bundle: made ${bundle}\n`);
