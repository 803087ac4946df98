// The inspector's rooms in rail order, each with its slider groups.

const room = (id, name, short, icon, groups) => ({
  id,
  name,
  short,
  icon,
  groups: groups.map(([title, sliders]) => ({ title, sliders: sliders.map(([label, key]) => ({ label, key })) })),
});

export const WK_ROOMS = [
  room('basic', 'Light', 'Light', '☀', [
    ['White Balance', [['Temp', 'temp'], ['Tint', 'tint']]],
    ['Tone', [['Exposure', 'exposure'], ['Contrast', 'contrast'], ['Highlights', 'highlights'], ['Shadows', 'shadows'], ['Whites', 'whites'], ['Blacks', 'blacks']]],
    ['Presence', [['Texture', 'texture'], ['Clarity', 'clarity'], ['Dehaze', 'dehaze'], ['Vibrance', 'vibrance'], ['Saturation', 'saturation']]],
  ]),
  room('curve', 'Tone Curve', 'Curve', '∿', [
    ['Region', [['Highlights', 'pcHigh'], ['Lights', 'pcLight'], ['Darks', 'pcDark'], ['Shadows', 'pcShadow']]],
  ]),
  room('color', 'Color Mixer', 'Mixer', '◑', [
    ['Hue', [['Red', 'hueRed'], ['Orange', 'hueOrange'], ['Yellow', 'hueYellow'], ['Green', 'hueGreen']]],
    ['Saturation', [['Red', 'satRed'], ['Orange', 'satOrange'], ['Yellow', 'satYellow'], ['Green', 'satGreen']]],
  ]),
  room('grading', 'Color Grading', 'Grading', '◕', [
    ['Midtones', [['Hue', 'cgMidH'], ['Chroma', 'cgMidS'], ['Luminance', 'cgMidL']]],
    ['Global', [['Blending', 'cgBlend'], ['Balance', 'cgBalance']]],
  ]),
  room('calibration', 'Calibration', 'Calib', '⌗', [
    ['Shadows', [['Tint', 'calTint']]],
    ['Red Primary', [['Hue', 'redH'], ['Saturation', 'redS']]],
    ['Green Primary', [['Hue', 'grnH'], ['Saturation', 'grnS']]],
  ]),
  room('optics', 'Optics', 'Optics', '◎', [
    ['Lens Corrections', [['Distortion', 'dist'], ['Vignetting', 'lensVig']]],
    ['Defringe', [['Amount', 'defringe']]],
  ]),
  room('detail', 'Detail', 'Detail', '⊹', [
    ['Sharpening', [['Amount', 'sharpAmt'], ['Radius', 'sharpRad'], ['Detail', 'sharpDet'], ['Masking', 'sharpMask']]],
    ['Noise Reduction', [['Luminance', 'nrLum'], ['Color', 'nrCol']]],
  ]),
  room('effects', 'Effects', 'Effects', '◍', [
    ['Vignette', [['Amount', 'vigAmt'], ['Midpoint', 'vigMid'], ['Feather', 'vigFea']]],
    ['Grain', [['Amount', 'grainAmt'], ['Size', 'grainSize'], ['Roughness', 'grainRough']]],
  ]),
  room('masking', 'Masking', 'Masks', '⬒', [
    ['Local adjustments', [['Exposure', 'mExp'], ['Contrast', 'mCon'], ['Clarity', 'mCla']]],
  ]),
  room('retouch', 'Retouch', 'Retouch', '✚', [
    ['Spot removal', [['Size', 'spotSize'], ['Feather', 'spotFeather'], ['Opacity', 'spotOpacity']]],
  ]),
];

// A room id that is not in the list shows the first room's name and no panels.
export function roomView(id) {
  const found = WK_ROOMS.find((r) => r.id === id);
  return found ?? { ...WK_ROOMS[0], groups: [] };
}

// Shots in each stack of the sample shoot and why its keeper won.
export const BURST_REASONS = [
  { n: 5, reason: 'Sharpest eyes, cleanest expression' },
  { n: 4, reason: 'Best light on both faces' },
  { n: 3, reason: 'Only frame with no blink' },
  { n: 6, reason: 'Sharpest of the walk-out burst' },
  { n: 4, reason: 'Cleanest background separation' },
  { n: 2, reason: 'Better focus on the ring hand' },
];
