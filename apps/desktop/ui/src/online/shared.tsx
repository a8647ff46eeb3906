/**
 * Pieces both review places use: the category choices a row may take, the payee suggestions as
 * the user types, the money format of an account, and the cell that shows a row's name with the
 * bank's wording beside it. Everything from the bank is drawn as text, never as markup.
 */
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { formatAmount } from '../frame/text';
import { invoke } from '../lib/invoke';
import { showsBankWording, type CategoryChoice, type PendingRow } from './logic';

/** The categories by path and the other accounts as "[Name]", for a row of `accountId`. */
export function useCategoryChoices(ctx: ScreenContext): { categories: CategoryChoice[]; accounts: { id: string; name: string }[] } {
  const { categories, accounts } = ctx.ledger;
  return useMemo(() => {
    const refs: CategoryChoice[] = [];
    for (const c of categories) {
      const ref = c as { id?: unknown; path?: unknown };
      if (typeof ref.id === 'string' && typeof ref.path === 'string') refs.push({ id: ref.id, text: ref.path });
    }
    return { categories: refs, accounts: accounts.map((a) => ({ id: a.id, name: a.name })) };
  }, [categories, accounts]);
}

/** The texts a category field offers for a row of `accountId`: paths, then the other accounts. */
export function categoryOptions(
  choices: { categories: CategoryChoice[]; accounts: { id: string; name: string }[] },
  accountId: string,
): string[] {
  return [...choices.categories.map((c) => c.text), ...choices.accounts.filter((a) => a.id !== accountId).map((a) => `[${a.name}]`)];
}

/** Payee names that begin with `prefix`, asked again as it changes; a failure offers none. */
export function usePayeeSuggestions(prefix: string): string[] {
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    const typed = prefix.trim();
    if (typed === '') {
      setNames([]);
      return;
    }
    invoke<string[]>('payees', { prefix: typed, limit: 12 })
      .then((list) => live && setNames(Array.isArray(list) ? list : []))
      .catch(() => live && setNames([]));
    return () => {
      live = false;
    };
  }, [prefix]);
  return names;
}

/** A money formatter for the account of `accountId` (two digits when it is not known). */
export function moneyOf(ctx: ScreenContext, accountId: string): (minor: number) => string {
  const account = ctx.ledger.accounts.find((a) => a.id === accountId);
  const digits = account?.minor_units ?? 2;
  return (minor) => formatAmount(minor, digits, true);
}

/** The bank's wording after the shown name, when the two differ. */
export function BankWording({ shown, row }: { shown: string; row: PendingRow }) {
  if (!showsBankWording(shown, row.description)) return null;
  return (
    <span class="bank-wording" title={`What the bank sent: ${row.description}`}>
      {row.description}
    </span>
  );
}

/** An investment row's action, quantity, security and price as one line. */
export function investLine(row: PendingRow): string {
  const parts: string[] = [];
  if (row.action) parts.push(row.action);
  if (row.quantity_e8 != null) parts.push(String(row.quantity_e8 / 1e8));
  if (row.security || row.symbol) parts.push(row.security ?? row.symbol ?? '');
  if (row.price_e6 != null) parts.push(`@ ${row.price_e6 / 1e6}`);
  return parts.join(' ');
}
