/** The sidebar's list of built-in and saved reports in the reports view. */
import type { ScreenContext } from './context';
import { orderedKinds } from './reports';

interface ReportListProps {
  ctx: ScreenContext;
}

export function ReportList({ ctx }: ReportListProps) {
  const { savedReports, reportOrder } = ctx.ledger;
  const current = ctx.savedReport?.id ?? null;
  return (
    <nav class="report-list" aria-label="Reports">
      <h2 class="list-heading">Reports</h2>
      <ul role="list">
        {orderedKinds(reportOrder.builtin).map((kind) => (
          <li key={kind.key}>
            <button
              type="button"
              class={`row-button${current === null && ctx.report.kind === kind.key ? ' on' : ''}`}
              title={kind.hint}
              onClick={() => ctx.selectReport({ kind: kind.key })}
            >
              {kind.name}
            </button>
          </li>
        ))}
      </ul>
      {savedReports.length > 0 && (
        <>
          <h2 class="list-heading">Saved</h2>
          <ul role="list">
            {savedReports.map((report) => (
              <li key={report.id}>
                <button
                  type="button"
                  class={`row-button${current === report.id ? ' on' : ''}`}
                  onClick={() => ctx.selectReport({ saved: report })}
                >
                  {report.name}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </nav>
  );
}
