/** Printing the investment register's rows as a plain table. */
import type { AccountRow } from '../frame/types';
import { showDateText, statusLetter } from '../register/logic';
import { actionLabel, memoCellText, moneyText, priceText, sharesText, type InvestRow } from './logic';

/** Prints the rows through a frame of their own, so the page itself is not re-laid out. */
export function printInvestRows(account: AccountRow, rows: InvestRow[]) {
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
        `<tr><td>${showDateText(r.date)}</td><td>${esc(actionLabel(r).label)}</td><td>${esc(r.security ?? '')}</td><td>${esc(r.symbol ?? '')}</td><td class="n">${esc(sharesText(r))}</td><td class="n">${priceText(r.price_e6)}</td><td>${esc(memoCellText(r))}</td><td>${statusLetter(r.status)}</td><td class="n">${moneyText(r.cash, d, true)}</td><td class="n">${moneyText(r.cash_balance, d)}</td></tr>`,
    )
    .join('');
  doc.open();
  doc.write(
    `<!doctype html><title>${esc(account.name)}</title><style>body{font:11px sans-serif}table{border-collapse:collapse;width:100%}td,th{padding:2px 4px;border-bottom:1px solid #ddd}.n{text-align:right}</style><h1>${esc(account.name)}</h1><table><tr><th>Date</th><th>Action</th><th>Security</th><th>Ticker</th><th>Shares</th><th>Price</th><th>Memo / account</th><th>Clr</th><th>Cash</th><th>Cash balance</th></tr>${body}</table>`,
  );
  doc.close();
  frame.contentWindow?.print();
  setTimeout(() => frame.remove(), 1000);
}
