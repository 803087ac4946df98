// Added to the setup page for bench/window_fps only, never shipped: counts
// the page's animation frames and reports the count once a second on the
// console, which the probe build writes to standard output.
(() => {
  let frames = 0;
  const count = () => {
    frames += 1;
    requestAnimationFrame(count);
  };
  requestAnimationFrame(count);
  setInterval(() => console.log(`FRAMES ${frames} ${Math.round(performance.now())}`), 1000);
})();
