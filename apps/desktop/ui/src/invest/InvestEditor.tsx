/**
 * The investment transaction editor: one dialog for every investment action. It derives the third
 * of shares, price and amount from the other two, works out a split's change from the shares
 * held, remembers a futures commission per contract root, refuses what cannot be saved with the
 * texts of logic.ts, and saves through `save_invest_transaction`. An action that only moves cash,
 * in an entry without shares, is typed in the register's line editor instead, shown in the same
 * dialog under the Action list; the date, payee and memo carry over between the two. An entry
 * is edited in the account it was entered in, also when opened from the register of its other
 * account (the one that paid for a purchase, or the other side of a share move).
 */
import { useEffect, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import type { AccountRow } from '../frame/types';
import { errorText, invoke, type JsonValue } from '../lib/invoke';
import { confirm } from '../lib/dialogs';
import { useFocusOnOpen } from '../lib/focus';
import { CompletionBox } from '../lib/CompletionBox';
import { namesBeginningWith } from '../lib/completion';
import { openModal } from '../dialogs/modal';
import { readDateText, todayIso } from '../register/logic';
import { readValue, writeValue } from '../register/settings';
import type { TransactionView } from '../editor/entry';
import { TransactionEditor } from '../editor/TransactionEditor';
import {
  BLANK_FIELDS,
  commissionKey,
  decimalText,
  deriveThird,
  EDITOR_ACTIONS,
  futuresRoot,
  investSaveRequest,
  lineEditorAction,
  namesAnOption,
  investOpening,
  openedSplitRatio,
  readNumber,
  RECONCILED_CHANGE_TEXT,
  reconciledChangeMatters,
  splitChange,
  storedChoice,
  usesLineEditor,
  type EditorFields,
  type StoredReading,
  type HoldingsAnswer,
  type SecurityInfo,
} from './logic';

interface Options {
  ctx: ScreenContext;
  account: AccountRow;
  /** The transaction to edit; null for a new one. */
  transactionId: string | null;
  /** The action a new entry starts with. */
  action: string;
}

/** Opens the editor; resolves with the saved transaction's id, or null when nothing was saved. */
export async function investEditor(options: Options): Promise<string | null> {
  let stored: TransactionView | null = null;
  if (options.transactionId) {
    try {
      stored = await invoke<TransactionView>('transaction', { id: options.transactionId });
    } catch (e) {
      options.ctx.setNotice(errorText(e));
      return null;
    }
  }
  let securities: SecurityInfo[] = [];
  try {
    securities = await invoke<SecurityInfo[]>('securities');
  } catch {
    // The security field still takes typed names.
  }
  const accountOf = (id: string) => options.ctx.ledger.accounts.find((a) => a.id === id) ?? options.account;
  const opening = stored ? investOpening(stored, options.account.id, (id) => accountOf(id).minor_units) : null;
  const entryAccount = accountOf(opening?.entryAccountId ?? options.account.id);
  const reading = opening?.reading ?? null;
  // What a sale may name; without it the field offers every security.
  const holdings = await invoke<HoldingsAnswer>('holdings', { accountId: entryAccount.id }).catch(() => null);
  const heldNames = (holdings?.holdings ?? []).filter((h) => h.quantity_e8 !== 0).map((h) => h.security.name);
  return openModal<string | null>(
    (answer) => (
      <Editor
        {...options}
        own={entryAccount}
        stored={stored}
        reading={reading}
        securities={securities}
        heldNames={heldNames}
        answer={answer}
      />
    ),
    null,
  );
}

interface EditorProps extends Options {
  /** The account the entry is entered in: the register's, or for an entry opened from its other account, that one's. */
  own: AccountRow;
  stored: TransactionView | null;
  /** What was read of the stored entry: its fields and how it can be saved. */
  reading: StoredReading | null;
  securities: SecurityInfo[];
  /** The securities the account holds, which a sale offers. */
  heldNames: string[];
  answer: (id: string | null) => void;
}

function Editor({ ctx, account, own, stored, reading, securities, heldNames, action, answer }: EditorProps) {
  const digits = own.minor_units;
  const initial: EditorFields = reading ? reading.fields : { ...BLANK_FIELDS, action, date: todayIso() };
  // Figures the editor cannot book again are shown as they stand, not offered for change.
  const kept = reading?.keeping.kind === 'kept';
  const note = reading && reading.keeping.kind !== 'rebook' ? reading.keeping.note : null;
  const [fields, setFields] = useState<EditorFields>(initial);
  const [dateText, setDateText] = useState(initial.date ?? '');
  const [openText, setOpenText] = useState(initial.openDate ?? '');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const first = useFocusOnOpen<HTMLSelectElement>();
  const choice = storedChoice(fields.action);
  // A stored entry's own action stays on the list while it is edited.
  const offeredActions = EDITOR_ACTIONS.some((a) => a.value === initial.action) ? EDITOR_ACTIONS : [...EDITOR_ACTIONS, storedChoice(initial.action)];
  const has = (f: string) => choice.fields.includes(f);
  const set = (patch: Partial<EditorFields>) => setFields((f) => ({ ...f, ...patch }));
  const futures = fields.action === 'FutTrade' || fields.action === 'FutFill';
  const selling = fields.action === 'Sell' || fields.action === 'SellX';
  const lineEditor = usesLineEditor(fields.action, stored);
  const contractRoot = futures ? futuresRoot(fields.security) : null;
  // The names the security box completes from: for a sale, what the account holds.
  const offered = (selling && heldNames.length > 0 ? securities.filter((s) => heldNames.includes(s.name)) : securities).map((s) => s.name);

  // A new futures entry offers the commission per contract remembered for its root.
  useEffect(() => {
    if (stored || fields.action !== 'FutTrade' || !contractRoot || fields.perContract !== '') return;
    const remembered = readValue<string>(commissionKey(contractRoot), '');
    if (remembered !== '') set({ perContract: remembered });
  }, [contractRoot, fields.action]);

  // A split or a sale asks how many shares are held on the date.
  const [held, setHeld] = useState<number | null>(null);
  useEffect(() => {
    const date = readDateText(dateText);
    const name = fields.security.trim();
    if (!['StkSplit', 'Sell', 'SellX'].includes(fields.action) || date === null || name === '') {
      setHeld(null);
      return;
    }
    let live = true;
    invoke<number>('shares_held', { accountId: own.id, security: name, date, exclude: stored?.id ?? null })
      .then((n) => live && setHeld(n))
      .catch(() => live && setHeld(null));
    return () => {
      live = false;
    };
  }, [fields.action, fields.security, dateText]);
  // A stored split opens with its ratio once the shares held before it are known.
  useEffect(() => {
    if (!stored || initial.action !== 'StkSplit' || held === null || fields.ratioNew !== '' || fields.ratioOld !== '') return;
    const ratio = openedSplitRatio(stored, own.id, held);
    if (ratio) set(ratio);
  }, [held]);
  const splitResult = (): string => {
    if (held === null) return 'pick the security and date';
    const n = readNumber(fields.ratioNew);
    const o = readNumber(fields.ratioOld);
    if (n === null || o === null || !(n > 0) || !(o > 0)) return 'enter the ratio';
    const before = held / 1e8;
    return `${n} for ${o}: ${before} shares become ${before + splitChange(before, n, o)}`;
  };

  /**
   * Two of shares, price and amount give the third, once a field is left; `security` is the
   * security's text when a pick has just changed it.
   */
  const derive = (security = fields.security) => {
    if (!has('shares') || !has('price') || !has('amount') || futures) return;
    const got = deriveThird(
      {
        shares: readNumber(fields.shares),
        price: readNumber(fields.price),
        amount: readNumber(fields.amount),
      },
      digits,
      namesAnOption(security, securities),
    );
    const text = (n: number | null, places: number) => (n === null || Number.isNaN(n) ? '' : decimalText(n, places));
    set({
      shares: fields.shares.trim() === '' ? text(got.shares, 8) : fields.shares,
      price: fields.price.trim() === '' ? text(got.price, 4) : fields.price,
      amount: fields.amount.trim() === '' ? text(got.amount, digits) : fields.amount,
    });
  };

  const save = async () => {
    if (busy) return;
    const date = readDateText(dateText);
    const openDate = openText.trim() === '' ? undefined : readDateText(openText);
    const current = { ...fields, date, openDate };
    let held: number | null = null;
    if (current.action === 'StkSplit' && date !== null && fields.security.trim() !== '') {
      try {
        held = await invoke<number>('shares_held', {
          accountId: own.id,
          security: fields.security.trim(),
          date,
          exclude: stored?.id ?? null,
        });
      } catch (e) {
        setError(errorText(e));
        return;
      }
    }
    const built = investSaveRequest(current, {
      id: stored?.id ?? null,
      accountId: own.id,
      digits,
      held,
      accounts: ctx.ledger.accounts.filter((a) => a.id !== own.id),
      securities,
      stored,
      reading,
    });
    if ('refusal' in built) {
      setError(built.refusal);
      return;
    }
    if (stored && stored.postings.some((p) => p.status === 'Reconciled') && reconciledChangeMatters(initial, current)) {
      const go = await confirm(RECONCILED_CHANGE_TEXT, {
        title: 'Reconciled transaction',
        kind: 'warning',
        okLabel: 'Change it',
        cancelLabel: 'Keep as is',
      });
      if (!go) return;
    }
    if (current.action === 'FutTrade' && contractRoot && fields.perContract.trim() !== '') {
      writeValue(commissionKey(contractRoot), fields.perContract.trim());
    }
    setBusy(true);
    try {
      const { command, args } = built.request;
      const id = await invoke<string>(command, args as unknown as Record<string, JsonValue>); // plain records
      answer(id);
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  const text = (label: string, key: keyof EditorFields, extra: Record<string, unknown> = {}, wide = false) => (
    <label class={wide ? 'wide' : undefined}>
      {label}
      <input
        aria-label={label}
        value={fields[key] as string}
        disabled={kept && key !== 'payee' && key !== 'memo'}
        onInput={(e) => set({ [key]: e.currentTarget.value } as Partial<EditorFields>)}
        onBlur={() => derive()}
        {...extra}
      />
    </label>
  );
  return (
    <div
      class={`dialog invest-editor${busy ? ' busy' : ''}${lineEditor ? ' with-line-editor' : ''}`}
      role="dialog"
      aria-modal="true"
      aria-label={stored ? 'Edit investment transaction' : 'New investment transaction'}
      aria-busy={busy}
      onKeyDown={(e) => !lineEditor && e.key === 'Enter' && (e.target as HTMLElement).tagName === 'INPUT' && void save()}
    >
      <h2>{stored ? 'Edit investment transaction' : 'New investment transaction'}</h2>
      {own.id !== account.id && <p class="invest-entry-account">{`Entered in ${own.name}`}</p>}
      {note && <p class="invest-entry-note">{note}</p>}
      <div class="dialog-form invest-fields">
        <label>
          Action
          <select ref={first} aria-label="Action" value={fields.action} disabled={kept} onChange={(e) => set({ action: e.currentTarget.value })}>
            {offeredActions.map((a) => (
              <option value={a.value}>{a.label}</option>
            ))}
          </select>
        </label>
      </div>
      {lineEditor ? (
        <div class="invest-line-editor">
          <TransactionEditor
            account={account}
            accounts={ctx.ledger.accounts}
            homeCurrency={ctx.ledger.status?.home_currency ?? account.currency}
            stored={stored}
            action={lineEditorAction(stored, initial.action, fields.action)}
            start={{ date: dateText, payee: fields.payee, memo: fields.memo }}
            edited={(typed) => {
              setDateText(typed.date);
              set({ payee: typed.payee, memo: typed.memo });
            }}
            categoryMade={() => void ctx.ledger.loadCategories()}
            saved={(id) => answer(id)}
            cancel={() => answer(null)}
          />
        </div>
      ) : (
        <>
      <div class="dialog-form invest-fields">
        <label>
          Date
          <input aria-label="Date" value={dateText} onInput={(e) => setDateText(e.currentTarget.value)} />
        </label>
        {has('side') && (
          <label>
            Side
            <select aria-label="Side" value={fields.side} disabled={kept} onChange={(e) => set({ side: e.currentTarget.value as 'long' | 'short' })}>
              <option value="long">Long</option>
              <option value="short">Short</option>
            </select>
          </label>
        )}
        {(has('security') || futures) && kept && text(futures ? 'Contract' : 'Security', 'security')}
        {(has('security') || futures) && !kept && (
          <label>
            {futures ? 'Contract' : 'Security'}
            <CompletionBox
              value={fields.security}
              change={(security) => set({ security })}
              picked={(security) => derive(security)}
              left={() => derive()}
              suggest={(typed, whole) => Promise.resolve(whole ? offered : namesBeginningWith(typed, offered))}
              label={futures ? 'Contract' : 'Security'}
            />
          </label>
        )}
        {has('contracts') && text('Contracts', 'shares')}
        {has('shares') && text('Shares', 'shares')}
        {/* Off the Tab path: it shows only while shares are held, and Shares, Price, amount and
            commission must stay the same keys apart either way. */}
        {fields.action === 'Sell' && held !== null && held > 0 && (
          <button
            type="button"
            class="link-button"
            tabIndex={-1}
            title="Every share held on that date, fractions included"
            onClick={() => set({ shares: decimalText(held / 1e8, 8) })}
          >
            {`all ${decimalText(held / 1e8, 8)}`}
          </button>
        )}
        {has('price') && text('Price', 'price')}
        {has('entry') && text('Entry price', 'entry')}
        {has('exit') && text('Exit price', 'exit')}
        {has('ratio') && (
          <div class="ratio">
            {text('New shares', 'ratioNew')}
            <span>for</span>
            {text('Old shares', 'ratioOld')}
            <span class="split-result">{splitResult()}</span>
          </div>
        )}
        {has('amount') && text(choice.amountLabel ?? 'Amount', 'amount')}
        {has('commission') && text('Commission', 'commission')}
        {has('perContract') && text('Commission per contract', 'perContract')}
        {has('openDate') && (
          <label>
            Open date
            <input aria-label="Open date" value={openText} disabled={kept} onInput={(e) => setOpenText(e.currentTarget.value)} />
          </label>
        )}
        {has('other') && text('Other account', 'other', { list: 'invest-accounts' })}
        <datalist id="invest-accounts">
          {ctx.ledger.accounts
            .filter((a) => a.id !== own.id && !['income', 'expense'].includes(a.kind))
            .map((a) => (
              <option value={a.name} />
            ))}
        </datalist>
        {has('category') && text('Category', 'category')}
        {text('Payee', 'payee', {}, true)}
        {text('Memo', 'memo', {}, true)}
      </div>
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
      <div class="dialog-buttons">
        <button type="button" onClick={() => answer(null)} disabled={busy}>
          Cancel
        </button>
        <button type="button" class="primary" onClick={save} disabled={busy}>
          Save
        </button>
      </div>
        </>
      )}
    </div>
  );
}
