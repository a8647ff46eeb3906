/**
 * One way to open and save an entry, whichever register shows it: the bank registers type an
 * entry in the line editor unless it moves shares, the investment register opens the investment
 * editor, and the save request goes out through one builder. The property test that saves every
 * entry of a ledger unchanged calls these same functions.
 */
import { buildInvestInput, holdsShares, lineEditorAction, splitRatio, usesLineEditor, type EditorFields } from './editorLogic';
import { entryAccountOf, readStoredEntry, storedShareChange, type StoredEntry, type StoredPosting, type StoredReading } from './storedEntry';

/** The account kinds whose register is the investment register. */
export const INVESTMENT_KINDS = new Set(['brokerage', 'retirement']);

/**
 * How a register opens a stored entry: in the register's line editor (with the action it saves,
 * undefined to leave the stored one), or in the investment editor as an entry of `entryAccountId`
 * with what was read from it.
 */
export type Opening =
  | { editor: 'line'; accountId: string; action: string | undefined }
  | ({ editor: 'invest' } & InvestOpening);

/** The investment editor's opening of a stored entry: the account it was entered in, and what was read of it. */
export interface InvestOpening {
  entryAccountId: string;
  reading: StoredReading;
}

/** How the investment editor opens `stored` from the register of `registerId`; `digitsOf` gives an account's decimals. */
export function investOpening(stored: StoredEntry, registerId: string, digitsOf: (accountId: string) => number): InvestOpening {
  const entryAccountId = entryAccountOf(stored, registerId);
  return { entryAccountId, reading: readStoredEntry(stored, entryAccountId, digitsOf(entryAccountId)) };
}

/**
 * How the register of `register` opens `stored`; `digitsOf` gives an account's decimals. A bank
 * register types an entry in its line editor unless the entry holds shares: then, like the
 * investment register, it opens the investment editor on the account the shares are in, which
 * hands an entry of a cash action to the line editor.
 */
export function openStoredEntry(stored: StoredEntry, register: { id: string; kind: string }, digitsOf: (accountId: string) => number): Opening {
  const investing = INVESTMENT_KINDS.has(register.kind);
  if (!investing && !holdsShares(stored)) return { editor: 'line', accountId: register.id, action: undefined };
  const opening = investOpening(stored, register.id, digitsOf);
  const action = opening.reading.fields.action;
  if (investing && usesLineEditor(action, stored)) return { editor: 'line', accountId: register.id, action: lineEditorAction(stored, action, action) };
  return { editor: 'invest', ...opening };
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
