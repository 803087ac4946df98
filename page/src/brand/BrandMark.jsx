// The monogram: a "T" and a squared "S" side by side, as one filled path.
const MONOGRAM =
  'M157 145H258V185H227V358H187V185H157Z' +
  'M270 145H362V183H308V232H362V358H270V320H324V270H270Z';

export function BrandMark({ size = 22, r = 82 }) {
  return (
    <svg
      class="brand-mark"
      width={size}
      height={size}
      viewBox="0 0 512 512"
      role="img"
      aria-label="Tessarine"
    >
      <rect width="512" height="512" rx={r} fill="#B87333" />
      <path d={MONOGRAM} fill="#1C2B1E" />
    </svg>
  );
}
