/**
 * The "Holdings" card of an investment account: open holdings by value, past ones on demand, the
 * Cash and Total footer, and the note when a price is estimated. A row click picks the security.
 */
import { useState } from 'preact/hooks';
import { useColumnWidths } from '../lib/columnWidths';
import {
  gainPercent,
  holdingGain,
  holdingName,
  holdingValue,
  moneyText,
  priceText,
  sharesText,
  splitHoldings,
  totalGainPercent,
  type HoldingRow,
  type HoldingsAnswer,
} from './logic';

interface Props {
  /** The last `holdings` answer; null before the first. */
  holdings: HoldingsAnswer | null;
  /** Decimals of the account's currency. */
  digits: number;
  /** The security whose panel is open, if any. */
  selected: string | null;
  onPick: (h: HoldingRow) => void;
}

/** The table's columns with their first widths, pixels. */
const HOLDING_COLUMNS: { key: string; label: string; width: number }[] = [
  { key: 'security', label: 'Security', width: 220 },
  { key: 'ticker', label: 'Ticker', width: 70 },
  { key: 'shares', label: 'Shares', width: 90 },
  { key: 'price', label: 'Price', width: 90 },
  { key: 'value', label: 'Market value', width: 110 },
  { key: 'cost', label: 'Cost basis', width: 110 },
  { key: 'today', label: 'Today', width: 90 },
  { key: 'gain', label: 'Gain', width: 110 },
  { key: 'gain_pct', label: 'Gain %', width: 70 },
];

export function HoldingsPanel({ holdings, digits, selected, onPick }: Props) {
  const [showPast, setShowPast] = useState(false);
  const columns = useColumnWidths('tessary.holdings.cols');
  if (!holdings) return <section class="card holdings-card" aria-label="Holdings" />;
  const { open, past } = splitHoldings(holdings.holdings);
  const value = open.reduce((sum, h) => sum + holdingValue(h), 0);
  const cost = open.reduce((sum, h) => sum + h.cost_basis, 0);
  const today = open.reduce((sum, h) => sum + (h.day_change ?? 0), 0);
  const gain = open.reduce((sum, h) => sum + (holdingGain(h) ?? 0), 0);
  const estimated = open.some((h) => h.price_is_estimate);
  const money = (n: number | null) => (n === null ? '' : moneyText(n, digits));
  const line = (h: HoldingRow, isPast: boolean) => {
    const futures = h.multiplier !== null;
    const g = holdingGain(h);
    return (
      <tr
        class={`holding-row${selected === h.security.id ? ' selected' : ''}`}
        data-security={h.security.name}
        onClick={() => onPick(h)}
      >
        <td>{holdingName(h)}</td>
        <td>{h.security.symbol ?? ''}</td>
        <td class="num">{isPast ? '' : sharesText({ action: '', quantity_e8: h.quantity_e8, shares_before: null })}</td>
        <td class="num" title={h.price_is_estimate ? 'no price yet' : h.price_date ? `price of ${h.price_date}` : undefined}>
          {priceText(h.price_e6)}
          {h.price_is_estimate && !isPast ? '*' : ''}
        </td>
        <td class="num">{isPast ? '' : futures ? `${money(h.unrealized)} unrl.` : money(holdingValue(h))}</td>
        <td class="num">{futures && !isPast ? priceText(h.entry_price_e6) : isPast ? '' : money(h.cost_basis)}</td>
        <td class="num">{isPast ? '' : money(h.day_change)}</td>
        <td class={`num${g !== null && g < 0 ? ' negative' : ''}`}>
          {money(g)}
          {isPast ? ' realized' : ''}
        </td>
        <td class="num">{gainPercent(h)}</td>
      </tr>
    );
  };
  return (
    <section class="card holdings-card" aria-label="Holdings">
      <h2>
        Holdings
        <span class="card-note">{` ${open.length} open · ${moneyText(value, digits)} · cash ${moneyText(holdings.cash, digits)}`}</span>
      </h2>
      {open.length === 0 && past.length === 0 ? (
        <p class="empty">No holdings.</p>
      ) : (
        <table class="holdings-table">
          <colgroup>
            {HOLDING_COLUMNS.map((c) => (
              <col style={{ width: `${columns.widthOf(c.key, c.width)}px` }} />
            ))}
          </colgroup>
          <thead>
            <tr>
              {HOLDING_COLUMNS.map((c) => (
                <th>
                  {c.label}
                  {columns.grip(c.key, c.label, c.width)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {open.length === 0 && (
              <tr>
                <td colSpan={9} class="empty">
                  No holdings.
                </td>
              </tr>
            )}
            {open.map((h) => line(h, false))}
            {showPast && past.map((h) => line(h, true))}
          </tbody>
          <tfoot>
            <tr>
              <td colSpan={4}>Cash</td>
              <td class="num">{moneyText(holdings.cash, digits)}</td>
              <td colSpan={4} />
            </tr>
            <tr>
              <td colSpan={4}>Total</td>
              <td class="num">{moneyText(value + holdings.cash, digits)}</td>
              <td class="num">{moneyText(cost, digits)}</td>
              <td class="num">{moneyText(today, digits)}</td>
              <td class={`num${gain < 0 ? ' negative' : ''}`}>{moneyText(gain, digits)}</td>
              <td class="num">{totalGainPercent(open)}</td>
            </tr>
          </tfoot>
        </table>
      )}
      {past.length > 0 && (
        <button type="button" class="link-button" onClick={() => setShowPast(!showPast)}>
          {showPast ? 'Hide past holdings' : `Show past holdings (${past.length})`}
        </button>
      )}
      {estimated && (
        <p class="card-note">
          * price estimated from the last transaction; Update in the sidebar fetches live quotes for securities with a symbol.
        </p>
      )}
    </section>
  );
}
