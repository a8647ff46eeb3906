import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { groupNumber } from '../lib/format';
import { IconSiteFields, useIconEdit } from '../lib/iconEdit';

/** One row of `payee_icons`: a payee whose icon row has a logo. */
export interface PayeeIcon {
  payee_id: string;
  payee: string;
  name: string | null;
  logo_b64: string | null;
  mime: string | null;
  color: string | null;
}

/** What one `sweep_payee_icons` call did. */
interface SweepResult {
  looked: number;
  found: number;
  left: number;
}

/**
 * A logo drawn only as an image of a data address, never inlined, so an SVG from the web cannot
 * run anything in the page.
 */
export function IconImage({ icon, size = 16 }: { icon: PayeeIcon; size?: number }) {
  if (!icon.logo_b64) return null;
  return (
    <img
      class="payee-icon"
      width={size}
      height={size}
      alt=""
      title={icon.name ?? undefined}
      src={`data:${icon.mime ?? 'image/png'};base64,${icon.logo_b64}`}
    />
  );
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
export function PayeeIconRow({ payeeId, icon, changed }: { payeeId: string; icon: PayeeIcon | undefined; changed: () => void }) {
  const [guess, setGuess] = useState<string | null>(null);
  const edit = useIconEdit(changed);
  const { setTyped, looking, error, setError, act } = edit;

  useEffect(() => {
    setGuess(null);
    setTyped('');
    setError(null);
    invoke<string | null>('payee_icon_guess', { payeeId })
      .then(setGuess)
      .catch(() => setGuess(null));
  }, [payeeId]);

  const fetchWeb = (domain: string) => void act(() => invoke('set_payee_icon_web', { payeeId, domain }));
  const chooseFile = () => void edit.chooseFile((path) => invoke('set_payee_icon_file', { payeeId, path }));

  return (
    <div class="icon-row">
      <div class="icon-row-line">
        <span class="icon-row-label">Icon</span>
        <span class="icon-preview">{icon ? <IconImage icon={icon} size={24} /> : <span class="muted">none</span>}</span>
        {guess ? (
          <button type="button" disabled={looking} title={`Fetch the icon from ${guess}`} onClick={() => fetchWeb('')}>
            Find at {guess}
          </button>
        ) : (
          <button type="button" disabled title="This name does not say who was paid; give a website instead">
            Find online
          </button>
        )}
        <IconSiteFields edit={edit} placeholder="or a website, e.g. example.com" fetchWeb={fetchWeb} chooseFile={chooseFile} />
        {icon && (
          <button type="button" disabled={looking} title="Drop this mark" onClick={() => void act(() => invoke('clear_payee_icon', { payeeId }))}>
            Remove
          </button>
        )}
        {looking && <span class="muted">looking…</span>}
      </div>
      {error && <p class="error-line" role="alert">{error}</p>}
      <p class="muted">
        The register draws this beside the name, in the Icon column, and the phone shows it too. Nothing is looked up on its own: a
        payee has a mark because you asked for one here.
      </p>
    </div>
  );
}
