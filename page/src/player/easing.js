// Easing curves: each maps progress 0…1 to an eased 0…1. The Back and Elastic
// curves overshoot on purpose, so callers must not assume the result stays
// inside 0…1.

const BACK = 1.70158;
const BACK_IN_OUT = BACK * 1.525; // 2.5949095

export const Easing = Object.freeze({
  linear: (e) => e,
  easeInQuad: (e) => e * e,
  easeOutQuad: (e) => e * (2 - e),
  easeInOutQuad: (e) => (e < 0.5 ? 2 * e * e : -1 + (4 - 2 * e) * e),
  easeInCubic: (e) => e * e * e,
  easeOutCubic: (e) => (e - 1) ** 3 + 1,
  easeInOutCubic: (e) => (e < 0.5 ? 4 * e ** 3 : (e - 1) * (2 * e - 2) ** 2 + 1),
  easeInQuart: (e) => e ** 4,
  easeOutQuart: (e) => 1 - (e - 1) ** 4,
  easeInOutQuart: (e) => (e < 0.5 ? 8 * e ** 4 : 1 - 8 * (e - 1) ** 4),
  // NOTE: the exponential curves are pinned at their ends because 2^(-10)
  // is not 0: without the pins they would start or finish with a visible jump.
  easeInExpo: (e) => (e === 0 ? 0 : 2 ** (10 * (e - 1))),
  easeOutExpo: (e) => (e === 1 ? 1 : 1 - 2 ** (-10 * e)),
  easeInOutExpo: (e) => {
    if (e === 0) return 0;
    if (e === 1) return 1;
    return e < 0.5 ? 0.5 * 2 ** (20 * e - 10) : 1 - 0.5 * 2 ** (-20 * e + 10);
  },
  easeInSine: (e) => 1 - Math.cos((e * Math.PI) / 2),
  easeOutSine: (e) => Math.sin((e * Math.PI) / 2),
  easeInOutSine: (e) => -(Math.cos(Math.PI * e) - 1) / 2,
  easeOutBack: (e) => 1 + (BACK + 1) * (e - 1) ** 3 + BACK * (e - 1) ** 2,
  easeInBack: (e) => (BACK + 1) * e ** 3 - BACK * e * e,
  easeInOutBack: (e) =>
    e < 0.5
      ? ((2 * e) ** 2 * ((BACK_IN_OUT + 1) * 2 * e - BACK_IN_OUT)) / 2
      : ((2 * e - 2) ** 2 * ((BACK_IN_OUT + 1) * (2 * e - 2) + BACK_IN_OUT) + 2) / 2,
  easeOutElastic: (e) => {
    if (e === 0) return 0;
    if (e === 1) return 1;
    return 2 ** (-10 * e) * Math.sin(((10 * e - 0.75) * 2 * Math.PI) / 3) + 1;
  },
});
