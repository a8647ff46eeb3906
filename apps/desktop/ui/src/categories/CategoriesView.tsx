import { useFocusOnOpen } from '../lib/focus';
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { groupNumber, plural, shortDate } from '../lib/format';
import { announceLedgerChanged, useLedgerChanged } from '../lib/ledgerEvents';

/** One row of `categories_list`. */
export interface CategorySummary {
  id: string;
  name: string;
  path: string;
  parent_id: string | null;
  kind: 'income' | 'expense';
  depth: number;
  postings: number;
  reconciled: number;
  last_used: string | null;
  children: number;
  references: number;
}

interface MergePreview {
  postings: number;
  transactions: number;
  reconciled: number;
  children: number;
  references: number;
}

type Kind = 'expense' | 'income';
type Pane = 'rename' | 'move' | 'merge' | 'delete' | null;

const KIND_KEY = 'tessary.categories.kind';
const TOP_LEVEL = '(top level)';

/**
 * The Categories screen: the category tree of one kind with a filter, the facts of the selected
 * category, and its rename, move, merge and delete panes.
 */
export function CategoriesView({ showNotice }: { /** The frame's status line, where notices go. */ showNotice: (text: string) => void }) {
  const [list, setList] = useState<CategorySummary[]>([]);
  const [starter, setStarter] = useState(false);
  const [kind, setKind] = useState<Kind>(() => (localStorage.getItem(KIND_KEY) === 'income' ? 'income' : 'expense'));
  const [filter, setFilter] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [pane, setPane] = useState<Pane>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const load = useCallback(() => {
    Promise.all([invoke<CategorySummary[]>('categories_list'), invoke<boolean>('starter_categories_present')])
      .then(([rows, present]) => {
        setList(rows);
        setStarter(present);
      })
      .catch((e) => setError(errorText(e)));
  }, []);
  useEffect(load, [load]);
  useLedgerChanged(load);

  const chooseKind = (k: Kind) => {
    setKind(k);
    localStorage.setItem(KIND_KEY, k);
  };

  const shown = useMemo(() => visibleCategories(list, kind, filter), [list, kind, filter]);
  const selected = list.find((c) => c.id === selectedId) ?? null;
  const expenseCount = list.filter((c) => c.kind === 'expense').length;

  /**
   * Runs one changing command; on success reloads and tells the page. A failure goes to the
   * screen's error line, or to `onError` when the pane shows its own.
   */
  const run = async (action: () => Promise<string | void>, after?: () => void, onError?: (text: string) => void) => {
    setBusy(true);
    setError(null);
    try {
      const text = await action();
      if (text) showNotice(text);
      after?.();
      setPane(null);
      load();
      announceLedgerChanged();
    } catch (e) {
      (onError ?? setError)(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const removeStarter = () =>
    run(async () => {
      const [removed, kept] = await invoke<[number, number]>('remove_starter_categories');
      let text = `${removed} starter categor${removed === 1 ? 'y' : 'ies'} removed`;
      if (kept > 0) text += `; ${kept} in use, or with subcategories of your own, kept as ordinary categories`;
      return text;
    }, () => setSelectedId(null));

  return (
    <div class="tree-screen">
      <div class="screen-head">
        <h1>Categories</h1>
        {starter && (
          <button
            type="button"
            disabled={busy}
            title="This ledger began with the usual household categories. Take away the ones nothing uses; any with entries, or subcategories of your own, stay."
            onClick={removeStarter}
          >
            Remove unused starter categories
          </button>
        )}
      </div>
      <p class="muted">
        {expenseCount} expense · {list.length - expenseCount} income · pick one to rename, move, merge or delete it
      </p>
      {error && <p class="error-line" role="alert">{error}</p>}
      <div class="tree-columns">
        <div class="tree-list-side">
          <div class="toggle-group">
            {(['expense', 'income'] as Kind[]).map((k) => (
              <button type="button" class={kind === k ? 'toggle on' : 'toggle'} aria-pressed={kind === k} onClick={() => chooseKind(k)}>
                {k === 'expense' ? 'Expense' : 'Income'}
              </button>
            ))}
          </div>
          <input class="filter" placeholder="Find a category" value={filter} onInput={(e) => setFilter((e.target as HTMLInputElement).value)} />
          <ul class="tree-list" aria-label="Categories">
            {shown.length === 0 && <li class="muted empty">No categories match.</li>}
            {shown.map((c) => (
              <li
                key={c.id}
                class={`tree-row${c.id === selectedId ? ' picked' : ''}${c.postings === 0 && c.children === 0 ? ' unused' : ''}`}
                style={{ paddingLeft: `${10 + 18 * c.depth}px` }}
                onClick={() => {
                  setSelectedId(c.id);
                  setPane(null);
                }}
              >
                <span class="row-name">{c.name}</span>
                <span class="row-count">{c.postings === 0 ? '' : groupNumber(c.postings)}</span>
              </li>
            ))}
          </ul>
        </div>
        <div class="tree-detail">
          {!selected && <p class="muted">Pick a category on the left.</p>}
          {selected && (
            <CategoryDetail
              category={selected}
              list={list}
              pane={pane}
              busy={busy}
              openPane={(p) => {
                setError(null);
                setPane(p);
              }}
              run={run}
              select={setSelectedId}
            />
          )}
        </div>
      </div>
    </div>
  );
}

/** The categories of `kind` shown for `filter`: the matches and every ancestor of a match. */
function visibleCategories(list: CategorySummary[], kind: Kind, filter: string): CategorySummary[] {
  const ofKind = list.filter((c) => c.kind === kind);
  const needle = filter.trim().toLowerCase();
  if (needle === '') return ofKind;
  const matches = ofKind.filter((c) => c.path.toLowerCase().includes(needle)).map((c) => c.path);
  return ofKind.filter((c) => matches.some((m) => m === c.path || m.startsWith(c.path + ':')));
}

interface DetailProps {
  /** The selected category. */
  category: CategorySummary;
  /** The whole list, for the pickers. */
  list: CategorySummary[];
  /** The open action pane, if any. */
  pane: Pane;
  /** A command of the screen is running. */
  busy: boolean;
  /** Opens a pane (null closes it). */
  openPane: (pane: Pane) => void;
  /** Runs a changing command (see CategoriesView). */
  run: (action: () => Promise<string | void>, after?: () => void, onError?: (text: string) => void) => Promise<void>;
  /** Selects a category by id, or nothing. */
  select: (id: string | null) => void;
}

function CategoryDetail({ category: c, list, pane, busy, openPane, run, select }: DetailProps) {
  const deletable = c.postings === 0 && c.children === 0 && c.references === 0;
  // Where it may go: categories of its kind outside its own subtree.
  const targets = list.filter((o) => o.kind === c.kind && o.id !== c.id && !o.path.startsWith(c.path + ':'));
  return (
    <div>
      <h2>{c.path}</h2>
      <ul class="facts">
        <li>{c.kind === 'income' ? 'Income' : 'Expense'}</li>
        <li>
          {groupNumber(c.postings)} {plural(c.postings, 'entry', 'entries')}
          {c.reconciled > 0 && ` · ${groupNumber(c.reconciled)} in reconciled transactions`}
        </li>
        {c.last_used && <li>last used {shortDate(c.last_used)}</li>}
        {c.children > 0 && (
          <li>
            {groupNumber(c.children)} {plural(c.children, 'subcategory', 'subcategories')}
          </li>
        )}
        {c.references > 0 && (
          <li>
            named by {groupNumber(c.references)} {plural(c.references, 'bill, download or loan', 'bills, downloads or loans')}
          </li>
        )}
      </ul>
      <div class="actions">
        <button type="button" onClick={() => openPane('rename')}>Rename</button>
        <button type="button" onClick={() => openPane('move')}>Move</button>
        <button type="button" onClick={() => openPane('merge')}>Merge into…</button>
        <button
          type="button"
          disabled={!deletable}
          title={deletable ? 'Nothing uses it' : 'Only a category with no entries, subcategories, bills, downloads or loans can be deleted; merge it instead'}
          onClick={() => openPane('delete')}
        >
          Delete
        </button>
      </div>
      {pane === 'rename' && <RenamePane category={c} busy={busy} close={() => openPane(null)} run={run} />}
      {pane === 'move' && <MovePane category={c} targets={targets} busy={busy} close={() => openPane(null)} run={run} />}
      {pane === 'merge' && (
        <MergePane category={c} targets={targets} busy={busy} close={() => openPane(null)} run={run} select={select} />
      )}
      {pane === 'delete' && (
        <div class="pane">
          <p>Delete {c.path}? Nothing uses it.</p>
          <div class="pane-buttons">
            <button type="button" disabled={busy} onClick={() => openPane(null)}>Cancel</button>
            <button
              type="button"
              class="danger"
              disabled={busy}
              onClick={() => run(async () => {
                await invoke('category_delete', { id: c.id });
                return `Deleted ${c.path}`;
              }, () => select(null))}
            >
              Delete
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

interface PaneProps {
  /** The category acted on. */
  category: CategorySummary;
  /** A command of the screen is running. */
  busy: boolean;
  /** Closes the pane. */
  close: () => void;
  /** Runs a changing command. */
  run: DetailProps['run'];
}

function RenamePane({ category: c, busy, close, run }: PaneProps) {
  const first = useFocusOnOpen<HTMLInputElement>();
  const [name, setName] = useState(c.name);
  const submit = () => {
    if (name.trim() === '') return;
    void run(async () => {
      await invoke('category_rename', { id: c.id, name });
      return `Renamed ${c.path} to ${name.trim()}`;
    });
  };
  return (
    <form class="pane" onSubmit={(e) => { e.preventDefault(); submit(); }}>
      <label>
        New name <input ref={first} value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
      </label>
      <p class="muted">Only the name changes. The old name keeps working for QIF imports.</p>
      <div class="pane-buttons">
        <button type="button" disabled={busy} onClick={close}>Cancel</button>
        <button type="submit" disabled={busy || name.trim() === ''}>Rename</button>
      </div>
    </form>
  );
}

function MovePane({ category: c, targets, busy, close, run }: PaneProps & { targets: CategorySummary[] }) {
  const first = useFocusOnOpen<HTMLInputElement>();
  const [text, setText] = useState('');
  const typed = text.trim();
  const top = typed === TOP_LEVEL;
  const target = top ? null : targets.find((t) => t.path.toLowerCase() === typed.toLowerCase()) ?? null;
  const chosen = top || target !== null;
  return (
    <form
      class="pane"
      onSubmit={(e) => {
        e.preventDefault();
        if (!chosen) return;
        void run(async () => {
          await invoke('category_move', { id: c.id, parentId: target ? target.id : null });
          return target ? `Moved ${c.path} under ${target.path}` : `Moved ${c.path} to the top level`;
        });
      }}
    >
      <label>
        Put it under{' '}
        <input ref={first} list="move-targets" placeholder="Pick a category, or (top level)" value={text} onInput={(e) => setText((e.target as HTMLInputElement).value)} />
      </label>
      <datalist id="move-targets">
        <option value={TOP_LEVEL} />
        {targets.map((t) => <option value={t.path} />)}
      </datalist>
      <p class="muted">Its subcategories come with it. Entries stay as they are.</p>
      {!chosen && typed !== '' && <p class="muted">Pick where it goes from the list</p>}
      <div class="pane-buttons">
        <button type="button" disabled={busy} onClick={close}>Cancel</button>
        <button type="submit" disabled={busy || !chosen}>Move</button>
      </div>
    </form>
  );
}

function MergePane({
  category: c,
  targets,
  busy,
  close,
  run,
  select,
}: PaneProps & { targets: CategorySummary[]; select: (id: string | null) => void }) {
  const first = useFocusOnOpen<HTMLInputElement>();
  const [text, setText] = useState('');
  const [preview, setPreview] = useState<MergePreview | null>(null);
  const [paneError, setPaneError] = useState<string | null>(null);
  const typed = text.trim().toLowerCase();
  const target = targets.find((t) => t.path.toLowerCase() === typed) ?? null;

  useEffect(() => {
    setPreview(null);
    setPaneError(null);
    if (!target) return undefined;
    let live = true;
    invoke<MergePreview>('category_merge_preview', { from: c.id, into: target.id })
      .then((p) => live && setPreview(p))
      .catch((e) => live && setPaneError(errorText(e)));
    return () => {
      live = false;
    };
  }, [c.id, target?.id]);

  const merge = async () => {
    if (!target) {
      setPaneError('Pick the category to merge into from the list');
      return;
    }
    setPaneError(null);
    await run(
      async () => {
        const moved = await invoke<MergePreview>('category_merge', { from: c.id, into: target.id });
        return `Merged ${c.path} into ${target.path}: ${groupNumber(moved.postings)} entries moved`;
      },
      () => select(target.id),
      setPaneError,
    );
  };

  return (
    <form class="pane" onSubmit={(e) => { e.preventDefault(); void merge(); }}>
      <h3>Merge {c.name} into</h3>
      <input ref={first} list="merge-targets" placeholder="Pick a category" value={text} onInput={(e) => setText((e.target as HTMLInputElement).value)} />
      <datalist id="merge-targets">
        {targets.map((t) => <option value={t.path} />)}
      </datalist>
      {preview && target && <MergeSentence preview={preview} from={c.path} into={target.path} />}
      {paneError && <p class="error-line">{paneError}</p>}
      <div class="pane-buttons">
        <button type="button" disabled={busy} onClick={close}>Cancel</button>
        <button type="submit" disabled={busy || preview === null}>Merge</button>
      </div>
    </form>
  );
}

function MergeSentence({ preview: p, from, into }: { preview: MergePreview; from: string; into: string }) {
  return (
    <p class="merge-sentence">
      Moves <b>{groupNumber(p.postings)}</b> {plural(p.postings, 'entry', 'entries')} ({groupNumber(p.transactions)}{' '}
      transactions
      {p.reconciled > 0 && <>, <b>{groupNumber(p.reconciled)} reconciled</b></>})
      {p.children > 0 && `, ${groupNumber(p.children)} ${plural(p.children, 'subcategory', 'subcategories')}`}
      {p.references > 0 &&
        `, ${groupNumber(p.references)} ${plural(p.references, 'bill, download or loan', 'bills, downloads or loans')}`}{' '}
      from {from} to {into}, then removes {from}. Subcategories with the same name join. Amounts and reconcile marks do not
      change. A backup is written first.
    </p>
  );
}
