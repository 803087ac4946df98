// A page that draws the studio window from whatever state record a test hands
// it, optionally inside a camera transform like the walkthrough's. Built only
// for the tests and the dev server (/tests/browser/mockup-harness/index.html,
// then window.__mockup.show(record) in the console), never into the embedded page.
import { render } from 'preact';
import '../../../src/styles/theme.css';
import '../../../src/mockup/mockup.css';
import { publishPageNames } from '../../../src/index.js';
import { StudioWindow } from '../../../src/mockup/StudioWindow.jsx';
import { cameraTransform } from '../../../src/walkthrough/Camera.jsx';

publishPageNames(window);

function Camera({ camera, children }) {
  if (!camera) return children;
  const transform = cameraTransform(camera.z, camera.fx, camera.fy);
  return (
    <div class="harness-camera" style={{ position: 'absolute', left: 0, top: 0, transformOrigin: '0 0', transform }}>
      {children}
    </div>
  );
}

const root = document.getElementById('root');

window.__mockup = {
  show(record, camera = null) {
    render(
      <Camera camera={camera}>
        <StudioWindow state={record} />
      </Camera>,
      root,
    );
  },
  // Resolves once effects queued by the last drawing have run. Preact runs
  // them from a timer that it sets in the next animation frame (or earlier,
  // from its fallback timer); a timer set later in that frame fires after it.
  settle: () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))),
};
