import { frameAt, STYLE_NAMES, WK_STYLE_ADJ } from './frames.js';
import { cullFootLine, RESULT_STACKS, runningStacks, selectionLine } from './window-state.js';
import { cls } from './classes.js';
import { Ph } from './Ph.jsx';
import { Still } from './Still.jsx';

const FILL = { width: '100%', height: '100%' };
const ZOOMS = ['Fit', 'Fill', '1:1', '2:1'];
const OTHER_SHOOTS = [
  ['Hollowmere Elopement', '612'],
  ['Studio — Mirela, headshots', '148'],
];

function ZoneHead({ title, aside }) {
  return (
    <div class="wk-zone-h">
      <span>{title}</span>
      {aside !== undefined && <span class="wk-zone-aside">{aside}</span>}
    </div>
  );
}

function Navigator({ view }) {
  const edit = view.mode === 'edit';
  return (
    <div class="wk-nav">
      <ZoneHead title="Navigator" aside={edit ? 'Fit' : undefined} />
      <div class="wk-nav-well">{!view.empty && <Ph i={view.sel} adj={edit ? view.merged : undefined} style={FILL} />}</div>
      <div class="wk-nav-name">{view.empty ? '—' : frameAt(view.sel).name}</div>
      {edit && (
        <div class="wk-zooms">
          {ZOOMS.map((z, i) => (
            <span key={z} class={cls('wk-zoom', i === 0 && 'on')}>
              {z}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

function Row({ glyph, label, count, on }) {
  return (
    <div class={cls('wk-row', on && 'on')}>
      {glyph && <span class="wk-row-glyph">{glyph}</span>}
      <span class="wk-row-label">{label}</span>
      <span class="wk-row-count">{count}</span>
    </div>
  );
}

function BrowseZone({ view }) {
  return (
    <>
      <ZoneHead title="Shoots" aside={view.empty ? '' : '3'} />
      <Row glyph="◐" label="Rowan & Tilde — Barn" count={view.empty ? '—' : view.count} on={!view.empty} />
      {OTHER_SHOOTS.map(([label, count]) => (
        <Row key={label} glyph="◐" label={label} count={count} />
      ))}
      <div class="wk-import">＋ Import folder…</div>
      <ZoneHead title="Sets" />
      <Row label="⚑ Picks" count={view.picks} />
      <Row label="✦ Keenpick keepers" count={view.keepers} />
      <Row label="Edited" count={view.edited} />
    </>
  );
}

function StackRow({ photo, n, reason, on, lit }) {
  return (
    <div class={cls('wk-stack', on && 'on')}>
      <div class="wk-stack-thumb">
        <Ph i={photo} style={FILL} />
        <span class="wk-stack-n">{n}</span>
      </div>
      <div class="wk-stack-text">
        <div class="wk-stack-title">{n} shots</div>
        <div class="wk-stack-reason">{reason}</div>
      </div>
      <span class={cls('wk-stack-tick', lit && 'lit')}>✓</span>
    </div>
  );
}

function CullZone({ view }) {
  const phase = view.cullPhase;
  if (phase === 'result') {
    return (
      <>
        <ZoneHead title="18 bursts · 24 keepers" />
        {RESULT_STACKS.map((stack, i) => (
          <StackRow key={i} {...stack} on={i === 0} lit={i === 0} />
        ))}
      </>
    );
  }
  if (phase === 'running') {
    const prog = view.cullProg ?? 0;
    return (
      <>
        <ZoneHead title="Stacks" />
        {runningStacks(prog).map((stack, i) => (
          <StackRow key={i} {...stack} />
        ))}
        {prog < 0.1 && <div class="wk-faint-line">Reading the shoot…</div>}
      </>
    );
  }
  return (
    <>
      <ZoneHead title="Stacks" />
      <div class="wk-faint-line">Run Keenpick to group this shoot into stacks.</div>
    </>
  );
}

// Twelve filtered swatches: drawn again only when the photo, the applied
// style or the hovered chip changes, not while a slider moves.
function StyleChips({ sel, style, hot }) {
  return (
    <Still
      deps={[sel, style, hot]}
      render={() => (
        <div class="wk-styles">
          {STYLE_NAMES.map((name) => (
            <div key={name} data-t={`style-${name}`} class={cls('wk-chip', (name === style || hot === `style-${name}`) && 'on')}>
              <div class="wk-chip-sw">
                <Ph i={sel} adj={WK_STYLE_ADJ[name]} style={FILL} />
              </div>
              <span class="wk-chip-name">{name}</span>
            </div>
          ))}
        </div>
      )}
    />
  );
}

function EditZone({ view }) {
  return (
    <>
      <ZoneHead title="Styles" aside="1/3" />
      <StyleChips sel={view.sel} style={view.style} hot={view.hot} />
      <ZoneHead title="History" />
      {view.history.map(([label, value], i) => (
        <div key={i} class={cls('wk-hist', i === 0 && 'on')}>
          <span>{label}</span>
          <span class="wk-hist-v">{value}</span>
        </div>
      ))}
    </>
  );
}

function Foot({ view }) {
  if (view.mode === 'cull') {
    const line = cullFootLine(view.cullPhase, view.cullProg ?? 0);
    return (
      <div class="wk-foot">
        <div class="wk-foot-line">
          {line.lead}
          <b>{line.n}</b>
          {line.words}
        </div>
        <span class="btn-push sm wide" style={{ opacity: view.cullPhase === 'result' ? 1 : 0.45 }}>
          Apply keepers → Edit
        </span>
      </div>
    );
  }
  const line = selectionLine(view.picks);
  return (
    <div class="wk-foot">
      <div class="wk-foot-line">
        {view.empty ? (
          'Nothing selected'
        ) : (
          <>
            <b>{line.n}</b>
            {line.words}
          </>
        )}
      </div>
      <span data-t="deliver-rail" class="btn-push sm wide">
        Render &amp; Deliver
      </span>
    </div>
  );
}

const ZONES = { browse: BrowseZone, cull: CullZone, edit: EditZone };

export function SidePanel({ view }) {
  const Zone = ZONES[view.mode] ?? BrowseZone;
  return (
    <div class="wk-side">
      <Navigator view={view} />
      <div class="wk-zone">
        <Zone view={view} />
      </div>
      <Foot view={view} />
    </div>
  );
}
