/**
 * The opening balance fields of "Account settings": what the two boxes read as, whether that is a
 * change to the stored opening transaction, and what stops a save. Nothing is sent while a box
 * holds text that does not read: a date that fails must not turn into "today" on the way out.
 */
import { readAmountText, readDateText } from '../register/logic';

/** The stored opening transaction as `opening_balance` reports it. */
export interface OpeningBalanceInfo {
  transaction_id: string | null;
  amount: number; // minor units of the account, signed as stored
  date: string | null; // "YYYY-MM-DD"
  reconciled: boolean;
}

/** What the boxes say, read. */
export interface OpeningReading {
  /** The amount to book, signed (money owed negative); null while the box does not read. */
  amount: number | null;
  /** The date to send: "YYYY-MM-DD", or null for a blank box (the command then takes today). */
  date: string | null;
  /** The text that stops a save; null when both boxes read. */
  problem: string | null;
  /** Whether saving would book, rewrite or remove the opening transaction. */
  changed: boolean;
  /** The warning while a reconciled opening entry would change; null otherwise. */
  warning: string | null;
}

/** Reads the opening amount and date boxes against what is stored (`info`, null until it arrives). */
export function readOpening(
  info: OpeningBalanceInfo | null,
  amountText: string,
  dateText: string,
  owed: boolean,
  digits: number,
): OpeningReading {
  const typed = amountText.trim() === '' ? 0 : readAmountText(amountText, digits);
  const amount = typed === null ? null : owed ? -Math.abs(typed) : typed;
  const date = dateText.trim() === '' ? null : readDateText(dateText);
  let problem: string | null = null;
  if (amount === null) problem = 'Opening balance is not a number';
  else if (date === null && dateText.trim() !== '') problem = 'Enter the opening date as M/D/YY';
  const changed = info !== null && problem === null && (amount !== info.amount || date !== info.date);
  const warning =
    changed && info?.reconciled ? 'The opening balance entry is reconciled; changing it changes a reconciled balance.' : null;
  return { amount, date, problem, changed, warning };
}
