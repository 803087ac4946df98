import { render } from 'preact';
import './styles/theme.css';
import './styles/frame.css';
import './styles/card.css';
import './mockup/mockup.css';
import './walkthrough/walkthrough.css';
import { prepareBackend } from './backend.js';
import { publishPageNames } from './index.js';
import { SetupPage } from './SetupPage.jsx';

publishPageNames(window);

prepareBackend().then(() => {
  render(<SetupPage />, document.getElementById('root'));
});
