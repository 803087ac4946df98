import { WK_FRAMES } from './frames.js';
import { cls } from './classes.js';
import { Ph } from './Ph.jsx';
import { Still } from './Still.jsx';

const FILL = { width: '100%', height: '100%' };

// Twelve thumbnails; only the selected one follows the adjustments in Edit,
// so the strip is drawn again only when those change.
export function FilmStrip({ view }) {
  const { empty, sel } = view;
  const adj = view.mode === 'edit' ? view.merged : undefined;
  return (
    <Still
      deps={[empty, sel, adj]}
      render={() => (
        <div class={cls('wk-strip', empty && 'blank')}>
          {WK_FRAMES.map((_, i) => (
            <div key={i} class={cls('wk-strip-t', !empty && i === sel && 'sel')}>
              {!empty && <Ph i={i} adj={i === sel ? adj : undefined} style={FILL} />}
            </div>
          ))}
        </div>
      )}
    />
  );
}
