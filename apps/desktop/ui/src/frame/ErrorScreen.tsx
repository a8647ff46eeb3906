/** Catches a failure while drawing the page and shows what to send, instead of a blank window. */
import { Component, type ComponentChildren } from 'preact';
import { errorText } from '../lib/invoke';
import { openFeedback } from '../lib/transport';
import { errorReport } from './text';

interface ErrorScreenProps {
  children: ComponentChildren;
}

interface ErrorScreenState {
  error: Error | null;
  /** Why Send feedback opened nothing; null when it did or was not pressed. */
  feedbackFailed: string | null;
}

export class ErrorScreen extends Component<ErrorScreenProps, ErrorScreenState> {
  state: ErrorScreenState = { error: null, feedbackFailed: null };

  static getDerivedStateFromError(error: unknown): Partial<ErrorScreenState> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  render() {
    const { error, feedbackFailed } = this.state;
    if (!error) return this.props.children;
    return (
      <main class="error-screen">
        <h1>Tessary hit an error</h1>
        <p>Your ledger is safe; nothing was lost. Please copy what follows into a message with Send feedback.</p>
        <pre>{errorReport(error)}</pre>
        <div class="button-row">
          <button type="button" class="primary" onClick={() => window.location.reload()}>
            Reload Tessary
          </button>
          <button
            type="button"
            onClick={() => {
              this.setState({ feedbackFailed: null });
              openFeedback().catch((e) => this.setState({ feedbackFailed: errorText(e) }));
            }}
          >
            Send feedback…
          </button>
        </div>
        {feedbackFailed && (
          <p class="error" role="alert">
            {feedbackFailed}
          </p>
        )}
      </main>
    );
  }
}
