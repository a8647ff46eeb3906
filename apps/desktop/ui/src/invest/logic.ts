/**
 * The pure side of the investment account screen: the register's rows and their cell texts
 * (action labels, split ratios, shares and prices), the CSV file, the holdings figures, the closed
 * trades and the security panel. The editor's side is in editorLogic, exported from here too.
 */
import { plainAmount, type Other } from '../register/logic';
import { readOptionContract } from './option';

export { readOptionContract };
export * from './editorLogic';
export * from './storedEntry';
export * from './opening';

/** One row of `invest_register`. */
export interface InvestRow {
  transaction_id: string;
  posting_id: string;
  date: string;
  action: string;
  security: string | null;
  symbol: string | null;
  quantity_e8: number | null;
  price_e6: number | null;
  cash: number;
  share_value: number;
  cash_balance: number;
  payee: string | null;
  memo: string | null;
  status: 'None' | 'Cleared' | 'Reconciled';
  other: Other;
  shares_before: number | null;
  flagged: boolean;
}

/** The filter `invest_register` reads. */
export interface InvestFilter {
  from: string | null;
  to: string | null;
  query: string | null;
  status: string | null;
}

/** Whether any field of the filter is set (the view then shows "N shown"). */
export function filterIsSet(f: InvestFilter): boolean {
  return f.from !== null || f.to !== null || f.query !== null || f.status !== null;
}

// ---------------------------------------------------------------- columns and sorting

/** The register's columns: key, header, sort key (null: not sortable). */
export const INVEST_COLUMNS: { key: string; label: string; sort: string | null; width: number }[] = [
  { key: 'date', label: 'Date', sort: 'date', width: 80 },
  { key: 'action', label: 'Action', sort: 'action', width: 110 },
  { key: 'security', label: 'Security', sort: 'security', width: 170 },
  { key: 'symbol', label: 'Ticker', sort: 'symbol', width: 60 },
  { key: 'shares', label: 'Shares', sort: 'quantity', width: 80 },
  { key: 'price', label: 'Price', sort: 'price', width: 70 },
  { key: 'memo', label: 'Memo / account', sort: 'memo', width: 200 },
  { key: 'status', label: 'Clr', sort: 'status', width: 36 },
  { key: 'cash', label: 'Cash', sort: 'cash', width: 90 },
  { key: 'balance', label: 'Cash balance', sort: 'cash_balance', width: 100 },
];

/**
 * The register's grid columns from the widths in use: every column at its width, the memo column
 * also taking what room is left. In a narrow window the text columns give up width down to
 * `TEXT_LEAST` first, so that the cash and its balance stay in view.
 */
export function investGridColumns(widthOf: (key: string, first: number) => number): string {
  return INVEST_COLUMNS.map((c) => {
    const w = widthOf(c.key, c.width);
    if (!SHRINKING_TEXT.has(c.key)) return `${w}px`;
    const least = Math.min(TEXT_LEAST, w);
    return c.key === 'memo' ? `minmax(${least}px, 1fr)` : `minmax(${least}px, ${w}px)`;
  }).join(' ');
}

const SHRINKING_TEXT = new Set(['action', 'security', 'memo']);
/** The least width of a text column in a narrow window: a short name or the start of a long one. */
const TEXT_LEAST = 70;

// ---------------------------------------------------------------- action labels

const ACTION_LABELS: Record<string, string> = {
  FutTrade: 'Futures R/T',
  FutFill: 'Buy/Sell futures',
  Buy: 'Buy',
  BuyX: 'Buy (from account)',
  Sell: 'Sell',
  SellX: 'Sell (to account)',
  ShtSell: 'Short sell',
  CvrShrt: 'Cover short',
  Div: 'Dividend',
  DivX: 'Dividend (to account)',
  IntInc: 'Interest',
  IntIncX: 'Interest (to account)',
  CGLong: 'Cap gain, long',
  CGShort: 'Cap gain, short',
  CGMid: 'Cap gain, mid',
  ReinvDiv: 'Reinvest dividend',
  ReinvInt: 'Reinvest interest',
  ReinvLg: 'Reinvest LT gain',
  ReinvSh: 'Reinvest ST gain',
  ReinvMd: 'Reinvest MT gain',
  XIn: 'Cash in',
  XOut: 'Cash out',
  ContribX: 'Contribution',
  WithdrwX: 'Withdrawal',
  MiscExp: 'Other expense',
  MiscInc: 'Other income',
  MargInt: 'Margin interest',
  RtrnCap: 'Return of capital',
  StkSplit: 'Stock split',
  ShrsIn: 'Shares in',
  ShrsOut: 'Shares out',
  Cash: 'Cash',
  Exercise: 'Exercise',
  ExercisX: 'Exercise (to account)',
  Vest: 'Vest',
  Expire: 'Expire',
  Assign: 'Option assigned',
};

/** The Action cell: its label and, for a futures fill, a tooltip naming the stored word. */
export function actionLabel(row: Pick<InvestRow, 'action' | 'quantity_e8' | 'share_value' | 'cash'>): {
  label: string;
  title: string | null;
} {
  const { action, quantity_e8: q, share_value: value, cash } = row;
  // A futures fill moves contracts at no share value.
  if ((action === 'Buy' || action === 'Sell' || action === 'FutFill') && q !== null && q !== 0 && value === 0) {
    return { label: q > 0 ? 'Buy futures' : 'Sell futures', title: `A futures fill (recorded as ${action})` };
  }
  // Cash moves read by the way the cash actually went.
  let word = action;
  if (word === 'XOut' && cash > 0) word = 'XIn';
  else if (word === 'WithdrwX' && cash > 0) word = 'ContribX';
  else if (word === 'XIn' && cash < 0) word = 'XOut';
  else if (word === 'ContribX' && cash < 0) word = 'WithdrwX';
  return { label: ACTION_LABELS[word] ?? word, title: null };
}

// ---------------------------------------------------------------- shares, prices, money

/** A decimal with between `min` and `max` decimals, trailing zeros beyond `min` dropped. */
export function decimals(value: number, min: number, max: number): string {
  const text = value.toFixed(max);
  if (max === 0) return text;
  let [whole, frac] = text.split('.');
  while (frac.length > min && frac.endsWith('0')) frac = frac.slice(0, -1);
  if (whole === '-0' && /^0*$/.test(frac)) whole = '0';
  return frac.length ? `${whole}.${frac}` : whole;
}

/** The split ratio of a stock split ("2:1", "1:10"), or null when it reads as no whole ratio. */
export function splitRatioText(sharesBefore: number | null, change: number | null): string | null {
  if (sharesBefore === null || change === null || sharesBefore <= 0) return null;
  const after = sharesBefore + change;
  if (after <= 0) return null;
  const whole = (r: number): number | null => {
    const n = Math.round(r);
    return n >= 1 && Math.abs(r - n) <= Math.max(0.000001, 0.00001 * r) ? n : null;
  };
  const up = whole(after / sharesBefore);
  if (up !== null) return `${up}:1`;
  const down = whole(sharesBefore / after);
  if (down !== null) return `1:${down}`;
  return null;
}

/** The Shares cell: a split's ratio, else the shares with 0 to 4 decimals; empty without any. */
export function sharesText(row: Pick<InvestRow, 'action' | 'quantity_e8' | 'shares_before'>): string {
  if (row.action === 'StkSplit') {
    const ratio = splitRatioText(row.shares_before, row.quantity_e8);
    if (ratio !== null) return ratio;
  }
  if (row.quantity_e8 === null) return '';
  return decimals(row.quantity_e8 / 1e8, 0, 4);
}

/** The Price cell: 2 to 4 decimals; empty without a price. */
export function priceText(price_e6: number | null): string {
  return price_e6 === null ? '' : decimals(price_e6 / 1e6, 2, 4);
}

/** Money with the currency's decimals and digit grouping; blank for zero when `blankZero`. */
export function moneyText(minor: number, digits: number, blankZero = false): string {
  if (blankZero && minor === 0) return '';
  const plain = plainAmount(minor, digits);
  const [whole, frac] = plain.split('.');
  const sign = whole.startsWith('-') ? '-' : '';
  const grouped = whole.replace('-', '').replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return `${sign}${grouped}${frac !== undefined ? '.' + frac : ''}`;
}

/** The other side as the Memo / account cell and the CSV show it. */
export function otherSideText(row: Pick<InvestRow, 'action' | 'other'>): string {
  if (row.action === 'StkSplit') return 'Stock split';
  const o = row.other;
  if (!o || o === 'None') return '';
  if ('Category' in o) return o.Category;
  if ('Transfer' in o) return `[${o.Transfer}]`;
  return `Split (${o.Split})`;
}

/** The Memo / account cell: the other side, the payee and the memo, the non-blank ones joined. */
export function memoCellText(row: Pick<InvestRow, 'action' | 'other' | 'payee' | 'memo'>): string {
  return [otherSideText(row), row.payee ?? '', row.memo ?? ''].filter((t) => t.trim() !== '').join(' · ');
}

// ---------------------------------------------------------------- CSV

function csvField(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** A plain decimal with trailing zeros dropped; blank for zero or none. */
function plainDecimal(value: number | null, scale: number, places: number): string {
  if (value === null || value === 0) return '';
  return decimals(value / scale, 0, places);
}

/** The rows as a CSV file: byte-order mark, header, fields quoted where needed, CR LF line ends. */
export function investCsv(rows: InvestRow[], digits: number): string {
  const lines: string[][] = [
    ['Date', 'Action', 'Security', 'Symbol', 'Shares', 'Price', 'Cash', 'Share value', 'Cash balance', 'Payee', 'Memo', 'Status', 'Category'],
  ];
  for (const r of rows) {
    const other = r.other && r.other !== 'None' ? otherSideText({ action: '', other: r.other }) : '';
    lines.push([
      r.date,
      actionLabel(r).label,
      r.security ?? '',
      r.symbol ?? '',
      plainDecimal(r.quantity_e8, 1e8, 8),
      plainDecimal(r.price_e6, 1e6, 6),
      r.cash === 0 ? '' : plainAmount(r.cash, digits),
      r.share_value === 0 ? '' : plainAmount(r.share_value, digits),
      plainAmount(r.cash_balance, digits),
      r.payee ?? '',
      r.memo ?? '',
      r.status === 'Reconciled' ? 'R' : r.status === 'Cleared' ? 'c' : '',
      other,
    ]);
  }
  return '\ufeff' + lines.map((l) => l.map(csvField).join(',')).join('\r\n') + '\r\n';
}

// ---------------------------------------------------------------- holdings

/** One holding of `holdings`. */
export interface HoldingRow {
  security: { id: string; name: string; symbol: string | null; kind: string | null };
  quantity_e8: number;
  cost_basis: number;
  realized_gain: number;
  cost_sold: number;
  price_e6: number | null;
  price_date: string | null;
  price_is_estimate: boolean;
  market_value: number | null;
  multiplier: number | null;
  unrealized: number | null;
  entry_price_e6: number | null;
  opened_by: string | null;
  option: { underlying: string; put: boolean; strike_e6: number; expiry: string; occ: string } | null;
  day_change: number | null;
}

export interface HoldingsAnswer {
  cash: number;
  holdings: HoldingRow[];
  total: number;
}

/** A holding's value: market value where there is one, else its cost. */
export function holdingValue(h: HoldingRow): number {
  return h.market_value ?? h.cost_basis;
}

/** The Security cell of a holding; an option adds what the contract is. */
export function holdingName(h: HoldingRow): string {
  if (!h.option) return h.security.name;
  const o = h.option;
  return `${h.security.name} (${o.underlying} ${decimals(o.strike_e6 / 1e6, 0, 4)} ${o.put ? 'put' : 'call'} ${o.expiry}, 100 shares a contract)`;
}

/** Open holdings largest value first, then the past ones. */
export function splitHoldings(all: HoldingRow[]): { open: HoldingRow[]; past: HoldingRow[] } {
  const open = all.filter((h) => h.quantity_e8 !== 0).sort((a, b) => holdingValue(b) - holdingValue(a));
  const past = all.filter((h) => h.quantity_e8 === 0);
  return { open, past };
}

/** A holding's gain: futures their unrealized result, past holdings what they realized. */
export function holdingGain(h: HoldingRow): number | null {
  if (h.quantity_e8 === 0) return h.realized_gain;
  if (h.multiplier !== null) return h.unrealized;
  return holdingValue(h) - h.cost_basis;
}

/** Gain % as text ("12.5%"); empty for futures or without a base. */
export function gainPercent(h: HoldingRow): string {
  if (h.multiplier !== null && h.quantity_e8 !== 0) return '';
  const base = h.quantity_e8 === 0 ? h.cost_sold : h.cost_basis;
  const gain = holdingGain(h);
  if (!base || gain === null) return '';
  return `${decimals((gain / Math.abs(base)) * 100, 1, 1)}%`;
}

/**
 * The Total row's gain % on the invested cost: the open holdings' gain over their cost, money-market
 * funds left out (they hold cash, not an investment); empty without such a cost.
 */
export function totalGainPercent(open: HoldingRow[]): string {
  const invested = open.filter((h) => (h.security.kind ?? '').trim().toLowerCase() !== 'money market');
  const cost = invested.reduce((sum, h) => sum + h.cost_basis, 0);
  const gain = invested.reduce((sum, h) => sum + (holdingGain(h) ?? 0), 0);
  return cost ? `${((gain / cost) * 100).toFixed(1)}%` : '';
}

// ---------------------------------------------------------------- closed trades

/** One round trip of `round_trips`. */
export interface RoundTripRow {
  security: { id: string; name: string; symbol: string | null };
  quantity_e8: number;
  opened: string;
  closed: string;
  opened_time: string | null;
  closed_time: string | null;
  open_transaction_id: string;
  close_transaction_id: string;
  entry_e6: number;
  exit_e6: number;
  multiplier: number | null;
  result: number;
  commission: number;
}

/** A round trip's result after its commission. */
export function tradeNet(t: Pick<RoundTripRow, 'result' | 'commission'>): number {
  return t.result - t.commission;
}

/** The first close date a period keeps: "year" from 1 January, "12m" one year back; null for all. */
export function closedSince(span: string, now: Date): string | null {
  const iso = (d: Date) =>
    `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  if (span === 'year') return `${now.getFullYear()}-01-01`;
  if (span === 'all') return null;
  return iso(new Date(now.getFullYear() - 1, now.getMonth(), now.getDate()));
}

// ---------------------------------------------------------------- the security panel

/** One security of `securities`. */
export interface SecurityInfo {
  id: string;
  name: string;
  symbol: string | null;
  kind: string | null;
}

/** The types the Edit row offers after "Not set". */
export const SECURITY_KINDS = [
  'Stock', 'ETF', 'Mutual Fund', 'Money Market', 'Bond', 'CD', 'Option', 'Future', 'Forex', 'Crypto',
  'Emp. Stock Opt.', 'Market Index', 'Other',
];

/** The merge field's completions: each name, with its symbol in parentheses when it has one. */
export function securityChoices(others: SecurityInfo[]): string[] {
  return others.map((s) => (s.symbol ? `${s.name} (${s.symbol})` : s.name));
}

/** The security the merge field names: an offered entry exactly, or a name in any letter case. */
export function mergeTarget(typed: string, others: SecurityInfo[]): SecurityInfo | null {
  const t = typed.trim();
  if (t === '') return null;
  const choices = securityChoices(others);
  const exact = choices.indexOf(t);
  if (exact >= 0) return others[exact];
  return others.find((s) => s.name.toLowerCase() === t.toLowerCase()) ?? null;
}

/** The question before a merge. */
export function mergeText(from: string, into: string): string {
  return `Fold "${from}" into "${into}"?\n\nEvery transaction and price of "${from}" moves to "${into}", and "${from}" is removed. Reports and holdings will show them as one security.`;
}
