/**
 * The lines the page shows after a QIF import, built from the import's results and the currency
 * answers it sent. Pure: no commands, no page state.
 */

/** One file's result as `import_qif` returns it. */
export interface QifImportResult {
  file: string;
  already_imported: boolean;
  transactions_added: number;
  transfers_merged: number;
  duplicates_skipped: number;
  queued_for_review?: number;
  bank_file: boolean | null;
  accounts_created: string[];
  investment_skipped: number;
  investment_skipped_lines: string[];
  added_by_account?: [string, number][];
  warnings: string[];
  exchange_lines?: string[];
  /** Why the file was not imported (nothing of it was kept); null when it was. */
  error?: string | null;
}

/** What the exchange-rate update after an import gave: its result, or the failure text of the call. */
export type RatesOutcome =
  | { result: { updates?: { currency: string; error?: string | null }[]; revaluation?: { missing_rate?: number } } }
  | { error: string };

/** One currency answer: the account names of a group and their currency. */
export interface GroupChoice {
  accounts: string[];
  currency: string;
}

const grouped = (n: number) => n.toLocaleString();
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The summary lines, in the order the message shows them; the first also goes to the status line. */
export function summaryLines(results: QifImportResult[], answers: GroupChoice[], homeCurrency: string): string[] {
  const sum = (pick: (r: QifImportResult) => number) => results.reduce((t, r) => t + pick(r), 0);
  const lines: string[] = [];

  // Each file is imported whole or not at all: a request with a failure names both kinds first.
  const failed = results.filter((r) => r.error);
  if (failed.length > 0) {
    for (const r of failed) lines.push(`${r.file} was not imported: ${r.error}`);
    const imported = results.filter((r) => !r.error && !r.already_imported).map((r) => r.file);
    if (imported.length > 0) lines.push(`Imported: ${imported.join(', ')}.`);
  }

  const added = sum((r) => r.transactions_added);
  if (added === 0) {
    lines.push('No new transactions found.');
  } else {
    const byAccount = new Map<string, number>();
    for (const r of results) {
      for (const [name, count] of r.added_by_account ?? []) byAccount.set(name, (byAccount.get(name) ?? 0) + count);
    }
    // Array.prototype.sort is stable: equal counts keep the order first seen.
    const pairs = [...byAccount.entries()].sort((a, b) => b[1] - a[1]);
    const word = plural(added, 'transaction', 'transactions');
    if (pairs.length > 3) {
      lines.push(`${grouped(added)} new ${word} added in ${pairs.length} accounts.`);
    } else if (pairs.length === 0) {
      lines.push(`${grouped(added)} new ${word} added.`);
    } else {
      lines.push(`${grouped(added)} new ${word} added: ${pairs.map(([n, c]) => `${n} ${grouped(c)}`).join(', ')}.`);
    }
  }

  const created = results.flatMap((r) => r.accounts_created);
  if (created.length > 3) lines.push(`${created.length} accounts created.`);
  else if (created.length > 0) lines.push(`${plural(created.length, 'New account', 'New accounts')}: ${created.join(', ')}.`);

  const merged = sum((r) => r.transfers_merged);
  if (merged > 0) lines.push(`${grouped(merged)} ${plural(merged, 'transfer', 'transfers')} paired with the other account.`);

  const perCurrency = new Map<string, number>();
  for (const a of answers) {
    if (a.currency === homeCurrency) continue;
    perCurrency.set(a.currency, (perCurrency.get(a.currency) ?? 0) + a.accounts.length);
  }
  for (const [currency, n] of perCurrency) lines.push(`${n} ${plural(n, 'account', 'accounts')} in ${currency}.`);

  const queued = sum((r) => r.queued_for_review ?? 0);
  if (queued > 0) {
    lines.push(`${queued} look like entries already in the ledger: waiting in the review queue, to take, skip, or treat as new.`);
  }
  const skipped = sum((r) => r.duplicates_skipped);
  if (skipped > 0) lines.push(`${skipped} already waiting there, skipped.`);

  const fresh = results.filter((r) => !r.already_imported && !r.error);
  const exports = fresh.filter((r) => r.bank_file === false).length;
  const downloads = fresh.filter((r) => r.bank_file === true).length;
  if (exports > 0 && downloads > 0) {
    lines.push(`${exports} ${plural(exports, 'file', 'files')} read as a Quicken or Money export, ${downloads} as a bank download.`);
  } else if (downloads > 0 && exports === 0) {
    lines.push('Read as a bank download (no categories or reconciled rows).');
  }
  const before = results.filter((r) => r.already_imported).length;
  if (before > 0) {
    lines.push(`${before} ${plural(before, 'file was', 'files were')} imported before, skipped.`);
  }

  const leftOut = sum((r) => r.investment_skipped);
  if (leftOut > 0) lines.push(investmentLine(leftOut, results.flatMap((r) => r.investment_skipped_lines)));

  const exchange = results.flatMap((r) => r.exchange_lines ?? []);
  if (exchange.length > 0) {
    lines.push('');
    lines.push(
      exchange.length === 1
        ? '1 Currency Exchange line was made up to balance entries whose two sides did not agree:'
        : `${exchange.length} Currency Exchange lines were made up to balance entries whose two sides did not agree:`,
    );
    lines.push(...exchange.slice(0, 20));
    if (exchange.length > 20) lines.push(`…and ${exchange.length - 20} more.`);
  }
  return lines;
}

/** The summary's last line after the exchange-rate update, or null when there is nothing to say. */
export function exchangeRateLine(outcome: RatesOutcome): string | null {
  if ('error' in outcome) {
    return `Exchange rates failed (${outcome.error}); foreign amounts count 1:1 until Update now gets them.`;
  }
  const failed = (outcome.result.updates ?? []).filter((u) => u.error);
  if (failed.length > 0) {
    const parts = failed.map((u) => `${u.currency}: ${u.error}`).join('; ');
    return `Exchange rates failed (${parts}); foreign amounts count 1:1 until Update now gets them.`;
  }
  const missing = outcome.result.revaluation?.missing_rate ?? 0;
  return missing !== 0 ? `${missing} foreign entries have no exchange rate yet.` : null;
}

/** Left-out investment entries, grouped by account and action with their years. */
function investmentLine(total: number, entries: string[]): string {
  const groups = new Map<string, { count: number; years: number[] }>();
  for (const entry of entries) {
    const m = /^(\d+)\/(\d+)\/(\d+) (.*?): (\S*)/.exec(entry);
    const key = m ? `${m[4]}, ${m[5]}` : entry;
    const group = groups.get(key) ?? { count: 0, years: [] };
    group.count += 1;
    if (m) {
      const yy = Number(m[3]);
      group.years.push(yy > 50 ? 1900 + yy : 2000 + yy);
    }
    groups.set(key, group);
  }
  const texts = [...groups.entries()].map(([key, g]) => {
    let text = key + (g.count > 1 ? ` ×${g.count}` : '');
    if (g.years.length > 0) {
      const first = Math.min(...g.years);
      const last = Math.max(...g.years);
      text += first === last ? ` (${first})` : ` (${first}-${last})`;
    }
    return text;
  });
  const shown = texts.slice(0, 4).join('; ') + (texts.length > 4 ? `; and ${texts.length - 4} more` : '');
  return `${total} investment ${plural(total, 'entry', 'entries')} left out, an action Tessary does not record: ${shown}.`;
}
