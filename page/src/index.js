// The names other page scripts (the walkthrough among them) reach through the
// page's global object, published in one place.
import { SetupPage } from './SetupPage.jsx';
import { InstallerFrame } from './InstallerFrame.jsx';
import { ResultCard } from './components/ResultCard.jsx';
import { ResultRow } from './components/ResultRow.jsx';
import { BrandMark } from './brand/BrandMark.jsx';
import { INITIAL_STEPS } from './steps.js';
import { READS_LINE } from './rules/result.js';
import { MOCKUP_EXPORTS } from './mockup/exports.js';
import { PLAYER_EXPORTS } from './player/index.js';
import { WALKTHROUGH_EXPORTS } from './walkthrough/exports.js';

export const PAGE_EXPORTS = {
  SetupPage, InstallerFrame, ResultCard, ResultRow, BrandMark, INITIAL_STEPS, READS_LINE,
  ...MOCKUP_EXPORTS, ...PLAYER_EXPORTS, ...WALKTHROUGH_EXPORTS,
};

export function publishPageNames(target) {
  Object.assign(target, PAGE_EXPORTS);
}
