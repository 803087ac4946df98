export const FRAME_WIDTH = 1000;
export const FRAME_HEIGHT = 744;

// The frame is shrunk by the tighter ratio to fit the window, never enlarged.
export function fitScale(windowWidth, windowHeight) {
  return Math.min(1, windowWidth / FRAME_WIDTH, windowHeight / FRAME_HEIGHT);
}
