/**
 * The split panel of the transaction editor: a row per split line (category, memo, amount in the
 * line's currency) with the Tab that fills the remainder, and the totals under them, in the
 * entry's currency or, when lines are in more than one currency, in the home currency.
 */
import { plainAmount, settleAmountText } from '../register/logic';
import type { SplitLine } from './entry';

export const SUM_TITLE = 'Sums work here: put the caret at the end and type +200';

/** The figures the totals line shows. */
export interface SplitTotals {
  /** The entry's decimals. */
  digits: number;
  /** The lines' sum in the entry's currency. */
  linesTotal: number;
  /** What the lines leave unbalanced (a home figure when lines are foreign). */
  remaining: number;
  /** Whether a line is in another currency than the entry's. */
  foreignLines: boolean;
  /** The lines' home worth in the entry's direction; null while a line has none. */
  linesWorth: number | null;
  home: string;
  homeDigits: number;
  /** Whether the entry's account is in a foreign currency. */
  foreignAccount: boolean;
  /** The booked rate's text; null without a rate. */
  rate: string | null;
  /** "(… less/more than before)", or null. */
  before: string | null;
}

interface Props {
  lines: SplitLine[];
  setLines: (change: (lines: SplitLine[]) => SplitLine[]) => void;
  /** Each line's currency, in line order. */
  currencies: string[];
  digitsOf: (currency: string) => number;
  /** The category and account texts offered in each line's category box. */
  choices: string[];
  /** The figure that balances the split, written in a currency; empty when none. */
  balancingText: (currency: string) => string;
  /** Writes the balancing figure into an empty line. */
  fillRemainder: (index: number) => void;
  addLine: () => void;
  /** Sets the entry's amount to the lines' total. */
  adjustTotal: () => void;
  totals: SplitTotals;
}

export function SplitPanel({ lines, setLines, currencies, digitsOf, choices, balancingText, fillRemainder, addLine, adjustTotal, totals }: Props) {
  const { digits, linesTotal, remaining, foreignLines, linesWorth, home, homeDigits, foreignAccount, rate, before } = totals;
  return (
    <div class="split-panel" aria-label="Split lines">
      {lines.map((line, i) => {
        const last = i === lines.length - 1;
        const digitsHere = digitsOf(currencies[i]);
        const placeholder = last ? balancingText(currencies[i]) : '';
        const setLine = (patch: Partial<SplitLine>) => setLines((ls) => ls.map((l, j) => (j === i ? { ...l, ...patch } : l)));
        return (
          <div class="split-line">
            <input
              aria-label={`Line ${i + 1} category`}
              list="editor-line-categories"
              value={line.category}
              onInput={(e) => setLine({ category: e.currentTarget.value })}
            />
            <input aria-label={`Line ${i + 1} memo`} value={line.memo} onInput={(e) => setLine({ memo: e.currentTarget.value })} />
            <input
              aria-label={`Line ${i + 1} amount`}
              class="ed-amount"
              title={SUM_TITLE}
              placeholder={placeholder}
              value={line.amount}
              onInput={(e) => setLine({ amount: e.currentTarget.value })}
              onBlur={() =>
                setLines((ls) => ls.map((l, j) => (j === i ? { ...l, amount: settleAmountText(l.amount, digitsHere) } : l)))
              }
              onKeyDown={(e) => {
                if (!last) return;
                if ((e.key === 'Tab' && !e.shiftKey) || e.key === 'Enter') {
                  if (line.amount.trim() === '' && placeholder !== '') {
                    e.preventDefault();
                    e.stopPropagation();
                    fillRemainder(i);
                  } else if (e.key === 'Tab' && remaining !== 0) {
                    addLine();
                  }
                }
              }}
            />
            {last && line.amount.trim() === '' && placeholder !== '' ? <kbd class="tab-mark">Tab</kbd> : <span />}
            <button
              type="button"
              class="icon-button"
              aria-label={`Remove line ${i + 1}`}
              onClick={() => setLines((ls) => ls.filter((_, j) => j !== i))}
            >
              ×
            </button>
          </div>
        );
      })}
      <datalist id="editor-line-categories">
        {choices.map((c) => (
          <option value={c} />
        ))}
      </datalist>
      <div class="split-totals">
        <button type="button" class="link" onClick={addLine}>
          + Add line
        </button>
        {foreignLines ? (
          <ForeignTotals
            worth={linesWorth}
            remaining={remaining}
            home={home}
            homeDigits={homeDigits}
            foreignAccount={foreignAccount}
            rate={rate}
            before={before}
          />
        ) : (
          <>
            <span>
              Total <strong>{plainAmount(Math.abs(linesTotal), digits)}</strong>
            </span>
            <span class={remaining === 0 ? 'good' : 'bad'}>
              Remaining <strong>{plainAmount(remaining, digits)}</strong>
            </span>
            {remaining !== 0 && (
              <button type="button" class="link" onClick={adjustTotal}>
                {`Adjust total to ${plainAmount(Math.abs(linesTotal), digits)}`}
              </button>
            )}
            {foreignAccount && linesWorth !== null && (
              <span>
                Lines are worth <strong>{`${plainAmount(Math.abs(linesWorth), homeDigits)} ${home}`}</strong>
              </span>
            )}
            {foreignAccount && rate !== null && <span class="muted">{rate}</span>}
          </>
        )}
      </div>
    </div>
  );
}

interface ForeignTotalsProps {
  /** The lines' home worth in the entry's direction; null while a line has none. */
  worth: number | null;
  /** The entry's home value less the lines' worth. */
  remaining: number;
  home: string;
  homeDigits: number;
  /** Whether the entry's account is in a foreign currency. */
  foreignAccount: boolean;
  /** The booked rate's text; null without a rate. */
  rate: string | null;
  /** "(… less/more than before)", or null. */
  before: string | null;
}

/** The totals of a split whose lines are in more than one currency. */
function ForeignTotals({ worth, remaining, home, homeDigits, foreignAccount, rate, before }: ForeignTotalsProps) {
  if (worth === null) {
    return <span class="muted">{`Lines are in more than one currency; the balance is checked in ${home} when you save.`}</span>;
  }
  return (
    <>
      <span>
        Lines are worth <strong>{`${plainAmount(Math.abs(worth), homeDigits)} ${home}`}</strong>
      </span>
      {!foreignAccount ? (
        <span class={remaining === 0 ? 'good' : 'bad'}>
          Remaining <strong>{plainAmount(remaining, homeDigits)}</strong>
        </span>
      ) : (
        (rate !== null || before !== null) && (
          <span class="muted">{[rate, before].filter((t) => t !== null).join(' ')}</span>
        )
      )}
    </>
  );
}
