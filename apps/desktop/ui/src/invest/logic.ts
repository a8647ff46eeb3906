/**
 * The pure side of the investment account screen: the register's rows and their cell texts
 * (action labels, split ratios, shares and prices), the CSV file, the holdings figures, and the
 * investment editor's derivations, futures roots and refusals.
 */
import { plainAmount, type Other } from '../register/logic';
import { readOptionContract } from './option';

export { readOptionContract };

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

// ---------------------------------------------------------------- the editor

/** The editor's actions in list order: value, label, fields shown, the amount field's label. */
export interface ActionChoice {
  value: string;
  label: string;
  fields: string[];
  amountLabel: string | null;
}

const A = (value: string, label: string, fields: string[], amountLabel: string | null = null): ActionChoice => ({
  value,
  label,
  fields,
  amountLabel,
});

export const EDITOR_ACTIONS: ActionChoice[] = [
  A('FutTrade', 'Futures R/T', ['side', 'contracts', 'entry', 'exit', 'perContract', 'openDate', 'category']),
  A('FutFill', 'Buy/Sell futures', ['side', 'contracts', 'price', 'amount', 'commission', 'category'], 'Result'),
  A('Buy', 'Buy', ['security', 'shares', 'price', 'amount', 'commission', 'other'], 'Cost of shares'),
  A('Sell', 'Sell', ['security', 'shares', 'price', 'amount', 'commission', 'other'], 'Proceeds'),
  A('ShtSell', 'Short sell', ['security', 'shares', 'price', 'amount', 'commission'], 'Proceeds'),
  A('CvrShrt', 'Cover short', ['security', 'shares', 'price', 'amount', 'commission'], 'Cost of shares'),
  A('Div', 'Dividend', ['security', 'amount', 'other', 'category'], 'Amount'),
  A('IntInc', 'Interest', ['security', 'amount', 'other', 'category'], 'Amount'),
  A('CGLong', 'Capital gain, long', ['security', 'amount', 'other', 'category'], 'Amount'),
  A('CGShort', 'Capital gain, short', ['security', 'amount', 'other', 'category'], 'Amount'),
  A('ReinvDiv', 'Reinvest dividend', ['security', 'shares', 'price', 'amount', 'category'], 'Amount reinvested'),
  A('ReinvInt', 'Reinvest interest', ['security', 'shares', 'price', 'amount', 'category'], 'Amount reinvested'),
  A('Cash', 'Cash from a trade or settlement', ['security', 'amount', 'other', 'category'], 'Amount'),
  A('MiscInc', 'Other income', ['security', 'amount', 'other', 'category'], 'Amount'),
  A('MiscExp', 'Other expense', ['amount', 'other', 'category'], 'Amount'),
  A('MargInt', 'Margin interest', ['amount', 'other', 'category'], 'Amount'),
  A('XIn', 'Cash in', ['amount', 'other'], 'Amount'),
  A('XOut', 'Cash out', ['amount', 'other'], 'Amount'),
  A('ContribX', 'Contribution', ['amount', 'other'], 'Amount'),
  A('WithdrwX', 'Withdrawal', ['amount', 'other'], 'Amount'),
  A('ShrsIn', 'Shares in', ['security', 'shares', 'price', 'amount', 'other'], 'Cost basis'),
  A('ShrsOut', 'Shares out', ['security', 'shares', 'price', 'amount', 'other'], 'Cost basis'),
  A('StkSplit', 'Stock split', ['security', 'ratio']),
  A('Expire', 'Option expired', ['security', 'shares']),
  A('Exercise', 'Option exercised or assigned', ['security', 'shares', 'commission']),
];

/** The nine cash actions that the register's line editor enters when no shares are involved. */
export const CASH_ACTIONS = new Set(['Cash', 'IntInc', 'MiscInc', 'MiscExp', 'MargInt', 'XIn', 'XOut', 'ContribX', 'WithdrwX']);

/** Whether a stored entry holds shares: one of its postings has a security or a quantity. */
export function holdsShares(stored: { postings: StoredPosting[] } | null): boolean {
  if (!stored) return false;
  return stored.postings.some(
    (p) => (p.security_id !== null && p.security_id !== undefined) || (p.quantity_e8 !== null && p.quantity_e8 !== undefined),
  );
}

/** Whether the chosen action is typed in the register's line editor rather than in this dialog. */
export function usesLineEditor(action: string, stored: { postings: StoredPosting[] } | null): boolean {
  return CASH_ACTIONS.has(action) && !holdsShares(stored);
}

/**
 * The action the line editor saves with: the chosen one, except that a stored entry without an
 * action keeps none while the action it was opened with stays chosen.
 */
export function lineEditorAction(stored: { action: string | null } | null, opened: string, chosen: string): string | undefined {
  if (stored && stored.action === null && chosen === opened) return undefined;
  return chosen;
}

/**
 * Whether the typed security is an option as the ledger reads one: the symbol of the security it
 * names, else the text, else that security's name.
 */
export function namesAnOption(typed: string, securities: { name: string; symbol: string | null }[]): boolean {
  const match = matchSecurity(typed, securities);
  const text = match?.symbol && match.symbol.trim() !== '' ? match.symbol : (match?.name ?? typed);
  return readOptionContract(text) !== null || (match !== null && readOptionContract(match.name) !== null);
}

/** The security whose name, or else symbol, is the typed text in any letter case; null for none. */
export function matchSecurity<S extends { name: string; symbol: string | null }>(typed: string, securities: S[]): S | null {
  const lower = typed.trim().toLowerCase();
  return (
    securities.find((s) => s.name.toLowerCase() === lower) ??
    securities.find((s) => (s.symbol ?? '').toLowerCase() === lower && lower !== '') ??
    null
  );
}

/** Round half away from zero to `places` decimals. */
function roundTo(value: number, places: number): number {
  const f = 10 ** places;
  return (Math.sign(value) * Math.round(Math.abs(value) * f)) / f;
}

/**
 * Two of shares, price and amount give the third. `changed` names the field the user left; the
 * field derived is the one of the other two that is blank, else the amount (or, when the amount
 * was typed, the price). Amounts in major units; an option's price is per share of 100 a contract.
 */
export function deriveThird(
  fields: { shares: number | null; price: number | null; amount: number | null },
  digits: number,
  option: boolean,
): { shares: number | null; price: number | null; amount: number | null } {
  const m = option ? 100 : 1;
  const { shares, price, amount } = fields;
  if (shares !== null && price !== null && amount === null) return { shares, price, amount: roundTo(shares * price * m, digits) };
  if (shares !== null && amount !== null && price === null && shares !== 0)
    return { shares, price: roundTo(amount / shares / m, 4), amount };
  if (price !== null && amount !== null && shares === null && price !== 0)
    return { shares: roundTo(amount / price / m, 8), price, amount };
  return fields;
}

/** The change of shares a split of `newShares` for `oldShares` makes of `held`, to 8 decimals. */
export function splitChange(held: number, newShares: number, oldShares: number): number {
  return roundTo((held * newShares) / oldShares - held, 8);
}

/**
 * The split of `before` shares into `after` (both × 10^8) as new shares for old in small whole
 * numbers, the one whose change `splitChange` gives back exactly; null when none up to 1000 for
 * 1000 does.
 */
export function splitRatio(before: number, after: number): { newShares: number; oldShares: number } | null {
  if (before <= 0 || after <= 0) return null;
  for (let oldShares = 1; oldShares <= 1000; ++oldShares) {
    const newShares = Math.round((after * oldShares) / before);
    if (newShares < 1) continue;
    if (Math.round(splitChange(before / 1e8, newShares, oldShares) * 1e8) === after - before) return { newShares, oldShares };
  }
  return null;
}

/** Futures point values by contract root. */
export const POINT_VALUES: Record<string, number> = {
  ES: 50, MES: 5, NQ: 20, MNQ: 2, YM: 5, MYM: 0.5, RTY: 50, M2K: 5, CL: 1000, MCL: 100, GC: 100, MGC: 10,
  SI: 5000, SIL: 1000, HG: 25000, NG: 10000, ZB: 1000, ZN: 1000, ZF: 1000, ZT: 2000, ZC: 50, ZS: 50, ZW: 50,
  '6E': 125000, '6J': 12500000, '6B': 62500, '6A': 100000, '6C': 100000, BTC: 5, MBT: 0.1,
};

/** The root of a futures contract text ("MESM5" -> "MES"), or null when it does not read as one. */
export function futuresRoot(text: string): string | null {
  const t = text.trim().toUpperCase();
  if (t.length < 3 || t.length > 6 || /[.=-]/.test(t)) return null;
  const m = /^([A-Z0-9]{1,3})[FGHJKMNQUVXZ]\d{1,2}$/.exec(t);
  return m ? m[1] : null;
}

/** The local-storage key of the commission per contract remembered for a root. */
export function commissionKey(root: string): string {
  return `tessary.futures.commission.${root}`;
}

/** The confirm text before changing a reconciled transaction. */
export const RECONCILED_CHANGE_TEXT =
  'This transaction is reconciled. Changing its date, amount, category, shares or account will throw off the reconciled balance.\n\nChange it anyway?';

/** What the editor's fields hold, as typed. */
export interface EditorFields {
  action: string;
  date: string | null; // "YYYY-MM-DD" once read; null when it does not read
  security: string;
  shares: string;
  price: string;
  amount: string;
  commission: string;
  other: string;
  category: string;
  payee: string;
  memo: string;
  ratioNew: string;
  ratioOld: string;
  side: 'long' | 'short';
  entry: string;
  exit: string;
  perContract: string;
  openDate: string | null | undefined; // undefined: blank; null: does not read
}

/** A typed number, or null when blank; NaN when it does not read. */
export function readNumber(text: string): number | null {
  const t = text.trim().replace(/,/g, '');
  if (t === '') return null;
  return /^[-+]?(\d+\.?\d*|\.\d+)$/.test(t) ? Number(t) : NaN;
}

/** Minor units of a typed amount; null when blank; NaN when not a number. */
function readMinor(text: string, digits: number): number {
  const n = readNumber(text);
  if (n === null) return 0;
  return Number.isNaN(n) ? NaN : Math.round(n * 10 ** digits);
}

/**
 * The `input` of save_invest_transaction for the fields, or the refusal text. `held` is the
 * shares held on the date (asked of the ledger for a split); `accounts` are the accounts the
 * other-account field may name; `securities` resolve the typed security by name or symbol.
 */
export function buildInvestInput(
  f: EditorFields,
  ctx: {
    id: string | null;
    accountId: string;
    digits: number;
    held: number | null;
    accounts: { id: string; name: string }[];
    securities: { name: string; symbol: string | null }[];
  },
): { input: Record<string, string | number | null> } | { refusal: string } {
  const choice = EDITOR_ACTIONS.find((a) => a.value === f.action);
  if (!choice) return { refusal: `unknown investment action '${f.action}'` };
  const has = (field: string) => choice.fields.includes(field);
  if (f.date === null) return { refusal: 'Date should look like 9/2/26' };
  const typed = f.security.trim();
  const match = matchSecurity(typed, ctx.securities);
  const security = has('security') || has('contracts') ? (match?.name ?? (typed === '' ? null : typed)) : null;
  // A sale of a name the ledger does not know, or of shares the account does not hold, would book
  // a new position of negative shares (a short sale has its own action).
  if ((f.action === 'Sell' || f.action === 'SellX') && typed !== '' && (!match || ctx.held === 0)) {
    return { refusal: `No ${typed} held in this account on that date` };
  }
  let quantity: number | null = null;
  let memo = f.memo.trim() === '' ? null : f.memo.trim();
  let price: number | null = null;
  let exit: number | null = null;
  let openDate: string | null = null;
  let commission = 0;

  if (f.action === 'StkSplit') {
    const n = readNumber(f.ratioNew);
    const o = readNumber(f.ratioOld);
    if (n === null || o === null || Number.isNaN(n) || Number.isNaN(o) || n <= 0 || o <= 0)
      return { refusal: 'Enter the split as new shares for old, like 2 for 1 or 1 for 50' };
    if (!ctx.held) return { refusal: `No ${typed === '' ? 'shares' : typed} held in this account on that date` };
    const change = splitChange(ctx.held / 1e8, n, o);
    if (change === 0) return { refusal: 'That ratio changes nothing' };
    quantity = Math.round(change * 1e8);
    if (memo === null) memo = `${f.ratioNew.trim()} for ${f.ratioOld.trim()} split`;
  } else if (f.action === 'FutTrade') {
    const contracts = readNumber(f.shares);
    if (contracts === null || Number.isNaN(contracts) || contracts === 0) return { refusal: 'Enter the number of contracts' };
    const text = match?.symbol ?? typed;
    if (text === '') return { refusal: 'Name the contract by its symbol, like ESH5 or MESM5' };
    const root = futuresRoot(text);
    if (root === null || !(root in POINT_VALUES))
      return { refusal: `No contract size known for "${text}": name it by its symbol (ESH5, MESM5, CLF5)` };
    const entry = readNumber(f.entry);
    if (entry === null || Number.isNaN(entry)) return { refusal: 'Enter the entry price' };
    const ex = readNumber(f.exit);
    if (ex !== null && Number.isNaN(ex)) return { refusal: 'Exit price is not a number' };
    if (f.openDate === null) return { refusal: 'Open date should look like 9/2/26' };
    const per = readNumber(f.perContract);
    if (per !== null && Number.isNaN(per)) return { refusal: 'Commission per contract is not a number' };
    const n = Math.abs(contracts);
    quantity = Math.round(n * 1e8) * (f.side === 'short' ? -1 : 1);
    price = Math.round(entry * 1e6);
    exit = ex === null ? null : Math.round(ex * 1e6);
    openDate = f.openDate ?? null;
    commission = Math.round((per ?? 0) * n * 10 ** ctx.digits);
  } else if (has('shares') || has('contracts')) {
    const shares = readNumber(f.shares);
    const blankAllowed = f.action === 'Expire' || f.action === 'Exercise';
    if (shares === null && !blankAllowed) return { refusal: 'Enter the number of shares' };
    if (shares !== null && Number.isNaN(shares)) return { refusal: 'Enter the number of shares' };
    if (f.action === 'FutFill') {
      if (shares === null || shares === 0) return { refusal: 'Enter the number of shares' };
      if (typed === '') return { refusal: 'Name the contract, like MESM5' };
      quantity = Math.round(Math.abs(shares) * 1e8) * (f.side === 'short' ? -1 : 1);
    } else {
      quantity = shares === null ? 0 : Math.round(shares * 1e8);
    }
    if ((f.action === 'Expire' || f.action === 'Exercise') && !namesAnOption(typed, ctx.securities)) {
      const t = match?.symbol ?? typed;
      return { refusal: `"${t === '' ? 'This' : t}" is not an option symbol (like AAPL250117C00200000)` };
    }
  }
  if (has('price')) {
    const p = readNumber(f.price);
    price = p === null || Number.isNaN(p) ? null : Math.round(p * 1e6);
  }

  let amount = 0;
  if (has('amount')) {
    const a = readMinor(f.amount, ctx.digits);
    if (Number.isNaN(a)) return { refusal: `${choice.amountLabel} is not a valid amount` };
    amount = a;
    if (f.amount.trim() === '' && ctx.id === null) {
      if (f.action === 'Buy') return { refusal: 'Enter the price or the cost. Shares received for nothing are Shares in.' };
      if (f.action === 'Sell') return { refusal: 'Enter the price or the proceeds. Shares that went for nothing are Shares out.' };
    }
  }
  if (has('commission')) {
    const c = readMinor(f.commission, ctx.digits);
    if (Number.isNaN(c)) return { refusal: 'Commission is not a valid amount' };
    commission = c;
  }
  if (f.action === 'Buy' || f.action === 'CvrShrt') amount += commission;
  else if (f.action === 'Sell' || f.action === 'ShtSell') amount -= commission;

  let other: string | null = null;
  if (has('other') && f.other.trim() !== '') {
    const name = f.other.trim().replace(/^\[(.*)\]$/, '$1').trim().toLowerCase();
    const found = ctx.accounts.find((a) => a.name.toLowerCase() === name);
    if (!found) return { refusal: `No account named "${f.other.trim().replace(/^\[(.*)\]$/, '$1').trim()}"` };
    other = found.id;
  }
  const category = has('category') && f.category.trim() !== '' ? f.category.trim() : null;
  return {
    input: {
      id: ctx.id,
      account_id: ctx.accountId,
      date: f.date,
      action: f.action,
      security,
      quantity_e8: quantity,
      price_e6: price,
      amount,
      commission,
      other_account_id: other,
      category,
      payee: f.payee.trim() === '' ? null : f.payee.trim(),
      memo,
      exit_price_e6: exit,
      open_date: openDate,
    },
  };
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

// ---------------------------------------------------------------- the editor's stored entry

/** A stored posting as the transaction view gives it (the fields the editor reads). */
interface StoredPosting {
  account_id: string;
  account_name: string;
  account_kind: string;
  amount: number;
  status: string;
  security_id?: string | null;
  security_name?: string | null;
  quantity_e8?: number | null;
  price_e6?: number | null;
}

/**
 * The editor's fields for a stored investment transaction: the figures the entry holds, so that
 * saving them unchanged books the same postings. A split's ratio needs the shares held before it
 * and is filled by the editor once it knows them (`splitRatio`).
 */
export function fieldsFromStored(
  stored: { date: string; payee: string | null; memo: string | null; action: string | null; postings: StoredPosting[] },
  accountId: string,
  digits: number,
): EditorFields {
  const scale = 10 ** digits;
  const plain = (minor: number) => String(minor / scale);
  const here = stored.postings.filter((p) => p.account_id === accountId);
  const shares = here.filter((p) => p.quantity_e8 !== null && p.quantity_e8 !== undefined);
  const share = shares[0];
  const cashPostings = here.filter((p) => p.quantity_e8 === null || p.quantity_e8 === undefined);
  const cash = cashPostings.reduce((s, p) => s + p.amount, 0);
  const commissionPosting = stored.postings.find((p) => /ommission/.test(p.account_name) && p.account_kind === 'expense');
  const commission = commissionPosting ? Math.abs(commissionPosting.amount) : 0;
  const category = stored.postings.find(
    (p) => p !== commissionPosting && (p.account_kind === 'income' || p.account_kind === 'expense'),
  );
  const other = stored.postings.find(
    (p) => p.account_id !== accountId && !['income', 'expense', 'equity'].includes(p.account_kind),
  );
  // An entry stored without an action opens on the word the register derives for it.
  const otherCategory = stored.postings.some(
    (p) => p.account_id !== accountId && (p.account_kind === 'income' || p.account_kind === 'expense'),
  );
  let action = stored.action ?? (share ? 'Buy' : otherCategory ? (cash >= 0 ? 'MiscInc' : 'MiscExp') : cash > 0 ? 'XIn' : 'XOut');
  if (/^(Buy|Sell|Div|IntInc|CGLong|CGShort|MiscInc|MiscExp|MargInt|Cash)X$/.test(action)) action = action.slice(0, -1);
  // A short position closed by an exercise is stored as assigned; the editor enters both as one.
  if (action === 'Assign') action = 'Exercise';
  if (share && (stored.action === 'Buy' || stored.action === 'Sell') && isFuturesFill(stored.postings, share, cashPostings[0], commissionPosting))
    action = 'FutFill';

  let amount = '';
  if (action === 'FutFill') amount = plain(cash + commission);
  else if (share) amount = plain(Math.abs(share.amount));
  else if (other) amount = plain(Math.abs(other.amount));
  else amount = plain(Math.abs(cash));
  const quantity = share?.quantity_e8 ?? 0;
  const fields: EditorFields = {
    action,
    date: stored.date,
    security: share?.security_name ?? here.find((p) => p.security_name)?.security_name ?? '',
    shares: quantity ? String(Math.abs(quantity) / 1e8) : '',
    price: share?.price_e6 ? String(share.price_e6 / 1e6) : '',
    amount,
    commission: commission ? plain(commission) : '',
    other: other ? other.account_name : '',
    category: category ? category.account_name : '',
    payee: stored.payee ?? '',
    memo: stored.memo ?? '',
    ratioNew: '',
    ratioOld: '',
    side: quantity < 0 ? 'short' : 'long',
    entry: '',
    exit: '',
    perContract: '',
    openDate: undefined,
  };
  if (action === 'FutTrade' && share) {
    const contracts = Math.abs(quantity) / 1e8;
    fields.entry = share.price_e6 ? String(share.price_e6 / 1e6) : '';
    fields.exit = shares[1]?.price_e6 ? String(shares[1].price_e6 / 1e6) : '';
    fields.price = '';
    fields.perContract = commission && contracts ? String(commission / scale / contracts) : '';
    // The open date lives only in the memo the entry wrote.
    const opened = /, opened (\d{1,2})\/(\d{1,2})\/(\d{2})$/.exec(stored.memo ?? '');
    if (opened) {
      const [, m, d, y] = opened;
      fields.openDate = `20${y}-${m.padStart(2, '0')}-${d.padStart(2, '0')}`;
    }
  }
  return fields;
}

/** The shares (× 10^8) a stored entry's first share posting in the account moves; 0 for none. */
export function storedShareChange(stored: { postings: StoredPosting[] }, accountId: string): number {
  return stored.postings.find((p) => p.account_id === accountId && p.quantity_e8)?.quantity_e8 ?? 0;
}

/**
 * Whether a stored Buy or Sell is a futures fill: its contracts are booked at no money, and the
 * cash comes before the commission (a stock trade books its commission first) or the contract
 * reads as one.
 */
function isFuturesFill(
  postings: StoredPosting[],
  share: StoredPosting,
  cash: StoredPosting | undefined,
  commission: StoredPosting | undefined,
): boolean {
  if (share.amount !== 0 || !share.quantity_e8) return false;
  if (postings.some((p) => p.account_id !== share.account_id && !['income', 'expense'].includes(p.account_kind))) return false;
  if (commission && cash) return postings.indexOf(cash) < postings.indexOf(commission);
  return futuresRoot(share.security_name ?? '') !== null || postings.some((p) => p.account_kind === 'income');
}

/** Whether an edit touches what a reconciliation counted on. */
export function reconciledChangeMatters(before: EditorFields, after: EditorFields): boolean {
  const keys: (keyof EditorFields)[] = ['date', 'action', 'security', 'shares', 'price', 'amount', 'commission', 'other', 'category', 'exit', 'side'];
  return keys.some((k) => String(before[k] ?? '').trim() !== String(after[k] ?? '').trim());
}
