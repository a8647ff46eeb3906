/**
 * The screen of an investment account: its register (cash, shares, the running cash balance),
 * the holdings panel, the closed trades, and the security panel of a security picked in either.
 * The register loads 200 rows at a time as they scroll into view; a reload after any change
 * fetches the holdings and the first page together, and only the latest reload is applied.
 */
import { WaitingPanel, useAccountReview } from '../online/WaitingPanel';
import { BrokerFigure } from '../online/BrokerFigure';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import type { AccountRow } from '../frame/types';
import { errorText, invoke } from '../lib/invoke';
import { announceLedgerChanged } from '../lib/ledgerEvents';
import { grouped } from '../frame/text';
import { buildFilter, nextSort, nextStatus, ROW_HEIGHT, showDateText, statusLetter } from '../register/logic';
import type { PageAnswer } from '../register/paging';
import { confirmUnreconcile, exportRowsCsv, freshFocus, indexOf, printCollected } from '../register/table';
import { reconciledNotice, rememberedCursor, useRegisterTable, useViewSettings } from '../register/table';
import { FilterChoices } from '../register/FilterChoices';
import { ReconcileView } from '../reconcile/ReconcileView';
import type { RegisterAccount } from '../register/RegisterView';
import {
  actionLabel,
  filterIsSet,
  INVEST_COLUMNS,
  investGridColumns,
  investCsv,
  memoCellText,
  moneyText,
  priceText,
  sharesText,
  type HoldingsAnswer,
  type InvestFilter,
  type InvestRow,
} from './logic';
import { HoldingsPanel } from './HoldingsPanel';
import { ClosedTrades } from './ClosedTrades';
import { useColumnWidths } from '../lib/columnWidths';
import { SecurityPanel } from './SecurityPanel';
import { investEditor } from './InvestEditor';
import { printInvestRows } from './print';
import { ExportMenu } from '../qif/RegisterMenus';
import { SearchList } from '../search/SearchList';
import './invest.css';

interface Props {
  ctx: ScreenContext;
  account: AccountRow;
}

export function InvestView({ ctx, account }: Props) {
  const digits = account.minor_units;
  const { query, typedQuery, setTypedQuery, view, setView, status, setStatus, sort, setSort, range, clear } = useViewSettings(
    account.id,
    'tessary.invest.sort',
  );
  const columns = useColumnWidths('tessary.invest.cols');

  const filter = useMemo<InvestFilter>(() => {
    const q = query.trim();
    return { from: range.from, to: range.to, query: q === '' ? null : q, status: status === 'any' ? null : status };
  }, [query, range.from, range.to, status]);
  // With the scope "All accounts" and a search text the list area searches every account.
  const searching = view.scope === 'all' && filter.query !== null;
  const searchFilter = useMemo(
    () => buildFilter({ query, range, sort: { key: 'date', desc: true }, status }),
    [query, range.from, range.to, status],
  );
  const settings = useRef({ filter, sort });
  settings.current = { filter, sort };
  const asked = () => ({
    accountId: account.id,
    sort: settings.current.sort.key,
    desc: settings.current.sort.desc,
    filter: settings.current.filter as unknown as Record<string, string | null>,
  });

  // ---- rows and holdings ----
  const [reconciling, setReconciling] = useState(false);
  const table = useRegisterTable<InvestRow>({
    accountId: account.id,
    fetch: (offset, limit) => invoke<PageAnswer<InvestRow>>('invest_register', { ...asked(), offset, limit }),
    firstHeight: 500,
    remeasure: [reconciling],
  });
  const { rows, redraw, list, cursor, setCursor, select } = table;
  const [holdings, setHoldings] = useState<HoldingsAnswer | null>(null);
  const reloads = useRef(0);
  const [tradesKey, setTradesKey] = useState(0);
  // The security whose panel is open; `closed` for a past holding, whose chart spans its trades.
  const [security, setSecurity] = useState<{ id: string; name: string; closed: boolean } | null>(null);

  /** Shows a transaction selected: its position under the current settings, its page loaded. */
  const locate = async (transactionId: string, middle: boolean) => {
    const generation = rows.generation;
    const n = await indexOf('invest_register_index', { ...asked(), transactionId });
    if (n === null || generation !== rows.generation) return;
    await table.bring(n, () => generation === rows.generation, middle);
  };

  /** Reads the holdings and the first page again; an older reload's answers are dropped. */
  const reload = async (keep: string | null) => {
    const mine = ++reloads.current;
    rows.reset();
    redraw();
    const [held] = await Promise.all([
      invoke<HoldingsAnswer>('holdings', { accountId: account.id }).catch(() => null),
      rows.ensure([0]),
    ]);
    if (mine !== reloads.current) return;
    if (held) setHoldings(held);
    setTradesKey((k) => k + 1);
    if (keep) void locate(keep, false);
  };

  // The first load: the transaction remembered for the account is shown again.
  const firstLoad = useRef(true);
  useEffect(() => {
    let keep: string | null = null;
    if (firstLoad.current) {
      firstLoad.current = false;
      keep = rememberedCursor(account.id);
    } else if (cursor !== null) {
      keep = rows.row(cursor)?.transaction_id ?? null;
    }
    setCursor(null);
    table.toTop();
    void reload(keep);
  }, [filter, sort.key, sort.desc]);

  useEffect(() => {
    if (ctx.refreshKey > 0) void reload(cursor === null ? null : (rows.row(cursor)?.transaction_id ?? null));
  }, [ctx.refreshKey]);

  // A request from another screen to show a transaction.
  useEffect(() => {
    const focus = freshFocus(ctx.focus);
    if (!focus) return;
    const cleared = query === '' && view.choice === 'all' && status === 'any';
    if (cleared) {
      void locate(focus.transactionId, true);
      return;
    }
    clear();
    setTimeout(() => void locate(focus.transactionId, true), 250);
  }, [ctx.focus?.stamp]);

  useEffect(() => {
    if (!reconciling) table.loadDrawn();
  });

  const review = useAccountReview(ctx, account.id);
  const afterChange = (keep: string | null) => {
    void reload(keep);
    announceLedgerChanged();
    ctx.changed();
  };

  // ---- acting on rows ----
  const cycleStatus = async (position: number, row: InvestRow) => {
    if (row.status === 'Reconciled' && !(await confirmUnreconcile())) return;
    const next = nextStatus(row.status);
    try {
      // The row's status is that of all its postings in the account together; a row that also
      // moved shares marks its share postings with its cash, or the mark would never show.
      let postings = [row.posting_id];
      if (row.quantity_e8 !== null || row.share_value !== 0) {
        const stored = await invoke<{ postings: { id: string; account_id: string }[] }>('transaction', {
          id: row.transaction_id,
        });
        postings = stored.postings.filter((p) => p.account_id === account.id).map((p) => p.id);
      }
      for (const postingId of postings) await invoke('set_status', { postingId, status: next });
      if (rows.row(position)?.transaction_id === row.transaction_id) rows.update(position, { ...row, status: next });
      redraw();
      announceLedgerChanged();
      ctx.changed();
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
  };

  const openEditor = async (transactionId: string | null, action?: string) => {
    const saved = await investEditor({ ctx, account, transactionId, action: action ?? 'Buy' });
    if (saved) afterChange(saved);
  };

  const exportCsv = () => exportRowsCsv(ctx, account.name, filter, table.collect, (collected) => investCsv(collected, digits));
  const print = () => printCollected(ctx, table.collect, (collected) => printInvestRows(account, collected));

  if (reconciling) {
    return (
      <ReconcileView
        ctx={ctx}
        account={account as RegisterAccount}
        homeCurrency={ctx.ledger.status?.home_currency ?? account.currency}
        cashOnly
        openEditor={async (transactionId) => {
          const saved = await investEditor({ ctx, account, transactionId, action: 'IntInc' });
          if (saved) ctx.changed();
          return saved !== null;
        }}
        close={(count) => {
          setReconciling(false);
          if (count !== null) ctx.setNotice(reconciledNotice(account.name, count));
          afterChange(null);
        }}
      />
    );
  }

  const byDate = sort.key === 'date';
  const [firstDrawn, endDrawn] = [table.first, table.end];
  return (
    <div class="invest-view">
      <header class="invest-head">
        <h1>{account.name}</h1>
        <BrokerFigure ctx={ctx} account={account} />
        <div class="invest-actions">
          <button type="button" class="primary" onClick={() => openEditor(null)}>
            New transaction
          </button>
          <button
            type="button"
            title="Reconcile the cash balance against the statement; the share legs of reconciled entries follow"
            onClick={() => setReconciling(true)}
          >
            Reconcile
          </button>
          <button type="button" onClick={print}>
            Print
          </button>
          <button type="button" onClick={exportCsv}>
            Export CSV
          </button>
          <ExportMenu account={account} exportQif={ctx.exportQif} />
        </div>
      </header>
      <WaitingPanel
        ctx={ctx}
        accountId={account.id}
        review={review}
        registerChanged={() => afterChange(null)}
        invest
      />
      <div class="invest-filter">
        <input
          type="search"
          aria-label="Search"
          placeholder="Search"
          value={typedQuery}
          onInput={(e) => setTypedQuery(e.currentTarget.value)}
        />
        <FilterChoices view={view} setView={setView} status={status} setStatus={setStatus} />
        {filterIsSet(filter) && !searching && rows.answered && <span class="invest-shown">{`${grouped(rows.length)} shown`}</span>}
      </div>
      <div class="invest-body">
        {searching ? (
          <SearchList
            filter={searchFilter}
            note="Click a result to open it in its register"
            open={(hit) => ctx.jump(hit.account_id, hit.row.transaction_id)}
            accounts={ctx.ledger.accounts}
          />
        ) : (
        <div class="invest-register" style={{ '--invest-cols': investGridColumns(columns.widthOf) }}>
          <div class="invest-grid invest-heads" role="row">
            {INVEST_COLUMNS.map((c) => (
              <span class="invest-head-cell">
                <button
                  type="button"
                  class={`invest-col-${c.key}${sort.key === c.sort ? ' sorted' : ''}`}
                  onClick={() => c.sort && setSort(nextSort(sort, c.sort))}
                >
                  {c.label}
                  {sort.key === c.sort ? (sort.desc ? ' ▼' : ' ▲') : ''}
                </button>
                {columns.grip(c.key, c.label, c.width)}
              </span>
            ))}
          </div>
          <div
            class="invest-list"
            ref={list}
            tabIndex={0}
            onScroll={(e) => table.setScrollTop(e.currentTarget.scrollTop)}
            onKeyDown={(e) => {
              if (cursor === null) return;
              if (e.key === 'ArrowDown' && cursor + 1 < rows.length) {
                table.moveTo(cursor + 1);
                e.preventDefault();
              } else if (e.key === 'ArrowUp' && cursor > 0) {
                table.moveTo(cursor - 1);
                e.preventDefault();
              } else if (e.key === 'Enter') {
                const row = rows.row(cursor);
                if (row) void openEditor(row.transaction_id);
              }
            }}
          >
            <div style={{ height: `${rows.length * ROW_HEIGHT}px`, position: 'relative' }}>
              {Array.from({ length: endDrawn - firstDrawn }, (_, i) => {
                const position = firstDrawn + i;
                const style = { top: `${position * ROW_HEIGHT}px`, height: `${ROW_HEIGHT}px` };
                const row = rows.row(position);
                if (!row) return <div class="invest-grid invest-row placeholder" style={style} key={`p${position}`} />;
                return (
                  <Row
                    key={row.transaction_id}
                    row={row}
                    style={style}
                    digits={digits}
                    byDate={byDate}
                    selected={position === cursor}
                    onSelect={() => select(position)}
                    onOpen={() => openEditor(row.transaction_id)}
                    onStatus={() => cycleStatus(position, row)}
                    onSecurity={() => {
                      if (security && security.name === row.security) {
                        setSecurity(null);
                        return;
                      }
                      const held = holdings?.holdings.find((h) => h.security.name === row.security);
                      if (held) setSecurity({ id: held.security.id, name: held.security.name, closed: held.quantity_e8 === 0 });
                      else if (row.security)
                        void findSecurity(row.security).then((s) => s && setSecurity({ ...s, closed: true }));
                    }}
                    onAccount={(name) => {
                      const target = ctx.ledger.accounts.find((a) => a.name === name);
                      if (target) ctx.jump(target.id, row.transaction_id);
                    }}
                  />
                );
              })}
            </div>
          </div>
        </div>
        )}
        <aside class="invest-side">
          {security && (
            <SecurityPanel
              security={security}
              accountId={account.id}
              closed={security.closed}
              onClose={() => setSecurity(null)}
              onChanged={(next) => {
                setSecurity({ ...next, closed: security.closed });
                afterChange(null);
              }}
            />
          )}
          <HoldingsPanel
            holdings={holdings}
            digits={digits}
            selected={security?.id ?? null}
            onPick={(h) => {
              if (security?.id === h.security.id) {
                setSecurity(null);
                return;
              }
              setSecurity({ id: h.security.id, name: h.security.name, closed: h.quantity_e8 === 0 });
              if (h.opened_by) void locate(h.opened_by, true);
            }}
          />
          <ClosedTrades accountId={account.id} digits={digits} reloadKey={tradesKey} onJump={(tid) => void locate(tid, true)} />
        </aside>
      </div>
    </div>
  );
}

async function findSecurity(name: string): Promise<{ id: string; name: string } | null> {
  try {
    const all = await invoke<{ id: string; name: string }[]>('securities');
    return all.find((s) => s.name === name) ?? null;
  } catch {
    return null;
  }
}

interface RowProps {
  row: InvestRow;
  style: Record<string, string>;
  digits: number;
  byDate: boolean;
  selected: boolean;
  onSelect: () => void;
  onOpen: () => void;
  onStatus: () => void;
  onSecurity: () => void;
  onAccount: (name: string) => void;
}

/** One register row: its cells in column order. */
function Row({ row, style, digits, byDate, selected, onSelect, onOpen, onStatus, onSecurity, onAccount }: RowProps) {
  const action = actionLabel(row);
  const shares = sharesText(row);
  const transfer = row.other && row.other !== 'None' && 'Transfer' in row.other && row.action !== 'StkSplit' ? row.other.Transfer : null;
  return (
    <div
      class={`invest-grid invest-row${selected ? ' selected' : ''}`}
      role="row"
      style={style}
      data-transaction={row.transaction_id}
      onMouseDown={onSelect}
      onDblClick={onOpen}
    >
      <span class="invest-col-date">
        {showDateText(row.date)}
        {row.flagged && <span class="flag-mark" title="Flagged" aria-label="Flagged">⚑</span>}
      </span>
      <span class="invest-col-action" title={action.title ?? undefined}>
        {action.label}
      </span>
      <span class="invest-col-security">
        {row.security && (
          <a
            href="#"
            title={`Price chart and this account's fills for ${row.security}`}
            onClick={(e) => (e.preventDefault(), onSecurity())}
          >
            {row.security}
          </a>
        )}
      </span>
      <span class="invest-col-symbol">{row.symbol ?? ''}</span>
      <span class={`invest-col-shares num${row.quantity_e8 !== null && row.quantity_e8 < 0 && !shares.includes(':') ? ' negative' : ''}`}>
        {shares}
      </span>
      <span class="invest-col-price num">{priceText(row.price_e6)}</span>
      <span class="invest-col-memo">
        {memoCellText(row)}
        {transfer && (
          <button type="button" class="link-button" title={`Open ${transfer}`} onClick={() => onAccount(transfer)}>
            ↗
          </button>
        )}
      </span>
      <span class="invest-col-status">
        <button type="button" class="clr-button" aria-label="Clr" onClick={onStatus}>
          {statusLetter(row.status)}
        </button>
      </span>
      <span class={`invest-col-cash num${row.cash < 0 ? ' negative' : ''}`}>{moneyText(row.cash, digits, true)}</span>
      <span class={`invest-col-balance num${row.cash_balance < 0 ? ' negative' : ''}`}>
        {byDate ? moneyText(row.cash_balance, digits) : ''}
      </span>
    </div>
  );
}
