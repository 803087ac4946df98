import { histogramBars, knobPercent, sliderValueText } from './window-state.js';
import { cls } from './classes.js';

export function SliderRow({ label, value = 0, hot = false, adjKey }) {
  return (
    <div class={cls('wk-sl', hot && 'hot')} data-t={adjKey ? `sl-${adjKey}` : undefined}>
      <span class="wk-sl-label">{label}</span>
      <span class="wk-sl-track">
        <span class="wk-sl-knob" style={{ left: `${knobPercent(value)}%` }} />
      </span>
      <span class="wk-sl-value">{sliderValueText(value)}</span>
    </div>
  );
}

export function Histogram({ adj, live }) {
  return (
    <div class="wk-histo">
      <div class="wk-histo-plot">
        {histogramBars(adj).map(({ x, h }, k) => (
          <span key={k} style={{ left: `${x * 100}%`, height: `${h * 100}%` }} />
        ))}
      </div>
      <div class="wk-histo-axis">
        <span class="wk-histo-mode">{live ? 'Live' : 'RGB'}</span>
        <span>0</span>
        <span>255</span>
      </div>
    </div>
  );
}
