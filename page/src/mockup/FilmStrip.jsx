import { WK_FRAMES } from './frames.js';
import { cls } from './classes.js';
import { Ph } from './Ph.jsx';

const FILL = { width: '100%', height: '100%' };

export function FilmStrip({ view }) {
  return (
    <div class={cls('wk-strip', view.empty && 'blank')}>
      {WK_FRAMES.map((_, i) => (
        <div key={i} class={cls('wk-strip-t', !view.empty && i === view.sel && 'sel')}>
          {!view.empty && <Ph i={i} adj={view.mode === 'edit' && i === view.sel ? view.merged : undefined} style={FILL} />}
        </div>
      ))}
    </div>
  );
}
