/**
 * The cells of one register row, in the order of the shown columns. The other-side cell opens a
 * transfer's account and, for a split or a transfer, shows the peek while the pointer rests on it.
 */
import { formatAmount } from '../frame/text';
import type { Column, ColumnKey } from './columns';
import { otherText, showDateText, statusLetter, type RegisterRow } from './logic';
import type { Peek } from './Peek';
import { PayeeMark, type PayeeIcon } from '../lib/payeeIcons';

interface Props {
  row: RegisterRow;
  /** The columns drawn, in order. */
  shown: readonly Column[];
  /** The account's minor digits. */
  digits: number;
  peek: Peek;
  /** Opens the account named by a transfer at this row's transaction. */
  openTransfer: (accountName: string) => void;
  /** The status button was clicked. */
  cycleStatus: () => void;
  /** The logo of the account a transfer names, as a data address; null without one. */
  transferLogo?: (accountName: string) => string | null;
  /** The payee icons by name key. */
  icons: ReadonlyMap<string, PayeeIcon>;
  /** The Icon cell of a row with a payee was clicked, at the pointer. */
  openIcon: (payee: string, at: { x: number; y: number }) => void;
}

export function RowCells({ row, shown, digits, peek, openTransfer, cycleStatus, transferLogo, icons, openIcon }: Props) {
  const cell = (key: ColumnKey) => {
    switch (key) {
      case 'date':
        return (
          <span data-field="date" key={key}>
            {row.flagged && <span class="flag-mark" title="Flagged">⚑ </span>}
            {showDateText(row.date)}
          </span>
        );
      case 'num':
        return (
          <span data-field="num" class="muted" key={key}>
            {row.num ?? ''}
          </span>
        );
      case 'payee_icon': {
        const payee = row.payee;
        return (
          <span
            data-field="payee_icon"
            class="icon-cell"
            key={key}
            onClick={
              payee
                ? (e) => {
                    e.stopPropagation();
                    openIcon(payee, { x: e.clientX, y: e.clientY });
                  }
                : undefined
            }
          >
            <PayeeMark icons={icons} payee={payee} />
          </span>
        );
      }
      case 'payee':
        return (
          <span data-field="payee" key={key}>
            {row.payee ?? ''}
          </span>
        );
      case 'category': {
        const other = row.other;
        const peekable = !!other && other !== 'None' && ('Transfer' in other || 'Split' in other);
        return (
          <span
            data-field="category"
            key={key}
            onMouseEnter={peekable ? (e) => peek.enter(row.transaction_id, e.currentTarget) : undefined}
            onMouseLeave={peekable ? peek.leave : undefined}
          >
            {other && other !== 'None' && 'Transfer' in other ? (
              <a
                href="#"
                class="link"
                title={`Open ${other.Transfer} at this transaction`}
                onClick={(e) => {
                  e.preventDefault();
                  e.stopPropagation();
                  openTransfer(other.Transfer);
                }}
              >
                <TransferLogo logo={transferLogo?.(other.Transfer) ?? null} title={`Open ${other.Transfer} at this transaction`} />
                {otherText(other)}
              </a>
            ) : (
              otherText(other)
            )}
          </span>
        );
      }
      case 'memo':
        return (
          <span data-field="memo" class="muted" title={row.memo ?? ''} key={key}>
            {row.memo ?? ''}
          </span>
        );
      case 'status':
        return (
          <span class="status-cell" key={key}>
            <button
              type="button"
              class="status-button"
              title="Click to cycle: blank, cleared, reconciled"
              onClick={(e) => {
                e.stopPropagation();
                cycleStatus();
              }}
            >
              {statusLetter(row.status)}
            </button>
          </span>
        );
      case 'amount':
        return (
          <span data-field="payment" class="num" key={key}>
            {row.amount < 0 ? formatAmount(-row.amount, digits) : ''}
          </span>
        );
      case 'deposit':
        return (
          <span data-field="deposit" class="num" key={key}>
            {row.amount > 0 ? formatAmount(row.amount, digits) : ''}
          </span>
        );
      case 'balance':
        return (
          <span class={`num${row.balance < 0 ? ' negative' : ''}`} key={key}>
            {formatAmount(row.balance, digits)}
          </span>
        );
    }
  };

  return <>{shown.map((c) => cell(c.key))}</>;
}

/** A transfer's account logo (16 pixels) when the account's badge has one. */
function TransferLogo({ logo, title }: { logo: string | null; title: string }) {
  if (!logo) return null;
  return <img class="badge badge-transfer" src={logo} alt="" title={title} />;
}
