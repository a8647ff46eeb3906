/**
 * The retirement screen's loads: the plan (reloaded after every write), the history (reloaded when
 * its years, the real return or the number of accounts change; a superseded answer is dropped)
 * and the currencies (once).
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import type { Currency, RetirementHistory, RetirementPlan } from './types';

export interface RetireData {
  plan: RetirementPlan | null;
  /** The last failed command's text; shown under the header. */
  error: string | null;
  setError: (text: string | null) => void;
  history: RetirementHistory | null;
  historyError: string | null;
  historyYears: number;
  setHistoryYears: (years: number) => void;
  currencies: Currency[];
  /** Asks for the plan again; resolves when it has arrived (or failed). */
  reload: () => Promise<void>;
  /** Runs one write, then reloads the plan; a failure shows its text and reloads nothing. */
  write: (command: string, args: Record<string, unknown>) => Promise<boolean>;
}

/**
 * The plan, history and currencies of the screen; `onPlan` refills the fields from each new plan,
 * and `onBusy` hears whether a write, or the reload after it, is still on its way.
 */
export function useRetireData(onPlan: (plan: RetirementPlan) => void, onBusy?: (busy: boolean) => void): RetireData {
  const [plan, setPlan] = useState<RetirementPlan | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [history, setHistory] = useState<RetirementHistory | null>(null);
  const [historyError, setHistoryError] = useState<string | null>(null);
  const [historyYears, setHistoryYears] = useState(10);
  const [currencies, setCurrencies] = useState<Currency[]>([]);
  const historyCall = useRef(0);
  // Plan answers can arrive out of order (a save's reload overtaking the one before it): only the
  // newest call's answer is applied.
  const planCall = useRef(0);
  const live = useRef(true);
  const planHook = useRef(onPlan);
  planHook.current = onPlan;
  const busyHook = useRef(onBusy);
  busyHook.current = onBusy;
  const writing = useRef(0);

  const reload = async () => {
    const mine = ++planCall.current;
    try {
      const next = await invoke<RetirementPlan>('retirement_plan');
      if (!live.current || mine !== planCall.current) return;
      setPlan(next);
      setError(null);
      planHook.current(next);
    } catch (e) {
      if (live.current && mine === planCall.current) setError(errorText(e));
    }
  };

  const write = async (command: string, args: Record<string, unknown>) => {
    const note = (by: number) => {
      writing.current += by;
      busyHook.current?.(writing.current > 0);
    };
    note(1);
    try {
      await invoke(command, args as never);
      await reload();
      return true;
    } catch (e) {
      if (live.current) setError(errorText(e));
      return false;
    } finally {
      note(-1);
    }
  };

  useEffect(() => {
    live.current = true;
    void reload();
    invoke<Currency[]>('currencies')
      .then((list) => live.current && setCurrencies(list))
      .catch(() => live.current && setCurrencies([]));
    return () => {
      live.current = false;
    };
  }, []);

  const realReturn = plan?.settings.real_return_bps;
  const accountCount = plan?.accounts.length;
  useEffect(() => {
    const call = ++historyCall.current;
    setHistory(null);
    setHistoryError(null);
    invoke<RetirementHistory>('retirement_history', { years: historyYears })
      .then((h) => call === historyCall.current && live.current && setHistory(h))
      .catch((e) => call === historyCall.current && live.current && setHistoryError(errorText(e)));
  }, [historyYears, realReturn, accountCount]);

  return { plan, error, setError, history, historyError, historyYears, setHistoryYears, currencies, reload, write };
}
