/**
 * Pieces both review places use: the category choices a row may take and the category a typed
 * text names, the category box, the money format of an account, and the cell that shows a row's
 * name with the bank's wording beside it. Everything from the bank is drawn as text, never as
 * markup.
 */
import { useMemo, useRef } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { formatAmount } from '../frame/text';
import { invoke } from '../lib/invoke';
import { CompletionBox } from '../lib/CompletionBox';
import { namesBeginningWith } from '../lib/completion';
import { resolveCategoryText, showsBankWording, type CategoryChoice, type PendingRow } from './logic';

/** What a row's category field can name: the category paths and the accounts. */
export type CategoryChoices = { categories: CategoryChoice[]; accounts: { id: string; name: string }[] };

/** The categories by path and the other accounts as "[Name]", for a row of `accountId`. */
export function useCategoryChoices(ctx: ScreenContext): CategoryChoices {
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
export function categoryOptions(choices: CategoryChoices, accountId: string): string[] {
  return [...choices.categories.map((c) => c.text), ...choices.accounts.filter((a) => a.id !== accountId).map((a) => `[${a.name}]`)];
}

/**
 * The category a typed text names for a row of `amount`, as `pending_update` takes it: none for
 * an empty text; a category path or "[Account]" among the choices; else the path that
 * `ensure_category` finds (a category the page's list lacks) or makes, as income when the amount
 * is positive, after which `made` is told. A typed category is never dropped. Rejects with the
 * reason when a "[Name]" names no account.
 */
export async function categoryOfText(
  text: string,
  amount: number,
  choices: CategoryChoices,
  made: () => void,
): Promise<{ id: string | null; path: string | null }> {
  const resolved = resolveCategoryText(text, amount, choices.categories, choices.accounts);
  if (resolved.kind === 'none') return { id: null, path: null };
  if (resolved.kind === 'unknown-account') throw `${resolved.name} is not an account of this ledger`;
  if (resolved.kind === 'known') return { id: resolved.id, path: text.trim() };
  const category = await invoke<{ id: string; path: string }>('ensure_category', { path: resolved.path, income: resolved.income });
  made();
  return { id: category.id, path: category.path };
}

/**
 * The edits of a screen's rows that did not reach the ledger, by row and field, each with the
 * reason it failed. A row with any is not accepted: the accept would book what the ledger holds,
 * not what the row shows.
 */
export interface UnsavedEdits {
  /** The save of `field` of row `id` failed for `reason`. */
  failed: (id: string, field: string, reason: string) => void;
  /** `field` of row `id` was saved; without a field, the row shows what the ledger holds again. */
  saved: (id: string, field?: string) => void;
  /** The reason of the first of `ids` with an unsaved edit; null when every edit was saved. */
  refusal: (ids: readonly string[]) => string | null;
}

/** One record of unsaved edits for the life of the screen that holds it. */
export function useUnsavedEdits(): UnsavedEdits {
  const rows = useRef(new Map<string, Map<string, string>>());
  const edits = useRef<UnsavedEdits | null>(null);
  if (!edits.current) {
    edits.current = {
      failed: (id, field, reason) => {
        const fields = rows.current.get(id) ?? new Map<string, string>();
        fields.set(field, reason);
        rows.current.set(id, fields);
      },
      saved: (id, field) => {
        if (field === undefined) rows.current.delete(id);
        else rows.current.get(id)?.delete(field);
      },
      refusal: (ids) => {
        for (const id of ids) {
          for (const reason of rows.current.get(id)?.values() ?? []) return reason;
        }
        return null;
      },
    };
  }
  return edits.current;
}

interface CategoryBoxProps {
  /** The typed text. */
  value: string;
  /** The texts offered: category paths, then "[Account]" names. */
  options: string[];
  change: (text: string) => void;
  /** A suggestion was picked; its text. */
  picked: (text: string) => void;
  /** The box was left without a pick by Tab. */
  left: (e: FocusEvent) => void;
  inputClass?: string;
}

/** A review row's category box: the offered texts that begin with what is typed, all on the arrow. */
export function CategoryBox({ value, options, change, picked, left, inputClass }: CategoryBoxProps) {
  return (
    <CompletionBox
      value={value}
      change={change}
      picked={picked}
      left={left}
      suggest={(typed, whole) => Promise.resolve(whole ? options : namesBeginningWith(typed, options))}
      label="Category"
      inputClass={inputClass}
    />
  );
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
