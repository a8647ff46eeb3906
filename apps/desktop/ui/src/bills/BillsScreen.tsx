/**
 * The Bills view inside the frame's main area: the frame's shared lists adapted to what the Bills
 * screens read, its notice line, and its refresh after a change.
 */
import { useMemo } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { BillsView, type BillsAccount } from './BillsView';
import { todayLocal } from './format';
import { useHomeDigits } from '../lib/useHomeDigits';

interface Props {
  /** What the frame hands to every screen. */
  ctx: ScreenContext;
}

export function BillsScreen({ ctx }: Props) {
  const { accounts, categories, status } = ctx.ledger;
  const homeDigits = useHomeDigits(status?.home_currency ?? null);
  const lists = useMemo(() => {
    const refs = categories.filter(isCategoryRef);
    const all: BillsAccount[] = accounts.map((a) => ({ ...a }));
    for (const c of refs) all.push({ id: c.id, name: c.path, path: c.path, kind: c.kind, currency: '' });
    return { accounts: all, categoryPaths: refs.map((c) => c.path) };
  }, [accounts, categories]);
  return (
    <BillsView
      accounts={lists.accounts}
      categoryPaths={lists.categoryPaths}
      today={todayLocal()}
      notify={ctx.setNotice}
      refresh={() => ctx.changed(true)}
      reloadKey={ctx.refreshKey}
      categoriesChanged={() => void ctx.ledger.loadCategories()}
      home={status && homeDigits !== null ? { code: status.home_currency, digits: homeDigits } : undefined}
    />
  );
}

/** An element of the frame's category list as the `categories` command answers it. */
function isCategoryRef(value: unknown): value is { id: string; path: string; kind: string } {
  const v = value as { id?: unknown; path?: unknown; kind?: unknown } | null;
  return typeof v?.id === 'string' && typeof v.path === 'string' && typeof v.kind === 'string';
}
