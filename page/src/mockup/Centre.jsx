import { WK_FRAMES, frameAt } from './frames.js';
import { revealCount } from './window-state.js';
import { cls } from './classes.js';
import { Ph } from './Ph.jsx';
import { Still } from './Still.jsx';
import { CullWorking } from './CullWorking.jsx';

const FILL = { width: '100%', height: '100%' };
const THUMB = { width: '100%', height: '74%' };
const RECENT = ['Hollowmere Elopement', 'Studio — Mirela, headshots'];

function EmptyCentre({ hot }) {
  return (
    <div class="wk-hero">
      <div class="wk-hero-mark">◐</div>
      <div class="wk-hero-h">Open a folder to begin</div>
      <p class="wk-hero-p">
        Choose a folder of your camera RAW files.
        <br />
        Nothing leaves your computer until you send it to a gallery.
      </p>
      <span data-t="import" class={cls('btn-push', hot === 'import' && 'hot')}>
        Import folder
      </span>
      <div class="wk-recent">
        <div class="wk-zone-h">Recent</div>
        {RECENT.map((name) => (
          <div key={name} class="wk-recent-item">
            {name}
          </div>
        ))}
      </div>
    </div>
  );
}

function BrowseGrid({ view }) {
  const shown = revealCount(view.reveal);
  const { sel } = view;
  const flagged = view.picks > 0;
  const badged = view.keepers > 0;
  return (
    <Still
      deps={[shown, sel, flagged, badged]}
      render={() => (
        <div class="wk-grid">
          {WK_FRAMES.map((frame, k) => (
            <div key={k} class={cls('wk-card', k === sel && 'sel', k >= shown && 'hid')}>
              <div class="wk-thumb">
                <Ph i={k} style={THUMB} />
                {flagged && k % 3 === 0 && <span class="wk-flag">⚑</span>}
                {badged && k % 2 === 0 && <span class="wk-badge">✦</span>}
              </div>
              <div class="wk-stars">★★★☆☆</div>
              <div class="wk-card-name">{frame.name}</div>
            </div>
          ))}
        </div>
      )}
    />
  );
}

function CullStart({ hot }) {
  return (
    <div class="wk-hero">
      <div class="wk-hero-mark">✦</div>
      <div class="wk-hero-h">Keenpick</div>
      <p class="wk-hero-p">
        Group your bursts and auto-pick the sharpest, best-exposed keeper from each — then review and confirm before
        you edit.
      </p>
      <span data-t="smart" class={cls('btn-push', hot === 'smart' && 'hot')}>
        Start Keenpick
      </span>
    </div>
  );
}

function CullResult() {
  return (
    <div class="wk-result">
      <div class="wk-result-h">
        <span class="wk-copper">✦ Keenpick</span>
        <span>
          18 bursts · keeping 24 of 92 · <b>74% fewer</b>
        </span>
      </div>
      <div class="wk-result-body">
        <div class="wk-keeper">
          <div class="wk-keeper-frame">
            <Ph i={0} style={FILL} />
          </div>
          <div class="wk-keeper-cap">
            <span class="wk-moss">✓ Keeper</span>
            <span>{frameAt(0).name} · sharpest eyes, cleanest expression</span>
            <span class="wk-keeper-conf">confidence 0.91</span>
          </div>
        </div>
        <div class="wk-alts">
          {[1, 2, 3, 4].map((i) => (
            <div key={i} class="wk-alt">
              <div class="wk-alt-well">
                <Ph i={i} style={FILL} />
              </div>
              <span>{frameAt(i).name}</span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

function EditFrame({ view }) {
  return (
    <div class="wk-edit-area">
      <div class="wk-edit-frame" style={{ width: `${(view.frameZoom ?? 1) * 100}%` }}>
        <Ph i={view.sel} adj={view.merged} style={FILL} />
      </div>
    </div>
  );
}

function centreContent(view) {
  if (view.empty) return <EmptyCentre hot={view.hot} />;
  if (view.mode === 'edit') return <EditFrame view={view} />;
  if (view.mode !== 'cull') return <BrowseGrid view={view} />;
  if (view.cullPhase === 'running') return <CullWorking p={view.cullProg ?? 0} total={view.count} folder={view.folder} />;
  if (view.cullPhase === 'result') return <CullResult />;
  return <CullStart hot={view.hot} />;
}

export function Centre({ view }) {
  return <div class="wk-centre">{centreContent(view)}</div>;
}
