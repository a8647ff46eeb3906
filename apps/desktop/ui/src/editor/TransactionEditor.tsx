/**
 * The transaction editor: the row of boxes in which an entry of one account is typed or
 * changed, with its split lines, transfers and the quick fill from the payee's earlier entries.
 * It is the page's only road to `save_transaction` for ordinary cash entries. The account's own
 * posting is what is typed as Payment or Deposit; the Category box says where the other side goes.
 */
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { AccountRow } from '../frame/types';
import { errorText, invoke, type JsonValue } from '../lib/invoke';
import { confirm } from '../lib/dialogs';
import {
  entryAmount,
  isCalendarDate,
  plainAmount,
  readDateText,
  settleAmountText,
  showDateText,
  splitRemaining,
  todayIso,
} from '../register/logic';
import {
  beforeText,
  bookedRate,
  bookedUnitsPerHome,
  editorHomeCurrency,
  entryHomeValue,
  homeInCurrency,
  rateText,
} from './foreign';
import { PayeeBox } from './PayeeBox';
import { SplitPanel, SUM_TITLE } from './SplitPanel';
import {
  SPLIT,
  linkedSplitOf,
  startingValues,
  textForm,
  transferAccount,
  type SplitLine,
  type TransactionView,
} from './entry';
import { buildLineSave, entryCurrencies, lineFigures, resolveCategory, type CategoryRef, type CurrencyRef } from './save';

export type { PostingView, TransactionView } from './entry';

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
  /** Escape or "Cancel": close without saving. */
  cancel: () => void;
  /** Delete the stored entry; hosts that offer it only. */
  remove?: () => void;
  /** Move the stored entry to another account; hosts that offer it only. */
  move?: () => void;
  /** The investment action the entry is saved with; absent to leave the stored one. */
  action?: string | null;
  /** Told when saving created a category. */
  categoryMade?: () => void;
  /** The field to start in (its `name`: "payee", "memo" ...); the date when absent or not shown. */
  focusField?: string | null;
  /** A new entry's date (as typed), payee and memo in place of today and blanks. */
  start?: TypedTexts;
  /** Told of every change to the date, payee and memo boxes. */
  edited?: (typed: TypedTexts) => void;
}

/** The date box as typed, the payee and the memo. */
export interface TypedTexts {
  date: string;
  payee: string;
  memo: string;
}

/** The window event that asks the frame to open an account at a transaction. */
export const OPEN_TRANSACTION_EVENT = 'tessary:open-transaction';
const HINT =
  'Enter saves, Esc cancels, Tab moves between fields · the amount box is a calculator: + − × ÷ and brackets, so 100+200 is 300';

/**
 * The editor row for one entry of `account`: new when `stored` is null, else a change of it. It
 * tells its host the saved id, or that it was cancelled; refusals stay in its own error line.
 */
export function TransactionEditor(props: EditorProps) {
  const { account, accounts, stored } = props;
  const digits = account.minor_units;
  const [categories, setCategories] = useState<CategoryRef[]>([]);
  const [currencies, setCurrencies] = useState<CurrencyRef[]>([]);
  // Rates of the day of the entry's date, by currency (null: the ledger has none for it).
  const [dayRates, setDayRates] = useState<{ date: string; rates: Record<string, number | null> } | null>(null);
  // Read once: nothing arriving later may undo what was typed.
  const [initial] = useState(() => {
    const values = startingValues(stored, account, accounts, todayIso());
    if (stored || !props.start) return values;
    const iso = readDateText(props.start.date);
    const date = iso && isCalendarDate(iso) ? showDateText(iso) : props.start.date;
    return { ...values, date, payee: props.start.payee, memo: props.start.memo };
  });
  const [date, setDate] = useState(initial.date);
  const [num, setNum] = useState(initial.num);
  const [payee, setPayee] = useState(initial.payee);
  const [category, setCategory] = useState(initial.category);
  const [memo, setMemo] = useState(initial.memo);
  const [payment, setPayment] = useState(initial.payment);
  const [deposit, setDeposit] = useState(initial.deposit);
  const [lines, setLines] = useState<SplitLine[]>(initial.lines);
  const [error, setError] = useState<string | null>(null);
  const saving = useRef(false);
  const lastFill = useRef<{ payee: string; before: Fields; after: Fields } | null>(null);
  // The payee as of the last quick fill (the stored one before any): a fill asks only on a change.
  const filledFor = useRef(initial.payee.trim());
  const dateBox = useRef<HTMLInputElement>(null);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => props.edited?.({ date, payee, memo }), [date, payee, memo]);

  const home = editorHomeCurrency(stored?.postings ?? null, props.homeCurrency);
  const foreignAccount = account.currency !== home;
  const severalCurrencies = foreignAccount || accounts.some((a) => a.currency !== account.currency);

  useEffect(() => {
    invoke<CategoryRef[]>('categories')
      .then((list) => setCategories(Array.isArray(list) ? list : []))
      .catch(() => setCategories([]));
  }, []);
  // Before the editor is first painted: focusing after it would take the caret from a box the
  // user (or a quick hand) has already begun to type into, and the text would land in this one.
  useLayoutEffect(() => {
    const asked = props.focusField ? root.current?.querySelector<HTMLInputElement>(`[name="${props.focusField}"]:not(:disabled)`) : null;
    const first = asked ?? dateBox.current;
    first?.focus();
    first?.select();
  }, []);

  // Decimals of every currency, only where another currency can take part.
  useEffect(() => {
    if (!severalCurrencies) return;
    let live = true;
    invoke<CurrencyRef[]>('currencies')
      .then((list) => live && setCurrencies(Array.isArray(list) ? list : []))
      .catch(() => undefined); // without the list, decimals come from the accounts
    return () => {
      live = false;
    };
  }, [severalCurrencies]);

  const linked = stored ? linkedSplitOf(stored, account.id, accounts) : null;
  // The frame listens for the event and opens that account's register at the transaction.
  const openLinked = () => {
    if (!linked || !stored) return;
    const detail = { accountId: linked.accountId, transactionId: stored.id };
    window.dispatchEvent(new CustomEvent(OPEN_TRANSACTION_EVENT, { detail }));
  };
  const q = entryAmount(payment, deposit, digits);
  const d = q > 0 ? 1 : -1;
  const split = category === SPLIT;

  const choices = useMemo(() => {
    const names = accounts.filter((a) => a.id !== account.id).map((a) => `[${a.name}]`);
    return ['Opening Balances', ...categories.map((c) => c.path), ...names];
  }, [categories, accounts, account.id]);

  // ---- currencies ----
  const isoDate = readDateText(date);
  // Whenever the date reads, the rate of that day of every other currency the entry can touch;
  // an answer for a date no longer typed is dropped.
  useEffect(() => {
    if (!severalCurrencies || isoDate === null) return;
    let live = true;
    const codes = [...new Set([account.currency, ...accounts.map((a) => a.currency)])].filter((c) => c !== home);
    void Promise.all(
      codes.map((code) =>
        invoke<number | null>('rate_on', { currency: code, date: isoDate })
          .then((rate): [string, number | null] => [code, typeof rate === 'number' && rate > 0 ? rate : null])
          .catch((): [string, number | null] => [code, null]), // without a rate the line has no home value
      ),
    ).then((pairs) => live && setDayRates({ date: isoDate, rates: Object.fromEntries(pairs) }));
    return () => {
      live = false;
    };
  }, [severalCurrencies, isoDate, home]);
  const dayRate = (code: string): number | null => {
    if (code === home) return 1;
    if (isoDate === null || dayRates?.date !== isoDate) return null;
    return dayRates.rates[code] ?? null;
  };
  const own = stored?.postings.find((p) => p.account_id === account.id);
  const booked = bookedRate(own);
  const currencyFacts = entryCurrencies(account, accounts, currencies, home, stored, dayRate);
  const { digitsOf, homeDigits } = currencyFacts;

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
  const quickFill = async (typed: string = payee): Promise<boolean> => {
    if (linked) return false;
    const name = typed.trim();
    const changed = filledFor.current.toLowerCase() !== name.toLowerCase();
    let current = fields();
    const last = lastFill.current;
    if (last && last.payee.toLowerCase() !== name.toLowerCase()) {
      // Put back what the last fill replaced, where the boxes still hold what it put there.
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
    filledFor.current = name;
    if (name === '') return false;
    const untouchedNew = !stored && current.category === '' && current.payment === '' && current.deposit === '';
    if (!changed && !untouchedNew) return false;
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
        const direction = reference > 0 ? 1 : -1;
        next.category = SPLIT;
        next.lines = found.legs.map((leg) => {
          const text = textForm(leg.kind, leg.name, leg.account_id, categories);
          return { category: text, memo: leg.memo ?? '', amount: plainAmount(-leg.amount * direction, lineDigits(text)) };
        });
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

  // ---- split lines in their currencies ----
  /** The currency of a line: the named account's for a transfer line, else the entry's. */
  const lineCurrency = (text: string): string => transferAccount(text, accounts)?.currency ?? account.currency;
  const lineDigits = (text: string): number => digitsOf(lineCurrency(text));
  const lineFacts = lineFigures(lines, q, account, accounts, currencyFacts);
  const foreignLines = lineFacts.some((l) => l.currency !== account.currency);
  const lineValues = lineFacts.map((l) => l.value);
  const linesTotal = lineValues.reduce<number>((s, v) => s + (v ?? 0), 0);
  const allValued = lineFacts.every((l) => l.value === null || l.home !== null);
  // The lines' worth in the home currency, in the entry's direction; null while one has none.
  const linesWorth = allValued ? -lineFacts.reduce((s, l) => s + (l.home ?? 0), 0) : null;
  const entryHome = entryHomeValue(q, currencyFacts);
  const remaining = foreignLines
    ? entryHome === null || linesWorth === null
      ? 0
      : entryHome - linesWorth
    : splitRemaining(q, lineValues);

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

  const resolve = async (text: string, amount: number) => {
    const target = await resolveCategory(text, amount, accounts, categories, invoke);
    if (target.made) props.categoryMade?.();
    return target;
  };

  const buildAndSave = async (): Promise<string | null> => {
    const built = await buildLineSave(
      { date, num, payee, category, memo, payment, deposit, lines },
      { account, accounts, stored, opened: initial, home, homeDigits, figures: lineFacts, action: props.action, resolve },
    );
    if (built.reconciledChange) {
      const go = await confirm(
        'This transaction is reconciled. Changing its date, amount, category, shares or account will throw off the reconciled balance.\n\nChange it anyway?',
        { title: 'Reconciled transaction', kind: 'warning', okLabel: 'Change it', cancelLabel: 'Keep as is' },
      );
      if (!go) return null;
    }
    return invoke<string>('save_transaction', { txn: built.txn as unknown as JsonValue }); // plain records of numbers, texts and nulls
  };

  // ---- split panel ----
  const openSplit = () => {
    if (split) return;
    // A text that begins "--Split--" is the word being typed (or picked after a few of its
    // letters), not a category for the first line.
    const first = category.trim() === '' || SPLIT.startsWith(category.trim()) ? '' : category;
    setLines([{ category: first, memo: '', amount: q === 0 ? '' : plainAmount(Math.abs(q), lineDigits(first)) }]);
    setCategory(SPLIT);
  };
  /** The figure that balances the split, written in `currency`; empty when none. */
  const balancingText = (currency: string): string => {
    if (remaining === 0) return '';
    if (!foreignLines) return plainAmount(Math.abs(remaining), digitsOf(currency));
    // With foreign lines the remainder is a home figure, written in the line's currency.
    const figure = homeInCurrency(Math.abs(remaining), currency, currencyFacts);
    return figure === null || figure === 0 ? '' : plainAmount(figure, digitsOf(currency));
  };
  const fillRemainder = (index: number) => {
    setLines((ls) =>
      ls.map((l, i) => (i === index && l.amount.trim() === '' ? { ...l, amount: balancingText(lineFacts[i].currency) } : l)),
    );
  };
  const addLine = () => setLines((ls) => [...ls, { category: '', memo: '', amount: balancingText(account.currency) }]);
  const adjustTotal = () => {
    const total = linesTotal * d;
    if (total >= 0) {
      setDeposit(plainAmount(total, digits));
      setPayment('');
    } else {
      setPayment(plainAmount(-total, digits));
      setDeposit('');
    }
  };
  // The rate the entry is booked at, as units of the account's currency per home unit.
  const unitsPerHome = booked ? bookedUnitsPerHome(booked, digits, homeDigits) : dayRate(account.currency);
  const rateLine = unitsPerHome === null ? null : rateText(account.symbol, q, digits, home, unitsPerHome, account.currency);

  const onKeyDown = async (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      props.cancel();
      return;
    }
    if (e.key !== 'Enter') return;
    const target = e.target as HTMLInputElement;
    const listed = target.getAttribute('list') !== null || target.dataset.suggest !== undefined;
    if (listed && !e.ctrlKey) {
      if (target.name === 'payee') {
        e.preventDefault();
        const filled = await quickFill(target.value);
        if (!filled) void save();
      }
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    void save();
  };

  const amountTitle = linked ? `Set in the split on ${linked.name}` : SUM_TITLE;
  return (
    <div ref={root} class="editor" role="form" aria-label="Transaction editor" onKeyDown={(e) => void onKeyDown(e)}>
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
            if (iso && isCalendarDate(iso)) setDate(showDateText(iso));
          }}
        />
        <input name="num" aria-label="Num" class="ed-num" value={num} onInput={(e) => setNum(e.currentTarget.value)} />
        <PayeeBox
          value={payee}
          change={setPayee}
          picked={(name) => void quickFill(name)}
          left={() => void quickFill()}
        />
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
              // Out of the Tab order: Category goes straight on to Memo, and a space typed into
              // a memo the focus has not reached yet must not press it.
              tabIndex={-1}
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
          disabled={linked !== null}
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
          disabled={linked !== null}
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
          <a
            href="#"
            class="link"
            onClick={(e) => {
              e.preventDefault();
              openLinked();
            }}
          >{`open split (${linked.lines})`}</a>
        </p>
      )}
      {split && !linked && (
        <SplitPanel
          lines={lines}
          setLines={setLines}
          currencies={lineFacts.map((l) => l.currency)}
          digitsOf={digitsOf}
          choices={choices}
          balancingText={balancingText}
          fillRemainder={fillRemainder}
          addLine={addLine}
          adjustTotal={adjustTotal}
          totals={{
            digits,
            linesTotal,
            remaining,
            foreignLines,
            linesWorth,
            home,
            homeDigits,
            foreignAccount,
            rate: rateLine,
            before: foreignAccount && linesWorth !== null && own?.home_amount != null ? beforeText(linesWorth, own.home_amount, homeDigits) : null,
          }}
        />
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

