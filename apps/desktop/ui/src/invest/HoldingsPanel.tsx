/**
 * The "Holdings" card of an investment account: open holdings by value, past ones on demand, the
 * Cash and Total footer, and the note when a price is estimated. A row click picks the security.
 */
import { useState } from 'preact/hooks';
import {
  gainPercent,
  holdingGain,
  holdingName,
  holdingValue,
  moneyText,
  priceText,
  sharesText,
  splitHoldings,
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

export function HoldingsPanel({ holdings, digits, selected, onPick }: Props) {
  const [showPast, setShowPast] = useState(false);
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
          <thead>
            <tr>
              <th>Security</th>
              <th>Ticker</th>
              <th>Shares</th>
              <th>Price</th>
              <th>Market value</th>
              <th>Cost basis</th>
              <th>Today</th>
              <th>Gain</th>
              <th>Gain %</th>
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
              <td class="num">{cost ? `${((gain / cost) * 100).toFixed(1)}%` : ''}</td>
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
