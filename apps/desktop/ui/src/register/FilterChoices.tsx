/**
 * The choices of a register's filter bar after its search box: the search scope, the dates (with
 * From and To for custom dates) and the status (which the search over all accounts offers too).
 */
import { dateChoices, statusChoices } from './logic';
import { ScopeToggle } from './ScopeToggle';
import type { ViewSetting } from './table';

interface Props {
  view: ViewSetting;
  setView: (change: (view: ViewSetting) => ViewSetting) => void;
  status: string;
  setStatus: (status: string) => void;
}

export function FilterChoices({ view, setView, status, setStatus }: Props) {
  return (
    <>
      <ScopeToggle scope={view.scope} pick={(scope) => setView((v) => ({ ...v, scope }))} />
      <select aria-label="Dates" value={view.choice} onChange={(e) => setView((v) => ({ ...v, choice: e.currentTarget.value }))}>
        {dateChoices.map(([value, label]) => (
          <option value={value}>{label}</option>
        ))}
      </select>
      {view.choice === 'custom' && (
        <>
          <input type="date" aria-label="From" value={view.from} onInput={(e) => setView((v) => ({ ...v, from: e.currentTarget.value }))} />
          <input type="date" aria-label="To" value={view.to} onInput={(e) => setView((v) => ({ ...v, to: e.currentTarget.value }))} />
        </>
      )}
      <StatusChoice status={status} setStatus={setStatus} />
    </>
  );
}

/** The status a filter admits: any, or one mark. */
export function StatusChoice({ status, setStatus }: Pick<Props, 'status' | 'setStatus'>) {
  return (
    <select aria-label="Status" value={status} onChange={(e) => setStatus(e.currentTarget.value)}>
      {statusChoices.map(([value, label, hint]) => (
        <option value={value} title={hint}>
          {label}
        </option>
      ))}
    </select>
  );
}
