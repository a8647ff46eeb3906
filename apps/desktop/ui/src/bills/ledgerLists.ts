/**
 * The account and category lists that the Bills screens need, from the frame's general reload:
 * `accounts` (balance-sheet accounts) and `categories` (every category path). A list whose command
 * is missing or fails reads as empty, so that the Bills view still works without it.
 */
import { invoke } from '../lib/invoke';
import type { BillsAccount } from './BillsView';

interface AccountRow {
  id: string;
  name: string;
  kind: string;
  currency: string;
  symbol?: string;
  minor_units?: number;
  closed?: boolean;
}

interface CategoryRef {
  id: string;
  path: string;
  kind: string;
}

/** Balance-sheet accounts first (their list order), then every category named by its path. */
export async function loadLedgerLists(): Promise<{ accounts: BillsAccount[]; categoryPaths: string[] }> {
  const [rows, categories] = await Promise.all([
    invoke<AccountRow[]>('accounts').catch(() => [] as AccountRow[]),
    invoke<CategoryRef[]>('categories').catch(() => [] as CategoryRef[]),
  ]);
  const accounts: BillsAccount[] = rows.map((a) => ({ ...a }));
  for (const c of categories) accounts.push({ id: c.id, name: c.path, path: c.path, kind: c.kind, currency: '' });
  return { accounts, categoryPaths: categories.map((c) => c.path) };
}
