// What the walkthrough reaches on the page's global object from the mock-ups.
import { StudioWindow } from './StudioWindow.jsx';
import { CullWorking } from './CullWorking.jsx';
import { Ph } from './Ph.jsx';
import { WK_FRAMES, WK_STYLE_ADJ, wkFilter } from './frames.js';
import { WK_ROOMS } from './rooms.js';
import { WK_T } from './targets.js';
import { CW_GROUPS } from './cull.js';

export const MOCKUP_EXPORTS = { StudioWindow, CullWorking, Ph, WK_FRAMES, WK_T, wkFilter, WK_STYLE_ADJ, WK_ROOMS, CW_GROUPS };
