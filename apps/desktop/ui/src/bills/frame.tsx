/**
 * What the frame shows of schedules outside the Bills view: the sidebar tab with its count of
 * due schedules, and the automatic entering once per page life.
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { schedules } from './schedules';

interface TabProps {
  /** The number of due schedules from the frame's last refresh. */
  dueCount: number;
  /** Whether the Bills view is the one shown. */
  active: boolean;
  /** Opens the Bills view. */
  open: () => void;
}

/** The sidebar's "Bills" button, with a badge while schedules are due. */
export function BillsTab({ dueCount, active, open }: TabProps) {
  return (
    <button type="button" class={active ? 'tab active' : 'tab'} title="Scheduled and recurring transactions" onClick={open}>
      Bills
      {dueCount > 0 && <span class="badge">{dueCount}</span>}
    </button>
  );
}

/**
 * Enters the due occurrences of automatic schedules once in the page's life, as soon as `ready`
 * (the ledger is open, not blocked and settled). Reports the entries in the notice line and a
 * failure in the error banner; either way the frame refreshes, because a run that stopped
 * part-way may still have entered some.
 */
export function useStartupAutoEnter(
  ready: boolean,
  notify: (text: string) => void,
  fail: (text: string) => void,
  refresh: () => void,
): void {
  const ran = useRef(false);
  useEffect(() => {
    if (!ready || ran.current) return;
    ran.current = true;
    schedules
      .autoEnter()
      .then((names) => {
        if (names.length === 0) return;
        const n = names.length;
        notify(`Entered ${n} scheduled ${n === 1 ? 'transaction' : 'transactions'}: ${names.join(', ')}`);
        refresh();
      })
      .catch((e) => {
        fail(errorText(e));
        refresh();
      });
  }, [ready, notify, fail, refresh]);
}

/** How often the ledger's state is asked again while it is not ready. */
const READY_POLL_MS = 1500;

/**
 * Whether the ledger is open for writing: `ledger_info` says it is neither blocked nor still being
 * checked for a conflict. Asks again every READY_POLL_MS until it is; the first render sees false.
 */
export function useLedgerReady(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (ready) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () => {
      invoke<{ blocked?: string | null; settled?: boolean }>('ledger_info')
        .then((info) => {
          if (!live) return;
          if (!info.blocked && info.settled !== false) setReady(true);
          else timer = setTimeout(ask, READY_POLL_MS);
        })
        .catch(() => {
          if (live) timer = setTimeout(ask, READY_POLL_MS);
        });
    };
    ask();
    return () => {
      live = false;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [ready]);
  return ready;
}
