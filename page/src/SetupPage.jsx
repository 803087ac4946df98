import { useEffect, useState } from 'preact/hooks';
import { fitScale, FRAME_HEIGHT, FRAME_WIDTH } from './rules/fit.js';
import { InstallerFrame } from './InstallerFrame.jsx';
import { Walkthrough } from './walkthrough/Walkthrough.jsx';

function currentScale() {
  return fitScale(window.innerWidth, window.innerHeight);
}

// The stage area plays the walkthrough while the installation runs.
export function SetupPage() {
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
          <InstallerFrame stage={<Walkthrough />} />
        </div>
      </div>
    </div>
  );
}
