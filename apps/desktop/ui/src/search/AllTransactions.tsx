/** "All transactions": the search list over every account with its own filter bar. */
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { allPresets, buildFilter, dateRange } from '../register/logic';
import { StatusChoice } from '../register/FilterChoices';
import { readValue, writeValue } from '../register/settings';
import { SearchList } from './SearchList';

export function AllTransactions({ ctx }: { ctx: ScreenContext }) {
  const [typed, setTyped] = useState<string>(() => readValue('tessary.all.query', ''));
  const [query, setQuery] = useState(typed);
  const [preset, setPreset] = useState<string>(() => readValue('tessary.all.preset', '30d'));
  const [from, setFrom] = useState<string>(() => readValue('tessary.all.from', ''));
  const [to, setTo] = useState<string>(() => readValue('tessary.all.to', ''));
  const [status, setStatus] = useState<string>(() => readValue('tessary.all.status', 'any'));
  useEffect(() => writeValue('tessary.all.query', query || null), [query]);
  useEffect(() => writeValue('tessary.all.preset', preset), [preset]);
  useEffect(() => writeValue('tessary.all.from', from || null), [from]);
  useEffect(() => writeValue('tessary.all.to', to || null), [to]);
  useEffect(() => writeValue('tessary.all.status', status), [status]);
  useEffect(() => {
    const timer = setTimeout(() => setQuery(typed), 200);
    return () => clearTimeout(timer);
  }, [typed]);
  const range = dateRange(preset, { from, to });
  const filter = useMemo(
    () => buildFilter({ query, range, sort: { key: 'date', desc: true }, status }),
    [query, range.from, range.to, status, ctx.refreshKey],
  );
  return (
    <section class="register" aria-label="All transactions">
      <header class="register-head">
        <h1>All transactions</h1>
      </header>
      <div class="filter-bar register-filter">
        <input type="search" placeholder="Search payee, memo, category, amount" value={typed} onInput={(e) => setTyped(e.currentTarget.value)} />
        <select aria-label="Dates" value={preset} onChange={(e) => setPreset(e.currentTarget.value)}>
          {allPresets.map(([value, label]) => (
            <option value={value}>{label}</option>
          ))}
        </select>
        {preset === 'custom' && (
          <>
            <input type="date" aria-label="From" value={from} onInput={(e) => setFrom(e.currentTarget.value)} />
            <input type="date" aria-label="To" value={to} onInput={(e) => setTo(e.currentTarget.value)} />
          </>
        )}
        <StatusChoice status={status} setStatus={setStatus} />
      </div>
      <SearchList filter={filter} open={(hit) => ctx.jump(hit.account_id, hit.row.transaction_id)} accounts={ctx.ledger.accounts} />
    </section>
  );
}
