import { useEffect, useRef, useState } from 'preact/hooks';
import { clamp } from './interpolate.js';
import { formatTime } from './layout.js';

const TEXT = '#f6f4ef';
const MONO = 'JetBrains Mono, ui-monospace, SFMono-Regular, monospace';

const BAR_STYLE = {
  display: 'flex',
  alignItems: 'center',
  gap: '10px',
  width: '100%',
  maxWidth: '680px',
  padding: '6px 12px',
  boxSizing: 'border-box',
  background: 'rgba(20,20,20,0.92)',
  borderTop: '1px solid rgba(255,255,255,0.08)',
  borderRadius: '6px',
  color: TEXT,
  fontFamily: 'Inter, system-ui, sans-serif',
  userSelect: 'none',
  flexShrink: 0,
};

const READOUT_STYLE = {
  width: '64px',
  flexShrink: 0,
  fontFamily: MONO,
  fontSize: '12px',
  fontVariantNumeric: 'tabular-nums',
};

const TRACK_STYLE = { position: 'relative', flex: '1 1 auto', height: '22px', cursor: 'pointer', touchAction: 'none' };
const RAIL_STYLE = {
  position: 'absolute',
  left: 0,
  right: 0,
  top: '9px',
  height: '4px',
  borderRadius: '2px',
  background: 'rgba(255,255,255,0.12)',
};

function BarButton({ title, onClick, children }) {
  const [hovered, setHovered] = useState(false);
  return (
    <button
      type="button"
      title={title}
      onClick={onClick}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      style={{
        width: '24px',
        height: '24px',
        flexShrink: 0,
        padding: 0,
        display: 'grid',
        placeItems: 'center',
        borderRadius: '5px',
        border: '1px solid rgba(255,255,255,0.1)',
        background: hovered ? 'rgba(255,255,255,0.12)' : 'rgba(255,255,255,0.04)',
        transition: 'background 120ms',
        color: TEXT,
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}

const PauseIcon = () => (
  <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" data-icon="pause">
    <rect x="1.5" y="1" width="2.5" height="8" fill="currentColor" />
    <rect x="6" y="1" width="2.5" height="8" fill="currentColor" />
  </svg>
);

const PlayIcon = () => (
  <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" data-icon="play">
    <path d="M2 1 L9 5 L2 9 Z" fill="currentColor" />
  </svg>
);

const StartIcon = () => (
  <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
    <rect x="1" y="1" width="1.6" height="8" fill="currentColor" />
    <path d="M9 1 L3.4 5 L9 9 Z" fill="currentColor" />
  </svg>
);

// The fraction of the track under the pointer. Read from the pointer event
// only, so it costs nothing while the timeline merely plays.
function pointerFraction(track, event) {
  const box = track.getBoundingClientRect();
  return box.width > 0 ? clamp((event.clientX - box.left) / box.width, 0, 1) : 0;
}

// The control strip: play/pause, return to start, the time, a scrub track and
// the duration. `previewTime` is the hovered time, shown instead of the
// clock's while it is set.
export function PlaybackBar({ time, previewTime = null, duration, playing, setTime, setPlaying, setPreview = () => {} }) {
  const trackRef = useRef(null);
  const endDragRef = useRef(null);
  const latest = useRef(null);
  latest.current = { duration, setTime };
  const seekTo = (event) => latest.current.setTime(pointerFraction(trackRef.current, event) * latest.current.duration);

  const endDrag = () => {
    endDragRef.current?.();
    endDragRef.current = null;
  };
  useEffect(() => endDrag, []);

  // NOTE: the window listeners go on in the press handler itself, not in an
  // effect after the next render: a quick click releases the button before
  // any effect runs, and the drag would never end.
  const onTrackDown = (event) => {
    endDrag();
    setPreview(null);
    seekTo(event);
    window.addEventListener('pointermove', seekTo);
    window.addEventListener('pointerup', endDrag);
    window.addEventListener('pointercancel', endDrag);
    endDragRef.current = () => {
      window.removeEventListener('pointermove', seekTo);
      window.removeEventListener('pointerup', endDrag);
      window.removeEventListener('pointercancel', endDrag);
    };
  };
  const onTrackHover = (event) => {
    if (!endDragRef.current) setPreview(pointerFraction(trackRef.current, event) * duration);
  };

  const fraction = duration > 0 ? clamp(time / duration, 0, 1) : 0;
  const percent = `${fraction * 100}%`;

  return (
    <div style={BAR_STYLE}>
      <BarButton title="Play/pause (space)" onClick={() => setPlaying(!playing)}>
        {playing ? <PauseIcon /> : <PlayIcon />}
      </BarButton>
      <BarButton title="Return to start (0)" onClick={() => setTime(0)}>
        <StartIcon />
      </BarButton>
      <div data-readout="time" style={{ ...READOUT_STYLE, textAlign: 'right' }}>
        {formatTime(previewTime ?? time)}
      </div>
      <div
        ref={trackRef}
        data-scrub-track=""
        style={TRACK_STYLE}
        onPointerDown={onTrackDown}
        onPointerMove={onTrackHover}
        onPointerLeave={() => setPreview(null)}
      >
        <div style={RAIL_STYLE} />
        <div style={{ ...RAIL_STYLE, right: 'auto', width: percent, background: 'oklch(72% 0.12 250)' }} />
        <div
          style={{
            position: 'absolute',
            left: percent,
            top: '5px',
            width: '12px',
            height: '12px',
            marginLeft: '-6px',
            borderRadius: '50%',
            background: '#fff',
            boxShadow: '0 1px 3px rgba(0,0,0,0.5)',
          }}
        />
      </div>
      <div data-readout="duration" style={{ ...READOUT_STYLE, textAlign: 'left', color: 'rgba(246,244,239,0.55)' }}>
        {formatTime(duration)}
      </div>
    </div>
  );
}
