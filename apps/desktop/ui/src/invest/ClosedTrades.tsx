/**
 * The "Closed trades" card: the account's round trips in a period, newest close first, with a
 * summary; a row jumps to its closing transaction. Hidden when the account has none.
 */
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
import { useColumnWidths } from '../lib/columnWidths';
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

/** The table's columns with their first widths, pixels. */
const TRADE_COLUMNS: { key: string; label: string; width: number }[] = [
  { key: 'closed', label: 'Closed', width: 80 },
  { key: 'opened', label: 'Opened', width: 80 },
  { key: 'contract', label: 'Contract', width: 110 },
  { key: 'side', label: 'Side', width: 56 },
  { key: 'qty', label: 'Qty', width: 60 },
  { key: 'entry', label: 'Entry', width: 90 },
  { key: 'exit', label: 'Exit', width: 90 },
  { key: 'points', label: 'Points', width: 70 },
  { key: 'result', label: 'Result', width: 100 },
  { key: 'commission', label: 'Comm.', width: 80 },
  { key: 'net', label: 'Net', width: 100 },
];

export function ClosedTrades({ accountId, digits, reloadKey, onJump }: Props) {
  const [trips, setTrips] = useState<RoundTripRow[] | null>(null);
  const [open, setOpen] = useState<boolean>(() => readValue('tessary.trades.open', true));
  const [span, setSpan] = useState<string>(() => readValue('tessary.trades.span', '12m'));
  const [picked, setPicked] = useState<string | null>(() => readKeyed<string | null>('tessary.trades.place', accountId, null));
  const columns = useColumnWidths('tessary.trades.cols');
  useEffect(() => writeValue('tessary.trades.open', open), [open]);
  useEffect(() => writeValue('tessary.trades.span', span), [span]);
  useEffect(() => {
    let live = true;
    invoke<RoundTripRow[]>('round_trips', { accountId })
      .then((t) => live && setTrips(t))
      .catch(() => live && setTrips(null));
    return () => {
      live = false;
    };
  }, [accountId, reloadKey]);
  if (!trips || trips.length === 0) return null;
  const since = closedSince(span, new Date());
  const shown = trips.filter((t) => since === null || t.closed >= since);
  const won = shown.filter((t) => tradeNet(t) > 0).length;
  const net = shown.reduce((s, t) => s + tradeNet(t), 0);
  const key = (t: RoundTripRow) => `${t.close_transaction_id}|${t.open_transaction_id}|${t.quantity_e8}|${t.entry_e6}`;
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
          <table class="trades-table">
            <colgroup>
              {TRADE_COLUMNS.map((c) => (
                <col style={{ width: `${columns.widthOf(c.key, c.width)}px` }} />
              ))}
            </colgroup>
            <thead>
              <tr>
                {TRADE_COLUMNS.map((c) => (
                  <th>
                    {c.label}
                    {columns.grip(c.key, c.label, c.width)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {shown.map((t) => {
                const short = t.quantity_e8 < 0;
                const points = t.multiplier === null ? '' : decimals(((t.exit_e6 - t.entry_e6) / 1e6) * (short ? -1 : 1), 2, 2);
                return (
                  <tr
                    class={picked === key(t) ? 'selected' : ''}
                    onClick={() => {
                      setPicked(key(t));
                      writeKeyed('tessary.trades.place', accountId, key(t));
                      onJump(t.close_transaction_id);
                    }}
                  >
                    <td>{showDateText(t.closed)}</td>
                    <td>{showDateText(t.opened)}</td>
                    <td>{t.security.symbol ?? t.security.name}</td>
                    <td>{short ? 'Short' : 'Long'}</td>
                    <td class="num">{decimals(Math.abs(t.quantity_e8) / 1e8, 0, 4)}</td>
                    <td class="num">{priceText(t.entry_e6)}</td>
                    <td class="num">{priceText(t.exit_e6)}</td>
                    <td class="num">{points}</td>
                    <td class="num">{moneyText(t.result, digits)}</td>
                    <td class="num">{moneyText(t.commission, digits, true)}</td>
                    <td class={`num${tradeNet(t) < 0 ? ' negative' : ''}`}>{moneyText(tradeNet(t), digits)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        ))}
    </section>
  );
}
