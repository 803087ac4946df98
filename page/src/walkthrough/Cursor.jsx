// The animated pointer, drawn in the window's coordinates inside the camera.
// NOTE: it is placed with transforms rather than left/top, so that moving it
// on every frame never asks the browser for a new layout.

const ARROW = 'M2 1.4 L2 17.6 L6.4 13.6 L9.2 20 L12.4 18.6 L9.6 12.4 L15.4 12.1 Z';

// The ring grows from 0.35 to 1.25 while the click pulse decays.
export const ringScale = (click) => 0.35 + (1 - click) * 0.9;

// A click presses the arrow in by up to 16 %.
export const arrowScale = (click, scale) => scale * (1 - click * 0.16);

export function Cursor({ x, y, click = 0, opacity = 1, scale = 1 }) {
  return (
    <>
      {click > 0 && (
        <div
          class="click-ring"
          style={{ opacity: click * 0.85, transform: `translate(${x - 20}px, ${y - 20}px) scale(${ringScale(click)})` }}
        />
      )}
      <svg
        class="cursor"
        width="22"
        height="22"
        viewBox="0 0 22 22"
        style={{ opacity, transform: `translate(${x - 3}px, ${y - 2}px) scale(${arrowScale(click, scale)})` }}
      >
        <path d={ARROW} fill="#f7f7f8" stroke="#141416" stroke-width="1.1" stroke-linejoin="round" />
      </svg>
    </>
  );
}
