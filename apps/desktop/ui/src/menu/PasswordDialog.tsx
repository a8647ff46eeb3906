/**
 * "Password on this ledger": shows whether the ledger file is encrypted and offers the actions
 * that fit (put a password on; change it, make a new recovery key, take it off). A new recovery
 * key is shown once, on a screen of its own that only "Done" closes.
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';

interface PasswordDialogProps {
  /** Sets the status line of the frame. */
  setNotice: (text: string | null) => void;
  close: () => void;
}

/** The answer of `lock_state`. */
interface LockState {
  protected: boolean;
  ledger: string;
  keys: string;
}

type Action = 'on' | 'off' | 'change' | 'key';

/** The fields, note and button of each action. */
const actions: Record<Action, { first: string; second: string | null; note: string; button: string }> = {
  on: {
    first: 'Password',
    second: 'Password again',
    note: 'The whole ledger is rewritten, encrypted. It is checked against the original before anything is replaced, and the plain file is kept beside it rather than deleted. A recovery key follows; write it down.',
    button: 'Encrypt the ledger',
  },
  off: {
    first: 'Password or recovery key',
    second: null,
    note: 'The ledger is rewritten as an ordinary file. Anyone with a copy can read it afterwards.',
    button: 'Take it off',
  },
  change: {
    first: 'Current password or recovery key',
    second: 'New password',
    note: 'Only the small key file changes, so the ledger itself is untouched. Your recovery key keeps working.',
    button: 'Change it',
  },
  key: {
    first: 'Password',
    second: null,
    note: 'The old recovery key stops working at once. The password is unchanged.',
    button: 'Write a new key',
  },
};

export function PasswordDialog({ setNotice, close }: PasswordDialogProps) {
  const [state, setState] = useState<LockState | null>(null);
  const [action, setAction] = useState<Action | null>(null);
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [recoveryKey, setRecoveryKey] = useState<string | null>(null);

  const lookUp = () =>
    invoke<LockState>('lock_state')
      .then(setState)
      .catch((e) => setError(errorText(e)));

  useEffect(() => {
    void lookUp();
  }, []);

  const choose = (next: Action | null) => {
    setAction(next);
    setFirst('');
    setSecond('');
    setError(null);
  };

  const run = async () => {
    if (!action || busy) return;
    setError(null);
    if (action === 'on' && first !== second) {
      setError('the two passwords are not the same');
      return;
    }
    if (action === 'change' && second.trim() === '') {
      setError('choose a new password');
      return;
    }
    setBusy(true);
    try {
      if (action === 'on') {
        const key = await invoke<string>('lock_ledger', { password: first });
        setRecoveryKey(key);
        setNotice('The ledger is encrypted. Keep the recovery key somewhere safe.');
      } else if (action === 'off') {
        await invoke('unlock_ledger', { secret: first });
        setNotice('The password is off: the ledger is an ordinary file again.');
        close();
        return;
      } else if (action === 'change') {
        await invoke('change_ledger_password', { secret: first, newPassword: second });
        setNotice('The password is changed. Your recovery key still works.');
        close();
        return;
      } else {
        const key = await invoke<string>('new_recovery_key', { password: first });
        setRecoveryKey(key);
        setNotice('A new recovery key. The old one no longer works.');
      }
      choose(null);
      void lookUp();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  if (recoveryKey !== null) {
    return <KeyScreen recoveryKey={recoveryKey} setNotice={setNotice} done={() => setRecoveryKey(null)} />;
  }

  const form = action ? actions[action] : null;
  return (
    <div
      class="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div class="dialog password-dialog" role="dialog" aria-modal="true" aria-labelledby="password-title">
        <h2 id="password-title">Password on this ledger</h2>
        {!state && !error && <p class="muted">Looking…</p>}
        {state && (
          <p>
            {state.protected
              ? 'This ledger is encrypted. What syncs to Dropbox is unreadable without the password or the recovery key.'
              : 'This ledger is an ordinary file. Anyone who gets a copy, from Dropbox or a backup, can read it.'}
          </p>
        )}
        {state && !form && (
          <div class="dialog-choices">
            {state.protected ? (
              <>
                <button type="button" onClick={() => choose('change')}>
                  Change the password…
                </button>
                <button type="button" onClick={() => choose('key')}>
                  New recovery key…
                </button>
                <button type="button" class="danger" onClick={() => choose('off')}>
                  Take the password off…
                </button>
                <p class="muted">
                  The key file sits beside the ledger at {state.keys}. It travels with it: a backup without it cannot be
                  opened.
                </p>
              </>
            ) : (
              <button type="button" onClick={() => choose('on')}>
                Put a password on…
              </button>
            )}
          </div>
        )}
        {form && (
          <form
            class="dialog-form"
            onSubmit={(e) => {
              e.preventDefault();
              void run();
            }}
          >
            <label>
              {form.first}
              <PasswordField value={first} onInput={setFirst} autoFocus />
            </label>
            {form.second && (
              <label>
                {form.second}
                <PasswordField value={second} onInput={setSecond} onEnter={() => void run()} />
              </label>
            )}
            <p class="muted">{form.note}</p>
          </form>
        )}
        {error && (
          <p class="dialog-error" role="alert">
            {error}
          </p>
        )}
        <div class="dialog-buttons">
          {form && (
            <button
              type="button"
              class={action === 'off' ? 'danger' : 'primary'}
              disabled={busy || first.trim() === ''}
              onClick={() => void run()}
            >
              {busy ? 'Working…' : form.button}
            </button>
          )}
          <button type="button" disabled={busy} onClick={() => (form ? choose(null) : close())}>
            {form ? 'Back' : 'Close'}
          </button>
        </div>
      </div>
    </div>
  );
}

interface PasswordFieldProps {
  value: string;
  onInput: (value: string) => void;
  autoFocus?: boolean;
  /** Enter in the field; without it Enter submits the form as usual. */
  onEnter?: () => void;
}

function PasswordField({ value, onInput, autoFocus, onEnter }: PasswordFieldProps) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (autoFocus) ref.current?.focus();
  }, [autoFocus]);
  return (
    <input
      ref={ref}
      type="password"
      autoComplete="off"
      value={value}
      onInput={(e) => onInput(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (onEnter && e.key === 'Enter') {
          e.preventDefault();
          onEnter();
        }
      }}
    />
  );
}

interface KeyScreenProps {
  recoveryKey: string;
  setNotice: (text: string | null) => void;
  done: () => void;
}

function KeyScreen({ recoveryKey, setNotice, done }: KeyScreenProps) {
  const [kept, setKept] = useState(false);
  const copy = () => {
    navigator.clipboard
      ?.writeText(recoveryKey)
      .then(() => setNotice('Recovery key copied.'))
      .catch(() => {
        // The key stays on screen to be written down by hand.
      });
  };
  return (
    <div class="dialog-backdrop">
      <div class="dialog key-screen" role="dialog" aria-modal="true" aria-labelledby="key-title">
        <h2 id="key-title">Write this down</h2>
        <p>
          This recovery key opens the ledger if the password is ever forgotten. It is shown now and never again: nothing
          stored can give it back.
        </p>
        <p class="recovery-key">{recoveryKey}</p>
        <div class="dialog-buttons start">
          <button type="button" onClick={copy}>
            Copy
          </button>
        </div>
        <label class="check-row">
          <input type="checkbox" checked={kept} onChange={(e) => setKept(e.currentTarget.checked)} /> I have written it
          down or put it somewhere safe
        </label>
        <div class="dialog-buttons">
          <button type="button" class="primary" disabled={!kept} onClick={done}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
