import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { createClock } from './clock.js';
import { TimelineContext } from './context.js';
import { numberOr, switchOn } from './inputs.js';
import { keyAction } from './keys.js';
import { stageScale } from './layout.js';
import { DEFAULT_STORAGE_KEY, pageStorage, readStoredTime, storedTimeKey, writeStoredTime } from './stored-time.js';
import { PlaybackBar } from './PlaybackBar.jsx';
import { restWhileHidden } from './visibility.js';

const FONT = 'Inter, system-ui, sans-serif';

const ROOT_STYLE = {
  position: 'absolute',
  inset: 0,
  display: 'flex',
  flexDirection: 'column',
  alignItems: 'center',
  background: '#0a0a0a',
  fontFamily: FONT,
};

const SCENE_AREA_STYLE = {
  flex: '1 1 0',
  minHeight: 0,
  width: '100%',
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  overflow: 'hidden',
};

// Keeps the scale in step with the root's size: measured once at mount, then
// only when the root or the window is resized, never per frame.
function useFitScale(rootRef, width, height) {
  const [scale, setScale] = useState(1);
  useLayoutEffect(() => {
    const root = rootRef.current;
    const fit = (rootWidth, rootHeight) => setScale(stageScale(rootWidth, rootHeight, width, height));
    // NOTE: client sizes, not bounding boxes: the installer frame scales the
    // whole page with a transform, and the root's own layout size is what counts.
    const measure = () => fit(root.clientWidth, root.clientHeight);
    measure();
    const observer = typeof ResizeObserver === 'function'
      ? new ResizeObserver(([entry]) => fit(entry.contentRect.width, entry.contentRect.height))
      : null;
    observer?.observe(root);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [rootRef, width, height]);
  return scale;
}

// A fixed-size scene surface scaled to fit its container, with a clock that
// runs on animation frames and survives reloads, keys to drive it and a
// control strip underneath.
export function Stage({
  width: widthInput,
  height: heightInput,
  duration: durationInput,
  background = '#f6f4ef',
  loop: loopInput,
  autoplay: autoplayInput,
  playback = null,
  storageKey = DEFAULT_STORAGE_KEY,
  children,
}) {
  const width = numberOr(widthInput, 1280);
  const height = numberOr(heightInput, 720);
  const duration = numberOr(durationInput, 10);
  const settings = { duration, loop: switchOn(loopInput), playback };

  // The clock holds the time; every change it reports re-renders the stage.
  const [, rerender] = useState(null);
  const [preview, setPreview] = useState(null);
  const clockRef = useRef(null);
  if (clockRef.current === null) {
    const storage = pageStorage();
    const key = storedTimeKey(storageKey);
    clockRef.current = createClock({
      time: readStoredTime(storage, key, duration),
      playing: switchOn(autoplayInput),
      settings,
      onTime: (time) => writeStoredTime(storage, key, time),
      onChange: rerender,
    });
  }
  const clock = clockRef.current;
  clock.configure(settings);

  useEffect(() => {
    clock.attach();
    return () => clock.dispose();
  }, [clock]);

  useEffect(() => restWhileHidden(clock), [clock]);

  useEffect(() => {
    const onKey = (event) => {
      const { time } = clock.state;
      const action = keyAction(event, time, duration);
      if (!action) return;
      if (action.preventDefault) event.preventDefault();
      if (action.toggle) clock.setPlaying(!clock.state.playing);
      if (action.time !== undefined) clock.setTime(action.time);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [clock, duration]);

  const rootRef = useRef(null);
  const scale = useFitScale(rootRef, width, height);

  const { time, playing } = clock.state;
  const timeline = useMemo(
    () => ({ time: preview ?? time, duration, playing, setTime: clock.setTime, setPlaying: clock.setPlaying }),
    [preview, time, duration, playing, clock],
  );

  return (
    <div ref={rootRef} data-vantile-starter="animations-v2" style={ROOT_STYLE}>
      <div style={SCENE_AREA_STYLE}>
        <svg
          width={width}
          height={height}
          viewBox={`0 0 ${width} ${height}`}
          style={{
            flexShrink: 0,
            boxShadow: '0 20px 60px rgba(0,0,0,0.4)',
            transform: `scale(${scale})`,
            transformOrigin: 'center',
          }}
        >
          <foreignObject x="0" y="0" width={width} height={height}>
            <div style={{ width: `${width}px`, height: `${height}px`, background, position: 'relative', overflow: 'hidden' }}>
              <TimelineContext.Provider value={timeline}>{children}</TimelineContext.Provider>
            </div>
          </foreignObject>
        </svg>
      </div>
      <PlaybackBar
        time={time}
        previewTime={preview}
        duration={duration}
        playing={playing}
        setTime={clock.setTime}
        setPlaying={clock.setPlaying}
        setPreview={setPreview}
      />
    </div>
  );
}
