/** Printing the register's rows as a plain table. */
import type { AccountRow } from '../frame/types';
import { formatAmount } from '../frame/text';
import { otherText, showDateText, statusLetter, type RegisterRow } from './logic';

/** Prints the rows through a frame of their own, so the page itself is not re-laid out. */
export function printRows(account: AccountRow, rows: RegisterRow[]) {
  const frame = document.createElement('iframe');
  frame.style.position = 'fixed';
  frame.style.width = '0';
  frame.style.height = '0';
  document.body.appendChild(frame);
  const doc = frame.contentDocument!;
  const esc = (s: string) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
  const d = account.minor_units;
  const body = rows
    .map(
      (r) =>
        `<tr><td>${showDateText(r.date)}</td><td>${esc(r.num ?? '')}</td><td>${esc(r.payee ?? '')}</td><td>${esc(otherText(r.other))}</td><td>${esc(r.memo ?? '')}</td><td>${statusLetter(r.status)}</td><td class="n">${r.amount < 0 ? formatAmount(-r.amount, d) : ''}</td><td class="n">${r.amount > 0 ? formatAmount(r.amount, d) : ''}</td><td class="n">${formatAmount(r.balance, d)}</td></tr>`,
    )
    .join('');
  doc.open();
  doc.write(
    `<!doctype html><title>${esc(account.name)}</title><style>body{font:11px sans-serif}table{border-collapse:collapse;width:100%}td,th{padding:2px 4px;border-bottom:1px solid #ddd}.n{text-align:right}</style><h1>${esc(account.name)}</h1><table><tr><th>Date</th><th>Num</th><th>Payee</th><th>Category</th><th>Memo</th><th>Clr</th><th>Payment</th><th>Deposit</th><th>Balance</th></tr>${body}</table>`,
  );
  doc.close();
  frame.contentWindow?.print();
  setTimeout(() => frame.remove(), 1000);
}
