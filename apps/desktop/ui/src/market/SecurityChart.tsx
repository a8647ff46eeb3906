/**
 * The security chart: one security's stored prices over a chosen period, with missing history
 * fetched from the quote service on the way, the fills of one account marked on the line, and
 * the security's edit panel (name, ticker, type, forgetting fetched prices, merging).
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { confirm } from '../lib/dialogs';
import { mergeTarget, mergeText, securityChoices, SECURITY_KINDS, type SecurityInfo } from '../invest/logic';
import { PeriodControls, usePeriod } from './PeriodControls';
import { PriceLine } from './PriceLine';
import { SECURITY_CHART_KEYS } from './period';
import { fetchedRanges, forgetFetched, noteFetched } from './fetched';
import {
  changePercent, expectedCount, fetchKey, forgetText, forgottenNote, hundredths, isTreasurySymbol, NO_SYMBOL,
  proxyNote, shortSpan, shouldFetch, signedPercent, tradeMark, TREASURY_NOTE,
  type ChartMark, type HistoryFetchResult, type PricePoint, type SecurityTrade,
} from './logic';
import './market.css';

/** A security as the host learns it after a change. */
export interface ChangedSecurity {
  id: string;
  name: string;
  symbol: string | null;
}

interface Props {
  /** The security shown (its identifier; the page's identifiers are texts). */
  securityId: string;
  onClose: () => void;
  /** A save or merge happened; `next` is the security now shown. */
  onChanged?: (next?: ChangedSecurity) => void;
  /** The account whose fills are marked; none marks nothing. */
  accountId?: string;
  /** A past holding: the chart shows the months around its trades. */
  closed?: boolean;
}

export function SecurityChart({ securityId, onClose, onChanged, accountId, closed = false }: Props) {
  // The security shown: the host's, or the one a merge folded it into until the host names
  // another. Worked out in the render itself, so that no load ever runs with the previous one.
  const [merged, setMerged] = useState<{ from: string; into: string } | null>(null);
  const id = merged && merged.from === String(securityId) ? merged.into : String(securityId);
  const [list, setList] = useState<SecurityInfo[] | null>(null);
  const loadList = () =>
    invoke<SecurityInfo[]>('securities')
      .then(setList)
      .catch(() => setList([]));
  useEffect(() => void loadList(), [id]);
  const info = list?.find((s) => s.id === id) ?? null;
  const symbol = info?.symbol ?? null;

  const period = usePeriod(SECURITY_CHART_KEYS);
  // The held range of a closed holding: undefined until security_span has answered for the
  // security shown, null without one. Kept with the security it belongs to, so that another
  // security's range never stands in while the new span is on its way.
  const [span, setSpan] = useState<{ id: string; held: { first: string; last: string } | null } | null>(null);
  const held = !closed ? null : span?.id === id ? span.held : undefined;
  const setHeld = (range: { first: string; last: string } | null) => setSpan({ id, held: range });
  useEffect(() => {
    if (!closed) return;
    let alive = true;
    invoke<[string, string] | null>('security_span', { securityId: id })
      .then((answer) => alive && setSpan({ id, held: Array.isArray(answer) ? { first: answer[0], last: answer[1] } : null }))
      .catch(() => alive && setSpan({ id, held: null }));
    return () => {
      alive = false;
    };
  }, [id, closed]);
  const range = held ? { from: addDays(held.first, -45), to: addDays(held.last, 45) } : { from: period.from, to: period.to };

  // What the card draws, kept with the security and the load it came from, so that another
  // security's figures never stand under this one's name while its own are on their way; the
  // error line and the note are kept with their security for the same reason.
  const [drawn, setDrawn] = useState<Drawn | null>(null);
  const [error, setError] = useState<ForSecurity | null>(null);
  const [note, setNote] = useState<ForSecurity | null>(null);
  const [loading, setLoading] = useState(false);
  const [reload, setReload] = useState(0);
  const [editing, setEditing] = useState(false);
  const keepNote = useRef(false);
  const load = [id, symbol ?? '', range.from, range.to, period.range, accountId ?? '', reload].join('|');

  useEffect(() => {
    if (held === undefined || list === null) return;
    let alive = true;
    const { from, to } = range;
    const fail = (e: unknown) => setError({ id, text: errorText(e) });
    const run = async () => {
      setError(null);
      if (keepNote.current) keepNote.current = false;
      else setNote(null);
      setLoading(true);
      let points: PricePoint[];
      try {
        points = await invoke<PricePoint[]>('price_history', { securityId: id, from, to });
      } catch (e) {
        if (!alive) return;
        fail(e);
        // This security's line of an earlier period may stay under the error; another's may not.
        setDrawn((d) => (d?.id === id ? { ...d, load } : { id, load, prices: [], marks: [] }));
        return;
      }
      if (!alive) return;
      const key = fetchKey(id, symbol ?? '', from, to);
      if (shouldFetch(points.length, expectedCount(held ? 'custom' : period.range, from, to), symbol, key, fetchedRanges())) {
        noteFetched(key);
        try {
          const fetched = await invoke<HistoryFetchResult>('fetch_price_history', { securityId: id, from, to });
          if (!alive) return;
          if (fetched.proxy) setNote({ id, text: proxyNote(symbol!, fetched.symbol) });
          const again = await invoke<PricePoint[]>('price_history', { securityId: id, from, to });
          if (!alive) return;
          points = again;
          if (again.length === 0 && isTreasurySymbol(symbol)) setNote({ id, text: TREASURY_NOTE });
        } catch (e) {
          if (!alive) return;
          fail(e);
        }
      } else if (points.length === 0 && !symbol) {
        setError({ id, text: NO_SYMBOL });
      }
      setDrawn({ id, load, prices: points, marks: [] });
      if (!accountId) return;
      try {
        const trades = await invoke<SecurityTrade[]>('security_trades', { accountId, securityId: id, from, to });
        if (alive) setDrawn((d) => (d?.load === load ? { ...d, marks: trades.map(tradeMark) } : d));
      } catch {
        // Marks are a help to the eye; the line stands without them.
      }
    };
    void run().finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, [load, held === undefined, list === null]);

  const mine = drawn?.id === id ? drawn : null;
  const prices = mine?.prices ?? [];
  const marks = mine?.marks ?? [];
  // Settled once the load of what the card asks for now has ended; until then the header
  // carries the loading mark.
  const busy = loading || drawn?.load !== load;
  const errorLine = error?.id === id ? error.text : null;
  const noteLine = note?.id === id ? note.text : null;
  const first = prices[0];
  const last = prices[prices.length - 1];
  const change = first && last ? changePercent(first.price_e6, last.price_e6) : null;
  const fills = marks.filter((m) => m.kind !== 'split').length;
  const name = info?.name ?? '';

  return (
    <section class="card security-chart" aria-label="Security" aria-busy={busy} data-security={mine ? id : undefined}>
      <button type="button" class="close" title="Close the chart" aria-label="Close the chart" onClick={onClose}>
        ×
      </button>
      <h2 class="chart-head">
        <b>{name}</b>
        {symbol && ` · ${symbol}`}
        {first && last && (
          <>
            {' · '}
            {(first.price_e6 / 1e6).toFixed(2)} → <b>{(last.price_e6 / 1e6).toFixed(2)}</b>
            {change !== null && <span class={change >= 0 ? 'gain' : 'loss'}> {signedPercent(change)}</span>}
            {` · ${last.date}`}
          </>
        )}
        {fills > 0 && ` · ${fills} fill${fills === 1 ? '' : 's'} marked`}
        {busy && ' · loading…'}
      </h2>
      <PeriodControls period={period} unlit={!!held} onPick={() => held && setHeld(null)}>
        {held ? (
          <span class="held" title="The months around this holding's trades">{`held ${held.first} to ${held.last}`}</span>
        ) : undefined}
      </PeriodControls>
      <button type="button" class={editing ? 'on' : ''} aria-pressed={editing} title="Rename, set the ticker, or merge with another security" onClick={() => setEditing(!editing)}>
        Edit
      </button>
      {editing && info && (
        <EditPanel
          info={info}
          list={list ?? []}
          onSaved={(next) => {
            setEditing(false);
            // The ranges fetched under the ticker left behind may be fetched again when it
            // comes back; the prices fetched under it stay stored either way.
            if ((next.symbol ?? '') !== (symbol ?? '')) forgetFetched(id, symbol ?? '');
            void loadList();
            onChanged?.(next);
          }}
          onMerged={(next) => {
            setEditing(false);
            setMerged({ from: String(securityId), into: next.id });
            onChanged?.(next);
          }}
          onForgot={(n) => {
            forgetFetched(id);
            setNote({ id, text: forgottenNote(n) });
            keepNote.current = true;
            setEditing(false);
            setReload((r) => r + 1);
          }}
        />
      )}
      {errorLine && <p class="error chart-error">{errorLine}</p>}
      {noteLine && <p class="chart-note">{noteLine}</p>}
      {prices.length > 0 ? (
        <PriceLine
          series={[{ key: 'price', label: name, tone: 'accent', points: prices.map((p) => ({ date: p.date, value: hundredths(p.price_e6) })) }]}
          short={shortSpan(first.date, last.date)}
          valueLabel={(v) => (v / 100).toFixed(2)}
          marks={marks}
          ariaLabel={`${name} prices`}
        />
      ) : (
        !busy && !errorLine && <p class="muted">No prices on file for this period.</p>
      )}
    </section>
  );
}

/** The figures the card draws: one security's, from one load. */
interface Drawn {
  id: string;
  /** The load they came from (its security, symbol, dates, period, account and reload count). */
  load: string;
  prices: PricePoint[];
  marks: ChartMark[];
}

/** A text of the error line or the note, with the security it was written for. */
interface ForSecurity {
  id: string;
  text: string;
}

interface EditProps {
  info: SecurityInfo;
  list: SecurityInfo[];
  onSaved: (next: ChangedSecurity) => void;
  onMerged: (next: ChangedSecurity) => void;
  onForgot: (count: number) => void;
}

/** The security's settings: save, type, forget fetched prices and merge, with their dialogs. */
function EditPanel({ info, list, onSaved, onMerged, onForgot }: EditProps) {
  const [name, setName] = useState(info.name);
  const [ticker, setTicker] = useState(info.symbol ?? '');
  const [kind, setKind] = useState(info.kind ?? '');
  const [into, setInto] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setName(info.name);
    setTicker(info.symbol ?? '');
    setKind(info.kind ?? '');
  }, [info.id, info.name, info.symbol, info.kind]);
  const others = list.filter((s) => s.id !== info.id);
  const target = mergeTarget(into, others);

  const guarded = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const save = () =>
    guarded(async () => {
      if (name.trim() === '') return;
      const saved = await invoke<SecurityInfo>('rename_security', {
        id: info.id,
        name,
        symbol: ticker.trim() === '' ? null : ticker.trim(),
        kind: kind === '' ? null : kind,
      });
      setError(null);
      onSaved({ id: saved.id, name: saved.name, symbol: saved.symbol });
    });
  const merge = async () => {
    if (!target || busy) return;
    const go = await confirm(mergeText(info.name, target.name), { title: 'Merge securities', kind: 'warning', okLabel: 'Merge', cancelLabel: 'Keep both' });
    if (!go) return;
    await guarded(async () => {
      await invoke('merge_securities', { from: info.id, into: target.id });
      setError(null);
      onMerged({ id: target.id, name: target.name, symbol: target.symbol });
    });
  };
  const forget = async () => {
    const go = await confirm(forgetText(info.name, info.symbol), { title: 'Forget fetched prices', kind: 'warning', okLabel: 'Forget', cancelLabel: 'Keep' });
    if (!go) return;
    setError(null);
    await guarded(async () => onForgot(await invoke<number>('forget_fetched_prices', { id: info.id })));
  };

  const kinds = kind !== '' && !SECURITY_KINDS.includes(kind) ? [...SECURITY_KINDS, kind] : SECURITY_KINDS;
  return (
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
      <button
        type="button"
        title="Drop the prices the quote service gave this security; prices from statements, trades and your own typing stay, and the chart fetches afresh under the ticker it has now"
        onClick={() => void forget()}
      >
        Forget fetched prices
      </button>
      <button type="button" class="primary" disabled={name.trim() === '' || busy} onClick={() => void save()}>
        Save
      </button>
      <label>
        Merge into
        <input
          aria-label="Merge into"
          list={`merge-${info.id}`}
          placeholder="type another security's name…"
          value={into}
          onInput={(e) => setInto(e.currentTarget.value)}
        />
        <datalist id={`merge-${info.id}`}>
          {securityChoices(others).map((c) => (
            <option value={c} />
          ))}
        </datalist>
      </label>
      <button
        type="button"
        disabled={!target || busy}
        title="Move every transaction and price of this security to the one picked, and remove this one"
        onClick={() => void merge()}
      >
        Merge
      </button>
      {error && <p class="error">{error}</p>}
    </div>
  );
}

/** "YYYY-MM-DD" moved by `days`. */
function addDays(date: string, days: number): string {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}
