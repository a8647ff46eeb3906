/**
 * Set budget mode: each category's own amount from the selected month on, its usual month, and
 * its two options. Amounts are read with the page's amount reader in the home currency's digits.
 */
import { useState } from 'preact/hooks';
import { SHORT_MONTHS, amountPlaceholder, blankWithSuggestion, commitAmount, editText } from './logic';
import type { BudgetLine, BudgetMonth } from './budget';

interface Props {
  month: BudgetMonth;
  label: string;
  digits: number;
  fmt: (n: number) => string;
  commit: (categoryId: string, amount: number | null) => void;
  options: (categoryId: string, rollover: boolean, excluded: boolean) => void;
  useUsual: () => void;
  /** Shows a text in the view's banner. */
  fail: (text: string) => void;
}

export function EditMode({ month, label, digits, fmt, commit, options, useUsual, fail }: Props) {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const blank = blankWithSuggestion(month);
  const top = month.lines.filter((l) => l.depth === 0);
  const childrenOf = (id: string) => month.lines.filter((l) => l.parent_id === id);
  const toggle = (id: string) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const rows = (line: BudgetLine): preact.JSX.Element[] => {
    const kids = childrenOf(line.category_id);
    const open = expanded.has(line.category_id) || kids.some((k) => k.set !== null);
    const out = [
      <EditRow
        key={line.category_id}
        line={line}
        digits={digits}
        fmt={fmt}
        hasChildren={kids.length > 0}
        open={open}
        toggle={() => toggle(line.category_id)}
        commit={commit}
        options={options}
        fail={fail}
      />,
    ];
    if (open) for (const k of kids) out.push(...rows(k));
    return out;
  };

  return (
    <div class="budget-edit">
      <p class="muted">
        Amounts are monthly and hold from {label} on. "Usual" is the typical month of the last twelve. A category with
        categories under it, left blank, is the sum of theirs.
      </p>
      {blank.length > 0 && (
        <button type="button" onClick={useUsual}>
          Use the usual for the {blank.length} left blank
        </button>
      )}
      <table class="budget-edit-table" aria-label="Set budget">
        <thead>
          <tr>
            <th>Category</th>
            <th class="num">Usual</th>
            <th>Budget</th>
            <th />
            <th />
          </tr>
        </thead>
        <tbody>
          {top.filter((l) => l.kind === 'expense').flatMap(rows)}
          <tr class="budget-edit-group">
            <td colSpan={5}>Income</td>
          </tr>
          {top.filter((l) => l.kind === 'income').flatMap(rows)}
        </tbody>
      </table>
    </div>
  );
}

interface EditRowProps {
  line: BudgetLine;
  digits: number;
  fmt: (n: number) => string;
  hasChildren: boolean;
  open: boolean;
  toggle: () => void;
  commit: (categoryId: string, amount: number | null) => void;
  options: (categoryId: string, rollover: boolean, excluded: boolean) => void;
  fail: (text: string) => void;
}

function EditRow({ line, digits, fmt, hasChildren, open, toggle, commit, options, fail }: EditRowProps) {
  const shown = editText(line.set, digits);
  const [text, setText] = useState(shown);
  const [seen, setSeen] = useState(shown);
  if (seen !== shown) {
    // A reload brought another amount: show it.
    setSeen(shown);
    setText(shown);
  }
  const usualMonths = line.usual_months.map((n) => SHORT_MONTHS[n - 1]).join(', ');
  const done = () => {
    const r = commitAmount(text, line.set, digits);
    if ('error' in r) fail(r.error);
    else if (r.send) commit(line.category_id, r.amount);
  };
  return (
    <tr class={line.depth > 0 ? 'sub-row' : undefined}>
      <td style={{ paddingLeft: `${6 + line.depth * 18}px` }}>
        {hasChildren && (
          <button
            type="button"
            class="link-button"
            aria-label={open ? 'Hide the categories under it' : 'Show the categories under it'}
            onClick={toggle}
          >
            {open ? '▾' : '▸'}
          </button>
        )}
        {line.name}
        {line.kind === 'income' ? ' · income' : ''}
      </td>
      <td class="num" title={line.yearly ? `Usually in ${usualMonths}` : 'The typical month of the last twelve'}>
        {line.suggested > 0 ? `${fmt(line.suggested)}${line.yearly ? ` (yearly: ${usualMonths})` : ''}` : '-'}
      </td>
      <td>
        <input
          type="text"
          class="budget-amount"
          aria-label={`Budget of ${line.path}`}
          value={text}
          placeholder={amountPlaceholder(line, digits)}
          disabled={line.excluded}
          onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') (e.currentTarget as HTMLInputElement).blur();
            if (e.key === 'Escape') setText(shown);
          }}
          onBlur={done}
        />
      </td>
      <td>
        <label title="What is left at the end of a month is added to the next; an overspend is taken from it">
          <input
            type="checkbox"
            checked={line.rollover}
            disabled={line.kind === 'income' || line.excluded}
            onChange={(e) => options(line.category_id, (e.currentTarget as HTMLInputElement).checked, line.excluded)}
          />{' '}
          Roll over
        </label>
      </td>
      <td>
        {line.depth === 0 && (
          <label title="Left out of the budget and its totals: reimbursed costs, business spending kept apart">
            <input
              type="checkbox"
              checked={line.excluded}
              onChange={(e) => options(line.category_id, line.rollover, (e.currentTarget as HTMLInputElement).checked)}
            />{' '}
            Not budgeted
          </label>
        )}
      </td>
    </tr>
  );
}
