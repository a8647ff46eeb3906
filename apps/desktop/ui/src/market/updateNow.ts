/**
 * "Update now": decides what applies to this ledger (banks, rates, prices), runs those parts at
 * the same time, shows their progress and ends with one summary line. The frame owns the state;
 * this module runs one update through the callbacks it is given.
 *
 * Design notes:
 *  1. A part's text replaces its label no sooner than one second after the items first show, so
 *     a fast part cannot flash past unread.
 *  2. Each part reports its own failure in its text; nothing reaches the error banner.
 *  3. `update_missing_prices` runs only when both the bank and the price part ran and the price
 *     part produced a text (the banks may have brought in new securities).
 */
import { errorText, invoke } from '../lib/invoke';
import { noteBankDownload } from '../online/bankFold';
import {
  banksApply, banksText, capitalize, NOTHING_TO_UPDATE, pricesApply, pricesText, progressItems, RATES_CURRENT,
  ratesDue, ratesText, seconds, statementsApply, statementsPart, updateSummary,
  type Applies, type PriceUpdate, type ProgressItem, type RatesAnswer, type SyncResult,
} from './logic';

/** What a run reports to the frame. */
export interface UpdateHooks {
  setItems: (items: ProgressItem[] | null) => void;
  setNotice: (text: string) => void;
  setApplies: (applies: Applies) => void;
  /** The frame's refresh and the refresh key's bump, after a run that did something. */
  refreshed: () => void;
}

/**
 * Runs one update. `forced` is true for a button press; `rates` is the stored ledger status's
 * rate list. Resolves with `connect_sync`'s result when the bank part ran and it succeeded.
 */
export async function runUpdate(forced: boolean, rates: ReadonlyArray<{ as_of: string | null }>, hooks: UpdateHooks): Promise<SyncResult | null> {
  try {
    const [status, securities] = await Promise.all([
      invoke<Parameters<typeof banksApply>[0] & Parameters<typeof statementsApply>[0]>('connect_status').catch(() => null),
      invoke<{ symbol?: string | null; price_symbol?: string | null }[]>('securities').catch(() => null),
    ]);
    const applies: Applies = { banks: banksApply(status), rates: rates.length > 0, prices: pricesApply(securities) };
    hooks.setApplies(applies);
    const due = ratesDue(forced, rates, new Date());
    let items = progressItems(applies, due);
    if (items.length === 0) {
      if (forced) hooks.setNotice(NOTHING_TO_UPDATE);
      return null;
    }
    hooks.setItems(items);
    const shownAt = Date.now() + 1000;
    const finish = async (key: ProgressItem['key'], text: string | null) => {
      if (text === null) {
        items = items.filter((i) => i.key !== key);
        hooks.setItems(items);
        return;
      }
      const wait = shownAt - Date.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      items = items.map((i) => (i.key === key && i.text === null ? { ...i, text: capitalize(text) } : i));
      hooks.setItems(items);
    };
    const timed = async (key: ProgressItem['key'], work: () => Promise<string | null>): Promise<string | null> => {
      const start = Date.now();
      const text = await work();
      const withTime = text === null ? null : text + seconds(Date.now() - start);
      await finish(key, withTime);
      return withTime;
    };

    let sync: SyncResult | null = null;
    const banks = applies.banks
      ? timed('banks', async () => {
          try {
            sync = await invoke<SyncResult>('connect_sync');
            noteBankDownload(sync);
          } catch (e) {
            return `banks failed: ${errorText(e)}`;
          }
          let statements = '';
          if (statementsApply(status)) {
            try {
              statements = statementsPart(await invoke<{ downloaded?: number; errors?: string[] }>('statements_fetch', { force: forced }), null);
            } catch (e) {
              statements = statementsPart(null, errorText(e));
            }
          }
          return banksText(sync ?? {}, statements);
        })
      : Promise.resolve(null);
    const ratesPart = applies.rates && due
      ? timed('rates', async () => {
          try {
            return ratesText(await invoke<RatesAnswer>('update_rates'));
          } catch (e) {
            return `rates failed: ${errorText(e)}`;
          }
        })
      : Promise.resolve(applies.rates ? RATES_CURRENT : null);
    const prices = applies.prices
      ? timed('prices', async () => {
          try {
            return pricesText(await invoke<PriceUpdate[]>('update_prices'));
          } catch (e) {
            return `prices failed: ${errorText(e)}`;
          }
        })
      : Promise.resolve(null);

    const extra = Promise.all([banks, prices]).then(async ([b, p]) => {
      if (!applies.banks || !applies.prices || p === null || b === null) return 0;
      try {
        return (await invoke<PriceUpdate[]>('update_missing_prices')).filter((u) => !u.error).length;
      } catch {
        return 0; // A failed extra fetch counts as none.
      }
    });
    const [banksDone, ratesDone, pricesDone, more] = await Promise.all([banks, ratesPart, prices, extra]);
    hooks.setItems(null);
    hooks.setNotice(updateSummary({ banks: banksDone, rates: ratesDone, prices: pricesDone }, more));
    hooks.refreshed();
    return sync;
  } finally {
    hooks.setItems(null);
  }
}
