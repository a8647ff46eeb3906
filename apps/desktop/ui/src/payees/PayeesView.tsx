import { useFocusOnOpen } from '../lib/focus';
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { groupNumber, plural, shortDate } from '../lib/format';
import { announceIconsChanged, announceLedgerChanged, useLedgerChanged } from '../lib/ledgerEvents';
import { IconImage, PayeeIconRow, SweepControl, usePayeeIcons } from './PayeeIcons';

/** One row of `payees_list`. */
export interface PayeeSummary {
  id: string;
  name: string;
  entries: number;
  reconciled: number;
  last_used: string | null;
  references: number;
  usual_category: string | null;
  aliases: string[];
}

interface MergeResult {
  entries: number;
  reconciled: number;
  references: number;
  removed: number;
}

type Pane = 'rename' | 'merge' | 'delete' | null;

const isUnused = (p: PayeeSummary) => p.entries === 0 && p.references === 0;
const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/**
 * The Payees screen: every payee with its use, a search that keeps the pick, the facts of the
 * picked payee (or the sum of several), and the rename, merge and delete panes.
 */
export function PayeesView({ showNotice }: { /** The frame's status line, where notices go. */ showNotice: (text: string) => void }) {
  const [list, setList] = useState<PayeeSummary[]>([]);
  const [search, setSearch] = useState('');
  const [unusedOnly, setUnusedOnly] = useState(false);
  const [picked, setPicked] = useState<string[]>([]);
  const [pane, setPane] = useState<Pane>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const icons = usePayeeIcons();

  const load = useCallback(() => {
    invoke<PayeeSummary[]>('payees_list')
      .then(setList)
      .catch((e) => setError(errorText(e)));
    void icons.reload();
  }, []);
  useEffect(load, [load]);
  useLedgerChanged(load);

  const needle = search.trim().toLowerCase();
  const shown = useMemo(
    () => list.filter((p) => (!unusedOnly || isUnused(p)) && (needle === '' || p.name.toLowerCase().includes(needle))),
    [list, needle, unusedOnly],
  );
  const pickedRows = list.filter((p) => picked.includes(p.id));
  const unusedCount = list.filter(isUnused).length;

  const click = (id: string, several: boolean) => {
    setPane(null);
    if (several) setPicked((p) => (p.includes(id) ? p.filter((x) => x !== id) : [...p, id]));
    else setPicked((p) => (p.length === 1 && p[0] === id ? [] : [id]));
  };

  /** Runs one changing command; on success reloads and tells the page. */
  const run = async (action: () => Promise<[string, string[]]>) => {
    setBusy(true);
    setError(null);
    try {
      const [text, pickAfter] = await action();
      showNotice(text);
      setPicked(pickAfter);
      setPane(null);
      load();
      announceLedgerChanged();
      // The register finds icons by payee name: a rename, merge or delete changes what it finds.
      announceIconsChanged();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const forget = (alias: string) =>
    invoke('payee_forget_alias', { alias })
      .then(load)
      .catch((e) => setError(errorText(e)));

  return (
    <div class="tree-screen">
      <div class="screen-head">
        <h1>Payees</h1>
      </div>
      <p class="muted">
        {groupNumber(list.length)} payees{unusedCount > 0 && ` · ${groupNumber(unusedCount)} unused`} · pick one to rename or
        delete it; Ctrl-click several to merge them
      </p>
      <SweepControl left={icons.left} setLeft={icons.setLeft} reload={icons.reload} done={announceLedgerChanged} setError={setError} />
      {error && <p class="error-line" role="alert">{error}</p>}
      <div class="tree-columns">
        <div class="tree-list-side">
          <div class="filter-bar">
            <input class="filter" placeholder="Find a payee" value={search} onInput={(e) => setSearch((e.target as HTMLInputElement).value)} />
            <label title="Only payees no entry, bill or download names">
              <input type="checkbox" checked={unusedOnly} onChange={(e) => setUnusedOnly((e.target as HTMLInputElement).checked)} /> Unused only
            </label>
            {needle !== '' && shown.length > 1 && (
              <button type="button" class="link" title="Pick every payee shown, to merge them" onClick={() => setPicked(shown.map((p) => p.id))}>
                Pick all {shown.length}
              </button>
            )}
          </div>
          <ul class="tree-list" aria-label="Payees">
            {shown.length === 0 && <li class="muted empty">No payees match.</li>}
            {shown.map((p) => (
              <li
                key={p.id}
                class={`tree-row${picked.includes(p.id) ? ' picked' : ''}${isUnused(p) ? ' unused' : ''}`}
                title={p.usual_category ? `Usually ${p.usual_category}` : undefined}
                onClick={(e) => click(p.id, e.ctrlKey || e.metaKey || e.shiftKey)}
              >
                <span class="row-name">
                  {icons.icons[p.id] && <IconImage icon={icons.icons[p.id]} />}
                  {p.name}
                </span>
                <span class="row-count">{p.entries === 0 ? '' : groupNumber(p.entries)}</span>
              </li>
            ))}
          </ul>
        </div>
        <div class="tree-detail">
          {pickedRows.length === 0 && (
            <>
              <p class="muted">Pick a payee on the left. Ctrl-click (Cmd on a Mac) or Shift-click picks several.</p>
              <p class="muted">
                A pick stays when you search again: find the first name and click it, find the next and Ctrl-click it, and so on.
                "Pick all" picks every payee the search shows; Merge then folds the picked payees into one.
              </p>
            </>
          )}
          {pickedRows.length === 1 && <OnePayee payee={pickedRows[0]} forget={forget} />}
          {pickedRows.length === 1 && (
            <PayeeIconRow payeeId={pickedRows[0].id} payee={pickedRows[0].name} icon={icons.icons[pickedRows[0].id]} changed={() => void icons.reload()} />
          )}
          {pickedRows.length > 1 && <SeveralPayees payees={pickedRows} hidden={pickedRows.some((p) => !shown.includes(p))} />}
          {pickedRows.length > 0 && (
            <div class="actions">
              {pickedRows.length === 1 && <button type="button" onClick={() => setPane('rename')}>Rename</button>}
              <button
                type="button"
                title={pickedRows.length === 1 ? 'Merge this payee into another' : 'Fold the picked payees into one'}
                onClick={() => setPane('merge')}
              >
                Merge…
              </button>
              {pickedRows.length === 1 && (
                <button
                  type="button"
                  disabled={!isUnused(pickedRows[0])}
                  title={isUnused(pickedRows[0]) ? 'Nothing uses it' : 'Only a payee with no entries, bills or downloads can be deleted; merge it instead'}
                  onClick={() => setPane('delete')}
                >
                  Delete
                </button>
              )}
            </div>
          )}
          {pane === 'rename' && pickedRows.length === 1 && (
            <RenamePane payee={pickedRows[0]} list={list} busy={busy} close={() => setPane(null)} run={run} />
          )}
          {pane === 'merge' && pickedRows.length > 0 && (
            <MergePane picked={pickedRows} list={list} busy={busy} close={() => setPane(null)} run={run} />
          )}
          {pane === 'delete' && pickedRows.length === 1 && (
            <div class="pane">
              <p>Delete {pickedRows[0].name}? Nothing uses it.</p>
              <div class="pane-buttons">
                <button type="button" disabled={busy} onClick={() => setPane(null)}>Cancel</button>
                <button
                  type="button"
                  class="danger"
                  disabled={busy}
                  onClick={() =>
                    run(async () => {
                      await invoke('payee_delete', { id: pickedRows[0].id });
                      return [`Deleted ${pickedRows[0].name}`, []];
                    })
                  }
                >
                  Delete
                </button>
              </div>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

function OnePayee({ payee: p, forget }: { payee: PayeeSummary; forget: (alias: string) => void }) {
  return (
    <div>
      <h2>{p.name}</h2>
      <ul class="facts">
        <li>
          {groupNumber(p.entries)} {plural(p.entries, 'entry', 'entries')}
          {p.reconciled > 0 && ` · ${groupNumber(p.reconciled)} reconciled`}
        </li>
        {p.last_used && <li>last used {shortDate(p.last_used)}</li>}
        {p.usual_category && <li>usually {p.usual_category}</li>}
        {p.references > 0 && (
          <li>
            named by {groupNumber(p.references)} {plural(p.references, 'bill', 'bills')} or{' '}
            {plural(p.references, 'download', 'downloads')}
          </li>
        )}
        {p.aliases.length > 0 && (
          <li title="Names this payee was renamed or merged from. A download under one of them is proposed this payee and its category; forget one that was folded in by mistake.">
            also known as{' '}
            {p.aliases.map((a) => (
              <span class="alias">
                {a}{' '}
                <button type="button" class="link" title={`Forget ${a}: downloads under it are no longer proposed ${p.name}`} onClick={() => forget(a)}>
                  forget
                </button>
              </span>
            ))}
          </li>
        )}
      </ul>
    </div>
  );
}

function SeveralPayees({ payees, hidden }: { payees: PayeeSummary[]; hidden: boolean }) {
  const total = payees.reduce((sum, p) => sum + p.entries, 0);
  return (
    <div>
      <h2>{payees.length} payees</h2>
      <p>{groupNumber(total)} entries between them</p>
      <ul class="facts">
        {payees.map((p) => (
          <li>
            {p.name} <span class="muted">{groupNumber(p.entries)}</span>
          </li>
        ))}
      </ul>
      {hidden && <p class="muted">Some picked payees are not in the current search.</p>}
    </div>
  );
}

interface PaneProps {
  /** Every listed payee, to see whether a name is taken. */
  list: PayeeSummary[];
  /** A command of the screen is running. */
  busy: boolean;
  /** Closes the pane. */
  close: () => void;
  /** Runs a changing command; the action answers the notice and the pick afterwards. */
  run: (action: () => Promise<[string, string[]]>) => Promise<void>;
}

function RenamePane({ payee: p, list, busy, close, run }: PaneProps & { payee: PayeeSummary }) {
  const first = useFocusOnOpen<HTMLInputElement>();
  const [name, setName] = useState(p.name);
  const trimmed = name.trim();
  const holder = list.find((o) => o.id !== p.id && sameName(o.name, trimmed));
  const submit = () => {
    if (trimmed === '') return;
    void run(async () => {
      const r = await invoke<MergeResult>('payee_rename', { id: p.id, name });
      const text =
        r.removed !== 0
          ? `${p.name} merged into ${trimmed}: ${groupNumber(r.entries)} ${plural(r.entries, 'entry', 'entries')} renamed`
          : `Renamed to ${trimmed}`;
      return [text, []];
    });
  };
  return (
    <form class="pane" onSubmit={(e) => { e.preventDefault(); submit(); }}>
      <label>
        New name <input ref={first} value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
      </label>
      <p class="muted">
        Every entry, bill and waiting download with this payee takes the new name.
        {holder && ` "${holder.name}" exists already: this becomes a merge into it.`}
      </p>
      <div class="pane-buttons">
        <button type="button" disabled={busy} onClick={close}>Cancel</button>
        <button type="submit" disabled={busy || trimmed === ''}>Rename</button>
      </div>
    </form>
  );
}

function MergePane({ picked, list, busy, close, run }: PaneProps & { picked: PayeeSummary[] }) {
  const first = useFocusOnOpen<HTMLInputElement>();
  const busiest = picked.reduce((a, b) => (b.entries > a.entries ? b : a));
  const [name, setName] = useState(busiest.name);
  const trimmed = name.trim();
  const existing = list.find((o) => sameName(o.name, trimmed)) ?? null;
  const total = picked.reduce((sum, p) => sum + p.entries, 0);
  const own = picked.length === 1 && sameName(picked[0].name, trimmed);

  const submit = () => {
    if (trimmed === '' || own) return;
    void run(async () => {
      const into = existing ? existing.id : await invoke<string>('payee_ensure', { name });
      const r = await invoke<MergeResult>('payee_merge', { from: picked.map((p) => p.id), into });
      let text = `${r.removed} ${plural(r.removed, 'payee', 'payees')} merged into ${trimmed}: ${groupNumber(r.entries)} ${plural(r.entries, 'entry', 'entries')} renamed`;
      if (r.reconciled !== 0) text += ` (${groupNumber(r.reconciled)} reconciled, amounts untouched)`;
      return [text, [into]];
    });
  };

  return (
    <form class="pane" onSubmit={(e) => { e.preventDefault(); submit(); }}>
      <label>
        Name to keep <input ref={first} list="payee-names" value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
      </label>
      <datalist id="payee-names">
        {list.slice(0, 2000).map((p) => <option value={p.name} />)}
      </datalist>
      <p class="muted">
        {picked.length === 1
          ? `${picked[0].name} and its ${groupNumber(picked[0].entries)} entries`
          : `The ${picked.length} picked payees and their ${groupNumber(total)} entries`}
        {trimmed === '' ? ' take the name you type' : ` take the name "${trimmed}"`}
        {trimmed !== '' && (existing ? ' (a payee already)' : ' (a new payee)')}
        ; the others are removed. Amounts and reconcile marks do not change. A backup is written first.
      </p>
      <div class="pane-buttons">
        <button type="button" disabled={busy} onClick={close}>Cancel</button>
        <button type="submit" disabled={busy || trimmed === '' || own}>Merge</button>
      </div>
    </form>
  );
}
