/**
 * The CSV import dialog: the user says what each column of a picked file means, pairs the file's
 * account and category values with the ledger's, watches a live preview and sends the rows to the
 * review queue. Everything about the file comes from the native side, read afresh on each call;
 * the dialog keeps only the working mapping and its own switches.
 */
import type { ComponentChildren } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { AccountRow } from '../frame/types';
import { readSetting, writeSetting } from '../frame/storage';
import { formatAmount } from '../frame/text';
import { useDialogFocus } from '../lib/focus';
import { errorText, invoke } from '../lib/invoke';
import { Table, type Column } from '../lib/Table';
import type { JsonValue } from '../lib/transport';
import {
  ROLES,
  chooseRole,
  columnsSummary,
  countLine,
  importCounts,
  takenInLine,
  csvImportNotice,
  extraLabel,
  fileNameOf,
  isReady,
  lookLine,
  namesExtras,
  optionsSummary,
  pairKey,
  pairingSummary,
  previewSummary,
  problemLine,
  roleOf,
  setNamedExtras,
  setPairing,
  targetAccounts,
  type CsvEntry,
  type CsvImportResult,
  type CsvLook,
  type CsvPreview,
  type Mapping,
  type Role,
} from './csvLogic';
import './csv.css';

/** How long the mapping must rest before a preview is asked for. */
const PREVIEW_WAIT_MS = 120;
/** How many converted rows the preview asks for and how many it shows. */
const PREVIEW_LIMIT = 2000;
const PREVIEW_SHOWN = 25;

type SectionName = 'columns' | 'pairing' | 'options' | 'preview';

interface CsvDialogProps {
  /** The picked file. */
  path: string;
  /** The ledger's accounts as the page holds them. */
  accounts: readonly AccountRow[];
  /** The categories, each with id and path. */
  categories: readonly { id: string; path: string }[];
  /** The account chosen first, or null for the first target account. */
  preselected: string | null;
  /** Closes the dialog: with the import notice after an import, else null. */
  close: (notice: string | null) => void;
}

export function CsvDialog({ path, accounts, categories, preselected, close }: CsvDialogProps) {
  const targets = useMemo(() => targetAccounts(accounts), [accounts]);
  const [target, setTarget] = useState<string | null>(() =>
    preselected && targets.some((a) => a.id === preselected) ? preselected : targets[0]?.id ?? null,
  );
  const [look, setLook] = useState<CsvLook | null>(null);
  const [mapping, setMapping] = useState<Mapping | null>(null);
  const [preview, setPreview] = useState<CsvPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);
  // The keys stay in the dialog; Escape cancels as its Cancel button does, not while importing.
  const dialogRef = useDialogFocus<HTMLDivElement>({
    cancel: () => {
      if (!importing) close(null);
    },
  });
  const [again, setAgain] = useState(false);
  const lookRun = useRef(0);
  const previewRun = useRef(0);
  const fileName = fileNameOf(path);

  // The look, asked again whenever the target account changes; a late answer is dropped.
  useEffect(() => {
    const run = ++lookRun.current;
    setError(null);
    setLook(null);
    setPreview(null);
    if (target === null) return;
    invoke<CsvLook>('csv_look', { path, accountId: target })
      .then((answer) => {
        if (run !== lookRun.current) return;
        setLook(answer);
        setMapping(answer.mapping);
      })
      .catch((e) => run === lookRun.current && setError(errorText(e)));
  }, [path, target]);

  const ready = mapping !== null && isReady(mapping);

  // One preview per burst of edits: every change restarts the wait.
  useEffect(() => {
    const run = ++previewRun.current;
    if (look === null || mapping === null || target === null || !ready) return;
    const timer = window.setTimeout(() => {
      invoke<CsvPreview>('csv_preview', { path, accountId: target, mapping: mapping as unknown as JsonValue, limit: PREVIEW_LIMIT })
        .then((answer) => run === previewRun.current && setPreview(answer))
        .catch(() => run === previewRun.current && setPreview(null));
    }, PREVIEW_WAIT_MS);
    return () => window.clearTimeout(timer);
  }, [look, mapping, target, ready]);

  const doImport = async () => {
    if (!ready || importing || target === null || mapping === null) return;
    setImporting(true);
    setError(null);
    try {
      const result = await invoke<CsvImportResult>('csv_import', { path, accountId: target, mapping: mapping as unknown as JsonValue, again });
      close(csvImportNotice(fileName, result));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setImporting(false);
    }
  };

  const startAgain = async () => {
    if (look === null || target === null) return;
    const run = ++lookRun.current;
    try {
      await invoke('csv_forget_mapping', { accountId: target, signature: look.signature });
      const fresh = await invoke<CsvLook>('csv_look', { path, accountId: target });
      if (run !== lookRun.current) return;
      setLook(fresh);
      setMapping(fresh.mapping);
    } catch {
      // Forgetting is a convenience: on failure the dialog stays as it was.
    }
  };

  const names = look?.columns.map((c) => c.name) ?? [];
  const accountName = (id: string | null) => accounts.find((a) => a.id === id)?.name ?? null;
  const buttonLabel = importing
    ? 'Reading…'
    : ready && preview
      ? `Import ${importCounts(preview, again).toEnter.toLocaleString()}`
      : 'Import';

  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && !importing && close(null)}>
      <div class="dialog csv-dialog" role="dialog" aria-modal="true" aria-label={`Import ${fileName}`} ref={dialogRef}>
        <h2>Import {fileName}</h2>
        {look && (
          <p class="muted csv-look-line">
            {lookLine(look)}
            {look.remembered && (
              <>
                {' · '}
                <button type="button" class="link" onClick={() => void startAgain()}>
                  Start the mapping again
                </button>
              </>
            )}
          </p>
        )}
        {mapping?.account_col != null && (
          <p class="csv-account-note">
            A column says which account each row belongs to, so rows go where it says. The account below catches anything that
            column does not name.
          </p>
        )}
        {error && (
          <p class="dialog-error" role="alert">
            {error}
          </p>
        )}
        {!look && !error && <p class="muted">Reading the file…</p>}
        {look && mapping && (
          <Sections known={look.remembered} holdColumns={!ready}>
            {(section) => (
              <>
                {section('columns', 'Columns', columnsSummary(mapping, look.columns.length), (
                  <ColumnsBody look={look} mapping={mapping} setMapping={setMapping} />
                ))}
                {(mapping.account_col !== null || mapping.category_col !== null) &&
                  section('pairing', 'Pairing', pairingSummary(mapping, look), (
                    <PairingBody look={look} mapping={mapping} setMapping={setMapping} targets={targets} categories={categories} />
                  ))}
                {section('options', 'Options', optionsSummary(mapping, look.dates_ambiguous, again), (
                  <OptionsBody look={look} mapping={mapping} setMapping={setMapping} names={names} again={again} setAgain={setAgain} />
                ))}
                {section('preview', 'Preview', previewSummary(ready, preview, again), (
                  <PreviewBody
                    ready={ready}
                    preview={preview}
                    byColumn={mapping.account_col !== null}
                    accounts={accounts}
                    targetName={accountName(target)}
                    targetDigits={accounts.find((a) => a.id === target)?.minor_units ?? 2}
                    again={again}
                  />
                ))}
              </>
            )}
          </Sections>
        )}
        <p class="muted csv-foot">
          Rows join the review queue, matched against the register, and nothing is entered until you accept it. This mapping is
          remembered for this account, so the next file like it opens ready to import.
        </p>
        <div class="dialog-buttons csv-footer">
          <label class="csv-target">
            {mapping?.account_col != null ? 'Anything unpaired goes to' : 'Into'}
            <select value={target ?? ''} onChange={(e) => setTarget((e.target as HTMLSelectElement).value || null)}>
              {targets.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name}
                </option>
              ))}
            </select>
          </label>
          <button type="button" disabled={importing} onClick={() => close(null)}>
            Cancel
          </button>
          <button type="button" class="primary" disabled={!ready || importing} onClick={() => void doImport()}>
            {buttonLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

interface SectionsProps {
  /** The mapping was remembered: folds are kept under their own key. */
  known: boolean;
  /** Columns stays open whatever is stored while the mapping cannot import. */
  holdColumns: boolean;
  children: (section: (name: SectionName, title: string, summary: string, body: ComponentChildren) => ComponentChildren) => ComponentChildren;
}

/** The four foldable sections; which are folded is remembered per kind of mapping. */
function Sections({ known, holdColumns, children }: SectionsProps) {
  const key = `tessary.csv.sections.${known ? 'known' : 'new'}.closed`;
  const [closed, setClosed] = useState<string[]>(() => readSetting<string[]>(key, known ? ['columns', 'pairing'] : []));
  useEffect(() => setClosed(readSetting<string[]>(key, known ? ['columns', 'pairing'] : [])), [key]);
  const toggle = (name: string) => {
    const next = closed.includes(name) ? closed.filter((n) => n !== name) : [...closed, name];
    setClosed(next);
    writeSetting(key, next);
  };
  const section = (name: SectionName, title: string, summary: string, body: ComponentChildren) => {
    const open = !closed.includes(name) || (name === 'columns' && holdColumns);
    return (
      <section class="csv-section" data-section={name} key={name}>
        <button type="button" class="csv-section-head" aria-expanded={open} onClick={() => toggle(name)}>
          <span class="csv-section-title">
            {open ? '▾' : '▸'} {title}
          </span>
          <span class="muted csv-section-summary">{summary}</span>
        </button>
        {open && <div class="csv-section-body">{body}</div>}
      </section>
    );
  };
  return <div class="csv-sections">{children(section)}</div>;
}

interface MappingProps {
  look: CsvLook;
  mapping: Mapping;
  setMapping: (m: Mapping) => void;
}

function ColumnsBody({ look, mapping, setMapping }: MappingProps) {
  return (
    <table class="csv-columns">
      <thead>
        <tr>
          <th>In the file</th>
          <th>Sample</th>
          <th>Means</th>
        </tr>
      </thead>
      <tbody>
        {look.columns.map((col, i) => {
          const role = roleOf(mapping, i);
          const samples = col.sample.join(' · ');
          return (
            <tr key={i} data-column={i}>
              <td title={col.name}>{col.name}</td>
              <td title={samples}>{samples === '' ? <span class="muted">always empty</span> : samples}</td>
              <td>
                <select
                  aria-label={`What ${col.name} means`}
                  value={role}
                  onChange={(e) => setMapping(chooseRole(mapping, i, (e.target as HTMLSelectElement).value as Role))}
                >
                  {ROLES.map((r) => (
                    <option key={r.role} value={r.role} title={r.hint || undefined}>
                      {r.label}
                    </option>
                  ))}
                </select>
                {role === 'extra' && (
                  <input
                    type="text"
                    aria-label={`Label of ${col.name} in the memo`}
                    placeholder="No label"
                    title="What to call this in the memo. Empty puts the value in on its own."
                    value={extraLabel(mapping, i, col.name)}
                    onInput={(e) =>
                      setMapping({ ...mapping, extra_labels: { ...mapping.extra_labels, [String(i)]: (e.target as HTMLInputElement).value } })
                    }
                  />
                )}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

function PairingBody({
  look,
  mapping,
  setMapping,
  targets,
  categories,
}: MappingProps & { targets: readonly AccountRow[]; categories: readonly { id: string; path: string }[] }) {
  return (
    <div class="csv-pairing">
      {mapping.account_col !== null && (
        <PairList
          heading="Which account each one goes to"
          tooMany="That column holds too many different values to pair up. Pick a column that names the card or the cash you paid with."
          values={look.columns[mapping.account_col]?.values ?? []}
          pairs={mapping.accounts}
          first="The account below"
          options={targets.map((a) => ({ id: a.id, text: a.name }))}
          change={(pairs) => setMapping({ ...mapping, accounts: pairs })}
        />
      )}
      {mapping.category_col !== null && (
        <PairList
          heading="Which category each one means"
          tooMany="That column holds too many different values to pair up."
          values={look.columns[mapping.category_col]?.values ?? []}
          pairs={mapping.categories}
          first="Let Tessary guess"
          options={categories.map((c) => ({ id: c.id, text: c.path }))}
          change={(pairs) => setMapping({ ...mapping, categories: pairs })}
        />
      )}
    </div>
  );
}

interface PairListProps {
  heading: string;
  tooMany: string;
  values: CsvLook['columns'][number]['values'];
  pairs: Record<string, string>;
  first: string;
  options: { id: string; text: string }[];
  change: (pairs: Record<string, string>) => void;
}

function PairList({ heading, tooMany, values, pairs, first, options, change }: PairListProps) {
  return (
    <>
      <h3>{heading}</h3>
      {values.length === 0 ? (
        <p class="muted">{tooMany}</p>
      ) : (
        values.map((v) => (
          <div class="csv-pair" key={v.value}>
            <span title={`${v.value} · ${v.rows} ${v.rows === 1 ? 'row' : 'rows'}`}>
              {v.value} <span class="muted">{v.rows}</span>
            </span>
            <select
              aria-label={`Pair ${v.value}`}
              value={pairs[pairKey(v.value)] ?? ''}
              onChange={(e) => change(setPairing(pairs, v.value, (e.target as HTMLSelectElement).value || null))}
            >
              <option value="">{first}</option>
              {options.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.text}
                </option>
              ))}
            </select>
          </div>
        ))
      )}
    </>
  );
}

function OptionsBody({
  look,
  mapping,
  setMapping,
  names,
  again,
  setAgain,
}: MappingProps & { names: string[]; again: boolean; setAgain: (on: boolean) => void }) {
  return (
    <div class="csv-options">
      <label title="Tick this when the file lists what you spent as a positive number">
        <input type="checkbox" checked={mapping.flip} onChange={(e) => setMapping({ ...mapping, flip: (e.target as HTMLInputElement).checked })} />
        Spending is listed as a positive number
      </label>
      {mapping.extras.length > 0 && (
        <label title="Off puts each extra field's value into the memo on its own, with nothing in front of it">
          <input
            type="checkbox"
            checked={namesExtras(mapping, names)}
            onChange={(e) => setMapping(setNamedExtras(mapping, names, (e.target as HTMLInputElement).checked))}
          />
          Name the extra fields in the memo
        </label>
      )}
      <label title="Normally a file already taken in is skipped. Tick this to read it again: what is still waiting is replaced, and rows you dismissed come back.">
        <input type="checkbox" checked={again} onChange={(e) => setAgain((e.target as HTMLInputElement).checked)} />
        Read it again even if it was imported before
      </label>
      {look.dates_ambiguous && (
        <label>
          Dates read as
          <select
            value={mapping.dates === 'dayfirst' ? 'dayfirst' : 'monthfirst'}
            onChange={(e) => setMapping({ ...mapping, dates: (e.target as HTMLSelectElement).value as Mapping['dates'] })}
          >
            <option value="monthfirst">Month first (09/03 is 3 September)</option>
            <option value="dayfirst">Day first (09/03 is 9 March)</option>
          </select>
        </label>
      )}
    </div>
  );
}

interface PreviewProps {
  ready: boolean;
  preview: CsvPreview | null;
  /** The mapping has an account column. */
  byColumn: boolean;
  accounts: readonly AccountRow[];
  targetName: string | null;
  targetDigits: number;
  /** "Read it again" is ticked. */
  again: boolean;
}

function PreviewBody({ ready, preview, byColumn, accounts, targetName, targetDigits, again }: PreviewProps) {
  if (!ready) return <p class="muted">Say which column holds the date and which holds the amount.</p>;
  if (!preview) return null;
  if (preview.entries.length === 0 && preview.problems.length === 0) return <p class="muted">No rows read.</p>;
  const paired = (e: CsvEntry) => (e.account ? accounts.find((a) => a.id === e.account) : undefined);
  const shownAccount = (e: CsvEntry) => paired(e)?.name ?? targetName ?? 'the account below';
  const columns: Column<CsvEntry & { n: number }>[] = [
    { key: 'date', label: 'Date', min: 80, max: 140, initial: 96, render: (e) => e.date, sortValue: (e) => e.date },
    ...(byColumn
      ? [
          {
            key: 'account',
            label: 'Account',
            min: 100,
            max: 300,
            initial: 160,
            cellClass: (e: CsvEntry) => (paired(e) ? '' : 'muted'),
            render: (e: CsvEntry) => <span title={e.account_said ?? undefined}>{shownAccount(e)}</span>,
            sortValue: (e: CsvEntry) => shownAccount(e),
          },
        ]
      : []),
    { key: 'payee', label: 'Payee', min: 100, max: 400, initial: 200, render: (e) => e.payee ?? '', sortValue: (e) => e.payee ?? '' },
    { key: 'memo', label: 'Memo', min: 100, max: 500, initial: 220, cellClass: 'muted', render: (e) => e.memo ?? '', sortValue: (e) => e.memo ?? '' },
    {
      key: 'amount',
      label: 'Amount',
      min: 90,
      max: 160,
      initial: 110,
      align: 'right',
      cellClass: (e) => (e.amount < 0 ? 'amount negative' : 'amount'),
      render: (e) => formatAmount(e.amount, paired(e)?.minor_units ?? targetDigits),
      sortValue: (e) => e.amount,
    },
  ];
  const rows = preview.entries.slice(0, PREVIEW_SHOWN).map((e, n) => ({ ...e, n }));
  return (
    <>
      <Table
        columns={columns}
        rows={rows}
        rowKey={(r) => String(r.n)}
        defaultSort={{ key: 'date', desc: false }}
        storageKey="tessary.csv.preview.cols"
        emptyText="No rows read."
        label="Preview"
      />
      <p class="csv-count">
        {takenInLine(preview, again)
          ? `${takenInLine(preview, again)}.`
          : countLine(preview.entries, byColumn ? shownAccount : null, PREVIEW_SHOWN)}
      </p>
      {preview.problems.length > 0 && (
        <ul class="csv-problems">
          {preview.problems.slice(0, 12).map((p) => (
            <li key={p.row}>{problemLine(p)}</li>
          ))}
        </ul>
      )}
    </>
  );
}
