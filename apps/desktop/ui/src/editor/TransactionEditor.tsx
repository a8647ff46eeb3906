/**
 * The transaction editor: the row of boxes in which an entry of one account is typed or
 * changed, with its split lines, transfers and the quick fill from the payee's earlier entries.
 * It is the page's only road to `save_transaction` for ordinary cash entries. The account's own
 * posting is what is typed as Payment or Deposit; the Category box says where the other side goes.
 */
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { confirm } from '../lib/dialogs';
import type { AccountRow } from '../frame/types';
import {
  entryAmount,
  plainAmount,
  readAmountText,
  readDateText,
  settleAmountText,
  showDateText,
  splitRemaining,
  todayIso,
} from '../register/logic';

/** One posting of the `transaction` answer. */
export interface PostingView {
  id: string;
  account_id: string;
  account_name: string;
  account_kind: string;
  amount: number;
  home_amount: number | null;
  currency: string;
  memo: string | null;
  status: string;
  class: string | null;
  seq: number;
  entered_amount: number | null;
  entered_currency: string | null;
}

/** The `transaction` answer. */
export interface TransactionView {
  id: string;
  date: string;
  num: string | null;
  payee: string | null;
  memo: string | null;
  action: string | null;
  postings: PostingView[];
}

/** One row of `categories`. */
interface CategoryRef {
  id: string;
  path: string;
  kind: string;
}

/** The answer of `payee_defaults`. */
interface PayeeDefaults {
  found: boolean;
  other_account_id: string | null;
  other_kind: string | null;
  other_name: string | null;
  is_split: boolean;
  legs: { account_id: string; kind: string; name: string; amount: number; memo: string | null }[];
  memo: string | null;
  amount: number | null;
}

interface SplitLine {
  category: string;
  memo: string;
  amount: string;
}

export interface EditorProps {
  /** The register's account. */
  account: AccountRow;
  /** Every balance-sheet account (transfers, linked splits). */
  accounts: AccountRow[];
  /** The ledger's home currency. */
  homeCurrency: string;
  /** The stored entry being changed; null for a new one. */
  stored: TransactionView | null;
  /** After a save: the saved transaction's id. */
  saved: (id: string) => void;
  cancel: () => void;
  /** The hosts that offer them: delete and move of the stored entry. */
  remove?: () => void;
  move?: () => void;
}

const SPLIT = '--Split--';
const HINT =
  'Enter saves, Esc cancels, Tab moves between fields · the amount box is a calculator: + − × ÷ and brackets, so 100+200 is 300';
const SUM_TITLE = 'Sums work here: put the caret at the end and type +200';
const balanceSheet = new Set(['checking', 'savings', 'credit', 'cash', 'brokerage', 'retirement', 'asset', 'liability', 'loan']);

export function TransactionEditor(props: EditorProps) {
  const { account, accounts, stored } = props;
  const digits = account.minor_units;
  const [categories, setCategories] = useState<CategoryRef[]>([]);
  const initial = useMemo(() => startingValues(props, categories), [stored, categories.length > 0]);
  const [date, setDate] = useState(initial.date);
  const [num, setNum] = useState(initial.num);
  const [payee, setPayee] = useState(initial.payee);
  const [category, setCategory] = useState(initial.category);
  const [memo, setMemo] = useState(initial.memo);
  const [payment, setPayment] = useState(initial.payment);
  const [deposit, setDeposit] = useState(initial.deposit);
  const [lines, setLines] = useState<SplitLine[]>(initial.lines);
  const [error, setError] = useState<string | null>(null);
  const [payees, setPayees] = useState<string[]>([]);
  const saving = useRef(false);
  const lastFill = useRef<{ payee: string; before: Fields; after: Fields } | null>(null);
  const dateBox = useRef<HTMLInputElement>(null);

  useEffect(() => {
    invoke<CategoryRef[]>('categories')
      .then((list) => setCategories(Array.isArray(list) ? list : []))
      .catch(() => setCategories([]));
    dateBox.current?.focus();
    dateBox.current?.select();
  }, []);

  // The category paths are needed to show a stored entry's lines by their paths.
  useEffect(() => {
    if (!stored || categories.length === 0) return;
    setCategory(initial.category);
    setLines(initial.lines);
  }, [categories.length > 0]);

  const linked = stored ? linkedSplit(stored, account, accounts) : null;
  const q = entryAmount(payment, deposit, digits);
  const split = category === SPLIT;

  const choices = useMemo(() => {
    const names = accounts.filter((a) => a.id !== account.id).map((a) => `[${a.name}]`);
    return ['Opening Balances', ...categories.map((c) => c.path), ...names];
  }, [categories, accounts, account.id]);

  const lookupPayees = (text: string) => {
    invoke<string[]>('payees', { prefix: text, limit: 15 })
      .then((list) => setPayees(Array.isArray(list) ? list : []))
      .catch(() => setPayees([]));
  };

  // ---- quick fill ----
  const fields = (): Fields => ({ category, lines, memo, payment, deposit });
  const applyFields = (f: Partial<Fields>) => {
    if (f.category !== undefined) setCategory(f.category);
    if (f.lines !== undefined) setLines(f.lines);
    if (f.memo !== undefined) setMemo(f.memo);
    if (f.payment !== undefined) setPayment(f.payment);
    if (f.deposit !== undefined) setDeposit(f.deposit);
  };

  /** Fills from the payee's earlier entries; resolves true when something was filled. */
  const quickFill = async (): Promise<boolean> => {
    if (linked) return false;
    const name = payee.trim();
    let current = fields();
    const last = lastFill.current;
    if (last && last.payee.toLowerCase() !== name.toLowerCase()) {
      const back: Partial<Fields> = {};
      if (current.category === last.after.category && sameLines(current.lines, last.after.lines)) {
        back.category = last.before.category;
        back.lines = last.before.lines;
      }
      if (current.memo === last.after.memo) back.memo = last.before.memo;
      if (current.payment === last.after.payment && current.deposit === last.after.deposit) {
        back.payment = last.before.payment;
        back.deposit = last.before.deposit;
      }
      applyFields(back);
      current = { ...current, ...back };
      lastFill.current = null;
    }
    if (name === '') return false;
    const changed = !last || last.payee.toLowerCase() !== name.toLowerCase();
    const untouchedNew = !stored && current.category === '' && current.payment === '' && current.deposit === '';
    if (!changed && !untouchedNew) return false;
    if (!changed && last) return false;
    let found: PayeeDefaults;
    try {
      found = await invoke<PayeeDefaults>('payee_defaults', { payee: name, accountId: account.id });
    } catch (e) {
      setError(`QuickFill: ${errorText(e)}`);
      return false;
    }
    if (!found.found) return false;
    const next: Fields = { ...current };
    const blankCategory = current.category.trim() === '' || current.category.trim().toLowerCase() === 'uncategorized';
    if (!stored || blankCategory) {
      if (found.is_split) {
        const bothEmpty = current.payment.trim() === '' && current.deposit.trim() === '';
        const reference = bothEmpty && found.amount !== null ? found.amount : entryAmount(current.payment, current.deposit, digits);
        const d = reference > 0 ? 1 : -1;
        next.category = SPLIT;
        next.lines = found.legs.map((leg) => ({
          category: textForm(leg.kind, leg.name, leg.account_id, categories),
          memo: leg.memo ?? '',
          amount: plainAmount(-leg.amount * d, digits),
        }));
      } else if (found.other_account_id && found.other_kind && found.other_name) {
        const text = textForm(found.other_kind, found.other_name, found.other_account_id, categories);
        if (text !== '') next.category = text;
      }
    }
    if (found.memo && current.memo.trim() === '') next.memo = found.memo;
    if (found.amount !== null && found.amount !== 0 && current.payment.trim() === '' && current.deposit.trim() === '') {
      if (found.amount < 0) next.payment = plainAmount(-found.amount, digits);
      else next.deposit = plainAmount(found.amount, digits);
    }
    // Only what the fill changed is written, so that typing done while the answer was on its
    // way is not overwritten by the values read before the call.
    const changes: Partial<Fields> = {};
    if (next.category !== current.category || next.lines !== current.lines) {
      changes.category = next.category;
      changes.lines = next.lines;
    }
    if (next.memo !== current.memo) changes.memo = next.memo;
    if (next.payment !== current.payment || next.deposit !== current.deposit) {
      changes.payment = next.payment;
      changes.deposit = next.deposit;
    }
    const filled = Object.keys(changes).length > 0;
    applyFields(changes);
    lastFill.current = { payee: name, before: current, after: next };
    return filled;
  };

  // ---- saving ----
  const save = async () => {
    if (saving.current) return;
    saving.current = true;
    setError(null);
    try {
      const id = await buildAndSave();
      if (id !== null) props.saved(id);
    } catch (e) {
      setError(errorText(e));
    } finally {
      saving.current = false;
    }
  };

  const buildAndSave = async (): Promise<string | null> => {
    const iso = readDateText(date);
    if (iso === null) throw 'Date should look like 9/2/26';
    if (payment.trim() !== '' && readAmountText(payment, digits) === null) throw 'Payment is not a valid amount';
    if (deposit.trim() !== '' && readAmountText(deposit, digits) === null) throw 'Deposit is not a valid amount';
    const foreign = account.currency !== props.homeCurrency;
    let postings: Record<string, string | number | null>[] = [{ account_id: account.id, amount: q, memo: null, class: null }];
    if (linked && stored) {
      postings = stored.postings.map((p) => ({
        account_id: p.account_id,
        amount: p.amount,
        memo: p.memo,
        class: p.class,
        home_amount: p.home_amount,
      }));
    } else if (split) {
      const used = lines.filter((l) => l.category.trim() !== '' || l.amount.trim() !== '');
      if (used.length === 0) throw 'A split needs at least one line';
      const d = q > 0 ? 1 : -1;
      let sum = 0;
      for (const line of used) {
        const lineDigits = lineCurrencyDigits(line.category, accounts, digits);
        const amount = readAmountText(line.amount, lineDigits);
        if (amount === null) throw `Split amount "${line.amount}" is not valid`;
        const f = amount * d;
        sum += f;
        const target = await resolveCategory(line.category, -f, accounts, categories);
        const posting: Record<string, string | number | null> = {
          account_id: target.id,
          amount: -f,
          memo: line.memo.trim() === '' ? null : line.memo.trim(),
          class: null,
        };
        if (foreign && target.category) {
          posting.entered_amount = -f;
          posting.entered_currency = account.currency;
        }
        postings.push(posting);
      }
      if (sum !== q) {
        const sym = foreign ? account.symbol : '';
        throw `Split lines total ${sym}${plainAmount(sum, digits)} but the transaction is ${sym}${plainAmount(q, digits)}`;
      }
    } else {
      const target = await resolveCategory(category, -q, accounts, categories);
      const posting: Record<string, string | number | null> = { account_id: target.id, amount: -q, memo: null, class: null };
      if (foreign && target.category) {
        posting.entered_amount = -q;
        posting.entered_currency = account.currency;
      }
      postings.push(posting);
    }
    if (stored && stored.postings.some((p) => p.status === 'Reconciled')) {
      const before = postingKeys(stored.postings.map((p) => ({ account_id: p.account_id, amount: p.entered_amount ?? p.amount })));
      const after = postingKeys(
        postings.map((p) => ({ account_id: String(p.account_id), amount: Number(p.entered_amount ?? p.amount) })),
      );
      if (before !== after) {
        const go = await confirm(
          'This transaction is reconciled. Changing its date, amount, category, shares or account will throw off the reconciled balance.\n\nChange it anyway?',
          { title: 'Reconciled transaction', kind: 'warning', okLabel: 'Change it', cancelLabel: 'Keep as is' },
        );
        if (!go) return null;
      }
    }
    const trimmedOrNull = (s: string) => (s.trim() === '' ? null : s.trim());
    return invoke<string>('save_transaction', {
      txn: {
        id: stored?.id ?? null,
        date: iso,
        num: trimmedOrNull(num),
        payee: trimmedOrNull(payee),
        memo: trimmedOrNull(memo),
        postings,
      },
    });
  };

  // ---- split panel ----
  const lineValues = lines.map((l) => readAmountText(l.amount, lineCurrencyDigits(l.category, accounts, digits)));
  const remaining = splitRemaining(q, lineValues);
  const openSplit = () => {
    if (split) return;
    const first = category.trim() === '' || category === SPLIT ? '' : category;
    setLines([{ category: first, memo: '', amount: q === 0 ? '' : plainAmount(Math.abs(q), digits) }]);
    setCategory(SPLIT);
  };
  const fillRemainder = (index: number) => {
    if (remaining === 0) return;
    setLines((ls) => ls.map((l, i) => (i === index && l.amount.trim() === '' ? { ...l, amount: plainAmount(Math.abs(remaining), digits) } : l)));
  };
  const addLine = () =>
    setLines((ls) => [...ls, { category: '', memo: '', amount: remaining === 0 ? '' : plainAmount(Math.abs(remaining), digits) }]);
  const adjustTotal = () => {
    const total = lineValues.reduce<number>((s, v) => s + (v ?? 0), 0) * (q > 0 ? 1 : -1);
    if (total >= 0) {
      setDeposit(plainAmount(total, digits));
      setPayment('');
    } else {
      setPayment(plainAmount(-total, digits));
      setDeposit('');
    }
  };

  const onKeyDown = async (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      props.cancel();
      return;
    }
    if (e.key !== 'Enter') return;
    const target = e.target as HTMLInputElement;
    const listed = target.getAttribute('list') !== null;
    if (listed && !e.ctrlKey) {
      if (target.name === 'payee') {
        e.preventDefault();
        const filled = await quickFill();
        if (!filled) void save();
      }
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    void save();
  };

  const disabledAmounts = linked !== null;
  const amountTitle = linked ? `Set in the split on ${linked.name}` : SUM_TITLE;
  return (
    <div class="editor" role="form" aria-label="Transaction editor" onKeyDown={(e) => void onKeyDown(e)}>
      <div class="editor-row">
        <input
          ref={dateBox}
          name="date"
          aria-label="Date"
          class="ed-date"
          value={date}
          onInput={(e) => setDate(e.currentTarget.value)}
          onBlur={() => {
            const iso = readDateText(date);
            if (iso && /^\d{4}-\d{2}-\d{2}$/.test(iso)) setDate(showDateText(iso));
          }}
        />
        <input name="num" aria-label="Num" class="ed-num" value={num} onInput={(e) => setNum(e.currentTarget.value)} />
        <input
          name="payee"
          aria-label="Payee"
          class="ed-payee"
          list="editor-payees"
          value={payee}
          onInput={(e) => {
            setPayee(e.currentTarget.value);
            lookupPayees(e.currentTarget.value);
          }}
          onBlur={() => void quickFill()}
        />
        <datalist id="editor-payees">
          {payees.map((p) => (
            <option value={p} />
          ))}
        </datalist>
        {linked ? (
          <span class="ed-category linked" title={`This is one line of a ${linked.lines}-line split entered in ${linked.name}. Edit the split there.`}>
            {`[${linked.name}]`}
          </span>
        ) : (
          <span class="ed-category-box">
            <input
              name="category"
              aria-label="Category"
              class="ed-category"
              list="editor-categories"
              value={category}
              onInput={(e) => {
                const v = e.currentTarget.value;
                if (v === SPLIT) openSplit();
                else setCategory(v);
              }}
            />
            <button
              type="button"
              class="split-button"
              title="Split this entry between several categories or accounts (the category here becomes its first line)"
              aria-label="Split"
              onClick={openSplit}
            >
              Split
            </button>
          </span>
        )}
        <datalist id="editor-categories">
          {[SPLIT, ...choices].map((c) => (
            <option value={c} />
          ))}
        </datalist>
        <input name="memo" aria-label="Memo" class="ed-memo" value={memo} onInput={(e) => setMemo(e.currentTarget.value)} />
        <input
          name="payment"
          aria-label="Payment"
          class="ed-amount"
          title={amountTitle}
          disabled={disabledAmounts}
          value={payment}
          onInput={(e) => {
            setPayment(e.currentTarget.value);
            if (e.currentTarget.value !== '') setDeposit('');
          }}
          onBlur={() => setPayment((t) => settleAmountText(t, digits))}
        />
        <input
          name="deposit"
          aria-label="Deposit"
          class="ed-amount"
          title={amountTitle}
          disabled={disabledAmounts}
          value={deposit}
          onInput={(e) => {
            setDeposit(e.currentTarget.value);
            if (e.currentTarget.value !== '') setPayment('');
          }}
          onBlur={() => setDeposit((t) => settleAmountText(t, digits))}
        />
      </div>
      {linked && (
        <p class="muted">
          <a href="#" class="link" onClick={(e) => { e.preventDefault(); linked.open(); }}>{`open split (${linked.lines})`}</a>
        </p>
      )}
      {split && !linked && (
        <div class="split-panel" aria-label="Split lines">
          {lines.map((line, i) => {
            const last = i === lines.length - 1;
            const lineDigits = lineCurrencyDigits(line.category, accounts, digits);
            return (
              <div class="split-line">
                <input
                  aria-label={`Line ${i + 1} category`}
                  list="editor-line-categories"
                  value={line.category}
                  onInput={(e) => setLines((ls) => ls.map((l, j) => (j === i ? { ...l, category: e.currentTarget.value } : l)))}
                />
                <input
                  aria-label={`Line ${i + 1} memo`}
                  value={line.memo}
                  onInput={(e) => setLines((ls) => ls.map((l, j) => (j === i ? { ...l, memo: e.currentTarget.value } : l)))}
                />
                <input
                  aria-label={`Line ${i + 1} amount`}
                  class="ed-amount"
                  title={SUM_TITLE}
                  placeholder={last && remaining !== 0 ? plainAmount(Math.abs(remaining), lineDigits) : ''}
                  value={line.amount}
                  onInput={(e) => setLines((ls) => ls.map((l, j) => (j === i ? { ...l, amount: e.currentTarget.value } : l)))}
                  onBlur={() =>
                    setLines((ls) => ls.map((l, j) => (j === i ? { ...l, amount: settleAmountText(l.amount, lineDigits) } : l)))
                  }
                  onKeyDown={(e) => {
                    if (!last) return;
                    if ((e.key === 'Tab' && !e.shiftKey) || e.key === 'Enter') {
                      if (line.amount.trim() === '' && remaining !== 0) {
                        e.preventDefault();
                        e.stopPropagation();
                        fillRemainder(i);
                      } else if (e.key === 'Tab' && remaining !== 0) {
                        addLine();
                      }
                    }
                  }}
                />
                {last && line.amount.trim() === '' && remaining !== 0 && <kbd class="tab-mark">Tab</kbd>}
                <button
                  type="button"
                  class="icon-button"
                  aria-label={`Remove line ${i + 1}`}
                  onClick={() => setLines((ls) => ls.filter((_, j) => j !== i))}
                >
                  ×
                </button>
              </div>
            );
          })}
          <datalist id="editor-line-categories">
            {choices.map((c) => (
              <option value={c} />
            ))}
          </datalist>
          <div class="split-totals">
            <button type="button" class="link" onClick={addLine}>
              + Add line
            </button>
            <span>
              Total <strong>{plainAmount(Math.abs(lineValues.reduce<number>((s, v) => s + (v ?? 0), 0)), digits)}</strong>
            </span>
            <span class={remaining === 0 ? 'good' : 'bad'}>
              Remaining <strong>{plainAmount(remaining, digits)}</strong>
            </span>
            {remaining !== 0 && (
              <button type="button" class="link" onClick={adjustTotal}>
                {`Adjust total to ${plainAmount(Math.abs(lineValues.reduce<number>((s, v) => s + (v ?? 0), 0)), digits)}`}
              </button>
            )}
          </div>
        </div>
      )}
      <div class="editor-foot">
        {error ? <span class="dialog-error" role="alert">{error}</span> : <span class="muted">{HINT}</span>}
        <span class="editor-buttons">
          {stored && props.remove && (
            <button type="button" class="danger-text" onClick={props.remove}>
              Delete
            </button>
          )}
          {stored && props.move && (
            <button type="button" title="Put this entry in another account of the same currency (Ctrl+Z brings it back)" onClick={props.move}>
              Move to…
            </button>
          )}
          <button type="button" onClick={props.cancel}>
            Cancel
          </button>
          <button type="button" class="primary" onClick={() => void save()}>
            {stored ? 'Save' : 'Add'}
          </button>
        </span>
      </div>
    </div>
  );
}

/** The boxes a quick fill may change. */
interface Fields {
  category: string;
  lines: SplitLine[];
  memo: string;
  payment: string;
  deposit: string;
}

function sameLines(a: SplitLine[], b: SplitLine[]): boolean {
  return a.length === b.length && a.every((l, i) => l.category === b[i].category && l.memo === b[i].memo && l.amount === b[i].amount);
}

/** An account's text form in a category box: a category by its path, equity by its name, else a transfer. */
function textForm(kind: string, name: string, id: string, categories: CategoryRef[]): string {
  if (kind === 'income' || kind === 'expense') return categories.find((c) => c.id === id)?.path ?? name;
  if (kind === 'equity') return name;
  return `[${name}]`;
}

/** The decimals of a split line: the named account's for a transfer line, else the register's. */
function lineCurrencyDigits(text: string, accounts: AccountRow[], digits: number): number {
  const m = /^\s*\[(.*)\]\s*$/.exec(text);
  if (!m) return digits;
  const name = m[1].trim().toLowerCase();
  return accounts.find((a) => a.name.toLowerCase() === name)?.minor_units ?? digits;
}

/** Sorted "account:amount" keys, to see whether a change touches what reconciling relied on. */
function postingKeys(postings: { account_id: string; amount: number }[]): string {
  return postings
    .map((p) => `${p.account_id}:${p.amount}`)
    .sort()
    .join('|');
}

/** A category text resolved to an account id; `category` is true for an income or expense account. */
async function resolveCategory(
  text: string,
  amount: number,
  accounts: AccountRow[],
  categories: CategoryRef[],
): Promise<{ id: string; category: boolean }> {
  const t = text.trim();
  if (t === '') {
    const made = await invoke<CategoryRef>('ensure_category', { path: 'Uncategorized', income: false });
    return { id: made.id, category: true };
  }
  const bracket = /^\[(.*)\]$/.exec(t);
  if (bracket) {
    const name = bracket[1].trim().toLowerCase();
    const found = accounts.find((a) => a.name.toLowerCase() === name);
    if (!found) throw `No account named "${bracket[1]}"`;
    return { id: found.id, category: false };
  }
  if (t.toLowerCase() === 'opening balances') {
    const id = await invoke<string>('opening_balances_account');
    return { id, category: false };
  }
  const existing = categories.find((c) => c.path.toLowerCase() === t.toLowerCase());
  if (existing) return { id: existing.id, category: true };
  const made = await invoke<CategoryRef>('ensure_category', { path: t, income: amount < 0 });
  categories.push(made);
  return { id: made.id, category: true };
}

/** A linked split: this account's line of a split entered in another balance-sheet account. */
function linkedSplit(
  stored: TransactionView,
  account: AccountRow,
  accounts: AccountRow[],
): { name: string; lines: number; open: () => void } | null {
  const first = stored.postings[0];
  if (!first || first.account_id === account.id || !balanceSheet.has(first.account_kind)) return null;
  const own = stored.postings.find((p) => p.account_id === account.id);
  if (!own || own.seq === 0) return null;
  if (stored.postings.filter((p) => p.account_id !== account.id).length < 2) return null;
  const name = accounts.find((a) => a.id === first.account_id)?.name ?? first.account_name;
  return {
    name,
    lines: stored.postings.length - 1,
    open: () =>
      window.dispatchEvent(new CustomEvent('tessary:open-transaction', { detail: { accountId: first.account_id, transactionId: stored.id } })),
  };
}

/** The boxes' first values, for a new entry or from the stored one. */
function startingValues(props: EditorProps, categories: CategoryRef[]) {
  const { stored, account, accounts } = props;
  const digits = account.minor_units;
  const blank = {
    date: showDateText(todayIso()),
    num: '',
    payee: '',
    category: '',
    memo: '',
    payment: '',
    deposit: '',
    lines: [] as SplitLine[],
  };
  if (!stored) return blank;
  const own = stored.postings.find((p) => p.account_id === account.id);
  const amount = own?.amount ?? 0;
  const others = stored.postings.filter((p) => p !== own);
  const form = (p: PostingView) => textForm(p.account_kind, p.account_name, p.account_id, categories);
  const sign = amount < 0 ? -1 : 1;
  let category = '';
  let lines: SplitLine[] = [];
  const linked = linkedSplit(stored, account, accounts);
  if (linked) category = `[${linked.name}]`;
  else if (others.length === 1) category = form(others[0]);
  else if (others.length > 1) {
    category = SPLIT;
    lines = others.map((p) => {
      const entered = p.entered_currency === account.currency && p.entered_amount !== null;
      const value = entered ? p.entered_amount! : p.amount;
      const lineDigits = entered ? digits : accounts.find((a) => a.id === p.account_id)?.minor_units ?? digits;
      return { category: form(p), memo: p.memo ?? '', amount: plainAmount(-value * sign, lineDigits) };
    });
  }
  return {
    date: showDateText(stored.date),
    num: stored.num ?? '',
    payee: stored.payee ?? '',
    category,
    memo: stored.memo ?? own?.memo ?? '',
    payment: amount < 0 ? plainAmount(-amount, digits) : '',
    deposit: amount > 0 ? plainAmount(amount, digits) : '',
    lines,
  };
}
