import { render } from 'preact';
import { Frame } from './frame/Frame';
import { ErrorScreen } from './frame/ErrorScreen';
import { confirm, message, pickPath } from './lib/dialogs';
import { invoke } from './lib/invoke';
import { listen } from './lib/transport';
import { registerScreens } from './register/join';
import { registerQifFlows } from './qif/join';
import { registerBankFileFlows } from './bankfiles/join';
import { registerInvestScreens } from './invest/join';
import { registerReportScreens } from './reports/join';
import './styles.css';

// Tools that drive the page (browser tests, the developer console) call commands through the
// page's own wrapper, so that they take the same road as the page's screens.
(window as unknown as { __tessary: object }).__tessary = Object.freeze({
  invoke,
  listen,
  dialogs: Object.freeze({ message, confirm, pickPath }),
});

registerScreens();
registerQifFlows();
registerBankFileFlows();
registerInvestScreens();
registerReportScreens();

const root = document.getElementById('root');
if (root) {
  render(
    <ErrorScreen>
      <Frame />
    </ErrorScreen>,
    root,
  );
}
