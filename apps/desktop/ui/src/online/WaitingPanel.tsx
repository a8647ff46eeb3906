/**
 * The panel above a bank register: the account's downloads waiting for review, each with what
 * accepting it does and its buttons, and under them the items the bank still holds as pending.
 * `useAccountReview` loads both; the register's "Bank says" chip reads the held items too. The
 * panel's height is bounded and its rows scroll inside it, so that however many downloads wait,
 * the register below keeps its rows in view.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { errorText, invoke } from '../lib/invoke';
import { fitWidths, useCellNeeds, useColumnWidths, useInnerWidth } from '../lib/columnWidths';
import { useInOrder } from '../lib/inOrder';
import {
  acceptedNotice,
  heldNote,
  rowNote,
  shownAmount,
  shownPayee,
  totalOf,
  type BankHeldItem,
  type PendingRow,
} from './logic';
import {
  BankWording,
  CategoryBox,
  categoryOfText,
  categoryOptions,
  moneyOf,
  useCategoryChoices,
  useUnsavedEdits,
  type CategoryChoices,
  type UnsavedEdits,
} from './shared';
import './online.css';
import { PayeeBox } from '../editor/PayeeBox';

const COLS_KEY = 'tessary.waiting.cols.v3';

/**
 * The panel's columns: their first widths and the least that fitting the panel's width may leave
 * them, pixels. Dates keep their width and figures the width of their widest figure; the texts
 * wrap in narrower columns and the buttons go on two lines, so that every figure and note stays
 * in view.
 */
interface PanelColumn {
  key: string;
  label: string;
  width: number;
  least: number;
}

/** The columns of an investment account's panel, as its register names them. */
const investColumns: PanelColumn[] = [
  { key: 'date', label: 'Date', width: 90, least: 90 },
  { key: 'action', label: 'Action', width: 80, least: 56 },
  { key: 'security', label: 'Security', width: 170, least: 70 },
  { key: 'symbol', label: 'Symbol', width: 70, least: 48 },
  { key: 'quantity', label: 'Quantity', width: 80, least: 60 },
  { key: 'price', label: 'Price', width: 80, least: 60 },
  { key: 'memo', label: 'Memo', width: 110, least: 50 },
  { key: 'cash', label: 'Cash', width: 90, least: 90 },
  { key: 'note', label: 'What happens', width: 190, least: 100 },
  { key: 'buttons', label: '', width: 230, least: 100 },
];

/** The columns of figures, each as wide as its widest cell (`useCellNeeds`). */
const figureColumns = ['quantity', 'price', 'cash', 'amount'];

/** A bank account's panel. */
const cashColumns: PanelColumn[] = [
  { key: 'date', label: 'Date', width: 90, least: 90 },
  { key: 'payee', label: 'Payee', width: 180, least: 100 },
  { key: 'category', label: 'Category', width: 140, least: 90 },
  { key: 'amount', label: 'Amount', width: 90, least: 90 },
  { key: 'memo', label: 'Memo', width: 120, least: 60 },
  { key: 'note', label: 'What happens', width: 200, least: 100 },
  { key: 'action', label: 'Action', width: 230, least: 100 },
];

/** What the review holds for one account. */
export interface AccountReview {
  /** Waiting rows of the account (not skipped), in list order. */
  rows: PendingRow[];
  /** Items the bank holds as pending; empty when it cannot say. */
  held: BankHeldItem[];
  /** Loads both again. */
  reload: () => void;
}

/** The account's waiting rows and bank-held items, loaded again with the refresh key and on request. */
export function useAccountReview(ctx: ScreenContext, accountId: string): AccountReview {
  const [rows, setRows] = useState<PendingRow[]>([]);
  const [held, setHeld] = useState<BankHeldItem[]>([]);
  const [reloads, setReloads] = useState(0);
  const waiting = ctx.ledger.review.pendingByAccount[accountId] ?? 0;
  useEffect(() => {
    let live = true;
    invoke<PendingRow[]>('pending_list')
      .then((list) => live && setRows((Array.isArray(list) ? list : []).filter((r) => r.account_id === accountId && r.state !== 'skipped')))
      .catch((e) => live && ctx.setNotice(errorText(e)));
    invoke<BankHeldItem[]>('bank_pending', { accountId })
      .then((list) => live && setHeld(Array.isArray(list) ? list : []))
      .catch(() => live && setHeld([]));
    return () => {
      live = false;
    };
  }, [accountId, ctx.refreshKey, reloads, waiting]);
  const reload = useCallback(() => setReloads((n) => n + 1), []);
  return { rows, held, reload };
}

interface WaitingPanelProps {
  ctx: ScreenContext;
  accountId: string;
  review: AccountReview;
  /** The register changed: reload it and the main view. */
  registerChanged: () => void;
  /** Puts the register's cursor on a transaction; by default a jump to it in this account. */
  find?: (transactionId: string) => void;
  /** An investment account: the rows show the investment register's columns. */
  invest?: boolean;
}

export function WaitingPanel({ ctx, accountId, review, registerChanged, find, invest = false }: WaitingPanelProps) {
  const findIn = find ?? ((transactionId: string) => ctx.jump(accountId, transactionId));
  const columns = invest ? investColumns : cashColumns;
  const { rows, held, reload } = review;
  const money = moneyOf(ctx, accountId);
  const choices = useCategoryChoices(ctx);
  const options = useMemo(() => categoryOptions(choices, accountId), [choices, accountId]);
  const { widthOf, grip } = useColumnWidths(COLS_KEY, (w) => Math.max(50, Math.min(600, Math.round(w))));
  const room = useInnerWidth();
  const table = useRef<HTMLTableElement>(null);
  const { needs, settled } = useCellNeeds(table, figureColumns);
  const fitted = fitWidths(
    columns.map((c) => {
      const least = Math.max(c.least, needs[c.key] ?? 0);
      return { key: c.key, width: Math.max(widthOf(c.key, c.width), least), least };
    }),
    room.width,
  );
  const writes = useInOrder();
  const unsaved = useUnsavedEdits();
  if (rows.length === 0 && held.length === 0) return null;

  /**
   * One change; the panel reloads after it, an accept with the register. Changes run one after
   * another in the order they were asked, so an accept pressed right after a row's edit reads
   * the row as edited.
   */
  const act = (run: () => Promise<unknown>, accepted = false): Promise<void> => {
    const step = async () => {
      try {
        await run();
      } catch (e) {
        ctx.setNotice(errorText(e));
      }
      reload();
      if (accepted) registerChanged();
      else ctx.changed();
    };
    return writes.run(step);
  };

  /**
   * Accepts the rows of `ids` once the edits asked before have run. A row whose shown edit did
   * not reach the ledger (a "[Name]" that names no account) is refused with the reason, and the
   * rows stay as they are, texts and all, until it is corrected. What is entered replaces the
   * status line, so that no count of rows waiting is left standing there.
   */
  const accept = (ids: string[]) =>
    act(async () => {
      const refused = unsaved.refusal(ids);
      if (refused !== null) throw refused;
      const n = await invoke<number>('pending_accept', { ids });
      ctx.setNotice(acceptedNotice(Number(n) || 0));
    }, true);

  return (
    <section class="waiting-panel" aria-label="Downloaded, waiting for you">
      {rows.length > 0 && (
        <div class="waiting-head">
          <h2>Downloaded, waiting for you</h2>
          <span class="muted waiting-count">
            {rows.length} · {money(totalOf(rows))}
          </span>
          <button
            type="button"
            title="Every row here at once: new rows are entered, matched rows mark their entries cleared"
            onClick={() => void accept(rows.map((r) => r.id))}
          >
            Accept all
          </button>
          <button
            type="button"
            class="link"
            title="Go to the Online screen, showing this account's rows"
            onClick={() => ctx.openOnline(accountId)}
          >
            Open in Online
          </button>
        </div>
      )}
      <div class="waiting-scroll">
        {rows.length > 0 && (
          <div
            class="waiting-table"
            ref={room.ref}
            // The width the columns were last fitted to, once the figures' widths are in them.
            data-fitted-to={settled && room.width > 0 ? room.width : undefined}
          >
            <table class="online-rows waiting-rows" ref={table}>
              <colgroup>
                {columns.map((c) => (
                  <col style={{ width: `${fitted[c.key]}px` }} />
                ))}
              </colgroup>
              <thead>
                <tr>
                  {columns.map((c) => (
                    <th class={c.key === 'amount' ? 'num' : undefined}>
                      {c.label}
                      {grip(c.key, c.label, c.width)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <WaitingRow
                    key={row.id}
                    ctx={ctx}
                    row={row}
                    money={money}
                    options={options}
                    choices={choices}
                    act={act}
                    accept={accept}
                    unsaved={unsaved}
                    find={findIn}
                    invest={invest}
                  />
                ))}
              </tbody>
            </table>
          </div>
        )}
        {held.length > 0 && (
          <>
            <div class="waiting-head">
              <h2 title="Authorized at the bank, not yet posted. Not part of any balance; nothing to enter. When one posts it arrives as a download.">
                Pending at the bank
              </h2>
              <span class="muted held-count">
                {held.length} · {money(held.reduce((s, h) => s + h.amount, 0))}
              </span>
            </div>
            <table class="online-rows held-rows">
              <tbody>
                {held.map((item) => (
                  <tr key={item.native_id}>
                    <td class="date">{item.date}</td>
                    <td class="payee">{item.description}</td>
                    <td class={`num${item.amount < 0 ? ' negative' : ''}`}>{money(item.amount)}</td>
                    <td class="note muted">{heldNote(item)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )}
      </div>
    </section>
  );
}

interface WaitingRowProps {
  ctx: ScreenContext;
  row: PendingRow;
  money: (minor: number) => string;
  options: string[];
  choices: CategoryChoices;
  act: (run: () => Promise<unknown>, accepted?: boolean) => Promise<void>;
  /** Accepts rows, unless one of them shows an edit that was not saved. */
  accept: (ids: string[]) => Promise<void>;
  unsaved: UnsavedEdits;
  find: (transactionId: string) => void;
  invest: boolean;
}

/** One waiting row of the panel, its payee, category and memo editable (an investment row: its memo). */
function WaitingRow({ ctx, row, money, options, choices, act, accept, unsaved, find, invest }: WaitingRowProps) {
  const [payee, setPayee] = useState(shownPayee(row));
  const [category, setCategory] = useState(row.category_path ?? '');
  const [memo, setMemo] = useState(row.memo ?? '');
  // What was last committed, so that leaving a box after a pick does not commit it again.
  const saved = useRef({ payee: shownPayee(row), category: row.category_path ?? '', memo: row.memo ?? '' });
  // The boxes' newest texts: a box is left, or a suggestion picked, before the row is drawn again.
  const typed = useRef({ payee, category });
  useEffect(() => {
    setPayee(shownPayee(row));
    setCategory(row.category_path ?? '');
    setMemo(row.memo ?? '');
    saved.current = { payee: shownPayee(row), category: row.category_path ?? '', memo: row.memo ?? '' };
    typed.current = { payee: shownPayee(row), category: row.category_path ?? '' };
    // The boxes show what the ledger holds again: no edit of theirs is left unsaved.
    unsaved.saved(row.id);
  }, [row.payee, row.category_path, row.memo]);
  const amount = shownAmount(row, money);
  const matched = row.match_posting_id != null;
  const update = (fields: { payee?: string; categoryId?: string | null; memo?: string }) =>
    invoke('pending_update', {
      id: row.id,
      payee: (fields.payee ?? payee).trim() || null,
      categoryId: fields.categoryId !== undefined ? fields.categoryId : row.category_id,
      memo: (fields.memo ?? memo) || null,
    });

  /**
   * Saves one field's edit in the panel's order of changes. A failure is noted against the row,
   * which is then not accepted, and the field's last saved text is put back as the one to compare
   * with, so that leaving the box again tries once more.
   */
  const saveField = (field: 'payee' | 'category' | 'memo', before: string, save: () => Promise<unknown>) =>
    void act(async () => {
      try {
        await save();
        unsaved.saved(row.id, field);
      } catch (e) {
        unsaved.failed(row.id, field, errorText(e));
        saved.current = { ...saved.current, [field]: before };
        throw e;
      }
    });

  const payeeChanged = (text: string) => {
    const name = text.trim();
    const before = saved.current.payee;
    if (name === '' || name.toLowerCase() === before.trim().toLowerCase()) return;
    saved.current = { ...saved.current, payee: name };
    saveField('payee', before, async () => {
      const answer = await invoke<[string, string] | null>('pending_category_for_payee', {
        payee: name,
        accountId: row.account_id,
        amount: row.amount,
      }).catch(() => null);
      await update({ payee: name, categoryId: Array.isArray(answer) ? answer[0] : null });
    });
  };
  // A category that is not among the choices is found or made before the row is saved, and the
  // save is queued before any accept pressed after it.
  const categoryChanged = (text: string) => {
    const before = saved.current.category;
    if (text.trim().toLowerCase() === before.trim().toLowerCase()) return;
    saved.current = { ...saved.current, category: text };
    saveField('category', before, async () => {
      const { id } = await categoryOfText(text, row.amount, choices, () => void ctx.ledger.loadCategories());
      await update({ categoryId: id });
    });
  };
  const memoChanged = () => {
    const before = saved.current.memo;
    if (memo === before) return;
    saved.current = { ...saved.current, memo };
    saveField('memo', before, () => update({ memo }));
  };

  return (
    <tr data-row-id={row.id}>
      <td class="date">{row.date}</td>
      {invest ? (
        <>
          <td>{row.action ?? ''}</td>
          <td>{row.security ?? ''}</td>
          <td>{row.symbol ?? ''}</td>
          <td class="num" data-col="quantity">
            {row.quantity_e8 != null ? String(row.quantity_e8 / 1e8) : ''}
          </td>
          <td class="num" data-col="price">
            {row.price_e6 != null ? String(row.price_e6 / 1e6) : ''}
          </td>
          <td class="memo">
            <input
              aria-label="Memo"
              value={memo}
              onInput={(e) => setMemo((e.target as HTMLInputElement).value)}
              onBlur={memoChanged}
              onKeyDown={(e) => e.key === 'Enter' && memoChanged()}
            />
          </td>
          <td class={`num${amount.amount < 0 ? ' negative' : ''}`} data-col="cash" title={amount.title ?? undefined}>
            {money(amount.amount)}
          </td>
        </>
      ) : (
        <>
          <td class="payee">
            <PayeeBox
              value={payee}
              change={(text) => {
                typed.current = { ...typed.current, payee: text };
                setPayee(text);
              }}
              picked={payeeChanged}
              left={() => payeeChanged(typed.current.payee)}
              inputClass="waiting-payee"
            />
            <BankWording shown={payee} row={row} />
          </td>
          <td class="category">
            {matched ? (
              <span class="muted">already in the register</span>
            ) : (
              <CategoryBox
                value={category}
                options={options}
                change={(text) => {
                  typed.current = { ...typed.current, category: text };
                  setCategory(text);
                }}
                picked={categoryChanged}
                left={() => categoryChanged(typed.current.category)}
                inputClass="waiting-category"
              />
            )}
          </td>
          <td class={`num${amount.amount < 0 ? ' negative' : ''}`} data-col="amount" title={amount.title ?? undefined}>
            {money(amount.amount)}
          </td>
          <td class="memo">
            <input
              aria-label="Memo"
              value={memo}
              onInput={(e) => setMemo((e.target as HTMLInputElement).value)}
              onBlur={memoChanged}
              onKeyDown={(e) => e.key === 'Enter' && memoChanged()}
            />
          </td>
        </>
      )}
      <td class="note muted">{rowNote(row)}</td>
      <td class="action">
        <span class="row-buttons">
        {matched && row.match_transaction_id && (
          <button
            type="button"
            class="small"
            title="Find the entry it matches in the register above and put the cursor on it"
            onClick={() => find(row.match_transaction_id!)}
          >
            Find
          </button>
        )}
        {matched && (
          <button
            type="button"
            class="small"
            title="It is not that entry: enter this row on its own, and do not ask again"
            onClick={() => void act(() => invoke('pending_mark_new', { ids: [row.id] }))}
          >
            Different
          </button>
        )}
        <button
          type="button"
          class="small"
          title="Park this row under Skipped in Online; the register is not touched"
          onClick={() => void act(() => invoke('pending_skip', { ids: [row.id], skipped: true }))}
        >
          Skip
        </button>
        {matched ? (
          <button
            type="button"
            class="small primary"
            title="Already in the register: nothing is added. Your entry is just marked cleared (and tied to this download)."
            onClick={() => void accept([row.id])}
          >
            Clear
          </button>
        ) : (
          <button
            type="button"
            class="small primary"
            title="Enter this row in the register, with the payee, category and memo shown"
            onClick={() => void accept([row.id])}
          >
            Accept
          </button>
        )}
        </span>
      </td>
    </tr>
  );
}
