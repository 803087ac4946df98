import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { backend } from './backend.js';
import { INITIAL_STEPS, initialProgress } from './steps.js';
import { startSetup } from './startup.js';
import { applyProgressEvent, isFinished, startFailureRecord, versionLine } from './rules/progress.js';
import { createBusyRunner } from './rules/busy.js';
import { toggleAutostart } from './rules/toggle.js';
import { TitleBar } from './components/TitleBar.jsx';
import { ProgressFooter } from './components/ProgressFooter.jsx';
import { ResultCard } from './components/ResultCard.jsx';

const ignore = () => {};

export function InstallerFrame({ stage }) {
  const [progress, setProgress] = useState(() => ({ steps: INITIAL_STEPS, record: initialProgress() }));
  const [platform, setPlatform] = useState(null);
  const [autostart, setAutostart] = useState(false);
  const [busy, setBusy] = useState(false);
  const busyRunner = useMemo(() => createBusyRunner(setBusy), []);
  const autostartNow = useRef(false);

  useEffect(
    () =>
      startSetup(backend, {
        onPlatform: setPlatform,
        onProgress: (event) => setProgress((current) => applyProgressEvent(current, event)),
        onStartFailed: (failure) =>
          setProgress((current) => ({ ...current, record: startFailureRecord(failure) })),
      }),
    [],
  );

  const { steps, record } = progress;
  const finished = isFinished(record);

  const runBusy = (command) => busyRunner.run(() => backend.invoke(command));
  const closeSetup = () => backend.invoke('close_setup').catch(ignore);
  const updateAutostart = (value) => {
    autostartNow.current = value;
    setAutostart(value);
  };
  const onToggleAutostart = platform?.autostart === true
    ? () => toggleAutostart(autostartNow.current, updateAutostart, (enabled) => backend.invoke('set_autostart', { enabled }))
    : undefined;

  return (
    <div class="inst">
      <TitleBar
        version={versionLine(record, platform)}
        onMinimize={() => backend.minimizeWindow().catch(ignore)}
        onClose={closeSetup}
      />
      {finished ? (
        <div class="inst-stage">
          <ResultCard
            record={record}
            autostart={autostart}
            onToggleAutostart={onToggleAutostart}
            busy={busy}
            onLaunch={() => runBusy('launch_studio')}
            onClose={closeSetup}
            onRetry={() => window.location.reload()}
          />
        </div>
      ) : (
        // The walkthrough is a picture: the footer's live region already says
        // what is happening, so nothing on the stage is read out.
        <div class="inst-video" aria-hidden="true">
          {stage}
        </div>
      )}
      {!finished && (
        <ProgressFooter steps={steps} record={record} busy={busy} onCancel={() => runBusy('cancel_install')} />
      )}
      {/* The footer's live region leaves with the footer, so the outcome is announced here, once. */}
      <div class="sr-only" role="status">
        {finished ? record.title : ''}
      </div>
    </div>
  );
}
