/**
 * The security panel: the name and symbol of the security picked in the register or the
 * holdings, and its Edit row (rename, ticker, type, forget fetched prices, merge into another).
 */
import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { confirm } from '../lib/dialogs';
import { mergeTarget, mergeText, securityChoices, SECURITY_KINDS, type SecurityInfo } from './logic';

interface Props {
  security: { id: string; name: string };
  accountId: string;
  onClose: () => void;
  /** A rename or merge happened: the panel now shows `next`. */
  onChanged: (next: { id: string; name: string }) => void;
}

export function SecurityPanel({ security, onClose, onChanged }: Props) {
  const [list, setList] = useState<SecurityInfo[]>([]);
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState('');
  const [ticker, setTicker] = useState('');
  const [kind, setKind] = useState('');
  const [into, setInto] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const load = () =>
    invoke<SecurityInfo[]>('securities')
      .then(setList)
      .catch(() => setList([]));
  useEffect(() => void load(), [security.id]);
  const info = list.find((s) => s.id === security.id) ?? null;
  useEffect(() => {
    setName(info?.name ?? security.name);
    setTicker(info?.symbol ?? '');
    setKind(info?.kind ?? '');
  }, [info?.id, info?.name, info?.symbol, info?.kind, editing]);
  const others = list.filter((s) => s.id !== security.id);
  const target = mergeTarget(into, others);

  const save = async () => {
    if (name.trim() === '' || busy) return;
    setBusy(true);
    try {
      const saved = await invoke<SecurityInfo>('rename_security', {
        id: security.id,
        name,
        symbol: ticker.trim() === '' ? null : ticker.trim(),
        kind: kind === '' ? null : kind,
      });
      setEditing(false);
      setError(null);
      await load();
      onChanged({ id: saved.id, name: saved.name });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const merge = async () => {
    if (!target || busy) return;
    const from = info?.name ?? security.name;
    const go = await confirm(mergeText(from, target.name), {
      title: 'Merge securities',
      kind: 'warning',
      okLabel: 'Merge',
      cancelLabel: 'Keep both',
    });
    if (!go) return;
    setBusy(true);
    try {
      await invoke('merge_securities', { from: security.id, into: target.id });
      setEditing(false);
      setInto('');
      setError(null);
      await load();
      onChanged({ id: target.id, name: target.name });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const forget = async () => {
    try {
      await invoke('forget_fetched_prices', { id: security.id });
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const kinds = kind !== '' && !SECURITY_KINDS.includes(kind) ? [...SECURITY_KINDS, kind] : SECURITY_KINDS;
  return (
    <section class="card security-panel" aria-label="Security">
      <h2>
        {info?.name ?? security.name}
        {info?.symbol && <span class="card-note">{` ${info.symbol}`}</span>}
        <button type="button" title="Rename, set the ticker, or merge with another security" onClick={() => setEditing(!editing)}>
          Edit
        </button>
        <button type="button" class="close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </h2>
      {editing && (
        <div class="security-edit">
          <label>
            Name
            <input aria-label="Name" value={name} onInput={(e) => setName(e.currentTarget.value)} onKeyDown={(e) => e.key === 'Enter' && void save()} />
          </label>
          <label>
            Ticker
            <input aria-label="Ticker" placeholder="e.g. SWVXX" value={ticker} onInput={(e) => setTicker(e.currentTarget.value)} />
          </label>
          <label title="Bond: quantity in dollars of face, price per 100 of face, as brokers and Treasury quote it. A Treasury CUSIP (912...) becomes a Bond by itself.">
            Type
            <select aria-label="Type" value={kind} onChange={(e) => setKind(e.currentTarget.value)}>
              <option value="">Not set</option>
              {kinds.map((k) => (
                <option value={k}>{k}</option>
              ))}
            </select>
          </label>
          <button type="button" onClick={forget}>
            Forget fetched prices
          </button>
          <button type="button" class="primary" disabled={name.trim() === '' || busy} onClick={save}>
            Save
          </button>
          <label>
            Merge into
            <input
              aria-label="Merge into"
              list={`merge-${security.id}`}
              placeholder="type another security's name…"
              value={into}
              onInput={(e) => setInto(e.currentTarget.value)}
            />
            <datalist id={`merge-${security.id}`}>
              {securityChoices(others).map((c) => (
                <option value={c} />
              ))}
            </datalist>
          </label>
          <button
            type="button"
            disabled={!target || busy}
            title="Move every transaction and price of this security to the one picked, and remove this one"
            onClick={merge}
          >
            Merge
          </button>
          {error && <p class="error">{error}</p>}
        </div>
      )}
    </section>
  );
}
