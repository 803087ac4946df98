import { Component } from 'preact';
import { CW_FRAMES, cullWorkingValues, sheetTile } from './cull.js';
import { cls } from './classes.js';
import { Ph } from './Ph.jsx';

const FILL = { width: '100%', height: '100%' };
const TILES = Array.from({ length: CW_FRAMES }, (_, t) => t);

function Spinner({ angle, class: kind }) {
  return <span class={kind} style={{ transform: `rotate(${angle}deg)` }} />;
}

function StageIcon({ state, angle }) {
  if (state === 'live') return <Spinner class="cw-spin" angle={angle} />;
  return <span class="cw-stage-i">{state === 'done' ? '✓' : '·'}</span>;
}

// The 92 tiles change only when another frame is read, the late stage
// begins, or (in the late stage) the spinners turn; between those, a running
// walkthrough's frames skip the whole sheet.
class ContactSheet extends Component {
  shouldComponentUpdate({ v }) {
    const before = this.props.v;
    return v.scanned !== before.scanned || v.late !== before.late || (v.late && v.spin !== before.spin);
  }

  render({ v }) {
    return (
      <div class="cw-sheet">
        {TILES.map((t) => {
          const tile = sheetTile(t, v);
          return (
            <div key={t} class={cls('cw-t', tile.on && 'on', tile.scan && 'scan', tile.grp && 'grp', tile.late && 'late')}>
              <Ph i={t} style={FILL} />
              {tile.badge && <span class="cw-badge">{tile.badge}</span>}
              {tile.tick && <span class="cw-tick">✓</span>}
              {tile.spinner && <Spinner class="cw-tile-spin" angle={v.spin} />}
            </div>
          );
        })}
      </div>
    );
  }
}

// Keenpick at work on the sample shoot, drawn from its progress alone.
export function CullWorking({ p = 0, total = 92, folder = 'Rowan & Tilde — Barn' }) {
  const v = cullWorkingValues(p, total);
  return (
    <div class="cw">
      <div class="cw-h">
        <span class="cw-h-mark">✦</span>
        <div class="cw-h-titles">
          <div class="cw-h-title">Keenpick</div>
          <div class="cw-h-sub">
            Grouping {total} photos from {folder}
          </div>
        </div>
        <div class="cw-h-side">
          <div class="cw-h-safe">◐ On this computer · nothing is uploaded</div>
          <div class="cw-h-time">{v.elapsed}</div>
        </div>
      </div>
      <div class="cw-body">
        <div class="cw-main">
          <ContactSheet v={v} />
          <p class="cw-note">{v.note}</p>
        </div>
        <div class="cw-col">
          <div class="cw-stages">
            {v.stages.map((stage) => (
              <div key={stage.label} class={`cw-stage ${stage.state}`}>
                <StageIcon state={stage.state} angle={v.spin} />
                <span class="cw-stage-l">{stage.label}</span>
                <span class="cw-stage-r">{stage.readout}</span>
              </div>
            ))}
          </div>
          <div class="cw-read">
            <div class="cw-read-h">Now scoring</div>
            <div class="cw-read-name">{v.scoring.name}</div>
            <div class="cw-read-row">
              <span>sharpness</span>
              <span>{v.scoring.sharpness}</span>
            </div>
            <div class="cw-read-row">
              <span>eyes open</span>
              <span>{v.scoring.eyes}</span>
            </div>
            <div class="cw-read-row">
              <span>expression</span>
              <span>{v.scoring.expression}</span>
            </div>
          </div>
          <div class="cw-tally">
            <div class="cw-tally-b">
              <b>{v.found}</b>
              <span>bursts</span>
            </div>
            <div class="cw-tally-b">
              <b>{v.keepers}</b>
              <span>keepers</span>
            </div>
            <div class="cw-tally-b">
              <b>{v.fewer}%</b>
              <span>fewer</span>
            </div>
          </div>
        </div>
      </div>
      <div class="cw-f">
        <div class="cw-bar">
          <div class="cw-bar-fill" style={{ width: `${v.pct}%` }} />
        </div>
        <span class="cw-pct">{v.pct}%</span>
        <span class="cw-f-note">Keep working — Browse stays usable while this runs.</span>
        <span class="btn-secondary">Stop</span>
      </div>
    </div>
  );
}
