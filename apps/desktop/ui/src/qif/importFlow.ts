/**
 * The QIF import run the frame starts: choose files (or take the one handed over), ask for the
 * currency plan (and the user, when the plan needs an answer), import, fetch exchange rates when
 * an account is in another currency, and show the summary.
 */
import { message, pickPaths } from '../lib/dialogs';
import { invoke } from '../lib/invoke';
import type { JsonValue } from '../lib/transport';
import { askCurrencies, defaultAnswers, type CurrencyPlan } from './CurrencyDialog';
import { exchangeRateLine, summaryLines, type QifImportResult, type RatesOutcome } from './summary';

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
    paths = await pickPaths({
      title: defaultAccount ? `Import QIF files into ${defaultAccount}` : 'Import QIF files',
      filterName: 'Quicken or Money QIF',
      extensions: ['qif', 'QIF'],
    });
    if (paths.length === 0) return;
  }
  try {
    const plan = await invoke<CurrencyPlan>('qif_currency_plan', { paths });
    const answers = plan.needs_answer ? await askCurrencies(plan) : defaultAnswers(plan);
    if (!answers) {
      notice('Import cancelled.');
      return;
    }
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
    if (answers.some((a) => a.currency !== plan.home_currency)) {
      notice('Getting exchange rates for the imported accounts…');
      let outcome: RatesOutcome;
      try {
        outcome = { result: await invoke('update_rates') };
      } catch (e) {
        outcome = { error: String(e) };
      }
      const line = exchangeRateLine(outcome);
      if (line) lines.push(line);
    }
    notice(lines[0]);
    const warn = results.some((r) => (r.exchange_lines ?? []).length > 0 || r.error);
    void message(lines.join('\n'), { title: 'Import finished', kind: warn ? 'warning' : 'info' });
  } catch (e) {
    notice(null);
    throw e;
  }
}
