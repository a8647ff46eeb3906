/** Year mode of the Budget view: each line's spending and budget in each begun month. */
import type { BudgetYear } from './budget';
import { SHORT_MONTHS, yearCells } from './logic';

interface Props {
  year: BudgetYear;
  fmt: (n: number) => string;
}

export function YearMode({ year, fmt }: Props) {
  return (
    <div class="budget-year">
      <table class="budget-year-table" aria-label="Year">
        <thead>
          <tr>
            <th>Category</th>
            {SHORT_MONTHS.map((m) => (
              <th key={m} class="num">
                {m}
              </th>
            ))}
            <th class="num" title="The months with a budget: spent against their budgets. With none, the year so far">
              Budgeted months
            </th>
          </tr>
        </thead>
        <tbody>
          {year.lines.map((line) => {
            const { cells, total } = yearCells(line, year.months);
            const name = line.path.split(':').pop() ?? line.path;
            return (
              <tr key={line.category_id} class={line.depth > 0 ? 'sub-row' : undefined}>
                <td style={{ paddingLeft: `${6 + line.depth * 16}px` }}>
                  {name}
                  {line.kind === 'income' ? ' · income' : ''}
                </td>
                {cells.map((c, i) =>
                  c.empty ? (
                    <td key={i} />
                  ) : (
                    <td
                      key={i}
                      class={`num${c.over ? ' over' : ''}`}
                      title={c.budget !== null ? `${fmt(c.spent)} of ${fmt(c.budget)}` : `${fmt(c.spent)}, no budget`}
                    >
                      <div>{c.spent !== 0 ? fmt(c.spent) : ''}</div>
                      {c.budget !== null && <div class="muted">{fmt(c.budget)}</div>}
                    </td>
                  ),
                )}
                <td class={`num${total.over ? ' over' : ''}`}>
                  <div>{fmt(total.spent)}</div>
                  {total.budget !== null && <div class="muted">{fmt(total.budget)}</div>}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p class="muted">
        Each cell: spent (income: received), with the budget under it. Red: spending over the budget. The last column counts
        only the months that had a budget.
      </p>
    </div>
  );
}
