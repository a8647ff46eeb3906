/**
 * The planner block "Asset mix and rebalancing": how the counted money splits into stocks, bonds,
 * cash and other against the target, the target editor, the suggested moves by account and the
 * holdings with their class pickers. The host (the retirement planner) hands it the fold state and
 * its chevron, the move buttons, the money display and a reload key.
 */
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import './alloc.css';
import { readSetting, writeSetting } from '../frame/storage';
import { DonutChart } from '../lib/chart';
import { errorText, invoke, type JsonValue } from '../lib/invoke';
import { Table, type Column } from '../lib/Table';
import { ClassPicker } from './ClassPicker';
import { TargetEditor } from './TargetEditor';
import {
  classLabel,
  explanation,
  mixKind,
  moveGroups,
  moveVerb,
  outsideBand,
  pctText,
  titleSummary,
  type AllocationCash,
  type AllocationClass,
  type AllocationLine,
  type AllocationView,
  type Mix,
  type Target,
} from './logic';

const HOLDINGS_KEY = 'tessary.alloc.holdings';

type Row = { line: AllocationLine; cash?: undefined } | { cash: AllocationCash; line?: undefined };

/**
 * @param money shows a home-currency amount
 * @param reloadKey the block loads again whenever it changes
 * @param folded whether only the title line shows
 * @param onFold folds or unfolds the block
 * @param moveButtons the host's buttons that move the block, after the title
 */
export function AllocationBlock({ money, reloadKey, folded, onFold, moveButtons }: {
  money: (n: number) => string;
  reloadKey: string;
  folded: boolean;
  onFold: () => void;
  moveButtons?: ComponentChildren;
}) {
  const [view, setView] = useState<AllocationView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [showHoldings, setShowHoldings] = useState<boolean>(() => readSetting<boolean>(HOLDINGS_KEY, false));
  const [loads, setLoads] = useState(0);

  useEffect(() => {
    let live = true;
    invoke<AllocationView>('allocation')
      .then((v) => {
        if (!live) return;
        setView(v);
        setError(null);
      })
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [reloadKey, loads]);

  const change = (command: string, args: Record<string, JsonValue>) => {
    invoke(command, args)
      .then(() => setLoads((n) => n + 1))
      .catch((e) => setError(errorText(e)));
  };
  const saveTarget = (keys: Partial<Target>) => {
    if (view) change('set_allocation_target', { target: { ...view.target, ...keys } as unknown as JsonValue });
  };
  const saveMix = (row: Row, mix: Mix | null) => {
    const m = mix as unknown as JsonValue;
    if (row.line) change('set_security_mix', { securityId: row.line.security_id, mix: m });
    else change('set_account_mix', { accountId: row.cash.account_id, mix: m });
  };
  const flipHoldings = () => {
    writeSetting(HOLDINGS_KEY, !showHoldings);
    setShowHoldings(!showHoldings);
  };

  const summary = view ? titleSummary(view) : null;
  return (
    <section class="alloc-block" id="alloc-block" aria-label="Asset mix and rebalancing">
      <header class="alloc-title">
        <button type="button" class="link alloc-fold" title="Click to fold or unfold" onClick={onFold}>
          <span class="alloc-chevron">{folded ? '▸' : '▾'}</span> Asset mix and rebalancing
        </button>
        {summary && <span class={view && !view.within_band ? 'alloc-summary alloc-off' : 'alloc-summary muted'}> {summary}</span>}
        {moveButtons}
      </header>
      {error && (
        <p class="alloc-error" role="alert" onClick={() => setError(null)}>
          {error}
        </p>
      )}
      {!folded && !view && !error && <p class="muted">Adding up the holdings…</p>}
      {!folded && view && (
        <div class="alloc-body">
          <p class="muted">{explanation(view, money)}</p>
          {view.total <= 0 ? (
            <p>No investment money to allocate yet.</p>
          ) : (
            <div class="alloc-classes">
              <DonutChart
                values={view.classes.filter((c) => c.value > 0).map((c) => ({ label: classLabel(c.class), value: c.value }))}
                valueLabel={money}
                ariaLabel="Asset mix"
                size={160}
              />
              <ClassesTable view={view} money={money} />
            </div>
          )}
          <TargetEditor view={view} onSave={saveTarget} />
          {view.total > 0 && <Moves view={view} money={money} />}
          {(view.lines.length > 0 || view.cash.length > 0) && (
            <p>
              <button type="button" class="link" onClick={flipHoldings}>
                {showHoldings ? 'Hide holdings' : `Show holdings (${view.lines.length})`}
              </button>
            </p>
          )}
          {showHoldings && <Holdings view={view} money={money} onMix={saveMix} />}
        </div>
      )}
    </section>
  );
}

function ClassesTable({ view, money }: { view: AllocationView; money: (n: number) => string }) {
  const rows = view.classes.filter((c) => c.value !== 0 || c.target_bps !== 0);
  const gapClass = (c: AllocationClass) => (!outsideBand(view, c) ? 'muted' : c.gap > 0 ? 'good' : c.gap < 0 ? 'bad' : 'muted');
  const columns: Column<AllocationClass>[] = [
    { key: 'class', label: 'Class', min: 90, max: 200, initial: 110, render: (c) => classLabel(c.class), sortValue: (c) => c.class },
    { key: 'value', label: 'Now', min: 100, max: 200, initial: 120, align: 'right', render: (c) => money(c.value), sortValue: (c) => c.value },
    { key: 'pct', label: '%', min: 60, max: 100, initial: 66, align: 'right', cellClass: 'alloc-strong', render: (c) => pctText(c.pct_bps), sortValue: (c) => c.pct_bps },
    { key: 'target', label: 'Target', min: 100, max: 200, initial: 120, align: 'right', cellClass: 'muted', render: (c) => money(c.target_value), sortValue: (c) => c.target_value },
    { key: 'target_pct', label: '%', min: 60, max: 100, initial: 66, align: 'right', cellClass: 'muted', render: (c) => pctText(c.target_bps), sortValue: (c) => c.target_bps },
    {
      key: 'gap',
      label: 'Gap',
      hint: 'Target minus now: positive is money to add to the class, negative money to take out',
      min: 100,
      max: 200,
      initial: 120,
      align: 'right',
      cellClass: gapClass,
      render: (c) => (c.gap === 0 ? '—' : `${c.gap > 0 ? '+' : ''}${money(c.gap)}`),
      sortValue: (c) => c.gap,
    },
  ];
  return (
    <Table
      columns={columns}
      rows={rows}
      rowKey={(c) => c.class}
      defaultSort={{ key: 'value', desc: true }}
      storageKey="tessary.alloc.classes.cols"
      emptyText=""
      label="Classes"
      footer={[<strong key="t">Total</strong>, <strong key="v">{money(view.total)}</strong>]}
    />
  );
}

function Moves({ view, money }: { view: AllocationView; money: (n: number) => string }) {
  return (
    <div class="alloc-moves">
      <h3>Suggested moves</h3>
      {view.within_band ? (
        <p>Every class is within {Math.round(view.target.band_bps / 100)} points of its target. Nothing to do.</p>
      ) : (
        <>
          <p class="muted">
            Rough amounts, each inside one account so no money has to move between accounts. Sales are placed in retirement accounts first, where
            they carry no tax bill.
          </p>
          {moveGroups(view.moves).map((g) => (
            <div class="alloc-move-group" key={g.account_id}>
              <p>
                In <strong>{g.account_name}</strong>{' '}
                <span class="muted">{g.sheltered ? '· retirement account, no tax on a sale' : '· taxable, a sale may realize a gain'}</span>
              </p>
              <ul>
                {g.moves.map((m, i) => (
                  <li key={i} class="alloc-move">
                    <span class={m.sell ? 'alloc-sell' : 'alloc-buy'}>{moveVerb(m)}</span> about <strong>{money(m.amount)}</strong>
                    {m.sell && m.class === 'cash' ? ' of the cash' : ` of ${m.class}`}
                    {m.security_name !== null && <span class="muted">{m.sell ? ' · ' : ' · add to '}{m.security_name}</span>}
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </>
      )}
    </div>
  );
}

function Holdings({ view, money, onMix }: { view: AllocationView; money: (n: number) => string; onMix: (row: Row, mix: Mix | null) => void }) {
  const rows: Row[] = [...view.lines.map((line) => ({ line })), ...view.cash.map((cash) => ({ cash }))];
  const valueOf = (r: Row) => (r.line ? r.line.value : r.cash.value);
  const mixOf = (r: Row) => (r.line ? r.line.mix : r.cash.mix);
  const columns: Column<Row>[] = [
    {
      key: 'name',
      label: 'Holding',
      min: 140,
      max: 500,
      initial: 260,
      render: (r) =>
        r.line ? (
          <span title={r.line.kind ?? undefined}>
            {r.line.name}
            {r.line.symbol && r.line.symbol.toLowerCase() !== r.line.name.toLowerCase() && <span class="muted"> {r.line.symbol}</span>}
            {r.line.unpriced && (
              <span class="muted" title="No price known: carried at cost">
                {' '}
                · at cost
              </span>
            )}
          </span>
        ) : (
          <span title="The account's balance outside its holdings. A fund that shows as one balance (a provident or pension fund) can be given its real mix here.">
            {r.cash.kind === 'brokerage' || r.cash.kind === 'retirement' ? 'Cash in ' : 'Balance of '}
            {r.cash.account_name}
          </span>
        ),
      sortValue: (r) => (r.line ? r.line.name : r.cash.account_name).toLowerCase(),
    },
    {
      key: 'class',
      label: 'Class',
      hint: 'What the holding counts as. A guess from its name and kind until you set it.',
      min: 180,
      max: 400,
      initial: 250,
      render: (r) => (
        <ClassPicker
          mix={mixOf(r)}
          chosen={r.line ? r.line.chosen : r.cash.chosen}
          label={r.line ? r.line.name : r.cash.account_name}
          onSave={(mix) => onMix(r, mix)}
        />
      ),
      sortValue: (r) => mixKind(mixOf(r)),
    },
    { key: 'value', label: 'Value', min: 100, max: 200, initial: 120, align: 'right', render: (r) => money(valueOf(r)), sortValue: valueOf },
    {
      key: 'pct',
      label: '%',
      min: 60,
      max: 100,
      initial: 66,
      align: 'right',
      cellClass: 'muted',
      render: (r) => (view.total > 0 ? pctText(Math.round((valueOf(r) * 10000) / view.total)) : ''),
      sortValue: valueOf,
    },
    {
      key: 'held',
      label: 'Held in',
      min: 120,
      max: 600,
      initial: 220,
      cellClass: 'muted',
      render: (r) => (r.line ? r.line.accounts.map((a) => `${a.account_name} ${money(a.value)}`).join(' · ') : ''),
      sortValue: (r) => (r.line ? r.line.accounts[0]?.account_name ?? '' : ''),
    },
  ];
  return (
    <Table
      columns={columns}
      rows={rows}
      rowKey={(r) => (r.line ? r.line.security_id : `cash:${r.cash.account_id}`)}
      rowClass={(r) => (r.cash ? 'alloc-cash-row' : '')}
      defaultSort={{ key: 'value', desc: true }}
      storageKey="tessary.alloc.lines.cols"
      emptyText=""
      label="Holdings"
    />
  );
}
