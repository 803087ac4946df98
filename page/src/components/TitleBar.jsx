import { BrandMark } from '../brand/BrandMark.jsx';

export function TitleBar({ version, onMinimize, onClose }) {
  return (
    <header class="inst-tb" data-shell-drag-region="">
      <div class="inst-brand" data-shell-drag-region="">
        <BrandMark size={19} />
        <span class="inst-name">Tessarine Studio</span>
        <span class="inst-kind">Installer</span>
      </div>
      <span class="ver">{version}</span>
      <div class="inst-win">
        <button type="button" aria-label="Minimize" onClick={onMinimize}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <rect x="0" y="4.6" width="10" height="1" fill="currentColor" />
          </svg>
        </button>
        <button type="button" class="close" aria-label="Close" onClick={onClose}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" fill="none" />
          </svg>
        </button>
      </div>
    </header>
  );
}
