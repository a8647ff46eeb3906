/** Printing register rows as a plain table. */
import type { AccountRow } from '../frame/types';
import { formatAmount } from '../frame/text';
import { otherText, showDateText, statusLetter, type RegisterRow } from './logic';

/** A printed column: its heading, and whether its figures sit right-aligned. */
export interface PrintColumn {
  head: string;
  numeric?: boolean;
}

/** Prints a table of texts through a frame of its own, so the page itself is not re-laid out. */
export function printTable(title: string, columns: PrintColumn[], rows: string[][]) {
  const frame = document.createElement('iframe');
  frame.style.position = 'fixed';
  frame.style.width = '0';
  frame.style.height = '0';
  document.body.appendChild(frame);
  const doc = frame.contentDocument!;
  const esc = (s: string) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
  const cell = (text: string, i: number) => (columns[i].numeric ? `<td class="n">${esc(text)}</td>` : `<td>${esc(text)}</td>`);
  const body = rows.map((r) => `<tr>${r.map(cell).join('')}</tr>`).join('');
  const heads = columns.map((c) => `<th>${esc(c.head)}</th>`).join('');
  doc.open();
  doc.write(
    `<!doctype html><title>${esc(title)}</title><style>body{font:11px sans-serif}table{border-collapse:collapse;width:100%}td,th{padding:2px 4px;border-bottom:1px solid #ddd}.n{text-align:right}</style><h1>${esc(title)}</h1><table><tr>${heads}</tr>${body}</table>`,
  );
  doc.close();
  frame.contentWindow?.print();
  setTimeout(() => frame.remove(), 1000);
}

/** Prints the register's rows. */
export function printRows(account: AccountRow, rows: RegisterRow[]) {
  const d = account.minor_units;
  const columns: PrintColumn[] = [
    { head: 'Date' }, { head: 'Num' }, { head: 'Payee' }, { head: 'Category' }, { head: 'Memo' }, { head: 'Clr' },
    { head: 'Payment', numeric: true }, { head: 'Deposit', numeric: true }, { head: 'Balance', numeric: true },
  ];
  printTable(account.name, columns, rows.map((r) => [
    showDateText(r.date), r.num ?? '', r.payee ?? '', otherText(r.other), r.memo ?? '', statusLetter(r.status),
    r.amount < 0 ? formatAmount(-r.amount, d) : '', r.amount > 0 ? formatAmount(r.amount, d) : '', formatAmount(r.balance, d),
  ]));
}
