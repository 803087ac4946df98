import { useEffect, useState } from 'preact/hooks';
import { fitScale, FRAME_HEIGHT, FRAME_WIDTH } from '../rules/fit.js';
import { InstallerFrame } from './InstallerFrame.jsx';

function currentScale() {
  return fitScale(window.innerWidth, window.innerHeight);
}

// `stage` is what the stage area shows while the installation runs: the
// walkthrough player once it exists.
export function SetupPage({ stage = null }) {
  const [scale, setScale] = useState(currentScale);

  useEffect(() => {
    const onResize = () => setScale(currentScale());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  return (
    <div class="desk">
      <div class="fit" style={{ width: `${FRAME_WIDTH * scale}px`, height: `${FRAME_HEIGHT * scale}px` }}>
        <div class="fit-inner" style={{ transform: `scale(${scale})` }}>
          <InstallerFrame stage={stage} />
        </div>
      </div>
    </div>
  );
}
