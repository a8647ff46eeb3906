/**
 * The "Closed trades" card: the account's round trips in a period, newest close first (any column
 * head sorts), with a summary; a row jumps to its closing transaction, and the selected row and
 * the scroll place are kept per account. Hidden when the account has none.
 */
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
import { Table, type Column } from '../lib/Table';
import { readKeyed, readValue, writeKeyed, writeValue } from '../register/settings';
import { showDateText } from '../register/logic';
import { closedSince, decimals, moneyText, priceText, tradeNet, type RoundTripRow } from './logic';

interface Props {
  accountId: string;
  digits: number;
  /** Changes whenever the account's figures are read again. */
  reloadKey: number;
  onJump: (transactionId: string) => void;
}

const SPANS: [string, string][] = [
  ['year', 'This year'],
  ['12m', '12 months'],
  ['all', 'All'],
];

/** Where the card was left in an account: the selected row's key and the list's scroll offset. */
interface Place {
  row: string;
  scroll: number;
}

export function ClosedTrades({ accountId, digits, reloadKey, onJump }: Props) {
  const [trips, setTrips] = useState<RoundTripRow[] | null>(null);
  const [open, setOpen] = useState<boolean>(() => readValue('tessary.trades.open', true));
  const [span, setSpan] = useState<string>(() => readValue('tessary.trades.span', '12m'));
  const [place, setPlace] = useState<Place>(() => readPlace(accountId));
  const list = useRef<HTMLDivElement>(null);
  const restored = useRef<string | null>(null);
  useEffect(() => writeValue('tessary.trades.open', open), [open]);
  useEffect(() => writeValue('tessary.trades.span', span), [span]);
  useEffect(() => {
    setPlace(readPlace(accountId));
    restored.current = null;
  }, [accountId]);
  useEffect(() => {
    let live = true;
    invoke<RoundTripRow[]>('round_trips', { accountId })
      .then((t) => live && setTrips(t))
      .catch(() => live && setTrips(null));
    return () => {
      live = false;
    };
  }, [accountId, reloadKey]);
  // Back in the account, the list scrolls to where it was left, once its rows are drawn.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el || restored.current === accountId) return;
    restored.current = accountId;
    el.scrollTop = place.scroll;
  });
  if (!trips || trips.length === 0) return null;
  const since = closedSince(span, new Date());
  const shown = trips.filter((t) => since === null || t.closed >= since);
  const won = shown.filter((t) => tradeNet(t) > 0).length;
  const net = shown.reduce((s, t) => s + tradeNet(t), 0);
  const keep = (next: Place) => {
    setPlace(next);
    writeKeyed('tessary.trades.place', accountId, next);
  };
  return (
    <section class="card trades-card" aria-label="Closed trades">
      <h2>
        <button type="button" class="fold" title="Click to fold or unfold" onClick={() => setOpen(!open)}>
          {open ? '▾' : '▸'}
        </button>
        Closed trades
        <span class="card-note">{` ${shown.length} closed · ${won} won · net ${moneyText(net, digits)}`}</span>
        <span class="spans">
          {SPANS.map(([value, label]) => (
            <button type="button" class={span === value ? 'on' : ''} onClick={() => setSpan(value)}>
              {label}
            </button>
          ))}
        </span>
      </h2>
      {open &&
        (shown.length === 0 ? (
          <p class="empty">Nothing sold or closed in this period. A buy shows here once it is sold.</p>
        ) : (
          <div class="trades-scroll" ref={list} onScroll={(e) => keep({ row: place.row, scroll: e.currentTarget.scrollTop })}>
            <Table
              columns={tradeColumns(digits)}
              rows={shown}
              rowKey={tradeKey}
              rowClass={(t) => (tradeKey(t) === place.row ? 'selected' : '')}
              onRowClick={(t) => {
                keep({ row: tradeKey(t), scroll: list.current?.scrollTop ?? 0 });
                onJump(t.close_transaction_id);
              }}
              defaultSort={{ key: 'closed', desc: true }}
              storageKey="tessary.trades.cols"
              emptyText="Nothing sold or closed in this period. A buy shows here once it is sold."
              label="Closed trades"
              tableClass="trades-table"
            />
          </div>
        ))}
    </section>
  );
}

/** A round trip's identity: close and open transaction, quantity and entry price. */
function tradeKey(t: RoundTripRow): string {
  return `${t.close_transaction_id}|${t.open_transaction_id}|${t.quantity_e8}|${t.entry_e6}`;
}

function readPlace(accountId: string): Place {
  return readKeyed<Place>('tessary.trades.place', accountId, { row: '', scroll: 0 });
}

/** The columns; dates sort with their time of day, a trip with a time after one without. */
function tradeColumns(digits: number): Column<RoundTripRow>[] {
  const short = (t: RoundTripRow) => t.quantity_e8 < 0;
  const points = (t: RoundTripRow) => (t.multiplier === null ? null : ((t.exit_e6 - t.entry_e6) / 1e6) * (short(t) ? -1 : 1));
  const col = (key: string, label: string, initial: number, render: Column<RoundTripRow>['render'], sortValue: Column<RoundTripRow>['sortValue'], right = false): Column<RoundTripRow> => ({
    key,
    label,
    min: 40,
    max: 400,
    initial,
    align: right ? 'right' : undefined,
    render,
    sortValue,
  });
  return [
    col('closed', 'Closed', 80, (t) => showDateText(t.closed), (t) => `${t.closed} ${t.closed_time ?? ''}`),
    col('opened', 'Opened', 80, (t) => showDateText(t.opened), (t) => `${t.opened} ${t.opened_time ?? ''}`),
    col('contract', 'Contract', 110, (t) => t.security.symbol ?? t.security.name, (t) => (t.security.symbol ?? t.security.name).toLowerCase()),
    col('side', 'Side', 56, (t) => (short(t) ? 'Short' : 'Long'), (t) => (short(t) ? 'Short' : 'Long')),
    col('qty', 'Qty', 60, (t) => decimals(Math.abs(t.quantity_e8) / 1e8, 0, 4), (t) => Math.abs(t.quantity_e8), true),
    col('entry', 'Entry', 90, (t) => priceText(t.entry_e6), (t) => t.entry_e6, true),
    col('exit', 'Exit', 90, (t) => priceText(t.exit_e6), (t) => t.exit_e6, true),
    col('points', 'Points', 70, (t) => { const p = points(t); return p === null ? '' : decimals(p, 2, 2); }, (t) => points(t) ?? -Infinity, true),
    col('result', 'Result', 100, (t) => moneyText(t.result, digits), (t) => t.result, true),
    col('commission', 'Comm.', 80, (t) => moneyText(t.commission, digits, true), (t) => t.commission, true),
    {
      ...col('net', 'Net', 100, (t) => moneyText(tradeNet(t), digits), (t) => tradeNet(t), true),
      cellClass: (t) => (tradeNet(t) < 0 ? 'negative' : ''),
    },
  ];
}
