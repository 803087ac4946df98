import { roomView, WK_ROOMS } from './rooms.js';
import { cls } from './classes.js';
import { Histogram, SliderRow } from './SliderRow.jsx';

const QUICK_DEVELOP = ['Exposure', 'Contrast', 'Highlights', 'Shadows', 'Vibrance'];
const KEYWORDS = ['barn', 'golden hour', 'first dance', 'rowan-tilde'];
const METADATA = [
  ['Camera', 'Canon EOS R5'],
  ['Lens', 'RF 35mm F1.8'],
  ['Exposure', '1/250 · f/1.8 · ISO 640'],
  ['Captured', '14 Jun 2026 · 19:42'],
  ['File', '45.2 MP · CR3 · 52.8 MB'],
];

function BrowseRail() {
  return (
    <div class="wk-rail wk-rail-browse">
      <section class="wk-panel">
        <div class="wk-zone-h">Quick Develop</div>
        {QUICK_DEVELOP.map((label) => (
          <SliderRow key={label} label={label} value={0} />
        ))}
      </section>
      <section class="wk-panel">
        <div class="wk-zone-h">Keywording</div>
        <div class="wk-keywords">
          {KEYWORDS.map((word) => (
            <span key={word} class="wk-kw">
              {word} <span class="wk-kw-x">×</span>
            </span>
          ))}
        </div>
      </section>
      <section class="wk-panel">
        <div class="wk-zone-h">Metadata</div>
        {METADATA.map(([term, value]) => (
          <div key={term} class="wk-meta">
            <span>{term}</span>
            <span class="wk-meta-v">{value}</span>
          </div>
        ))}
      </section>
    </div>
  );
}

function UndoLine({ undoName, history }) {
  if (!undoName) return <div class="wk-undo">Nothing to undo yet</div>;
  return (
    <div class="wk-undo">
      <span>
        Undo <b>{undoName}</b>
      </span>
      <span class="wk-undo-n">
        {history.length}/{history.length}
      </span>
    </div>
  );
}

function Inspector({ view }) {
  const current = roomView(view.room);
  const edited = (id) => view.roomEdited.includes(id);
  return (
    <div class="wk-rail wk-insp">
      <div class="wk-insp-top">
        <Histogram adj={view.merged} live={Boolean(view.hotSlider)} />
        <div class="wk-tools">
          <span class="wk-tool">⛶ Crop</span>
          <span class="wk-tool">◐ Before</span>
          <span class="wk-tools-sep" />
          <span class="wk-tool sq">↶</span>
          <span class="wk-tool sq">↷</span>
          <span class="wk-tool sq">↺</span>
        </div>
        <UndoLine undoName={view.undoName} history={view.history} />
      </div>
      <div class="wk-rooms">
        <div class="wk-room-col">
          <div class="wk-room-h">
            <span>{current.name}</span>
            {edited(view.room) && <span class="btn-mini">Reset group</span>}
          </div>
          {current.groups.map((group) => (
            <section key={group.title} class="wk-panel">
              <div class="wk-zone-h">{group.title}</div>
              {group.sliders.map(({ label, key }) => (
                <SliderRow key={key} label={label} value={view.merged[key] ?? 0} hot={key === view.hotSlider} adjKey={key} />
              ))}
            </section>
          ))}
        </div>
        <div class="wk-room-rail">
          {WK_ROOMS.map((room) => (
            <span
              key={room.id}
              data-t={`room-${room.id}`}
              class={cls('wk-room', room.id === view.room && 'on', view.hot === `room-${room.id}` && 'hov')}
            >
              <span class="wk-room-icon">{room.icon}</span>
              <span class="wk-room-short">{room.short}</span>
              {edited(room.id) && <span class="wk-room-dot" />}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}

export function RightRail({ view }) {
  return view.mode === 'edit' ? <Inspector view={view} /> : <BrowseRail />;
}
