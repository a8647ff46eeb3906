/**
 * The reports screen's filter bar: the kind, the preset and custom dates, the accounts and
 * categories pickers, and the kind's own switches. Every change hands a new definition up.
 */
import { useState } from 'preact/hooks';
import type { AccountRow, ReportDefinition } from '../frame/types';
import { reportKinds } from '../views/reports';
import {
  NONE,
  accountGroups,
  groupPick,
  isTicked,
  presets,
  toggleCategory,
  type CategoryRef,
  type Settings,
} from './logic';

interface FilterBarProps {
  definition: ReportDefinition;
  settings: Settings;
  accounts: ReadonlyArray<AccountRow>;
  categories: ReadonlyArray<CategoryRef>;
  onChange: (definition: ReportDefinition) => void;
}

export function FilterBar({ definition, settings: s, accounts, categories, onChange }: FilterBarProps) {
  const set = (changes: Record<string, unknown>) => onChange({ ...definition, ...changes });
  const withCategories = ['spending', 'income_expense', 'compare', 'custom'].includes(s.kind);
  return (
    <div class="report-filters" role="group" aria-label="Report filters">
      <label>
        Report{' '}
        <select
          aria-label="Report kind"
          value={s.kind}
          onChange={(e) => set({ kind: (e.target as HTMLSelectElement).value, accounts: [] })}
        >
          {reportKinds.map((k) => (
            <option key={k.key} value={k.key}>
              {k.name}
            </option>
          ))}
        </select>
      </label>
      {s.kind !== 'currencies' && (
        <label>
          Dates{' '}
          <select aria-label="Dates" value={s.preset} onChange={(e) => set({ preset: (e.target as HTMLSelectElement).value })}>
            {presets.map((p) => (
              <option key={p.key} value={p.key}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
      )}
      {s.kind !== 'currencies' && s.preset === 'custom' && (
        <>
          <input type="date" aria-label="From" value={s.from ?? ''} onChange={(e) => set({ from: (e.target as HTMLInputElement).value || null })} />
          <input type="date" aria-label="To" value={s.to ?? ''} onChange={(e) => set({ to: (e.target as HTMLInputElement).value || null })} />
        </>
      )}
      <AccountPicker settings={s} accounts={accounts} onPick={(ids) => set({ accounts: ids })} />
      {withCategories && (
        <CategoryPicker
          settings={s}
          categories={categories}
          onPick={(categories, excludeCategories) => set({ categories, excludeCategories })}
        />
      )}
      {withCategories && (
        <Toggle
          options={[
            ['category', 'By category'],
            ['sub', 'By subcategory'],
          ]}
          value={s.bySub ? 'sub' : 'category'}
          onChange={(v) => set({ bySub: v === 'sub' })}
        />
      )}
      {(s.kind === 'spending' || s.kind === 'income_expense') && (
        <>
          <Toggle
            options={[
              ['total', 'Total'],
              ['month', 'Monthly'],
              ['quarter', 'Quarterly'],
              ['year', 'Yearly'],
            ]}
            value={s.period}
            onChange={(v) => set({ period: v })}
          />
          {s.period === 'total' && (
            <Toggle
              options={[
                ['pie', 'Pie'],
                ['bars', 'Bars'],
              ]}
              value={s.chart}
              onChange={(v) => set({ chart: v })}
            />
          )}
        </>
      )}
      {(s.kind === 'net_worth' || s.kind === 'portfolio') && (
        <Toggle
          options={[
            ['1', 'Monthly'],
            ['3', 'Quarterly'],
            ['12', 'Yearly'],
          ]}
          value={s.step === null ? '' : String(s.step)}
          onChange={(v) => set({ step: Number(v) })}
        />
      )}
      {s.kind === 'net_worth' && (
        <Toggle
          options={[
            ['line', 'Line'],
            ['stacked', 'By account'],
          ]}
          value={s.nwChart}
          onChange={(v) => set(v === 'stacked' && s.step === null ? { nwChart: v, step: 12 } : { nwChart: v })}
        />
      )}
      {s.kind !== 'portfolio' && (
        <label class="check">
          <input type="checkbox" checked={s.includeSeparate} onChange={(e) => set({ includeSeparate: (e.target as HTMLInputElement).checked })} />{' '}
          Include separate accounts
        </label>
      )}
    </div>
  );
}

/** A row of buttons of which one is on. */
function Toggle({ options, value, onChange }: { options: [string, string][]; value: string; onChange: (v: string) => void }) {
  return (
    <span class="report-toggle" role="group">
      {options.map(([key, label]) => (
        <button key={key} type="button" class={value === key ? 'on' : ''} aria-pressed={value === key} onClick={() => onChange(key)}>
          {label}
        </button>
      ))}
    </span>
  );
}

/** The accounts picker: All, Clear, Open only, Every one, the groups and one tick per account. */
function AccountPicker({ settings: s, accounts, onPick }: {
  settings: Settings;
  accounts: ReadonlyArray<AccountRow>;
  onPick: (ids: string[]) => void;
}) {
  const [open, setOpen] = useState(false);
  const investing = (a: AccountRow) => a.kind === 'brokerage' || a.kind === 'retirement';
  const listed = s.kind === 'portfolio' ? accounts.filter(investing) : accounts;
  const picked = s.accounts.filter((x) => x !== NONE);
  const label =
    s.accounts.length === 0 ? 'All accounts' : s.accounts[0] === NONE && s.accounts.length === 1 ? 'No accounts' : `${picked.length} accounts`;
  const tick = (id: string) => {
    const base = s.accounts.length === 0 ? listed.filter((a) => !a.separate || s.includeSeparate).map((a) => a.id) : picked;
    const next = base.includes(id) ? base.filter((x) => x !== id) : [...base, id];
    onPick(next.length === 0 ? [NONE] : next);
  };
  const isOn = (a: AccountRow) => (s.accounts.length === 0 ? !a.separate || s.includeSeparate : picked.includes(a.id));
  return (
    <span class="report-picker">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label} ▾
      </button>
      {open && (
        <div class="report-pop" role="dialog" aria-label="Accounts">
          <div class="report-tools">
            <button type="button" onClick={() => onPick([])}>
              All
            </button>
            <button type="button" onClick={() => onPick([NONE])}>
              Clear
            </button>
            <button type="button" onClick={() => onPick(listed.filter((a) => !a.closed).map((a) => a.id))}>
              Open only
            </button>
            <button type="button" onClick={() => onPick(listed.map((a) => a.id))}>
              Every one
            </button>
            {s.kind !== 'portfolio' &&
              accountGroups.map((g) => (
                <button key={g.label} type="button" onClick={() => onPick(groupPick(accounts, g.kinds))}>
                  {g.label}
                </button>
              ))}
            <button type="button" onClick={() => setOpen(false)}>
              Done
            </button>
          </div>
          <ul class="report-ticks">
            {listed.map((a) => (
              <li key={a.id}>
                <label>
                  <input type="checkbox" checked={isOn(a)} onChange={() => tick(a.id)} /> {a.name}
                  {a.separate && <span class="muted"> (separate)</span>}
                </label>
              </li>
            ))}
          </ul>
        </div>
      )}
    </span>
  );
}

/** The categories picker: All, Clear, Income, Expenses, a search field and ticks. */
function CategoryPicker({ settings: s, categories, onPick }: {
  settings: Settings;
  categories: ReadonlyArray<CategoryRef>;
  onPick: (categories: string[], excludeCategories: string[]) => void;
}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const label =
    s.categories.length === 0 ? 'All categories' : s.categories[0] === NONE && s.categories.length === 1 ? 'No categories' : `${s.categories.length} categories`;
  const tops = (kind: string) => categories.filter((c) => c.kind === kind && !c.path.includes(':')).map((c) => c.id);
  const needle = search.trim().toLowerCase();
  const shown = needle === '' ? categories : categories.filter((c) => c.path.toLowerCase().includes(needle));
  return (
    <span class="report-picker">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label} ▾
      </button>
      {open && (
        <div class="report-pop" role="dialog" aria-label="Categories">
          <div class="report-tools">
            <button type="button" onClick={() => onPick([], [])}>
              All
            </button>
            <button type="button" onClick={() => onPick([NONE], [])}>
              Clear
            </button>
            <button type="button" onClick={() => onPick(tops('income'), [])}>
              Income
            </button>
            <button type="button" onClick={() => onPick(tops('expense'), [])}>
              Expenses
            </button>
            <input type="search" placeholder="Search" aria-label="Search categories" value={search} onInput={(e) => setSearch((e.target as HTMLInputElement).value)} />
            <button type="button" onClick={() => setOpen(false)}>
              Done
            </button>
          </div>
          <ul class="report-ticks">
            {shown.map((c) => (
              <li key={c.id} style={{ paddingLeft: `${(c.path.split(':').length - 1) * 14}px` }}>
                <label>
                  <input
                    type="checkbox"
                    checked={s.categories.length === 0 ? !s.excludeCategories.includes(c.id) : isTicked(categories, s.categories, s.excludeCategories, c)}
                    onChange={() => {
                      if (s.categories.length === 0) {
                        // Everything is picked: unticking leaves the category out instead.
                        const out = s.excludeCategories.includes(c.id)
                          ? s.excludeCategories.filter((x) => x !== c.id)
                          : [...s.excludeCategories, c.id];
                        onPick([], out);
                        return;
                      }
                      const next = toggleCategory(categories, s.categories, s.excludeCategories, c.id);
                      onPick(next.categories.length === 0 && s.categories.length > 0 ? [NONE] : next.categories, next.excludeCategories);
                    }}
                  />{' '}
                  {c.path.split(':').pop()}
                </label>
              </li>
            ))}
          </ul>
        </div>
      )}
    </span>
  );
}
