import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { groupNumber } from '../lib/format';
import { useIconEdit } from '../lib/iconEdit';
import { IconImage, PayeeIconButtons, SCREEN_WORDING, type PayeeIcon } from '../lib/payeeIcons';

export { IconImage, type PayeeIcon };

/** What one `sweep_payee_icons` call did. */
interface SweepResult {
  looked: number;
  found: number;
  left: number;
}

/** The payee icons by payee and the count a sweep would still look up, reloaded on demand. */
export function usePayeeIcons() {
  const [icons, setIcons] = useState<Record<string, PayeeIcon>>({});
  const [left, setLeft] = useState<number | null>(null);
  const reload = async () => {
    // Icons are decoration: a failed load keeps the previous values.
    try {
      const list = await invoke<PayeeIcon[]>('payee_icons');
      setIcons(Object.fromEntries(list.map((i) => [i.payee_id, i])));
    } catch {
      // As above.
    }
    try {
      setLeft(await invoke<number>('payee_icons_left'));
    } catch {
      // As above.
    }
  };
  return { icons, left, setLeft, reload };
}

/**
 * The sweep control: looks up an icon for every payee whose name says where to look, in batches
 * of 12, with a Stop between batches. Starts by itself once per opening when 1 to 25 are left.
 */
export function SweepControl({
  left,
  setLeft,
  reload,
  done,
  setError,
}: {
  /** Payees still to look up; null before the first load. */
  left: number | null;
  setLeft: (n: number) => void;
  /** Reloads the icons and the count. */
  reload: () => Promise<void>;
  /** Tells the page that payees changed. */
  done: () => void;
  setError: (text: string | null) => void;
}) {
  const [totals, setTotals] = useState<{ looked: number; found: number } | null>(null);
  const [running, setRunning] = useState(false);
  const stop = useRef(false);
  const autoStarted = useRef(false);

  const sweep = async () => {
    stop.current = false;
    setRunning(true);
    setError(null);
    let looked = 0;
    let found = 0;
    setTotals({ looked, found });
    try {
      for (;;) {
        const r = await invoke<SweepResult>('sweep_payee_icons', { batch: 12 });
        looked += r.looked;
        found += r.found;
        setTotals({ looked, found });
        setLeft(r.left);
        if (r.looked === 0 || r.left === 0 || stop.current) break;
        await reload();
      }
    } catch (e) {
      setError(errorText(e));
    }
    setRunning(false);
    await reload();
    done();
  };

  useEffect(() => {
    if (autoStarted.current || running || left === null || left < 1 || left > 25) return;
    autoStarted.current = true;
    void sweep();
  }, [left]);

  if (running) {
    return (
      <div class="icon-sweep">
        <span>
          looked up {groupNumber(totals?.looked ?? 0)}, found {groupNumber(totals?.found ?? 0)}
          {left !== null && ` · ${groupNumber(left)} to go`}
        </span>{' '}
        <button type="button" onClick={() => (stop.current = true)}>Stop</button>
      </div>
    );
  }
  const label = left === null ? 'Find icons' : left === 0 ? 'All looked up' : `Find icons for ${groupNumber(left)} payees`;
  const title =
    left === 0
      ? 'Every payee whose name says where to look has been looked up'
      : 'Look up an icon for every payee whose name says where to look. Each one is tried once, and you can change any of them afterwards.';
  return (
    <div class="icon-sweep">
      <button type="button" disabled={left === 0} title={title} onClick={() => void sweep()}>
        {label}
      </button>
      {totals && totals.looked > 0 && (
        <span class="muted">
          {' '}found {groupNumber(totals.found)} of {groupNumber(totals.looked)}
        </span>
      )}
    </div>
  );
}

/** The Icon row of one picked payee: preview, the guessed or typed website, Remove. */
export function PayeeIconRow({ payeeId, payee, icon, changed }: {
  payeeId: string;
  /** The payee's name, for the preview of a payee without an icon. */
  payee: string;
  icon: PayeeIcon | undefined;
  changed: () => void;
}) {
  const [guess, setGuess] = useState<string | null>(null);
  const edit = useIconEdit(changed);
  const { setTyped, error, setError } = edit;

  useEffect(() => {
    setGuess(null);
    setTyped('');
    setError(null);
    invoke<string | null>('payee_icon_guess', { payeeId })
      .then(setGuess)
      .catch(() => setGuess(null));
  }, [payeeId]);

  return (
    <div class="icon-row">
      <PayeeIconButtons payeeId={payeeId} guess={guess} hasIcon={!!icon} edit={edit} wording={SCREEN_WORDING}>
        <span class="icon-row-label">Icon</span>
        <span class="icon-preview">
          {icon ? (
            <IconImage icon={icon} size={24} title={payee} />
          ) : (
            <span class="icon-initial" title="No icon yet">
              {payee.trim().charAt(0).toUpperCase()}
            </span>
          )}
        </span>
      </PayeeIconButtons>
      {error && <p class="error-line" role="alert">{error}</p>}
      <p class="muted">
        The register draws this beside the name, in the Icon column, and the phone shows it too. Nothing is looked up on
        its own: a payee has a mark because you asked for one here.
      </p>
    </div>
  );
}
