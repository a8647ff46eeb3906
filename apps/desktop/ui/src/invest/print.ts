/** Printing the investment register's rows as a plain table. */
import type { AccountRow } from '../frame/types';
import { printTable, type PrintColumn } from '../register/print';
import { showDateText, statusLetter } from '../register/logic';
import { actionLabel, memoCellText, moneyText, priceText, sharesText, type InvestRow } from './logic';

/** Prints the investment register's rows. */
export function printInvestRows(account: AccountRow, rows: InvestRow[]) {
  const d = account.minor_units;
  const columns: PrintColumn[] = [
    { head: 'Date' }, { head: 'Action' }, { head: 'Security' }, { head: 'Ticker' }, { head: 'Shares', numeric: true },
    { head: 'Price', numeric: true }, { head: 'Memo / account' }, { head: 'Clr' }, { head: 'Cash', numeric: true },
    { head: 'Cash balance', numeric: true },
  ];
  printTable(account.name, columns, rows.map((r) => [
    showDateText(r.date), actionLabel(r).label, r.security ?? '', r.symbol ?? '', sharesText(r), priceText(r.price_e6),
    memoCellText(r), statusLetter(r.status), moneyText(r.cash, d, true), moneyText(r.cash_balance, d),
  ]));
}
