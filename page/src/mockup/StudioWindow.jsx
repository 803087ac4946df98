import { useEffect, useRef } from 'preact/hooks';
import { BrandMark } from '../brand/BrandMark.jsx';
import { mergedAdjustments } from './frames.js';
import { effectiveMode } from './window-state.js';
import { measureTargets } from './targets.js';
import { cls } from './classes.js';
import { SidePanel } from './SidePanel.jsx';
import { Centre } from './Centre.jsx';
import { RightRail } from './RightRail.jsx';
import { FilmStrip } from './FilmStrip.jsx';
import { RenderDialog } from './RenderDialog.jsx';

const TABS = [
  ['browse', 'Browse'],
  ['cull', 'Cull'],
  ['edit', 'Edit'],
];

function WindowTitleBar({ mode, empty, folder, count, picks, hot }) {
  return (
    <div class="wk-tb">
      <div class="wk-plate">
        <BrandMark size={22} />
        <span class="wk-plate-name">Tessarine</span>
        <span class="wk-plate-kind">Studio</span>
      </div>
      <div class="wk-tabs">
        {TABS.map(([id, label]) => (
          <span key={id} data-t={`tab-${id}`} class={cls('wk-tab', id === mode && 'on', hot === `tab-${id}` && 'hot')}>
            {label}
          </span>
        ))}
      </div>
      <div class="wk-doc">
        {empty ? (
          'No folder open yet'
        ) : (
          <>
            <b>{folder}</b>
            <span class="wk-slash">/</span>
            {`${count} photos · ${picks} picked`}
          </>
        )}
      </div>
      <div class="wk-actions">
        <span class="btn-mini">Workspace</span>
        <span class="btn-mini icon">⌨</span>
        <span data-t="render" class={cls('btn-push sm', hot === 'render' && 'hot')}>
          Render &amp; Deliver
        </span>
      </div>
      <div class="wk-winbtns">
        <span>
          <svg width="10" height="10" viewBox="0 0 10 10">
            <rect x="0" y="4.6" width="10" height="1" fill="currentColor" />
          </svg>
        </span>
        <span>
          <svg width="10" height="10" viewBox="0 0 10 10">
            <rect x="0.5" y="0.5" width="9" height="9" fill="none" stroke="currentColor" />
          </svg>
        </span>
        <span>
          <svg width="10" height="10" viewBox="0 0 10 10">
            <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" fill="none" />
          </svg>
        </span>
      </div>
    </div>
  );
}

// A picture of the studio's main window, drawn only from `state`; it has no
// behaviour. The one thing it reports is where its targets are (WK_T).
export function StudioWindow({ state = {} }) {
  const empty = Boolean(state.empty);
  const mode = effectiveMode(state) ?? 'browse';
  const cull = mode === 'cull';
  const dialogShown = (state.modal ?? 0) > 0;
  const cullPhase = state.cullPhase ?? 'start';
  const root = useRef(null);

  // NOTE: measuring reads layout, so it runs only when the layout changes, and
  // after drawing: the frame that changed the layout still sees the old places.
  useEffect(() => {
    if (root.current) measureTargets(root.current);
  }, [mode, empty, state.cullPhase, dialogShown]);

  const view = {
    ...state,
    empty,
    mode,
    cullPhase,
    picks: state.picks ?? 0,
    keepers: state.keepers ?? 0,
    edited: state.edited ?? 0,
    sel: state.sel ?? 0,
    history: state.history ?? [],
    hot: state.hot ?? '',
    room: state.room ?? 'basic',
    roomEdited: state.roomEdited ?? [],
    merged: mergedAdjustments(state.style, state.adj),
  };
  const rail = !empty && !cull;

  return (
    <div
      ref={root}
      class={cls('wk', `wk-${mode}`, empty && 'wk-empty')}
      style={{ gridTemplateRows: `46px minmax(0, 1fr) ${cull ? 0 : 96}px` }}
      aria-hidden="true"
    >
      <WindowTitleBar {...view} />
      <div class="wk-body" style={{ gridTemplateColumns: rail ? '268px minmax(0, 1fr) 396px' : '268px minmax(0, 1fr)' }}>
        <SidePanel view={view} />
        <Centre view={view} />
        {rail && <RightRail view={view} />}
      </div>
      {cull ? <div /> : <FilmStrip view={view} />}
      {dialogShown && (
        <RenderDialog modal={Math.min(1, state.modal)} dest={state.dest} hot={view.hot} safePop={Boolean(state.safePop)} />
      )}
    </div>
  );
}
