/** The welcome screen of an empty ledger: three ways to begin. */
import { openSitePage } from '../lib/transport';
import type { ScreenContext } from '../views/context';
import { homeTilde } from '../frame/text';

interface WelcomeProps {
  ctx: ScreenContext;
}

export function Welcome({ ctx }: WelcomeProps) {
  const path = ctx.ledger.status?.path ?? '';
  const guide = () => openSitePage('moving-from-quicken.html', 'open_quicken_guide').catch(ctx.reportError);
  return (
    <section class="welcome" aria-labelledby="welcome-title">
      <h1 id="welcome-title">Welcome to Tessary</h1>
      <p class="muted">Your money, on your own computer. Three ways to begin:</p>
      <div class="welcome-choices">
        <Choice
          title="Bring your history"
          line="Import the QIF file exported from Quicken or Microsoft Money: every account, category and entry comes across."
          onClick={() => ctx.importQif()}
        />
        <Choice
          title="Look around first"
          line="Open the demo ledger, a made-up household with a few years of entries, reports and investments."
          onClick={ctx.openDemo}
        />
        <Choice
          title="Start empty"
          line="Add your first account and enter or import from there. Categories to start with are ready."
          onClick={ctx.newAccount}
        />
      </div>
      <p class="welcome-foot">
        <span class="muted">Exporting from Quicken?</span>{' '}
        <button type="button" class="link" onClick={guide}>
          The step-by-step guide
        </button>{' '}
        <span class="muted">
          · Your ledger is the file <span class="path">{breakable(homeTilde(path))}</span>
        </span>
      </p>
    </section>
  );
}

interface ChoiceProps {
  /** The bold title. */
  title: string;
  /** The line under it. */
  line: string;
  onClick: () => void;
}

function Choice({ title, line, onClick }: ChoiceProps) {
  return (
    <button type="button" class="welcome-choice" onClick={onClick}>
      <strong>{title}</strong>
      <span>{line}</span>
    </button>
  );
}

/** A path that may wrap after each separator: a long one otherwise runs out of a small window. */
function breakable(path: string) {
  return path.split('/').map((part, i) => (i === 0 ? part : [<>/</>, <wbr />, part]));
}
