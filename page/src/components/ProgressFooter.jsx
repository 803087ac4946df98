import { detailText, percentText, segmentFills } from '../rules/progress.js';
import { busyButtonProps } from '../rules/busy.js';

export function ProgressFooter({ steps, record, busy, onCancel }) {
  const percent = percentText(record.pct);
  return (
    <footer class="inst-foot">
      <div class="pr-top">
        <div class="pr-text">
          {/* Announces each new step; the percentage stays outside so it is never read out on every tick. */}
          <div class="pr-step" aria-live="polite" aria-atomic="true">
            {record.title}
          </div>
          <div class="pr-detail">{detailText(record.detail)}</div>
        </div>
        <div class="pr-amount" aria-hidden="true">
          <span class="pr-pct">{percent}</span>
          <span class="pr-unit">%</span>
        </div>
      </div>
      <div
        class="pr-track"
        role="progressbar"
        aria-label="Installation progress"
        aria-valuenow={percent}
        aria-valuemin="0"
        aria-valuemax="100"
      >
        {segmentFills(steps, record.pct).map((segment, index) => (
          <div class="pr-seg" key={`${index}:${segment.key}`} data-key={segment.key} style={{ flexGrow: segment.weight }}>
            <div class="pr-fill" style={{ transform: `scaleX(${segment.fill})` }} />
          </div>
        ))}
      </div>
      <div class="inst-bar">
        <p class="inst-note">
          <b aria-hidden="true">◐</b> Everything installs locally. Culling and developing never need an account.
        </p>
        <div class="inst-acts">
          <button type="button" class="btn-secondary" {...busyButtonProps(busy, onCancel)}>
            Cancel
          </button>
        </div>
      </div>
    </footer>
  );
}
