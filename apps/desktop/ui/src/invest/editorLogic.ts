/**
 * The pure side of the investment editor: its actions and the fields each shows, the third figure
 * derived from two (shares, price, amount), split ratios, futures roots and commissions, the
 * transaction input built from the fields and the fields read back from a stored entry, and the
 * refusals and warnings on the way.
 */
import { readOptionContract } from './option';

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

// ---------------------------------------------------------------- the editor's stored entry

/** A stored posting as the transaction view gives it (the fields the editor reads). */
export interface StoredPosting {
  account_id: string;
  account_name: string;
  account_kind: string;
  amount: number;
  status: string;
  memo?: string | null;
  class?: string | null;
  home_amount?: number | null;
  entered_amount?: number | null;
  entered_currency?: string | null;
  security_id?: string | null;
  security_name?: string | null;
  quantity_e8?: number | null;
  price_e6?: number | null;
}

/** A stored entry as the transaction view gives it. */
export interface StoredEntry {
  id?: string;
  date: string;
  num?: string | null;
  payee: string | null;
  memo: string | null;
  action: string | null;
  postings: StoredPosting[];
}

/**
 * The account a stored entry was entered in, which the editor edits it as, so that saving it
 * unchanged books it again as it stands: the register's own account, unless the entry's shares
 * are in another account and only the money (a Buy or Sell paid from or to this one) or the
 * other side of a share move is here. The side of a share move is the one its word names: shares
 * in come into it, shares out leave it.
 */
export function entryAccountOf(stored: { action: string | null; postings: StoredPosting[] }, accountId: string): string {
  const sides = (p: StoredPosting) => {
    const q = p.quantity_e8 ?? 0;
    if (stored.action === 'ShrsIn') return q > 0;
    if (stored.action === 'ShrsOut') return q < 0;
    return true;
  };
  const shares = stored.postings.filter(isShare);
  const own = shares.find(sides);
  if (!own || shares.some((p) => p.account_id === accountId && sides(p))) return accountId;
  return own.account_id;
}

/**
 * The action word the investment register shows for an entry stored without one, from its
 * postings in `accountId`: shares in or out with cash the other way are a trade, shares alone a
 * move (or a reinvestment when they carry a value), cash alone a transfer, or income or an
 * expense when its other side is a category. Empty when no single word reads so.
 */
export function derivedAction(stored: { postings: StoredPosting[] }, accountId: string): string {
  let qty = 0;
  let cash = 0;
  let shareValue = 0;
  for (const p of stored.postings) {
    if (p.account_id !== accountId) continue;
    if (isShare(p)) {
      qty += p.quantity_e8 as number;
      shareValue += p.amount;
    } else {
      cash += p.amount;
    }
  }
  if (qty === 0) {
    if (otherSideIsCategory(stored.postings, accountId)) return cash >= 0 ? 'MiscInc' : 'MiscExp';
    return cash > 0 ? 'XIn' : cash < 0 ? 'XOut' : '';
  }
  if (qty > 0) return cash === 0 ? (shareValue > 0 ? 'ReinvDiv' : 'ShrsIn') : cash < 0 ? 'Buy' : '';
  return cash === 0 ? 'ShrsOut' : cash > 0 ? 'Sell' : '';
}

/**
 * How the investment editor can save an entry it opened:
 *   rebook         its fields book it again as it stands, through the investment entry;
 *   until-changed  saved as it stands while no figure changes (an entry another program wrote
 *                  without an action word, whose figures the entry would book the same but
 *                  under a word); a changed figure books it through the entry;
 *   kept           its figures cannot be booked by the entry as they stand (an action the entry
 *                  does not make, postings it would not write): they are shown and kept, and
 *                  only the date, payee and memo change.
 */
export type Keeping = { kind: 'rebook' } | { kind: 'until-changed'; note: string } | { kind: 'kept'; note: string };

/** What the editor reads of a stored entry. */
export interface StoredReading {
  fields: EditorFields;
  keeping: Keeping;
  /** A stored split's change in shares (× 10^8): saved as it is while the ratio read for it stands. */
  splitChange: number | null;
}

/**
 * The editor's fields for a stored investment transaction entered in `accountId`
 * (`entryAccountOf`), and how it can be saved. Each action is read by the postings the entry
 * books for it, in their order: the figures come from the postings in those places, and a posting
 * the action does not book, a missing one or one in the wrong place means the entry cannot book
 * it again as it stands. A split's ratio needs the shares held before it and is filled by the
 * editor once it knows them (`openedSplitRatio`).
 */
export function readStoredEntry(stored: StoredEntry, accountId: string, digits: number): StoredReading {
  const word = stored.action ?? derivedAction(stored, accountId);
  const read = readByAction(stored, accountId, digits, word);
  if (read) {
    const extras = stored.postings.some((p) => (p.memo ?? null) !== null || (p.class ?? null) !== null);
    if (extras) return { ...read, keeping: { kind: 'kept', note: KEPT_NOTE } };
    if (stored.action === null) return { ...read, keeping: { kind: 'until-changed', note: untilChangedNote(read.fields.action) } };
    return { ...read, keeping: { kind: 'rebook' } };
  }
  return { fields: genericFields(stored, accountId, digits, word), keeping: { kind: 'kept', note: KEPT_NOTE }, splitChange: null };
}

/** The note of an entry whose figures are kept as they stand. */
export const KEPT_NOTE =
  'This entry was booked in a way this editor cannot book again: its figures are kept as they are. Its date, payee and memo can be changed here; to change a figure, delete it and enter it again.';

function untilChangedNote(action: string): string {
  const label = actionChoice(action)?.label ?? action;
  return `This entry was stored without an action: it is saved as it is unless a figure changes, which books it as ${label}.`;
}

/** The editor's fields for a stored investment transaction (`readStoredEntry`). */
export function fieldsFromStored(stored: StoredEntry, accountId: string, digits: number): EditorFields {
  return readStoredEntry(stored, accountId, digits).fields;
}

// ---- reading by action

function isShare(p: StoredPosting): boolean {
  return p.quantity_e8 !== null && p.quantity_e8 !== undefined;
}
function isCategory(p: StoredPosting): boolean {
  return p.account_kind === 'income' || p.account_kind === 'expense';
}
/** A balance-sheet account's posting: not a category and not equity. */
function isAccount(p: StoredPosting): boolean {
  return !isCategory(p) && p.account_kind !== 'equity';
}
/** The commission of a trade, as the ledger's trade list finds it: a category named for commissions. */
function isCommission(p: StoredPosting): boolean {
  const leaf = p.account_name.slice(p.account_name.lastIndexOf(':') + 1);
  return isCategory(p) && !isShare(p) && /ommission/i.test(leaf);
}
function hasSecurity(p: StoredPosting): boolean {
  return (p.security_id !== null && p.security_id !== undefined) || (p.security_name !== null && p.security_name !== undefined);
}

/** Whether the register's other side of a cash-only entry in `accountId` is a category (or equity). */
function otherSideIsCategory(postings: StoredPosting[], accountId: string): boolean {
  const first = postings[0];
  const own = postings.findIndex((p) => p.account_id === accountId);
  if (postings.length >= 3 && first && first.account_id !== accountId && isAccount(first) && own > 0) return false;
  const others = postings.filter((p, i) => i !== own);
  return others.length === 1 && !isAccount(others[0]);
}

/** Words with an X form, whose X says the cash went to or came from another account. */
const X_FORMS = /^(Buy|Sell|Div|IntInc|CGLong|CGShort|MiscInc|MiscExp|MargInt|Cash)X$/;
const INCOME_ACTIONS = new Set(['Div', 'IntInc', 'CGLong', 'CGShort', 'MiscInc', 'Cash']);
const EXPENSE_ACTIONS = new Set(['MiscExp', 'MargInt']);
const REINVEST_ACTIONS = new Set(['ReinvDiv', 'ReinvInt', 'ReinvLg', 'ReinvSh']);

/** A cursor over the postings in their stored order. */
class Postings {
  private at = 0;
  constructor(private readonly list: StoredPosting[]) {}
  /** The next posting when it passes `test`, which it then uses up; null otherwise. */
  take(test: (p: StoredPosting) => boolean): StoredPosting | null {
    const p = this.list[this.at];
    if (!p || !test(p)) return null;
    this.at += 1;
    return p;
  }
  done(): boolean {
    return this.at === this.list.length;
  }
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

/** The fields every reading starts from. */
function blankFields(stored: StoredEntry, action: string): EditorFields {
  return { ...BLANK_FIELDS, action, date: stored.date, payee: stored.payee ?? '', memo: stored.memo ?? '' };
}

/**
 * The reading of `stored` as the action `word` books it, or null when its postings are not the
 * ones the entry books for that word (so that saving the fields would book other postings).
 */
function readByAction(stored: StoredEntry, accountId: string, digits: number, word: string): Omit<StoredReading, 'keeping'> | null {
  const scale = 10 ** digits;
  const plain = (minor: number) => decimalText(minor / scale, digits);
  const shares = (q: number) => decimalText(Math.abs(q) / 1e8, 8);
  const price = (p: StoredPosting) => (p.price_e6 !== null && p.price_e6 !== undefined ? decimalText(p.price_e6 / 1e6, 6) : '');
  const here = (p: StoredPosting) => p.account_id === accountId;
  const cashHere = (p: StoredPosting) => here(p) && !isShare(p);
  const elsewhere = (p: StoredPosting) => !here(p) && isAccount(p) && !isShare(p) && !hasSecurity(p);
  const named = (p: StoredPosting, name: string) => p.account_kind === 'equity' && p.account_name === name;
  const cur = new Postings(stored.postings);
  const xForm = X_FORMS.test(word);
  const base = xForm ? word.slice(0, -1) : word;
  const f = blankFields(stored, base);
  const result = (): Omit<StoredReading, 'keeping'> | null => (cur.done() ? { fields: f, splitChange } : null);
  let splitChange: number | null = null;

  // An unpriced share posting keeps no price; a price the entry would drop or add is a change.
  const priced = (p: StoredPosting) => p.price_e6 !== null && p.price_e6 !== undefined;

  if (base === 'Buy' || base === 'CvrShrt' || base === 'Sell' || base === 'ShtSell') {
    const buying = base === 'Buy' || base === 'CvrShrt';
    const s = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && (buying ? (p.quantity_e8 as number) > 0 && p.amount >= 0 : (p.quantity_e8 as number) < 0 && p.amount <= 0));
    if (!s) return null;
    const futures = readFuturesFill(stored, accountId, word, s, digits);
    if (futures) return futures;
    const k = cur.take((p) => isCommission(p) && p.amount > 0);
    const c = k?.amount ?? 0;
    const total = buying ? s.amount + c : -s.amount - c;
    if (total < 0) return null;
    const other = base === 'Buy' || base === 'Sell' ? cur.take((p) => elsewhere(p) && p.amount === (buying ? -total : total)) : null;
    if (!other && !cur.take((p) => cashHere(p) && !hasSecurity(p) && p.amount === (buying ? -total : total))) return null;
    if ((other !== null) !== xForm) return null;
    f.security = s.security_name ?? '';
    f.shares = shares(s.quantity_e8 as number);
    f.price = price(s);
    f.amount = plain(Math.abs(s.amount));
    f.commission = c ? plain(c) : '';
    f.other = other ? other.account_name : '';
    return result();
  }
  if (INCOME_ACTIONS.has(base)) {
    const i = cur.take((p) => isCategory(p) && !isShare(p) && !hasSecurity(p));
    if (!i) return null;
    const a = -i.amount;
    const other = cur.take((p) => elsewhere(p) && p.amount === a);
    const cash = other ? null : cur.take((p) => cashHere(p) && p.amount === a);
    if (!other && !cash) return null;
    if ((other !== null) !== xForm) return null;
    f.security = cash?.security_name ?? '';
    f.amount = plain(a);
    f.other = other ? other.account_name : '';
    f.category = i.account_name;
    return result();
  }
  if (EXPENSE_ACTIONS.has(base)) {
    const e = cur.take((p) => isCategory(p) && !isShare(p) && !hasSecurity(p));
    if (!e) return null;
    const other = cur.take((p) => elsewhere(p) && p.amount === -e.amount);
    const cash = other ? null : cur.take((p) => cashHere(p) && !hasSecurity(p) && p.amount === -e.amount);
    if (!other && !cash) return null;
    if ((other !== null) !== xForm) return null;
    f.amount = plain(e.amount);
    f.other = other ? other.account_name : '';
    f.category = e.account_name;
    return result();
  }
  if (REINVEST_ACTIONS.has(base)) {
    const s = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && (p.quantity_e8 as number) > 0 && p.amount >= 0);
    const i = s ? cur.take((p) => isCategory(p) && !isShare(p) && !hasSecurity(p) && p.amount === -s.amount) : null;
    if (!s || !i) return null;
    f.security = s.security_name ?? '';
    f.shares = shares(s.quantity_e8 as number);
    f.price = price(s);
    f.amount = plain(s.amount);
    f.category = i.account_name;
    return result();
  }
  if (base === 'XIn' || base === 'ContribX' || base === 'XOut' || base === 'WithdrwX') {
    const sign = base === 'XIn' || base === 'ContribX' ? 1 : -1;
    const c = cur.take((p) => cashHere(p) && !hasSecurity(p) && Math.sign(p.amount) !== -sign);
    if (!c) return null;
    const other = cur.take((p) => elsewhere(p) && p.amount === -c.amount);
    if (!other && !cur.take((p) => named(p, 'Opening Balances') && p.amount === -c.amount)) return null;
    f.amount = plain(Math.abs(c.amount));
    f.other = other ? other.account_name : '';
    return result();
  }
  if (base === 'ShrsIn' || base === 'ShrsOut') {
    const s = base === 'ShrsIn' ? 1 : -1;
    const own = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && Math.sign(p.quantity_e8 as number) === s && Math.sign(p.amount) !== -s);
    if (!own) return null;
    // With no value the entry works it out from the price: only a posting without a price keeps 0.
    if (own.amount === 0 && priced(own) && (own.price_e6 as number) !== 0) return null;
    const other = cur.take(
      (p) =>
        !here(p) && isAccount(p) && isShare(p) && p.security_id === own.security_id && p.quantity_e8 === -(own.quantity_e8 as number) &&
        p.amount === -own.amount && (p.price_e6 ?? null) === (own.price_e6 ?? null),
    );
    if (!other && !cur.take((p) => named(p, 'Shares Transferred') && !isShare(p) && p.amount === -own.amount)) return null;
    f.security = own.security_name ?? '';
    f.shares = shares(own.quantity_e8 as number);
    f.price = price(own);
    f.amount = plain(Math.abs(own.amount));
    f.other = other ? other.account_name : '';
    return result();
  }
  if (base === 'StkSplit') {
    const own = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.quantity_e8 !== 0 && p.amount === 0 && !priced(p));
    if (!own || !cur.take((p) => named(p, 'Shares Transferred') && !isShare(p) && p.amount === 0)) return null;
    f.security = own.security_name ?? '';
    splitChange = own.quantity_e8 as number;
    return result();
  }
  if (base === 'FutTrade') return readFuturesTrade(stored, accountId, digits, f);
  if (base === 'Expire') {
    const own = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.amount === 0 && p.price_e6 === 0);
    if (!own || !cur.take((p) => cashHere(p) && !hasSecurity(p) && p.amount === 0)) return null;
    f.security = own.security_name ?? '';
    f.shares = shares(own.quantity_e8 as number);
    return result();
  }
  if (base === 'Exercise' || base === 'Assign') {
    const option = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.price_e6 === 0);
    const underlying = option ? cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.security_id !== option.security_id) : null;
    const cash = underlying ? cur.take((p) => cashHere(p) && !hasSecurity(p)) : null;
    if (!option || !underlying || !cash) return null;
    const k = cur.take((p) => isCommission(p) && p.amount > 0);
    f.action = 'Exercise';
    f.security = option.security_name ?? '';
    f.shares = shares(option.quantity_e8 as number);
    f.commission = k ? plain(k.amount) : '';
    return result();
  }
  return null;
}

/**
 * A stored Buy or Sell read as a futures fill: its contracts at no money, then the cash, the
 * result's category when there is a result and the commission when there is one. Null when it is
 * not one.
 */
function readFuturesFill(stored: StoredEntry, accountId: string, word: string, s: StoredPosting, digits: number): Omit<StoredReading, 'keeping'> | null {
  if (word !== 'Buy' && word !== 'Sell') return null;
  if (s.amount !== 0 || !s.quantity_e8 || stored.postings[0] !== s) return null;
  if (Math.sign(s.quantity_e8) !== (word === 'Buy' ? 1 : -1)) return null;
  const scale = 10 ** digits;
  const plain = (minor: number) => decimalText(minor / scale, digits);
  const cur = new Postings(stored.postings.slice(1));
  const cash = cur.take((p) => p.account_id === accountId && !isShare(p) && !hasSecurity(p));
  if (!cash) return null;
  const result = cur.take((p) => isCategory(p) && !isShare(p) && !isCommission(p) && p.amount !== 0);
  const k = cur.take((p) => isCommission(p) && p.amount !== 0);
  if (!cur.done()) return null;
  const a = result ? -result.amount : 0;
  const c = k?.amount ?? 0;
  if (cash.amount !== a - Math.abs(c) || c < 0) return null;
  // Without a result or a commission, a stock bought or sold for nothing reads the same way.
  if (!result && futuresRoot(s.security_name ?? '') === null) return null;
  const f = blankFields(stored, 'FutFill');
  f.security = s.security_name ?? '';
  f.side = s.quantity_e8 < 0 ? 'short' : 'long';
  f.shares = decimalText(Math.abs(s.quantity_e8) / 1e8, 8);
  f.price = s.price_e6 !== null && s.price_e6 !== undefined ? decimalText(s.price_e6 / 1e6, 6) : '';
  f.amount = plain(a);
  f.commission = c ? plain(c) : '';
  f.category = result ? result.account_name : '';
  return { fields: f, splitChange: null };
}

/**
 * A stored futures round trip: the entry fill, the exit fill, the result's category (both only
 * with an exit), the cash and the commission, which is always there.
 */
function readFuturesTrade(stored: StoredEntry, accountId: string, digits: number, f: EditorFields): Omit<StoredReading, 'keeping'> | null {
  const scale = 10 ** digits;
  const cur = new Postings(stored.postings);
  const here = (p: StoredPosting) => p.account_id === accountId;
  const opening = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.amount === 0 && p.quantity_e8 !== 0);
  if (!opening || !opening.price_e6) return null;
  const closing = cur.take((p) => here(p) && isShare(p) && p.security_id === opening.security_id && p.quantity_e8 === -(opening.quantity_e8 as number) && p.amount === 0);
  const result = closing ? cur.take((p) => isCategory(p) && !isShare(p) && !isCommission(p)) : null;
  if (closing && !result) return null;
  const cash = cur.take((p) => here(p) && !isShare(p) && !hasSecurity(p));
  const k = cur.take((p) => isCommission(p) && p.amount >= 0);
  if (!cash || !k || !cur.done()) return null;
  const contracts = Math.abs(opening.quantity_e8 as number) / 1e8;
  f.security = opening.security_name ?? '';
  f.side = (opening.quantity_e8 as number) < 0 ? 'short' : 'long';
  f.shares = decimalText(contracts, 8);
  f.entry = decimalText((opening.price_e6 as number) / 1e6, 6);
  f.exit = closing?.price_e6 ? decimalText(closing.price_e6 / 1e6, 6) : '';
  f.perContract = k.amount && contracts ? String(k.amount / scale / contracts) : '';
  f.category = result ? result.account_name : '';
  // The open date lives only in the memo the entry wrote.
  const opened = /, opened (\d{1,2})\/(\d{1,2})\/(\d{2})$/.exec(stored.memo ?? '');
  if (opened) {
    const [, m, d, y] = opened;
    f.openDate = `20${y}-${m.padStart(2, '0')}-${d.padStart(2, '0')}`;
  }
  return { fields: f, splitChange: null };
}

/**
 * The fields of an entry the entry cannot book again, shown as they stand: the security, shares
 * and price of its share posting in the account, the money it moved, its commission, category and
 * other account.
 */
function genericFields(stored: StoredEntry, accountId: string, digits: number, word: string): EditorFields {
  const scale = 10 ** digits;
  const plain = (minor: number) => decimalText(minor / scale, digits);
  const here = stored.postings.filter((p) => p.account_id === accountId);
  const share = here.find(isShare);
  const cash = here.filter((p) => !isShare(p)).reduce((s, p) => s + p.amount, 0);
  const commission = stored.postings.find(isCommission);
  const category = stored.postings.find((p) => p !== commission && isCategory(p));
  const other = stored.postings.find((p) => p.account_id !== accountId && isAccount(p));
  // A short position closed by an exercise is stored as assigned; the editor shows both as one.
  const f = blankFields(stored, word.replace(X_FORMS, '$1').replace(/^(RtrnCap|CGMid)X$/, '$1').replace(/^Assign$/, 'Exercise'));
  f.security = share?.security_name ?? here.find(hasSecurity)?.security_name ?? '';
  f.shares = share?.quantity_e8 ? decimalText(Math.abs(share.quantity_e8) / 1e8, 8) : '';
  f.price = share?.price_e6 ? decimalText(share.price_e6 / 1e6, 6) : '';
  f.amount = plain(Math.abs(share ? share.amount : other ? other.amount : cash));
  f.commission = commission ? plain(Math.abs(commission.amount)) : '';
  f.category = category?.account_name ?? '';
  f.other = other?.account_name ?? '';
  f.side = (share?.quantity_e8 ?? 0) < 0 ? 'short' : 'long';
  return f;
}

/** The shares (× 10^8) a stored entry's first share posting in the account moves; 0 for none. */
export function storedShareChange(stored: { postings: StoredPosting[] }, accountId: string): number {
  return stored.postings.find((p) => p.account_id === accountId && p.quantity_e8)?.quantity_e8 ?? 0;
}

/** Whether an edit touches what a reconciliation counted on. */
export function reconciledChangeMatters(before: EditorFields, after: EditorFields): boolean {
  const keys: (keyof EditorFields)[] = ['date', 'action', 'security', 'shares', 'price', 'amount', 'commission', 'other', 'category', 'exit', 'side'];
  return keys.some((k) => String(before[k] ?? '').trim() !== String(after[k] ?? '').trim());
}

// ---------------------------------------------------------------- opening and saving an entry

/** The account kinds whose register is the investment register. */
export const INVESTMENT_KINDS = new Set(['brokerage', 'retirement']);

/**
 * How a register opens a stored entry: in the register's line editor (with the action it saves,
 * undefined to leave the stored one), or in the investment editor as an entry of `entryAccountId`
 * with what was read from it.
 */
export type Opening =
  | { editor: 'line'; accountId: string; action: string | undefined }
  | { editor: 'invest'; entryAccountId: string; reading: StoredReading };

/**
 * How the register of `register` opens `stored`; `digitsOf` gives an account's decimals. A bank
 * register types an entry in its line editor unless the entry holds shares: then, like the
 * investment register, it opens the investment editor on the account the shares are in, which
 * hands an entry of a cash action to the line editor.
 */
export function openStoredEntry(stored: StoredEntry, register: { id: string; kind: string }, digitsOf: (accountId: string) => number): Opening {
  const investing = INVESTMENT_KINDS.has(register.kind);
  if (!investing && !holdsShares(stored)) return { editor: 'line', accountId: register.id, action: undefined };
  const entryAccountId = entryAccountOf(stored, register.id);
  const reading = readStoredEntry(stored, entryAccountId, digitsOf(entryAccountId));
  const action = reading.fields.action;
  if (investing && usesLineEditor(action, stored)) return { editor: 'line', accountId: register.id, action: lineEditorAction(stored, action, action) };
  return { editor: 'invest', entryAccountId, reading };
}

/**
 * The ratio fields of a stored split once the shares held before it (`held`, × 10^8) are known:
 * new and old shares as a small whole-number ratio, or null when none fits.
 */
export function openedSplitRatio(stored: { postings: StoredPosting[] }, accountId: string, held: number): { ratioNew: string; ratioOld: string } | null {
  const ratio = splitRatio(held, held + storedShareChange(stored, accountId));
  return ratio ? { ratioNew: String(ratio.newShares), ratioOld: String(ratio.oldShares) } : null;
}

/** A save request: the command and its arguments. */
export type SaveRequest =
  | { command: 'save_invest_transaction'; args: { input: Record<string, string | number | null> } }
  | { command: 'save_transaction'; args: { txn: KeptTransaction } };

/** The `txn` of `save_transaction` that keeps a stored entry's postings as they are. */
export interface KeptTransaction {
  id: string | null;
  date: string;
  num: string | null;
  payee: string | null;
  memo: string | null;
  postings: {
    account_id: string;
    amount: number;
    memo: string | null;
    class: string | null;
    home_amount: number | null;
    entered_amount: number | null;
    entered_currency: string | null;
    security_id: string | null;
    quantity_e8: number | null;
    price_e6: number | null;
  }[];
}

/** Whether the fields name other figures than `opened`: anything but the date, payee and memo. */
export function figuresChanged(opened: EditorFields, now: EditorFields): boolean {
  const keys: (keyof EditorFields)[] = [
    'action', 'security', 'shares', 'price', 'amount', 'commission', 'other', 'category', 'ratioNew', 'ratioOld', 'side',
    'entry', 'exit', 'perContract', 'openDate',
  ];
  return keys.some((k) => String(opened[k] ?? '').trim() !== String(now[k] ?? '').trim());
}

/**
 * The save request for the investment editor's fields, or the refusal text. A stored entry whose
 * figures are kept (`readStoredEntry`) goes back with its postings as they are and the typed date,
 * payee and memo; every other entry is booked from the fields through the investment entry.
 */
export function investSaveRequest(
  f: EditorFields,
  ctx: Parameters<typeof buildInvestInput>[1] & { stored?: StoredEntry | null; reading?: StoredReading | null },
): { request: SaveRequest } | { refusal: string } {
  const { stored, reading } = ctx;
  if (stored && reading) {
    const kept = reading.keeping.kind === 'kept' || (reading.keeping.kind === 'until-changed' && !figuresChanged(reading.fields, f));
    if (kept) {
      if (f.date === null) return { refusal: 'Date should look like 9/2/26' };
      return { request: { command: 'save_transaction', args: { txn: keptTransaction(stored, f) } } };
    }
  }
  const built = buildInvestInput(f, { ...ctx, storedSplit: ctx.storedSplit ?? reading?.splitChange ?? null });
  if ('refusal' in built) return built;
  return { request: { command: 'save_invest_transaction', args: { input: built.input } } };
}

/** The stored entry with its postings as they are, dated, named and described as `f` says. */
function keptTransaction(stored: StoredEntry, f: EditorFields): KeptTransaction {
  const trimmed = (t: string) => (t.trim() === '' ? null : t.trim());
  return {
    id: stored.id ?? null,
    date: f.date as string,
    num: stored.num ?? null,
    payee: trimmed(f.payee),
    memo: trimmed(f.memo),
    postings: stored.postings.map((p) => ({
      account_id: p.account_id,
      amount: p.amount,
      memo: p.memo ?? null,
      class: p.class ?? null,
      home_amount: p.home_amount ?? null,
      entered_amount: p.entered_amount ?? null,
      entered_currency: p.entered_currency ?? null,
      security_id: p.security_id ?? null,
      quantity_e8: p.quantity_e8 ?? null,
      price_e6: p.price_e6 ?? null,
    })),
  };
}
