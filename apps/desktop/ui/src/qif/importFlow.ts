/**
 * The QIF import run the frame starts: choose files (or take the one handed over), ask for the
 * currency plan, import, and show the summary. Until the currency dialog exists, a plan that
 * needs an answer stops the run before anything is written.
 */
import { message, pickPath } from '../lib/dialogs';
import { invoke } from '../lib/invoke';
import type { JsonValue } from '../lib/transport';
import { summaryLines, type GroupChoice, type QifImportResult } from './summary';

interface CurrencyPlan {
  home_currency: string;
  groups: { accounts: { name: string; currency: string | null }[]; suggested: string | null; home: boolean }[];
  needs_answer: boolean;
}

/** Runs the import; `notice` sets the status line (null clears it). Rejects with the error text. */
export async function importQif(
  path: string | null,
  defaultAccount: string | null,
  notice: (text: string | null) => void,
): Promise<void> {
  let paths: string[];
  if (path) {
    paths = [path];
  } else {
    const picked = await pickPath('open', {
      title: defaultAccount ? `Import QIF files into ${defaultAccount}` : 'Import QIF files',
      filterName: 'Quicken or Money QIF',
      extensions: ['qif', 'QIF'],
    });
    if (!picked) return;
    paths = [picked];
  }
  try {
    const plan = await invoke<CurrencyPlan>('qif_currency_plan', { paths });
    if (plan.needs_answer) {
      throw 'Choosing a currency for these accounts is not part of this build yet';
    }
    const answers: GroupChoice[] = plan.groups.map((g) => ({
      accounts: g.accounts.map((a) => a.name),
      currency: g.suggested ?? plan.home_currency,
    }));
    notice(`Importing ${paths.length} ${paths.length === 1 ? 'file' : 'files'}…`);
    const results = await invoke<QifImportResult[]>('import_qif', {
      req: {
        paths,
        skip_duplicates: true,
        default_account: defaultAccount,
        currencies: answers as unknown as JsonValue,
      },
    });
    const lines = summaryLines(results, answers, plan.home_currency);
    notice(lines[0]);
    const exchange = results.some((r) => r.exchange_lines.length > 0);
    void message(lines.join('\n'), { title: 'Import finished', kind: exchange ? 'warning' : 'info' });
  } catch (e) {
    notice(null);
    throw e;
  }
}
