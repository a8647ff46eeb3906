/**
 * The plan card: the schedule as agreed or from today's balance, with the months the register
 * recorded beside the agreed plan. The next payment (the first dated today or later) is
 * highlighted, earlier rows dimmed; "today" is the local date, as for the commands.
 */
import { useState } from 'preact/hooks';
import { formatAmount } from '../frame/text';
import { shortDate } from '../bills/format';
import { Table, type Column } from '../lib/Table';
import { rateText, recordedMonths, type LoanView, type ScheduleRow } from './logic';

interface Props {
  view: LoanView;
  digits: number;
  /** Today's local date, "YYYY-MM-DD". */
  today: string;
}

export function PlanCard({ view, digits, today }: Props) {
  const [scope, setScope] = useState<'today' | 'agreed'>(view.projection ? 'today' : 'agreed');
  const schedule = (scope === 'today' ? view.projection : null) ?? view.plan;
  if (!schedule) return null;
  const money = (n: number) => formatAmount(n, digits);
  const months = recordedMonths(view.actual);
  const showRecorded = scope === 'agreed' && months.size > 0;
  const next = schedule.rows.find((r) => r.date >= today);

  const recorded = (key: 'principal' | 'interest' | 'balance', label: string, own?: (r: ScheduleRow) => number): Column<ScheduleRow> => ({
    key: `rec_${key}`,
    label,
    hint: 'What the register recorded that month',
    min: 100,
    max: 200,
    initial: 120,
    align: 'right',
    cellClass: (r) => {
      const m = months.get(r.date.slice(0, 7));
      return m && own && m[key] !== own(r) ? 'differs' : '';
    },
    render: (r) => {
      const m = months.get(r.date.slice(0, 7));
      return m ? money(m[key]) : '';
    },
    sortValue: (r) => months.get(r.date.slice(0, 7))?.[key] ?? 0,
  });
  const columns: Column<ScheduleRow>[] = [
    { key: 'n', label: '#', min: 40, max: 80, initial: 48, align: 'right', cellClass: 'muted', render: (r) => r.n, sortValue: (r) => r.n },
    { key: 'date', label: 'Date', min: 80, max: 140, initial: 96, render: (r) => shortDate(r.date), sortValue: (r) => r.date },
    { key: 'rate', label: 'Rate', min: 60, max: 120, initial: 72, align: 'right', cellClass: 'muted', render: (r) => rateText(r.rate_e6), sortValue: (r) => r.rate_e6 },
    { key: 'principal', label: 'Principal', min: 90, max: 180, initial: 110, align: 'right', render: (r) => money(r.principal), sortValue: (r) => r.principal },
    { key: 'interest', label: 'Interest', min: 90, max: 180, initial: 110, align: 'right', render: (r) => money(r.interest), sortValue: (r) => r.interest },
    { key: 'extra', label: 'Extra', min: 70, max: 180, initial: 90, align: 'right', render: (r) => (r.extra === 0 ? '' : money(r.extra)), sortValue: (r) => r.extra },
    { key: 'balance', label: 'Balance', min: 100, max: 200, initial: 120, align: 'right', render: (r) => money(r.balance), sortValue: (r) => r.balance },
  ];
  if (showRecorded) {
    columns.push(
      recorded('principal', 'Recorded principal', (r) => r.principal),
      recorded('interest', 'Recorded interest', (r) => r.interest),
      recorded('balance', 'Recorded balance'),
    );
  }
  return (
    <div class="loan-card" aria-label="Payment plan">
      <div class="loan-card-head">
        <span class="toggles">
          <button type="button" class={scope === 'agreed' ? 'toggle on' : 'toggle'} onClick={() => setScope('agreed')}>
            As agreed
          </button>
          <button
            type="button"
            class={scope === 'today' ? 'toggle on' : 'toggle'}
            disabled={!view.projection}
            title={view.projection ? "From today's balance" : 'Nothing is owed'}
            onClick={() => setScope('today')}
          >
            From today
          </button>
        </span>
        <span class="muted">
          {`${schedule.rows.length} payments · interest ${money(schedule.total_interest)} · `}
          {schedule.payoff_date ? `paid off ${shortDate(schedule.payoff_date)}` : 'never paid off'}
        </span>
      </div>
      <Table
        columns={columns}
        rows={schedule.rows}
        rowKey={(r) => `${r.n}:${r.date}`}
        rowClass={(r) => (r === next ? 'next-row' : r.date < today ? 'past-row' : '')}
        defaultSort={{ key: 'n', desc: false }}
        storageKey="tessary.loan.plan.cols"
        emptyText="No payments."
        label="Plan"
      />
    </div>
  );
}
