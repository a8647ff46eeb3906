/**
 * The pure side of the investment editor: its actions and the fields each shows, the third figure
 * derived from two (shares, price, amount), split ratios, futures roots and commissions, the
 * transaction input built from the fields, and the refusals and warnings on the way. The fields
 * read back from a stored entry are storedEntry.ts's; opening and saving an entry, opening.ts's.
 */
import { readOptionContract } from './option';
import type { StoredPosting } from './storedEntry';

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

/**
 * Actions the editor does not offer for a new entry but opens and saves as they were stored
 * (imports and downloads book them): they are offered only while such an entry is edited.
 */
export const STORED_ONLY_ACTIONS: ActionChoice[] = [
  A('ReinvLg', 'Reinvest LT gain', ['security', 'shares', 'price', 'amount', 'category'], 'Amount reinvested'),
  A('ReinvSh', 'Reinvest ST gain', ['security', 'shares', 'price', 'amount', 'category'], 'Amount reinvested'),
  // Booked only by imports; the editor shows them as they stand.
  A('ReinvMd', 'Reinvest MT gain', ['security', 'shares', 'price', 'amount', 'category'], 'Amount reinvested'),
  A('CGMid', 'Capital gain, mid', ['security', 'amount', 'other', 'category'], 'Amount'),
  A('RtrnCap', 'Return of capital', ['security', 'amount', 'other'], 'Amount'),
  A('Vest', 'Shares vested', ['security', 'shares', 'price']),
  A('Grant', 'Option granted', ['security', 'price']),
  A('ExercisX', 'Option exercised, other account', ['security', 'shares', 'price', 'amount', 'commission', 'other'], 'Amount'),
];

/** The choice of an action value, offered or stored-only; null for a value the editor does not know. */
export function actionChoice(value: string): ActionChoice | null {
  return EDITOR_ACTIONS.find((a) => a.value === value) ?? STORED_ONLY_ACTIONS.find((a) => a.value === value) ?? null;
}

/**
 * The choice a stored entry's action shows with: its own, or for a word the editor does not know
 * (another program's, or none) the word itself over every field.
 */
export function storedChoice(value: string): ActionChoice {
  return (
    actionChoice(value) ??
    A(value, value === '' ? 'No action' : value, ['security', 'shares', 'price', 'amount', 'commission', 'other', 'category'], 'Amount')
  );
}

/** Words with an X form, whose X says the cash went to or came from another account. */
export const X_FORMS = /^(Buy|Sell|Div|IntInc|CGLong|CGShort|MiscInc|MiscExp|MargInt|Cash)X$/;

/** The nine cash actions that the register's line editor enters when no shares are involved. */
export const CASH_ACTIONS = new Set(['Cash', 'IntInc', 'MiscInc', 'MiscExp', 'MargInt', 'XIn', 'XOut', 'ContribX', 'WithdrwX']);

/** Whether a stored entry holds shares: one of its postings has a security or a quantity. */
export function holdsShares(stored: { postings: StoredPosting[] } | null): boolean {
  if (!stored) return false;
  return stored.postings.some(
    (p) => (p.security_id !== null && p.security_id !== undefined) || (p.quantity_e8 !== null && p.quantity_e8 !== undefined),
  );
}

/**
 * Whether the chosen action is typed in the register's line editor rather than in this dialog: a
 * cash action of an entry without shares, or the word an entry without shares was stored with
 * when it is the X form of an income or expense whose cash came to this register's account (the
 * dialog's fields cannot name that account as the other one, the line editor keeps the word).
 */
export function usesLineEditor(action: string, stored: { action?: string | null; postings: StoredPosting[] } | null): boolean {
  if (holdsShares(stored)) return false;
  if (CASH_ACTIONS.has(action)) return true;
  const word = stored?.action ?? '';
  return X_FORMS.test(word) && word.slice(0, -1) === action;
}

/**
 * The action the line editor saves with: none (the stored word stays, or its absence) while the
 * action the entry was opened with stays chosen, else the chosen one.
 */
export function lineEditorAction(stored: { action: string | null } | null, opened: string, chosen: string): string | undefined {
  if (stored && chosen === opened) return undefined;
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
 * How far (× 10^8 shares) a stored split's change may lie from the one its ratio gives: a split
 * read from a file scales the holding to the millionth of a share, rounding half a millionth.
 */
const SPLIT_ROUNDING = 100;

/**
 * The split of `before` shares into `after` (both × 10^8) as new shares for old in small whole
 * numbers, the first whose change `splitChange` gives back within the rounding of a stored split;
 * null when none up to 1000 for 1000 does.
 */
export function splitRatio(before: number, after: number): { newShares: number; oldShares: number } | null {
  if (before <= 0 || after <= 0) return null;
  for (let oldShares = 1; oldShares <= 1000; ++oldShares) {
    const newShares = Math.round((after * oldShares) / before);
    if (newShares < 1) continue;
    const change = Math.round(splitChange(before / 1e8, newShares, oldShares) * 1e8);
    if (Math.abs(change - (after - before)) <= SPLIT_ROUNDING) return { newShares, oldShares };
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

/** The fields of an entry with nothing in them yet. */
export const BLANK_FIELDS: EditorFields = {
  action: 'Buy',
  date: null,
  security: '',
  shares: '',
  price: '',
  amount: '',
  commission: '',
  other: '',
  category: '',
  payee: '',
  memo: '',
  ratioNew: '',
  ratioOld: '',
  side: 'long',
  entry: '',
  exit: '',
  perContract: '',
  openDate: undefined,
};

/**
 * A number as the editor's fields write it: a plain decimal (never an exponent, which the fields
 * do not read back) with at most `places` decimals and no trailing zeros.
 */
export function decimalText(n: number, places: number): string {
  const fixed = n.toFixed(places);
  const text = fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
  return text === '-0' ? '0' : text;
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
    /** A stored split's change in shares, kept while the ratio gives it within its rounding. */
    storedSplit?: number | null;
  },
): { input: Record<string, string | number | null> } | { refusal: string } {
  const choice = actionChoice(f.action);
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
    // A split booked from a file keeps its shares to the millionth it was rounded to.
    const stored = ctx.storedSplit ?? null;
    if (stored !== null && Math.abs(stored - quantity) <= SPLIT_ROUNDING) quantity = stored;
    // A new split is described by its ratio; a stored one keeps the memo it has, or its lack of one.
    if (memo === null && ctx.id === null) memo = `${f.ratioNew.trim()} for ${f.ratioOld.trim()} split`;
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

/** Whether an edit touches what a reconciliation counted on. */
export function reconciledChangeMatters(before: EditorFields, after: EditorFields): boolean {
  const keys: (keyof EditorFields)[] = ['date', 'action', 'security', 'shares', 'price', 'amount', 'commission', 'other', 'category', 'exit', 'side'];
  return keys.some((k) => String(before[k] ?? '').trim() !== String(after[k] ?? '').trim());
}
