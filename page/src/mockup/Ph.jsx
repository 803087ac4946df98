import { frameAt, wkFilter } from './frames.js';

// One sample photo; `adj` tints it, `style` comes last so callers can size it.
export function Ph({ i, adj, style }) {
  const look = { background: frameAt(i).bg };
  if (adj) look.filter = wkFilter(adj);
  return <div class="ph" style={style ? { ...look, ...style } : look} />;
}
