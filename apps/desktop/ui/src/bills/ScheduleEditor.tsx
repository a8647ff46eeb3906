import { useFocusOnOpen } from '../lib/focus';
import { useDialogFocus } from '../lib/focus';
import { useEffect, useState } from 'preact/hooks';
import { DateField } from '../lib/fields';
import { errorText, invoke } from '../lib/invoke';
import { formatMoney, readAmount, readDate, shortDate } from './format';
import { FREQUENCIES } from './logic';
import { schedules, type Leg, type ScheduleInput } from './schedules';

/** An account or category as the editor needs it. */
export interface EditorAccount {
  id: string;
  name: string;
  /** The kind word ("checking", "expense" ...). */
  kind: string;
  currency: string;
  closed?: boolean;
  /** The currency's minor digits; 2 when not given. */
  minor_units?: number;
  /** A category's full path ("Housing:Rent"); the name for other accounts. */
  path?: string;
  /** The currency's symbol for the amount labels; the code when not given. */
  symbol?: string;
}

interface Props {
  /** The schedule to change, or null for a new one. */
  record: ScheduleInput | null;
  /** Every account and category of the ledger. */
  accounts: ReadonlyArray<EditorAccount>;
  /** Every category path, for the suggestions. */
  categoryPaths: ReadonlyArray<string>;
  /** The account to start a new schedule on (the frame's selected account), or null. */
  startAccountId: string | null;
  /** Today's local date, "YYYY-MM-DD". */
  today: string;
  /** Closes the editor without saving. */
  close: () => void;
  /** Told after a successful save, before the editor closes. */
  saved: () => void;
  /** Told when saving made a new category, so that the page reloads its category list. */
  categoriesChanged?: () => void;
}

interface SplitLine {
  category: string;
  memo: string;
  amount: string;
  /** The line stands for a stored leg whose account the editor cannot name (its text is blank). */
  unnamed?: boolean;
}

type Ends = 'never' | 'after' | 'on';

const SPLIT = '--Split--';
/** The expense category a blank category text books to. */
const UNCATEGORIZED = 'Uncategorized';
/** Payee suggestions while typing, and when the whole list is asked for (an empty field). */
const PAYEES_TYPING = 15;
const PAYEES_ALL = 80;

/**
 * The dialog in which the user creates or changes a schedule: the fields of a ScheduleInput, the
 * split lines, and the checks that run before save_schedule is called.
 */
export function ScheduleEditor({ record, accounts, categoryPaths, startAccountId, today, close, saved, categoriesChanged }: Props) {
  const nameBox = useFocusOnOpen<HTMLInputElement>();
  const open = accounts.filter((a) => !a.closed && !isCategoryKind(a.kind) && a.kind !== 'equity');
  const [name, setName] = useState(record?.name ?? '');
  const [accountId, setAccountId] = useState(record?.account_id ?? startAccountId ?? open[0]?.id ?? '');
  const account = accounts.find((a) => a.id === accountId);
  const digits = account?.minor_units ?? 2;
  const [payee, setPayee] = useState(record?.payee ?? '');
  const [payment, setPayment] = useState(record && record.amount < 0 ? formatMoney(-record.amount, digits).replace(/,/g, '') : '');
  const [deposit, setDeposit] = useState(record && record.amount > 0 ? formatMoney(record.amount, digits).replace(/,/g, '') : '');
  const [category, setCategory] = useState(() => initialCategory(record, accounts));
  // The record's one leg has an account the editor cannot name, and its field was left as it is.
  const [unnamedLeg, setUnnamedLeg] = useState(() => record?.legs.length === 1 && initialCategory(record, accounts) === '');
  const [memo, setMemo] = useState(record?.memo ?? '');
  const [lines, setLines] = useState<SplitLine[]>(() => initialLines(record, accounts, digits));
  const [frequency, setFrequency] = useState(record?.frequency ?? 'monthly');
  const [nextOn, setNextOn] = useState(shortDate(record?.next_date ?? today));
  const [ends, setEnds] = useState<Ends>(record?.remaining != null ? 'after' : record?.end_date != null ? 'on' : 'never');
  const [times, setTimes] = useState(record?.remaining != null ? String(record.remaining) : '12');
  const [endDate, setEndDate] = useState(record?.end_date ? shortDate(record.end_date) : '');
  const [autoEnter, setAutoEnter] = useState(record?.auto_enter ?? false);
  const [leadDays, setLeadDays] = useState(String(record?.lead_days ?? 7));
  const [payees, setPayees] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  // Enter saves and Escape closes, as in the other dialogs; the focus stays inside meanwhile.
  const box = useDialogFocus<HTMLDivElement>({ confirm: () => void save(), cancel: close });

  useEffect(() => {
    let live = true;
    const prefix = payee.trim();
    invoke<string[]>('payees', { prefix, limit: prefix === '' ? PAYEES_ALL : PAYEES_TYPING })
      .then((list) => live && setPayees(list))
      .catch(() => live && setPayees([]));  // suggestions are a help, never a failure
    return () => {
      live = false;
    };
  }, [payee]);

  const amount = (readAmount(deposit, digits) ?? 0) - (readAmount(payment, digits) ?? 0);
  const split = category.trim() === SPLIT;
  const lineTotal = lines.reduce((sum, l) => sum + (readAmount(l.amount, digits) ?? 0), 0);
  const left = Math.abs(amount) - lineTotal;
  const others = accounts.filter((a) => !isCategoryKind(a.kind) && a.kind !== 'equity' && a.id !== accountId);
  const suggestions = [...categoryPaths, ...others.map((a) => `[${a.name}]`)];

  const save = async () => {
    if (saving) return;
    setError(null);
    setSaving(true);
    try {
      const input = await buildInput();
      await schedules.save(input);
      saved();
      close();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  // The checks of a save, in order; throws the text to show.
  async function buildInput(): Promise<ScheduleInput> {
    if (!account) throw 'Pick an account';
    if (name.trim() === '') throw 'Give the schedule a name';
    const next = readDate(nextOn, today);
    if (next === null) throw 'Next date should look like 9/15/26';
    if (amount === 0) throw 'Enter a payment or a deposit';
    let legs: Leg[];
    if (split) {
      const used = lines.filter((l) => l.category.trim() !== '' || l.amount.trim() !== '');
      if (used.length === 0) throw 'Add at least one split line';
      legs = [];
      for (const l of used) {
        const typed = readAmount(l.amount, digits);
        if (typed === null) throw `Split amount "${l.amount}" is not a number`;
        const legAmount = amount > 0 ? -typed : typed;
        legs.push({ account_id: await resolve(l.category, -legAmount, l.unnamed === true), amount: legAmount, memo: l.memo.trim() || null });
      }
      const sum = legs.reduce((s, l) => s + l.amount, 0);
      if (sum + amount !== 0) {
        throw `Split lines add up to ${formatMoney(Math.abs(sum), digits)}, not ${formatMoney(Math.abs(amount), digits)}`;
      }
    } else {
      legs = [{ account_id: await resolve(category, amount, category === '' && unnamedLeg), amount: -amount, memo: null }];
    }
    let remaining: number | null = null;
    let end: string | null = null;
    // A Once schedule hides Ends but keeps its choice, so a count it still carries is sent.
    if (ends === 'after') {
      const n = Math.round(Number(times));
      if (!Number.isFinite(n) || times.trim() === '' || n < 1) throw 'How many more times? Enter a number of 1 or more';
      remaining = n;
    } else if (ends === 'on') {
      end = readDate(endDate, today);
      if (end === null) throw 'End date should look like 12/31/27';
    }
    const lead = Math.round(Number(leadDays.trim() === '' ? '0' : leadDays));
    if (!Number.isFinite(lead) || lead < 0) throw 'Days ahead must be 0 or more';
    return {
      id: record?.id ?? null,
      name: name.trim(),
      account_id: account.id,
      payee: payee.trim() || null,
      memo: memo.trim() || null,
      num: record?.num ?? null,
      amount,
      legs,
      frequency,
      next_date: next,
      end_date: end,
      remaining,
      auto_enter: autoEnter,
      lead_days: lead,
    };
  }

  // The account id of a category text; `inflow` is the money that reaches the schedule's account
  // through it (positive: an income category when one must be made). A blank text is the expense
  // category "Uncategorized", found or made, unless it stands for a stored leg whose account the
  // editor cannot name (`unnamed`): saving would then move that leg without a word.
  async function resolve(text: string, inflow: number, unnamed: boolean): Promise<string> {
    const t = text.trim();
    if (t === '' && unnamed) throw 'Enter a category, or an [Account] for a transfer';
    if (t === '') {
      const found = accounts.find((a) => a.kind === 'expense' && (a.path ?? a.name).toLowerCase() === UNCATEGORIZED.toLowerCase());
      return found ? found.id : ensureCategory(UNCATEGORIZED, false);
    }
    const bracket = /^\[(.*)\]$/.exec(t);
    if (bracket) {
      const wanted = bracket[1].trim().toLowerCase();
      const found = accounts.find((a) => !isCategoryKind(a.kind) && a.name.trim().toLowerCase() === wanted);
      if (!found) throw `No account named "${bracket[1]}"`;
      return found.id;
    }
    const known = accounts.find((a) => isCategoryKind(a.kind) && (a.path ?? a.name).toLowerCase() === t.toLowerCase());
    if (known) return known.id;
    return ensureCategory(t, inflow > 0);
  }

  async function ensureCategory(path: string, income: boolean): Promise<string> {
    const made = await invoke<{ id: string }>('ensure_category', { path, income });
    categoriesChanged?.();
    return made.id;
  }

  const setLine = (i: number, change: Partial<SplitLine>) => setLines((ls) => ls.map((l, j) => (j === i ? { ...l, ...change } : l)));

  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <div ref={box} class="dialog schedule-editor" role="dialog" aria-modal="true" aria-label="Schedule editor">
        <h2>{record?.id ? 'Edit schedule' : 'New scheduled transaction'}</h2>
        <datalist id="sched-payees">{payees.map((p) => <option key={p} value={p} />)}</datalist>
        <datalist id="sched-categories">
          <option value={SPLIT} />
          {suggestions.map((s) => <option key={s} value={s} />)}
        </datalist>
        <datalist id="sched-line-categories">{suggestions.map((s) => <option key={s} value={s} />)}</datalist>
        <div class="form-grid">
          <label>
            Name
            <input ref={nameBox} value={name} placeholder="Rent, Paycheck, Electric bill" onInput={(e) => setName(e.currentTarget.value)} />
          </label>
          <label>
            Account
            <select value={accountId} onChange={(e) => setAccountId(e.currentTarget.value)}>
              {open.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name}
                </option>
              ))}
            </select>
          </label>
          <label>
            Payee
            <input list="sched-payees" value={payee} placeholder="Payee" onInput={(e) => setPayee(e.currentTarget.value)} />
          </label>
          <label>
            Payment ({account?.symbol ?? account?.currency ?? ''})
            <input value={payment} onInput={(e) => { setPayment(e.currentTarget.value); setDeposit(''); }} />
          </label>
          <label>
            Deposit ({account?.symbol ?? account?.currency ?? ''})
            <input value={deposit} onInput={(e) => { setDeposit(e.currentTarget.value); setPayment(''); }} />
          </label>
          <label>
            Category or transfer
            <input list="sched-categories" value={category} placeholder="Category, [Account], or --Split--" onInput={(e) => { setCategory(e.currentTarget.value); setUnnamedLeg(false); }} />
          </label>
          <label>
            Memo
            <input value={memo} onInput={(e) => setMemo(e.currentTarget.value)} />
          </label>
        </div>
        {split && (
          <div class="split-lines">
            {lines.map((l, i) => (
              <div class="split-line" key={i}>
                <input list="sched-line-categories" value={l.category} placeholder="Category or [Account]" onInput={(e) => setLine(i, { category: e.currentTarget.value, unnamed: false })} />
                <input value={l.memo} placeholder="Memo" onInput={(e) => setLine(i, { memo: e.currentTarget.value })} />
                <input value={l.amount} placeholder="0.00" onInput={(e) => setLine(i, { amount: e.currentTarget.value })} />
                <button type="button" title="Remove line" onClick={() => setLines((ls) => ls.filter((_, j) => j !== i))}>
                  ×
                </button>
              </div>
            ))}
            <button type="button" onClick={() => setLines((ls) => [...ls, { category: '', memo: '', amount: '' }])}>
              + Add line
            </button>
            <div class={left !== 0 ? 'split-total off' : 'split-total'}>
              Lines {formatMoney(lineTotal, digits)} of {formatMoney(Math.abs(amount), digits)}
              {left !== 0 ? ` (${formatMoney(left, digits)} left)` : ''}
            </div>
          </div>
        )}
        <div class="form-grid">
          <label>
            Repeats
            <select value={frequency} onChange={(e) => setFrequency(e.currentTarget.value)}>
              {FREQUENCIES.map((f) => (
                <option key={f.word} value={f.word}>
                  {f.label}
                </option>
              ))}
            </select>
          </label>
          <label>
            Next on
            <DateField value={nextOn} onInput={setNextOn} today={today} label="Next on" calendar />
          </label>
          {frequency !== 'once' && (
            <label>
              Ends
              <select value={ends} onChange={(e) => setEnds(e.currentTarget.value as Ends)}>
                <option value="never">Never</option>
                <option value="after">After N more</option>
                <option value="on">On a date</option>
              </select>
            </label>
          )}
          {frequency !== 'once' && ends === 'after' && (
            <label>
              Times
              <input value={times} onInput={(e) => setTimes(e.currentTarget.value)} />
            </label>
          )}
          {frequency !== 'once' && ends === 'on' && (
            <label>
              End date
              <DateField value={endDate} placeholder="12/31/27" onInput={setEndDate} today={today} label="End date" calendar />
            </label>
          )}
          <label>
            Remind days ahead
            <input value={leadDays} onInput={(e) => setLeadDays(e.currentTarget.value)} />
          </label>
        </div>
        <label class="check">
          <input type="checkbox" checked={autoEnter} onChange={(e) => setAutoEnter(e.currentTarget.checked)} />
          <span>
            Enter automatically
            <span class="muted"> on its date when Tessary opens. Otherwise it waits in the register as a reminder until you enter or skip it.</span>
          </span>
        </label>
        {error && <div class="error" role="alert">{error}</div>}
        <div class="dialog-buttons">
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" disabled={saving} onClick={save}>
            {record?.id ? 'Save' : 'Create'}
          </button>
        </div>
      </div>
    </div>
  );
}

function isCategoryKind(kind: string): boolean {
  return kind === 'income' || kind === 'expense';
}

/** A leg's account as the category field names it: a category's path, another account in brackets. */
function legText(accountId: string, accounts: ReadonlyArray<EditorAccount>): string {
  const a = accounts.find((x) => x.id === accountId);
  if (!a) return '';
  return isCategoryKind(a.kind) ? (a.path ?? a.name) : `[${a.name}]`;
}

function initialCategory(record: ScheduleInput | null, accounts: ReadonlyArray<EditorAccount>): string {
  if (!record) return '';
  if (record.legs.length > 1) return SPLIT;
  return record.legs[0] ? legText(record.legs[0].account_id, accounts) : '';
}

/** Each leg as a line that reads as entered: its sign flipped, and flipped again for a payment. */
function initialLines(record: ScheduleInput | null, accounts: ReadonlyArray<EditorAccount>, digits: number): SplitLine[] {
  if (!record || record.legs.length <= 1) return [{ category: '', memo: '', amount: '' }];
  return record.legs.map((l) => {
    const shown = record.amount < 0 ? l.amount : -l.amount;
    const category = legText(l.account_id, accounts);
    return { category, memo: l.memo ?? '', amount: formatMoney(shown, digits).replace(/,/g, ''), unnamed: category === '' };
  });
}
