// The virtual camera: moves the whole mock window with one transform, so
// zooming never lays the window out again.
export const WINDOW_WIDTH = 1320;
export const WINDOW_HEIGHT = 860;
const STAGE_CENTRE_X = 640;
const STAGE_CENTRE_Y = 360;

// Shows the focus point (fx, fy) of the window at the stage's centre, z times
// its size.
export function cameraTransform(z, fx, fy) {
  return `translate(${STAGE_CENTRE_X - fx * z}px, ${STAGE_CENTRE_Y - fy * z}px) scale(${z})`;
}

export function Camera({ z, fx, fy, children }) {
  return (
    <div
      class="wt-camera"
      style={{
        position: 'absolute',
        left: 0,
        top: 0,
        width: `${WINDOW_WIDTH}px`,
        height: `${WINDOW_HEIGHT}px`,
        transformOrigin: '0 0',
        transform: cameraTransform(z, fx, fy),
      }}
    >
      {children}
    </div>
  );
}
