// The sample shoot: twelve photos drawn as CSS gradients, the film styles that
// tint them and the filter that turns adjustments into a CSS filter.

// name, highlight X %, highlight rgb, shade alpha, base angle, base colours
const FRAME_TABLE = [
  ['IMG_5271.CR3', 26, '255,236,198', 0.5, 188, '#f2c184', '#c47f45', '#4a2a14'],
  ['IMG_5272.CR3', 72, '255,228,186', 0.5, 192, '#e6ac6e', '#a86832', '#3a2211'],
  ['IMG_5273.CR3', 40, '255,244,214', 0.58, 184, '#dcab7c', '#8a552f', '#2e1c13'],
  ['IMG_5288.CR3', 66, '226,240,255', 0.5, 190, '#88a9c6', '#425d76', '#101822'],
  ['IMG_5289.CR3', 30, '214,234,255', 0.56, 194, '#7292ad', '#33485d', '#0d141b'],
  ['IMG_5301.CR3', 46, '255,250,238', 0.42, 186, '#f5ead9', '#b4a890', '#4d453a'],
  ['IMG_5302.CR3', 58, '255,252,246', 0.46, 190, '#f1e9d9', '#ada38c', '#524a3e'],
  ['IMG_5317.CR3', 32, '236,255,214', 0.54, 192, '#95a874', '#4b5b32', '#171f13'],
  ['IMG_5318.CR3', 68, '243,255,226', 0.5, 186, '#a6b482', '#56633b', '#1c2415'],
  ['IMG_5334.CR3', 38, '255,222,192', 0.5, 190, '#ea9a70', '#944932', '#301611'],
  ['IMG_5335.CR3', 62, '255,232,204', 0.56, 188, '#d38560', '#7e412a', '#28120f'],
  ['IMG_5347.CR3', 34, '255,242,216', 0.52, 194, '#dab085', '#84603d', '#281c14'],
];

// Three layers, top first: a soft highlight near the top, a shade towards the
// bottom and the base gradient.
export function frameBackground(x, highlight, shade, angle, c1, c2, c3) {
  return (
    `radial-gradient(72% 48% at ${x}% 12%, rgba(${highlight},0.72), transparent 64%), ` +
    `linear-gradient(180deg, transparent 48%, rgba(10,7,5,${shade}) 100%), ` +
    `linear-gradient(${angle}deg, ${c1} 0%, ${c2} 54%, ${c3} 100%)`
  );
}

export const WK_FRAMES = FRAME_TABLE.map(([name, ...layers]) => ({ name, bg: frameBackground(...layers) }));

export const frameAt = (i) => WK_FRAMES[((i % 12) + 12) % 12];

// Film styles in display order; keys not listed are 0.
export const WK_STYLE_ADJ = {
  Original: {},
  Celluloid: { temp: 14, contrast: 10, vibrance: -6 },
  Hearth: { temp: 46, exposure: 8, contrast: 14, vibrance: 8 },
  'First Light': { temp: 22, exposure: 14, contrast: -4 },
  Sunlit: { temp: 30, exposure: 16, vibrance: 10 },
  Muted: { contrast: -6, vibrance: -28 },
  Crimson: { temp: 34, contrast: 18, vibrance: 16 },
  Noir: { contrast: 22, vibrance: -100 },
  Overcast: { temp: -10, contrast: -8 },
  'Teal & Amber': { temp: 18, contrast: 12, vibrance: 12 },
  'Retro Coast': { temp: 24, contrast: -6, vibrance: -10 },
  Wanderlust: { temp: 20, exposure: 6, contrast: 8 },
};

export const STYLE_NAMES = Object.keys(WK_STYLE_ADJ);

// Only exposure, contrast, vibrance and warmth change the picture.
export function wkFilter(adj = {}) {
  const value = (key) => adj[key] ?? 0;
  const brightness = 1 + (value('exposure') / 100) * 0.5;
  const contrast = 1 + (value('contrast') / 100) * 0.4;
  const saturate = Math.max(0, 1 + value('vibrance') / 100);
  const sepia = Math.max(0, value('temp')) / 250;
  return (
    `brightness(${brightness.toFixed(3)}) contrast(${contrast.toFixed(3)}) ` +
    `saturate(${saturate.toFixed(3)}) sepia(${sepia.toFixed(3)})`
  );
}

// The film style's adjustments overlaid by the manual ones.
export function mergedAdjustments(style, adj) {
  return { ...(WK_STYLE_ADJ[style] ?? {}), ...(adj ?? {}) };
}
