/**
 * The reports screen: the header (title, subtitle, Print…, Cents, Chart and the saving buttons),
 * the filter bar, the body of the report's kind and the drill-down dialog.
 *
 * The body reloads whenever the filter (compared as its JSON text), the kind, the period or the
 * step changes, and when the page's refresh key moves. A failed command shows its text in the
 * error line and the last body stays on screen.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { formatAmount } from '../frame/text';
import { printView } from '../lib/printView';
import type { AccountRow, ReportDefinition } from '../frame/types';
import { confirm } from '../lib/dialogs';
import { shortDate } from '../lib/format';
import { errorText, invoke } from '../lib/invoke';
import { useHomeDigits } from '../lib/useHomeDigits';
import { todayIso } from '../register/logic';
import type { ScreenContext } from '../views/context';
import { defaultDefinition, reportKinds, savedDefinition } from '../views/reports';
import {
  CompareBody,
  PayeesBody,
  PeriodBody,
  TotalsBody,
  WhatChanged,
  type ChangeRow,
  type CompareData,
  type PayeeTotal,
  type PeriodData,
  type Pick,
  type ReportGrid,
  type TotalsData,
} from './bodies';
import { DrillDialog, NameField, type DrillRequest } from './Drill';
import { FilterBar } from './FilterBar';
import { CurrenciesBody } from './CurrenciesBody';
import { CustomBody } from './CustomBody';
import { NetWorthBody } from './NetWorthBody';
import { PortfolioBody } from './PortfolioBody';
import {
  buildFilter,
  compareRange,
  differsFromSaved,
  kindName,
  normalizeDefinition,
  periodLabel,
  presetRange,
  settingsOf,
  subtitle,
  type CategoryNode,
  type CategoryRef,
  type ReportFilter,
} from './logic';

/** What a body shows, tagged by the kind and period it was loaded for. */
type Body =
  | { type: 'totals'; data: TotalsData }
  | { type: 'period'; data: PeriodData; totals: { id: string; kind: string }[] }
  | { type: 'compare'; data: CompareData }
  | { type: 'payees'; data: PayeeTotal[] }
  | { type: 'later' }
  /** Kinds whose bodies load their own commands. */
  | { type: 'self' };

/** The kinds whose bodies load their own commands and report loading and failures back. */
const SELF_LOADING = ['net_worth', 'portfolio', 'currencies', 'custom'];

const CENTS_KEY = 'tessary.report.cents';

type Args = Record<string, never>;
const asArgs = (filter: ReportFilter) => filter as unknown as Args;

export function ReportsView({ ctx }: { ctx: ScreenContext }) {
  const viewRef = useRef<HTMLDivElement>(null);
  const definition = useMemo(() => normalizeDefinition(ctx.report), [ctx.report]);
  const s = settingsOf(definition);
  const today = todayIso();
  const range = presetRange(s, today);
  const filter = buildFilter(s, range);
  const filterText = JSON.stringify(filter);
  const digits = useHomeDigits(ctx.ledger.status?.home_currency ?? null) ?? 2;
  const [cents, setCents] = useState(() => readSetting<boolean>(CENTS_KEY, false));
  const [body, setBody] = useState<Body | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [drill, setDrill] = useState<DrillRequest | null>(null);
  // The custom report's definition of the drilled cell, saved by the dialog's "Save as report…".
  const [drillSave, setDrillSave] = useState<ReportDefinition | null>(null);
  const [naming, setNaming] = useState<{ mode: 'new' | 'rename'; text: string } | null>(null);
  const [changed, setChanged] = useState<{ key: string; by: 'category' | 'account'; rows: ChangeRow[] | null } | null>(null);
  const generation = useRef(0);
  // Moves when a body's own edit (a security changed from the portfolio) needs a reload.
  const [bodyRefresh, setBodyRefresh] = useState(0);

  const money = useCallback((n: number) => formatAmount(n, digits, cents), [digits, cents]);
  const saved = ctx.savedReport;
  const unsaved = saved !== null && differsFromSaved(saved.definition, definition);
  const categories = (ctx.ledger.categories as CategoryRef[]).filter((c) => c && typeof c.id === 'string');

  useEffect(() => writeSetting(CENTS_KEY, cents), [cents]);

  // ---- loading ----
  useEffect(() => {
    const mine = ++generation.current;
    setChanged(null);
    if (SELF_LOADING.includes(s.kind)) {
      setBody({ type: 'self' });
      return;
    }
    setLoading(true);
    load(s.kind, s.period, filter, range)
      .then((next) => {
        if (mine !== generation.current) return;
        setBody(next);
        setError(null);
      })
      .catch((e) => mine === generation.current && setError(errorText(e)))
      .finally(() => mine === generation.current && setLoading(false));
  }, [filterText, s.kind, s.period, s.step, ctx.refreshKey]);

  const set = (next: ReportDefinition) => ctx.setReport(next);

  // ---- saving ----
  const saveNew = async (name: string, def: ReportDefinition) => {
    try {
      const stored = await invoke<{ id: string; name: string; definition: string }>('save_report', {
        id: null,
        name,
        definition: JSON.stringify(def),
      });
      await ctx.ledger.loadSavedReports();
      ctx.selectReport({ saved: stored });
    } catch (e) {
      setError(errorText(e));
    }
  };
  const rename = async (name: string) => {
    if (!saved) return;
    try {
      await invoke('save_report', { id: saved.id, name, definition: saved.definition });
      await ctx.ledger.loadSavedReports();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const saveChanges = async () => {
    if (!saved) return;
    try {
      await invoke('save_report', { id: saved.id, name: saved.name, definition: JSON.stringify(definition) });
      await ctx.ledger.loadSavedReports();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const remove = async () => {
    if (!saved) return;
    const yes = await confirm(`Delete the saved report "${saved.name}"?`, { title: 'Delete report', kind: 'warning' });
    if (!yes) return;
    try {
      await invoke('delete_report', { id: saved.id });
      ctx.selectReport({ kind: definition.kind });
      ctx.setReport(definition);
      await ctx.ledger.loadSavedReports();
    } catch (e) {
      setError(errorText(e));
    }
  };

  // ---- drill-down ----
  const openDrill = (pick: Pick) => {
    const self = pick.id.endsWith(':self');
    const id = self ? pick.id.slice(0, -':self'.length) : pick.id;
    const exact = self || body?.type === 'period';
    const dates = pick.period ?? range;
    setDrillSave(null);
    setDrill({
      title: pick.title,
      period: rangeText(dates),
      amount: pick.amount,
      filter: { ...filter, from: dates.from, to: dates.to, category_ids: [id], exact_categories: exact },
      category: id,
    });
  };
  const saveDrill = (name: string) => {
    if (drill && drillSave) {
      const def = drillSave;
      setDrill(null);
      return saveNew(name, def);
    }
    if (!drill?.category) return Promise.resolve();
    const def: ReportDefinition = {
      ...defaultDefinition('custom'),
      preset: s.preset,
      from: s.from,
      to: s.to,
      accounts: s.accounts,
      includeSeparate: s.includeSeparate,
      categories: [drill.category],
      bySub: true,
    };
    setDrill(null);
    return saveNew(name, def);
  };

  // ---- What changed ----
  const showChanged = (key: string, by: 'category' | 'account') => {
    if (body?.type !== 'period') return;
    const columns = body.data.grid.columns;
    const at = columns.findIndex((c) => c.key === key);
    if (at <= 0) {
      setChanged({ key, by, rows: [] });
      return;
    }
    if (by === 'category') {
      setChanged({
        key,
        by,
        rows: body.data.grid.rows.map((r) => ({ key: r.key, label: r.label, before: r.cells[at - 1], after: r.cells[at] })),
      });
      return;
    }
    setChanged({ key, by, rows: null });
    const listed = body.totals.filter((t) => s.kind === 'income_expense' || t.kind === 'expense').map((t) => t.id);
    const two = { ...filter, from: columns[at - 1].from, to: columns[at].to, category_ids: listed, exact_categories: true };
    invoke<ReportGrid>('report_grid', { filter: asArgs(two), rows: 'account', columns: keyKind(key), subcategories: true })
      .then((grid) => {
        const i = grid.columns.findIndex((c) => c.key === key);
        setChanged((now) =>
          now && now.key === key && now.by === 'account'
            ? { ...now, rows: grid.rows.map((r) => ({ key: r.key, label: r.label, before: i > 0 ? r.cells[i - 1] : 0, after: i >= 0 ? r.cells[i] : 0 })) }
            : now,
        );
      })
      .catch((e) => setError(errorText(e)));
  };

  const title = saved?.name ?? kindName(s.kind, reportKinds);
  const bodyProps = {
    filter,
    range,
    refreshKey: ctx.refreshKey + bodyRefresh,
    money,
    showChart: s.showChart,
    onError: setError,
    onLoading: setLoading,
  };
  return (
    <div class="report-view" ref={viewRef}>
      <header class="report-head">
        <div>
          <h1>{title}</h1>
          <p class="report-subtitle">{subtitle(s, range, shortDate, loading, unsaved)}</p>
        </div>
        <div class="report-tools no-print">
          <button type="button" onClick={() => printView(viewRef.current)}>
            Print…
          </button>
          <button type="button" class={cents ? 'on' : ''} aria-pressed={cents} onClick={() => setCents(!cents)}>
            Cents
          </button>
          <button type="button" class={s.showChart ? 'on' : ''} aria-pressed={s.showChart} onClick={() => set({ ...definition, [s.chartKey]: !s.showChart })}>
            Chart
          </button>
          {s.kind === 'custom' && (
            <button type="button" class={definition.flip === true ? 'on' : ''} aria-pressed={definition.flip === true} onClick={() => set({ ...definition, flip: definition.flip !== true })}>
              Flip signs
            </button>
          )}
          {naming ? (
            <NameField
              value={naming.text}
              onChange={(text) => setNaming({ ...naming, text })}
              onCancel={() => setNaming(null)}
              onSave={(name) => {
                const mode = naming.mode;
                setNaming(null);
                void (mode === 'rename' ? rename(name) : saveNew(name, definition));
              }}
            />
          ) : saved === null ? (
            <button type="button" onClick={() => setNaming({ mode: 'new', text: '' })}>
              Save as report
            </button>
          ) : (
            <>
              <button type="button" onClick={() => setNaming({ mode: 'new', text: `${saved.name} copy` })}>
                Save as new…
              </button>
              <button type="button" onClick={() => setNaming({ mode: 'rename', text: saved.name })}>
                Rename
              </button>
              <button type="button" disabled={!unsaved} onClick={() => void saveChanges()}>
                Save changes
              </button>
              {unsaved && (
                <button type="button" onClick={() => set(savedDefinition(saved))}>
                  Revert
                </button>
              )}
              <button type="button" onClick={() => void remove()}>
                Delete
              </button>
            </>
          )}
        </div>
      </header>
      <div class="no-print">
        <FilterBar definition={definition} settings={s} accounts={ctx.ledger.accounts} categories={categories} onChange={set} />
      </div>
      {error && (
        <p class="report-error">
          {error}
        </p>
      )}
      {body?.type === 'totals' && (
        <TotalsBody data={body.data} kind={s.kind} bySub={s.bySub} chart={s.chart} money={money} showChart={s.showChart} onPick={openDrill} />
      )}
      {body?.type === 'period' && (
        <PeriodBody
          data={body.data}
          kind={s.kind}
          money={money}
          showChart={s.showChart}
          onPick={openDrill}
          onChanged={(key) => showChanged(key, changed?.by ?? 'category')}
        />
      )}
      {body?.type === 'period' && changed && (
        <WhatChanged
          title={`${periodLabel(changed.key)} against the period before`}
          rows={changed.rows}
          by={changed.by}
          onBy={(by) => showChanged(changed.key, by)}
          money={money}
          onClose={() => setChanged(null)}
        />
      )}
      {body?.type === 'compare' && <CompareBody data={body.data} money={money} showChart={s.showChart} onPick={openDrill} />}
      {body?.type === 'payees' && <PayeesBody data={body.data} money={money} showChart={s.showChart} />}
      {body?.type === 'later' && <p class="muted">This report is not part of this build yet.</p>}
      {body?.type === 'self' && s.kind === 'net_worth' && (
        <NetWorthBody {...bodyProps} step={s.step} byAccount={s.nwChart === 'stacked'} />
      )}
      {body?.type === 'self' && s.kind === 'custom' && (
        <CustomBody
          {...bodyProps}
          definition={definition}
          bySub={s.bySub}
          title={title}
          onNotice={ctx.setNotice}
          onChange={set}
          onDrill={(request, saveAs) => {
            setDrillSave(saveAs);
            setDrill(request);
          }}
        />
      )}
      {body?.type === 'self' && s.kind === 'currencies' && (
        <CurrenciesBody
          accounts={ctx.ledger.accounts}
          picked={s.accounts}
          includeSeparate={s.includeSeparate}
          homeCode={ctx.ledger.status?.home_currency ?? ''}
          homeSymbol={ctx.ledger.status?.home_symbol ?? ''}
          money={money}
          cents={cents}
        />
      )}
      {body?.type === 'self' && s.kind === 'portfolio' && (
        <PortfolioBody
          {...bodyProps}
          step={s.step}
          homeCode={ctx.ledger.status?.home_currency ?? ''}
          onSecurityChanged={() => setBodyRefresh((n) => n + 1)}
        />
      )}
      {drill && (
        <DrillDialog
          request={drill}
          digits={digits}
          cents={cents}
          onClose={() => setDrill(null)}
          onOpen={(accountId, transactionId) => {
            setDrill(null);
            ctx.jump(accountId, transactionId);
          }}
          onSaveAsReport={saveDrill}
        />
      )}
    </div>
  );
}

/** The commands of one kind, in parallel; the body they make. */
async function load(kind: string, period: string, filter: ReportFilter, range: { from: string | null; to: string | null }): Promise<Body> {
  if (kind === 'spending' || kind === 'income_expense') {
    const [totals, tree] = await Promise.all([
      invoke<{ id: string; kind: string }[]>('report_categories', { filter: asArgs(filter) }),
      invoke<CategoryNode[]>('report_category_tree', { filter: asArgs(filter) }),
    ]);
    // The totals name the categories that "What changed" by account narrows to.
    if (period === 'total') return { type: 'totals', data: { tree } };
    const grid = await invoke<ReportGrid>('report_grid', { filter: asArgs(filter), rows: 'category', columns: period, subcategories: true });
    return { type: 'period', data: { grid }, totals };
  }
  if (kind === 'compare') {
    const before = { ...filter, ...compareRange(range) };
    const [, now, , earlier] = await Promise.all([
      invoke('report_categories', { filter: asArgs(filter) }),
      invoke<CategoryNode[]>('report_category_tree', { filter: asArgs(filter) }),
      invoke('report_categories', { filter: asArgs(before) }),
      invoke<CategoryNode[]>('report_category_tree', { filter: asArgs(before) }),
    ]);
    return { type: 'compare', data: { now, before: earlier } };
  }
  if (kind === 'payees') {
    return { type: 'payees', data: await invoke<PayeeTotal[]>('report_payees', { filter: asArgs(filter), limit: 40 }) };
  }
  return { type: 'later' };
}

/** The grid column kind of a column key. */
function keyKind(key: string): string {
  if (/^\d{4}-\d{2}$/.test(key)) return 'month';
  if (/^\d{4}-Q\d$/.test(key)) return 'quarter';
  return 'year';
}

function rangeText(r: { from: string | null; to: string | null }): string {
  if (r.from === null && r.to === null) return 'All dates';
  return `${r.from ? shortDate(r.from) : '…'} to ${r.to ? shortDate(r.to) : 'today'}`;
}
