// The walkthrough on a stage of its own, at its natural 1280 × 720 with the
// control strip below, for screenshots and checks of single moments. Query
// parameters: t (stored time to start from), autoplay ("false" holds the
// picture); window.__walkthrough.redraw() draws again. Built only for the tests and the dev server
// (/tests/browser/walkthrough-harness/), never into the embedded page.
import { render } from 'preact';
import '../../../src/styles/theme.css';
import '../../../src/mockup/mockup.css';
import '../../../src/walkthrough/walkthrough.css';
import { publishPageNames } from '../../../src/index.js';
import { Walkthrough } from '../../../src/walkthrough/Walkthrough.jsx';

publishPageNames(window);

const params = new URLSearchParams(window.location.search);
if (params.has('t')) window.localStorage.setItem('animstage:t', params.get('t'));

const walkthrough = () => (
  <div id="container" style={{ position: 'relative', width: '1280px', height: '764px' }}>
    <Walkthrough autoplay={params.get('autoplay') ?? undefined} />
  </div>
);

const root = document.getElementById('root');
render(walkthrough(), root);

// Draws the same moment again, as a playing walkthrough would on its next
// frame once the window has measured its targets.
window.__walkthrough = { redraw: () => render(walkthrough(), root) };
