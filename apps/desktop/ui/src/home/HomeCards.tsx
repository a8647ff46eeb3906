/**
 * The Home view's report cards: this month's income and spending against a chosen basis, with the
 * spending by top-level category, and this month's change of net worth with a line of the last
 * twelve months; each opens its report. A failed answer leaves its figure out; nothing is raised.
 */
import { useEffect, useState } from 'preact/hooks';
import './home.css';
import { readSetting, writeSetting } from '../frame/storage';
import { formatAmount } from '../frame/text';
import { HomeInvestments } from '../alloc/HomeInvestments';
import { LineChart, valueTicksOf } from '../lib/chart';
import { errorText, invoke } from '../lib/invoke';
import { useHomeDigits } from '../lib/useHomeDigits';
import { DrillDialog, type DrillRequest } from '../reports/Drill';
import type { ReportFilter } from '../reports/logic';
import { todayIso } from '../register/logic';
import type { ScreenContext } from '../views/context';
import {
  MONTH_NAMES,
  averageSummary,
  barDifference,
  basisMonths,
  basisName,
  basisOption,
  budgetSummary,
  categoryBars,
  changePercent,
  monthSummary,
  netWorthHeadline,
  type CategoryBar,
  type CategoryTotal,
  type MonthSummary,
  type NetPoint,
} from './logic';

const BASIS_KEY = 'tessary.home.compareMonths';
type Args = Record<string, never>;

/** The filter of both cards over a range. */
function cardFilter(from: string, to: string, categories: string[] = []): ReportFilter {
  return { from, to, account_ids: [], category_ids: categories, exact_categories: false, exclude_category_ids: [], payee: null, include_separate: false };
}

function categories(from: string, to: string): Promise<MonthSummary> {
  return invoke<CategoryTotal[]>('report_categories', { filter: cardFilter(from, to) as unknown as Args }).then(monthSummary);
}

/** The two cards side by side in the Home view's grid. */
export function HomeCards({ ctx }: { ctx: ScreenContext }) {
  const digits = useHomeDigits(ctx.ledger.status?.home_currency ?? null) ?? 2;
  const money = (n: number) => formatAmount(n, digits, ctx.cents);
  const [kept, setKept] = useState<number | null>(null);
  return (
    <>
      <IncomeExpenseCard ctx={ctx} money={money} digits={digits} onKept={setKept} />
      <NetWorthCard ctx={ctx} money={money} kept={kept} />
      <HomeInvestments ctx={ctx} money={money} />
    </>
  );
}

function IncomeExpenseCard({ ctx, money, digits, onKept }: {
  ctx: ScreenContext;
  money: (n: number) => string;
  digits: number;
  onKept: (kept: number | null) => void;
}) {
  const today = todayIso();
  const monthStart = `${today.slice(0, 7)}-01`;
  const [basis, setBasis] = useState<number>(() => readSetting<number>(BASIS_KEY, 0));
  const [now, setNow] = useState<MonthSummary | null>(null);
  const [base, setBase] = useState<MonthSummary | null>(null);
  const [drill, setDrill] = useState<DrillRequest | null>(null);

  useEffect(() => {
    let live = true;
    categories(monthStart, today)
      .then((s) => {
        if (!live) return;
        setNow(s);
        onKept(s.earned - s.spent);
      })
      .catch(() => live && setNow(null));
    return () => {
      live = false;
    };
  }, [ctx.refreshKey]);

  useEffect(() => {
    let live = true;
    writeSetting(BASIS_KEY, basis);
    setBase(null);
    const answer =
      basis === -1
        ? invoke<{ lines: Parameters<typeof budgetSummary>[0] }>('budget_month', { month: today.slice(0, 7) }).then((m) => budgetSummary(m.lines))
        : Promise.all(basisMonths(today, basis).map((r) => categories(r.from, r.to))).then(averageSummary);
    answer.then((s) => live && setBase(s)).catch(() => live && setBase(null));
    return () => {
      live = false;
    };
  }, [basis, ctx.refreshKey]);

  const name = basisName(today, basis);
  const bars = now ? categoryBars(now, base) : [];
  const top = Math.max(1, ...bars.flatMap((b) => [b.now, b.basis]));
  const change = (value: number, against: number | undefined, goodWhenUp: boolean) => {
    const pct = changePercent(value, against ?? null);
    if (pct === null) return null;
    const good = goodWhenUp ? pct >= 0 : pct <= 0;
    return (
      <span class={good ? 'good' : 'bad'}>
        {' '}
        {pct > 0 ? '+' : ''}
        {pct}% on {name}
      </span>
    );
  };
  const openBar = (bar: CategoryBar) => {
    if (bar.rest) return;
    const months = basisMonths(today, basis);
    const filterOf = (from: string, to: string) => ({ ...cardFilter(from, to, bar.ids), exact_categories: true });
    if (bar.now > 0 || basis === -1 || months.length === 0) {
      const text = bar.now > 0 ? 'so far' : `nothing yet in ${MONTH_NAMES[Number(today.slice(5, 7)) - 1]}`;
      setDrill({ title: `${bar.name} · ${text}`, period: `${monthStart} to ${today}`, amount: bar.now, filter: filterOf(monthStart, today), category: null });
      return;
    }
    // Each comparison month over its own days, the rows put together.
    const [first, ...rest] = months;
    const days = `days 1 to ${Number(today.slice(8))}`;
    const named = months.length === 1 ? `${MONTH_NAMES[Number(first.from.slice(5, 7)) - 1]} ${first.from.slice(0, 4)}` : `the last ${months.length} months`;
    setDrill({
      title: `${bar.name} · nothing yet in ${MONTH_NAMES[Number(today.slice(5, 7)) - 1]}`,
      period: `${named}, ${days}`,
      amount: bar.basis * months.length,
      filter: filterOf(first.from, first.to),
      more: rest.map((m) => filterOf(m.from, m.to)),
      category: null,
    });
  };
  const kept = now ? now.earned - now.spent : null;
  return (
    <section class="home-card" aria-label="Income and spending">
      <header>
        <h2>
          <button type="button" class="link" onClick={() => ctx.selectReport({ kind: 'income_expense' })}>
            {MONTH_NAMES[Number(today.slice(5, 7)) - 1]} so far
          </button>
        </h2>
        <label class="muted">
          against{' '}
          <select aria-label="Compare with" value={String(basis)} onChange={(e) => setBasis(Number(e.currentTarget.value))}>
            {[0, -1, ...Array.from({ length: 24 }, (_, i) => i + 1)].map((b) => (
              <option key={b} value={String(b)}>
                {basisOption(today, b)}
              </option>
            ))}
          </select>
        </label>
      </header>
      <dl class="home-figures">
        <div>
          <dt>Earned</dt>
          <dd>
            {now ? money(now.earned) : '...'}
            {now && change(now.earned, base?.earned, true)}
          </dd>
        </div>
        <div>
          <dt>Spent</dt>
          <dd>
            {now ? money(now.spent) : '...'}
            {now && change(now.spent, base?.spent, false)}
          </dd>
        </div>
        <div>
          <dt>Kept</dt>
          <dd>
            {kept === null ? '...' : money(kept)}
            {now && now.earned > 0 && kept !== null && <span class="muted"> {Math.round((kept / now.earned) * 100)}% of earned</span>}
          </dd>
        </div>
      </dl>
      {now && bars.length === 0 && <p class="muted">Nothing spent yet this month.</p>}
      <ul class="home-bars">
        {bars.map((b) => {
          const diff = barDifference(b.now, b.basis);
          return (
            <li key={b.name} class={b.rest ? '' : 'pick'} onClick={() => openBar(b)}>
              <span class="home-bar-name">{b.name}</span>
              <span class="home-bar">
                <span class="home-bar-fill" style={{ width: `${(Math.max(b.now, 0) / top) * 100}%` }} />
                {base && <span class="home-bar-mark" style={{ left: `${(Math.max(b.basis, 0) / top) * 100}%` }} />}
              </span>
              <span class="home-bar-figure">
                {money(b.now)}
                {base && <span class="muted"> {diff.same ? 'about the same' : `${diff.by > 0 ? '+' : ''}${money(diff.by)}`}</span>}
              </span>
            </li>
          );
        })}
      </ul>
      {drill && (
        <DrillDialog
          request={drill}
          digits={digits}
          cents={ctx.cents}
          onClose={() => setDrill(null)}
          onOpen={(accountId, transactionId) => {
            setDrill(null);
            ctx.jump(accountId, transactionId);
          }}
          onSaveAsReport={() => Promise.resolve()}
        />
      )}
    </section>
  );
}

function NetWorthCard({ ctx, money, kept }: { ctx: ScreenContext; money: (n: number) => string; kept: number | null }) {
  const today = todayIso();
  const [points, setPoints] = useState<NetPoint[] | null>(null);
  const current = ctx.ledger.accounts.filter((a) => !a.separate && !a.closed && a.error === null).reduce((s, a) => s + a.home_balance, 0);

  useEffect(() => {
    let live = true;
    const [y, m] = today.split('-').map(Number);
    const from = `${y - 1}-${String(m).padStart(2, '0')}-01`;
    invoke<NetPoint[]>('report_net_worth', { filter: cardFilter(from, today) as unknown as Args, stepMonths: 1 })
      .then((p) => live && setPoints(p))
      .catch((e) => {
        // The card falls back to the current total alone.
        void errorText(e);
        if (live) setPoints(null);
      });
    return () => {
      live = false;
    };
  }, [ctx.refreshKey]);

  const headline = points ? netWorthHeadline(points, current, today) : null;
  const line = [...(points ?? []).filter((p) => p.date < today).map((p) => ({ date: p.date, value: p.net })), { date: today, value: current }];
  const values = line.map((p) => p.value);
  const ticks = valueTicksOf(Math.min(...values), Math.max(...values));
  return (
    <section class="home-card" aria-label="Net worth">
      <header>
        <h2>
          <button type="button" class="link" onClick={() => ctx.selectReport({ kind: 'net_worth' })}>
            {headline?.title ?? 'Net worth'}
          </button>
        </h2>
      </header>
      {headline ? (
        <p class="home-net">
          {headline.change >= 0 ? 'grew' : 'fell'} <strong>{money(Math.abs(headline.change))}</strong>
          {headline.base !== 0 && <span> ({((headline.change / Math.abs(headline.base)) * 100).toFixed(1)}%)</span>} to{' '}
          <strong>{money(current)}</strong>
          {headline.withKept && kept !== null && (
            <span class="muted home-net-split">
              {' '}
              · {money(kept)} kept from what came in, {money(headline.change - kept)} from markets and everything else
            </span>
          )}
        </p>
      ) : (
        <p class="home-net">
          <strong>{money(current)}</strong>
        </p>
      )}
      {line.length >= 2 && (
        <>
          <LineChart
            series={[{ key: 'net', label: 'Net worth', tone: 'accent', points: line }]}
            axisDates={line.map((p) => p.date)}
            top={ticks.top}
            bottom={ticks.bottom}
            valueTicks={[]}
            valueLabel={money}
            dateTicks={() => []}
            width={360}
            height={80}
            margin={{ left: 4, right: 4, top: 4, bottom: 4 }}
            ariaLabel="Net worth, last 12 months"
          />
          <p class="muted home-caption">last 12 months</p>
        </>
      )}
    </section>
  );
}
