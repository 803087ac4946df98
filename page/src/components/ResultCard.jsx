import { useLayoutEffect, useRef } from 'preact/hooks';
import { BrandMark } from '../brand/BrandMark.jsx';
import { ResultRow } from './ResultRow.jsx';
import { STOPPED_HERE_TEXT, isErrorForm, logLines, resultRows } from '../rules/result.js';
import { busyButtonProps } from '../rules/busy.js';

function TickIcon() {
  return (
    <svg class="rc-tick" width="17" height="17" viewBox="0 0 24 24" aria-hidden="true">
      <path d="M20 6L9 17l-5-5" />
    </svg>
  );
}

function AlertIcon() {
  return (
    <svg class="rc-bang" width="17" height="17" viewBox="0 0 24 24" aria-hidden="true">
      <circle cx="12" cy="12" r="9" />
      <path d="M12 8v5M12 17h.01" />
    </svg>
  );
}

function AutostartCheckbox({ on, onToggle }) {
  return (
    <label class={on ? 'chk rc-chk on' : 'chk rc-chk'}>
      <input class="chk-input" type="checkbox" checked={on} onChange={onToggle} />
      <span class="chk-box" aria-hidden="true">{on ? '✓' : ''}</span>
      Open when I sign in to Windows
    </label>
  );
}

function SuccessSide() {
  return (
    <>
      <div class="rc-card">
        <BrandMark size={34} />
        <b>Your RAW files never move.</b>
      </div>
      <p class="rc-side-note">
        The walkthrough ended here, and it stays true: culling and developing happen on this machine.
      </p>
    </>
  );
}

function ErrorSide({ log }) {
  return (
    <>
      <div class="rc-side-label" id="rc-log-label">What happened, in order</div>
      <ol class="rc-log" aria-labelledby="rc-log-label">
        {logLines(log).map((line, index) => (
          <li key={index} class={line.bad ? 'bad' : undefined}>
            {line.text}
            {/* The red is not the only mark: a screen reader hears where it stopped. */}
            {line.stoppedHere && <span class="sr-only">{`, ${STOPPED_HERE_TEXT}`}</span>}
          </li>
        ))}
      </ol>
    </>
  );
}

export function ResultCard({ record, autostart, onToggleAutostart, busy, onLaunch, onClose, onRetry }) {
  const failed = isErrorForm(record);
  const primary = useRef(null);
  const heading = useRef(null);

  // Enter launches the app straight away; after a failure the keyboard starts
  // at the heading, since the button that had the focus is gone.
  useLayoutEffect(() => {
    (failed ? heading : primary).current?.focus();
  }, [failed]);

  return (
    <section class="rc" aria-labelledby="rc-heading">
      <div class="rc-main">
        <div class="rc-kicker">
          {failed ? <AlertIcon /> : <TickIcon />}
          {failed ? 'Stopped' : 'Installed'}
        </div>
        <h1 class="rc-h" id="rc-heading" tabIndex={-1} ref={heading}>
          {failed ? (
            'The install stopped.'
          ) : (
            <>
              Tessarine Studio
              <br />
              is on this computer.
            </>
          )}
        </h1>
        <div class="rc-rows">
          {resultRows(record).map(([label, value]) => (
            <ResultRow key={label} label={label} value={value} />
          ))}
        </div>
        <div class="rc-actions">
          {failed ? (
            <button type="button" class="btn-push big danger" {...busyButtonProps(busy, onRetry)}>
              Try again
            </button>
          ) : (
            <button type="button" class="btn-push big" {...busyButtonProps(busy, onLaunch)} ref={primary}>
              Launch Tessarine Studio <span class="rc-enter" aria-hidden="true">↵</span>
            </button>
          )}
          <button type="button" class="btn-secondary big" {...busyButtonProps(busy, onClose)}>
            Close
          </button>
          {!failed && onToggleAutostart && <AutostartCheckbox on={autostart} onToggle={onToggleAutostart} />}
        </div>
      </div>
      <aside class="rc-side">{failed ? <ErrorSide log={record.log} /> : <SuccessSide />}</aside>
    </section>
  );
}
