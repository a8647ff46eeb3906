/**
 * The review part of the Online screen: every waiting download, one card per account, grouped
 * into new rows, transfer sides, matches and probable duplicates; the foot that skips or accepts
 * the ticked rows; and the Skipped card. The queue lives in the ledger and is read again after
 * every change; the page keeps only the ticks, the folds and the rows being edited.
 */
import { badgeLogo } from '../lib/badges';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { errorText, invoke } from '../lib/invoke';
import { useInOrder, type InOrder } from '../lib/inOrder';
import { readSetting, writeSetting } from '../frame/storage';
import {
  acceptButton,
  acceptedNotice,
  actionNeedsNoCategory,
  cardCounts,
  cardsOf,
  categoryTextOf,
  foldKey,
  footText,
  groupOrder,
  groupRows,
  groupTitles,
  isFolded,
  isPaired,
  keepListed,
  liveFolds,
  rowNote,
  shownAmount,
  shownPayee,
  toggleFold,
  type Folds,
  type Group,
  type PendingRow,
} from './logic';
import {
  BankWording,
  CategoryBox,
  categoryOfText,
  categoryOptions,
  investLine,
  moneyOf,
  useCategoryChoices,
  useUnsavedEdits,
  type UnsavedEdits,
} from './shared';
import './online.css';
import { PayeeBox } from '../editor/PayeeBox';
import { OnlineImportMenu } from '../bankfiles/OnlineImportMenu';
import { BankConnections } from './BankConnections';

const FOLDS_KEY = 'tessary.online.folds';
const SKIPPED_KEY = 'tessary.online.skipped';

interface OnlineReviewProps {
  /** What the frame hands to every screen. */
  ctx: ScreenContext;
}

export function OnlineReview({ ctx }: OnlineReviewProps) {
  const [rows, setRows] = useState<PendingRow[] | null>(null);
  const [linksAvailable, setLinksAvailable] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [accepting, setAccepting] = useState<number | null>(null);
  const [folds, setFolds] = useState<Folds>(() => readSetting<Folds>(FOLDS_KEY, {}));
  const [skippedOpen, setSkippedOpen] = useState(() => readSetting<boolean>(SKIPPED_KEY, false) === true);
  const [reload, setReload] = useState(0);
  const choices = useCategoryChoices(ctx);

  useEffect(() => {
    let live = true;
    invoke<PendingRow[]>('pending_list')
      .then((list) => {
        if (!live) return;
        const listed = Array.isArray(list) ? list : [];
        setRows(listed);
        setTicked((t) => keepListed(t, listed));
        setPicked((t) => keepListed(t, listed));
      })
      .catch((e) => live && setError(errorText(e)));
    // Only a ledger with a bank connection is sent to Update now for more; while the links cannot
    // answer, the review goes on without them.
    invoke<{ available?: boolean }>('connect_status')
      .then((status) => live && setLinksAvailable(status?.available === true))
      .catch(() => live && setLinksAvailable(false));
    return () => {
      live = false;
    };
  }, [ctx.refreshKey, reload]);

  const focused = ctx.onlineAccount;
  const cards = useMemo(() => cardsOf(rows ?? [], focused), [rows, focused]);
  const shown = useMemo(() => cards.flatMap((c) => c.rows), [cards]);
  const skipped = useMemo(
    () => (rows ?? []).filter((r) => r.state === 'skipped' && (focused === null || r.account_id === focused)),
    [rows, focused],
  );
  const waiting = (rows ?? []).filter((r) => r.state !== 'skipped').length;

  // A fold lasts only while its group holds no row it did not hold when folded.
  useEffect(() => {
    if (rows === null) return;
    const groups: Record<string, string[]> = {};
    for (const card of cardsOf(rows)) {
      const g = groupRows(card.rows);
      for (const name of groupOrder) groups[foldKey(card.accountId, name)] = g[name].map((r) => r.id);
    }
    const next = liveFolds(folds, groups);
    if (Object.keys(next).length !== Object.keys(folds).length) storeFolds(next);
  }, [rows]);

  const storeFolds = (next: Folds) => {
    setFolds(next);
    writeSetting(FOLDS_KEY, Object.keys(next).length > 0 ? next : null);
  };

  const reloadList = useCallback(() => setReload((n) => n + 1), []);
  const writes = useInOrder();
  const unsaved = useUnsavedEdits();

  /** Runs one change of the queue; success reloads the main view (and with it this list). */
  const act = useCallback(
    async (run: () => Promise<unknown>) => {
      setError(null);
      try {
        await writes.run(run);
        ctx.changed(true);
      } catch (e) {
        setError(errorText(e));
        reloadList();
        // Rows done before the failure stay done: the counts elsewhere follow them.
        ctx.changed();
      }
    },
    [ctx, reloadList, writes],
  );

  const tickedRows = shown.filter((r) => ticked.has(r.id));
  // The rows drawn: those of folded groups are out of sight.
  const unfolded = cards.flatMap((card) => {
    const groups = groupRows(card.rows);
    return groupOrder.flatMap((g) => (isFolded(folds, foldKey(card.accountId, g), groups[g].map((r) => r.id)) ? [] : groups[g]));
  });
  const button = acceptButton(tickedRows);

  const accept = async () => {
    const ids = tickedRows.map((r) => r.id);
    if (ids.length === 0) return;
    setError(null);
    setAccepting(ids.length);
    try {
      // After the edit whose save the press itself set off (the focus left the row). A row whose
      // shown edit did not reach the ledger is refused, ticked and typed as it is, until corrected.
      const n = await writes.run(() => {
        const refused = unsaved.refusal(ids);
        return refused !== null ? Promise.reject(refused) : invoke<number>('pending_accept', { ids });
      });
      ctx.setNotice(acceptedNotice(Number(n) || 0));
      setTicked(new Set());
      ctx.changed(true);
    } catch (e) {
      setError(errorText(e));
      reloadList();
      // Rows accepted before the failure stay accepted: the register and counts follow them.
      ctx.changed(true);
    } finally {
      setAccepting(null);
    }
  };

  const setTick = (ids: string[], on: boolean) =>
    setTicked((t) => {
      const next = new Set(t);
      for (const id of ids) (on ? next.add(id) : next.delete(id));
      return next;
    });

  const updateRow = (id: string, change: Partial<PendingRow>) =>
    setRows((list) => (list ? list.map((r) => (r.id === id ? { ...r, ...change } : r)) : list));

  const focusedName = focused ? ctx.ledger.accounts.find((a) => a.id === focused)?.name ?? 'this account' : null;

  return (
    <section class="online-review" aria-label="Downloads waiting for review">
      <div class="screen-head">
        <h1>Online</h1>
        <button type="button" disabled={ctx.updating || ctx.viewBusy !== null} onClick={() => ctx.updateNow()}>
          {ctx.viewBusy ?? (ctx.updating ? 'Updating…' : 'Update now')}
        </button>
        <OnlineImportMenu ctx={ctx} />
      </div>
      <p class="muted online-subtitle">Downloads from your banks and brokerages · {waiting} waiting</p>
      {/* Always drawn, so that an error shown while a button is pressed does not move the button
          from under the pointer before it is released; an alert only while it says something. */}
      <p class="error-line online-error" role={error ? 'alert' : undefined}>
        {error ?? ''}
      </p>
      {focusedName && (
        <div class="online-only">
          Showing {focusedName} only{' '}
          <button type="button" class="link" onClick={() => ctx.chooseView('downloads')}>
            Show every account
          </button>
        </div>
      )}
      {rows !== null && shown.length === 0 && (
        <p class="online-empty muted">
          {linksAvailable ? 'Nothing waiting. Update now to look for new transactions.' : 'Nothing waiting.'}
        </p>
      )}
      {cards.map((card) => {
        const groups = groupRows(card.rows);
        const ids = card.rows.map((r) => r.id);
        const all = ids.every((id) => ticked.has(id));
        return (
          <div class="online-card" data-account-id={card.accountId} key={card.accountId}>
            <div class="online-card-head">
              <input
                type="checkbox"
                title="Select every row of this account"
                aria-label="Select every row of this account"
                checked={all}
                onChange={() => setTick(ids, !all)}
              />
              <AccountIcon ctx={ctx} accountId={card.accountId} />
              <strong class="online-card-name">{card.accountName}</strong>
              <span class="muted online-card-counts">{cardCounts(card.rows)}</span>
            </div>
            {groupOrder
              .filter((g) => groups[g].length > 0)
              .map((g) => {
                const key = foldKey(card.accountId, g);
                const groupIds = groups[g].map((r) => r.id);
                const folded = isFolded(folds, key, groupIds);
                return (
                  <div class={`online-group group-${g}`} data-group={g} key={g}>
                    <button
                      type="button"
                      class="online-group-title"
                      title={folded ? 'Show these' : 'Fold these away'}
                      aria-expanded={!folded}
                      onClick={() => storeFolds(toggleFold(folds, key, groupIds))}
                    >
                      {folded ? '▸' : '▾'} {groupTitles[g]} ({groups[g].length})
                    </button>
                    {!folded && (
                      <table class="online-rows online-grid">
                        <colgroup>
                          <col class="c-tick" />
                          <col class="c-date" />
                          <col class="c-payee" />
                          <col />
                          <col />
                          <col class="c-amount" />
                        </colgroup>
                        <thead>
                          <tr>
                            <th />
                            <th>Date</th>
                            <th>Payee</th>
                            <th>Category</th>
                            <th>Memo</th>
                            <th class="num">Amount</th>
                          </tr>
                        </thead>
                        <tbody>
                          {groups[g].map((row) => (
                            <ReviewRow
                              key={row.id}
                              ctx={ctx}
                              row={row}
                              group={g}
                              ticked={ticked.has(row.id)}
                              tick={(on) => setTick([row.id], on)}
                              choices={choices}
                              act={act}
                              reloadList={reloadList}
                              updateRow={updateRow}
                              setError={setError}
                              writes={writes}
                              unsaved={unsaved}
                            />
                          ))}
                        </tbody>
                      </table>
                    )}
                  </div>
                );
              })}
          </div>
        );
      })}
      {shown.length > 0 && (
        <div class="online-foot">
          <span class="muted">{accepting !== null ? `Accepting ${accepting}…` : footText(tickedRows.length)}</span>
          <span class="online-foot-buttons">
            <button
              type="button"
              disabled={tickedRows.length === 0 || accepting !== null}
              title="Park the ticked rows under Skipped; your register is not touched"
              onClick={() => {
                const ids = tickedRows.map((r) => r.id);
                setTicked(new Set());
                void act(() => invoke('pending_skip', { ids, skipped: true }));
              }}
            >
              Skip
            </button>
            <button type="button" title="Tick every row shown" onClick={() => setTick(unfolded.map((r) => r.id), true)}>
              Select all
            </button>
            <button
              type="button"
              class="primary"
              disabled={tickedRows.length === 0 || accepting !== null}
              title={button.title}
              onClick={() => void accept()}
            >
              {button.label}
            </button>
          </span>
        </div>
      )}
      {skipped.length > 0 && (
        <SkippedCard
          ctx={ctx}
          rows={skipped}
          open={skippedOpen}
          setOpen={(open) => {
            setSkippedOpen(open);
            writeSetting(SKIPPED_KEY, open || null);
          }}
          picked={picked}
          setPicked={setPicked}
          act={act}
        />
      )}
      <BankConnections ctx={ctx} />
    </section>
  );
}

/** The account's badge logo when the ledger has one. */
function AccountIcon({ ctx, accountId }: { ctx: ScreenContext; accountId: string }) {
  const logo = badgeLogo(ctx.ledger.badges[accountId]);
  if (!logo) return null;
  return <img class="badge" src={logo} alt="" />;
}

interface ReviewRowProps {
  ctx: ScreenContext;
  row: PendingRow;
  group: Group;
  ticked: boolean;
  tick: (on: boolean) => void;
  choices: ReturnType<typeof useCategoryChoices>;
  act: (run: () => Promise<unknown>) => Promise<void>;
  reloadList: () => void;
  updateRow: (id: string, change: Partial<PendingRow>) => void;
  setError: (text: string | null) => void;
  writes: InOrder;
  unsaved: UnsavedEdits;
}

/** One waiting row; rows of the new group that are not investment rows are edited in place. */
function ReviewRow({ ctx, row, group, ticked, tick, choices, act, reloadList, updateRow, setError, writes, unsaved }: ReviewRowProps) {
  const money = moneyOf(ctx, row.account_id);
  const amount = shownAmount(row, money);
  const editable = group === 'new' && row.kind !== 'invest';
  const invest = row.kind === 'invest';
  const name = invest ? investLine(row) : shownPayee(row);
  return (
    <tr class={`online-row${ticked ? ' ticked' : ''}`} data-row-id={row.id}>
      <td>
        <input type="checkbox" aria-label="Tick this row" checked={ticked} onChange={() => tick(!ticked)} />
      </td>
      <td class="date">{row.date}</td>
      {editable ? (
        <EditCells
          ctx={ctx}
          row={row}
          choices={choices}
          reloadList={reloadList}
          updateRow={updateRow}
          setError={setError}
          writes={writes}
          unsaved={unsaved}
        />
      ) : (
        <>
          <td class="payee">
            <span>{name}</span> <BankWording shown={name} row={row} />
          </td>
          {group === 'new' ? (
            <>
              <td class="category">
                {actionNeedsNoCategory(row) ? (
                  <span title="A brokerage entry: the action is what it goes in as; no category is needed">{row.action}</span>
                ) : (
                  row.category_path ?? ''
                )}
              </td>
              <td class="memo">{row.memo ?? ''}</td>
            </>
          ) : (
            <td class="note" colSpan={2}>
              <span class="muted">{rowNote(row)}</span> <RowButtons ctx={ctx} row={row} act={act} />
            </td>
          )}
        </>
      )}
      <td class={`num${amount.amount < 0 ? ' negative' : ''}`} title={amount.title ?? undefined}>
        {money(amount.amount)}
      </td>
    </tr>
  );
}

/** Find and Different for a row outside the new group. */
function RowButtons({ ctx, row, act }: { ctx: ScreenContext; row: PendingRow; act: ReviewRowProps['act'] }) {
  const paired = isPaired(row);
  const buttons = [];
  if (row.state === 'matched' && row.match_transaction_id) {
    const id = row.match_transaction_id;
    buttons.push(
      <button type="button" class="small" title="Find the entry it matches in its register and put the cursor on it" onClick={() => ctx.jump(row.account_id, id)}>
        Find
      </button>,
    );
  }
  if (paired && row.counterpart_transaction_id && row.counterpart_account_id) {
    const account = row.counterpart_account_id;
    const id = row.counterpart_transaction_id;
    buttons.push(
      <button type="button" class="small" title="Find the other side of the transfer in its register and put the cursor on it" onClick={() => ctx.jump(account, id)}>
        Find
      </button>,
    );
  }
  if (paired) {
    buttons.push(
      <button
        type="button"
        class="small"
        title="It is not the other side of that transfer: treat it as an entry of its own"
        onClick={() => void act(() => invoke('pending_separate', { id: row.id }))}
      >
        Different
      </button>,
    );
  } else if (row.state === 'matched' || row.state === 'unsure') {
    buttons.push(
      <button
        type="button"
        class="small"
        title="It is not that entry: enter this row on its own, and do not ask again"
        onClick={() =>
          void act(async () => {
            await invoke('pending_update', { id: row.id, payee: row.payee, categoryId: row.category_id, memo: row.memo });
            await invoke('pending_mark_new', { ids: [row.id] });
          })
        }
      >
        Different
      </button>,
    );
  }
  return <span class="row-buttons">{buttons}</span>;
}

interface EditCellsProps {
  ctx: ScreenContext;
  row: PendingRow;
  choices: ReturnType<typeof useCategoryChoices>;
  reloadList: () => void;
  updateRow: (id: string, change: Partial<PendingRow>) => void;
  setError: (text: string | null) => void;
  /** The screen's queue of writes, which the accept waits on. */
  writes: InOrder;
  /** Where a failed save is noted, so that the accept refuses the row. */
  unsaved: UnsavedEdits;
}

/** Payee, category and memo of a new cash row, saved when the focus leaves the row. */
function EditCells({ ctx, row, choices, reloadList, updateRow, setError, writes, unsaved }: EditCellsProps) {
  const [payee, setPayee] = useState(shownPayee(row));
  const [category, setCategory] = useState(categoryTextOf(row));
  const [memo, setMemo] = useState(row.memo ?? '');
  const savedPayee = useRef(shownPayee(row));
  const options = useMemo(() => categoryOptions(choices, row.account_id), [choices, row.account_id]);
  // The newest texts, for a save that runs after a look-up or before the next drawing.
  const texts = useRef({ payee, category, memo });
  texts.current = { payee, category, memo };

  useEffect(() => {
    setPayee(shownPayee(row));
    savedPayee.current = shownPayee(row);
    setCategory(categoryTextOf(row));
    setMemo(row.memo ?? '');
    // The boxes show what the ledger holds again: no edit of theirs is left unsaved.
    unsaved.saved(row.id);
  }, [row.payee, row.category_path, row.memo]);

  const save = (categoryText: string) => writes.run(() => saveNow(categoryText));
  const saveNow = async (categoryText: string) => {
    const { payee: p, memo: m } = texts.current;
    try {
      const { id: categoryId, path } = await categoryOfText(categoryText, row.amount, choices, () => void ctx.ledger.loadCategories());
      const trimmed = p.trim();
      await invoke('pending_update', { id: row.id, payee: trimmed === '' ? null : trimmed, categoryId, memo: m === '' ? null : m });
      unsaved.saved(row.id);
      savedPayee.current = trimmed;
      if (isPaired(row) && categoryId !== row.counterpart_account_id) reloadList();
      else updateRow(row.id, { payee: trimmed === '' ? null : trimmed, category_id: categoryId, category_path: path, memo: m === '' ? null : m });
    } catch (e) {
      // The texts stay as typed; the row is not accepted until a save of them succeeds.
      unsaved.failed(row.id, 'row', errorText(e));
      setError(errorText(e));
      reloadList();
    }
  };

  /** A changed payee brings its category, then the row is saved; false when it did not change. */
  const payeeChanged = (text: string): boolean => {
    const typed = text.trim();
    if (typed === '' || typed.toLowerCase() === savedPayee.current.trim().toLowerCase()) return false;
    texts.current = { ...texts.current, payee: text };
    void (async () => {
      let proposed = '';
      try {
        const answer = await invoke<[string, string] | null>('pending_category_for_payee', {
          payee: typed,
          accountId: row.account_id,
          amount: row.amount,
        });
        if (Array.isArray(answer) && typeof answer[1] === 'string') proposed = answer[1];
      } catch {
        // Without a proposal the row simply has no category.
      }
      setCategory(proposed);
      texts.current = { ...texts.current, category: proposed };
      await save(proposed);
    })();
    return true;
  };

  const dirty = () =>
    texts.current.category !== categoryTextOf(row) ||
    texts.current.memo !== (row.memo ?? '') ||
    texts.current.payee.trim() !== savedPayee.current.trim();

  /** The focus left a box: unless it went on to another box of the row, the row is saved. */
  const leftBox = (e: FocusEvent) => {
    if (movesToEditBox(e)) return;
    if (dirty()) void save(texts.current.category);
  };

  return (
    <>
      <td class="payee">
        <PayeeBox
          value={payee}
          change={setPayee}
          picked={(name) => void payeeChanged(name)}
          left={(e) => {
            if (!payeeChanged(texts.current.payee)) leftBox(e);
          }}
          inputClass="edit-payee"
        />
        <BankWording shown={payee} row={row} />
      </td>
      <td class="category">
        <CategoryBox
          value={category}
          options={options}
          change={(text) => {
            texts.current = { ...texts.current, category: text };
            setCategory(text);
          }}
          picked={() => undefined}
          left={leftBox}
          inputClass="edit-category"
        />
      </td>
      <td class="memo">
        <input
          class="edit-memo"
          aria-label="Memo"
          value={memo}
          onInput={(e) => {
            texts.current = { ...texts.current, memo: (e.target as HTMLInputElement).value };
            setMemo(texts.current.memo);
          }}
          onBlur={leftBox}
        />
      </td>
    </>
  );
}

/**
 * Whether the focus goes on to another edit box of the same row, which saves the row when it is
 * left in turn; anything else (the row's tick box, the Accept button) takes the row as edited.
 */
function movesToEditBox(e: FocusEvent): boolean {
  const to = e.relatedTarget as HTMLElement | null;
  return !!to && to.matches('input[class^="edit-"]') && to.closest('tr') === (e.target as HTMLElement).closest('tr');
}

interface SkippedCardProps {
  ctx: ScreenContext;
  rows: PendingRow[];
  open: boolean;
  setOpen: (open: boolean) => void;
  picked: Set<string>;
  setPicked: (next: Set<string>) => void;
  act: (run: () => Promise<unknown>) => Promise<void>;
}

/** The parked rows: brought back to the queue or forgotten for good. */
function SkippedCard({ ctx, rows, open, setOpen, picked, setPicked, act }: SkippedCardProps) {
  const ids = rows.filter((r) => picked.has(r.id)).map((r) => r.id);
  const allPicked = ids.length === rows.length;
  return (
    <div class="online-card online-skipped">
      <button type="button" class="online-group-title" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? '▾' : '▸'} Skipped ({rows.length})
      </button>
      {open && (
        <>
          <table class="online-rows">
            <tbody>
              {rows.map((row) => {
                const money = moneyOf(ctx, row.account_id);
                return (
                  <tr data-row-id={row.id} key={row.id}>
                    <td>
                      <input
                        type="checkbox"
                        aria-label="Pick this row"
                        checked={picked.has(row.id)}
                        onChange={() => {
                          const next = new Set(picked);
                          if (next.has(row.id)) next.delete(row.id);
                          else next.add(row.id);
                          setPicked(next);
                        }}
                      />
                    </td>
                    <td class="date">{row.date}</td>
                    <td class="payee">{row.description}</td>
                    <td>{row.account_name}</td>
                    <td class={`num${row.amount < 0 ? ' negative' : ''}`}>{money(row.amount)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <div class="online-foot">
            <button type="button" onClick={() => setPicked(allPicked ? new Set() : new Set(rows.map((r) => r.id)))}>
              {allPicked ? 'Pick none' : `Pick all ${rows.length}`}
            </button>
            <button
              type="button"
              disabled={ids.length === 0}
              title="Put the ticked rows back in the queue above, looked at afresh against the register"
              onClick={() => {
                setPicked(new Set());
                void act(() => invoke('pending_skip', { ids, skipped: false }));
              }}
            >
              Back to inbox
            </button>
            <button
              type="button"
              disabled={ids.length === 0}
              title="Drop the ticked rows for good; the bank's next download will not bring them back"
              onClick={() => {
                setPicked(new Set());
                void act(() => invoke('pending_dismiss', { ids }));
              }}
            >
              Forget
            </button>
          </div>
        </>
      )}
    </div>
  );
}
