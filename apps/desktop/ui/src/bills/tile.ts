/**
 * The home Bills tile's pure logic: the schedules due within 14 days, their lines in each
 * account's own digits, and the total of those in the home currency.
 */
import { daysUntil } from './logic';
import { formatMoney } from './format';
import type { ScheduleView } from './schedules';

/** An account's currency facts as the tile needs them. */
export interface TileAccount {
  id: string;
  currency: string;
  symbol: string;
  minor_units: number;
}

export interface TileLine {
  id: string;
  date: string;
  overdue: boolean;
  name: string;
  /** The amount without sign, with the account's symbol when it is not the home currency. */
  amount: string;
}

export interface Tile {
  lines: TileLine[];
  /** Schedules beyond the six lines. */
  more: number;
  /** "{symbol}{total} due", or null when nothing is due. */
  total: string | null;
}

/**
 * The tile from the listed schedules. Amounts keep their own currency's digits; the total adds
 * only schedules in the home currency, since amounts of different currencies do not add up.
 */
export function billsTile(
  list: ReadonlyArray<ScheduleView>,
  today: string,
  accounts: ReadonlyArray<TileAccount>,
  home: { code: string; symbol: string; digits: number },
): Tile {
  const soon = list
    // A schedule whose stored date does not read is listed only in the Bills view, to be deleted.
    .filter((s) => s.unreadable === undefined && daysUntil(s.next_date, today) <= 14)
    .sort((a, b) => (a.next_date < b.next_date ? -1 : a.next_date > b.next_date ? 1 : 0));
  if (soon.length === 0) return { lines: [], more: 0, total: null };
  const accountOf = (s: ScheduleView) => accounts.find((a) => a.id === s.account_id);
  let total = 0;
  for (const s of soon) if (s.currency === home.code) total += Math.abs(s.amount);
  const lines = soon.slice(0, 6).map((s) => {
    const account = accountOf(s);
    const digits = account?.minor_units ?? 2;
    const foreign = s.currency !== home.code;
    return {
      id: s.id,
      date: s.next_date,
      overdue: s.next_date < today,
      name: s.name,
      amount: `${foreign ? account?.symbol ?? `${s.currency} ` : ''}${formatMoney(Math.abs(s.amount), digits, true)}`,
    };
  });
  return { lines, more: soon.length - lines.length, total: `${home.symbol}${formatMoney(total, home.digits, true)} due` };
}
