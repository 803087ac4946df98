import { frameAt, wkFilter } from './frames.js';

// One sample photo; `adj` tints it, `style` comes last so callers can size it.
export function Ph({ i, adj, style, class: extra }) {
  const look = { background: frameAt(i).bg };
  if (adj) look.filter = wkFilter(adj);
  return <div class={extra ? `ph ${extra}` : 'ph'} style={style ? { ...look, ...style } : look} />;
}
