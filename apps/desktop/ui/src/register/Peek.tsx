/**
 * The peek: resting the pointer on the other-side cell of a split or a transfer shows the
 * transaction's postings in a small panel. Each transaction is read once with `transaction`; the
 * answers are kept until the register's loaded rows are thrown away.
 */
import { useFitInWindow } from '../lib/placement';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { formatAmount } from '../frame/text';
import type { TransactionView } from '../editor/TransactionEditor';

/** How long the pointer rests on a cell before the peek opens. */
export const PEEK_DELAY_MS = 180;

/** What is shown: the transaction, its error text, or nothing yet. */
interface Shown {
  transactionId: string;
  /** Where the panel's top-left corner goes, in window pixels. */
  at: { x: number; y: number };
  view: TransactionView | null;
  error: string | null;
}

export interface Peek {
  /** The pointer entered a cell of `transactionId`; `cell` places the panel. */
  enter: (transactionId: string, cell: HTMLElement) => void;
  /** The pointer left the cell. */
  leave: () => void;
  /** The panel to draw, or null. */
  panel: Shown | null;
}

/**
 * The peek's state. `generation` is the register's row generation: when it changes the kept
 * answers are forgotten and an open panel closes.
 */
export function usePeek(generation: number): Peek {
  const kept = useRef(new Map<string, Promise<TransactionView>>());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hovered = useRef<string | null>(null);
  const [panel, setPanel] = useState<Shown | null>(null);

  useEffect(() => {
    kept.current = new Map();
    setPanel(null);
  }, [generation]);

  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const read = (transactionId: string): Promise<TransactionView> => {
    const cache = kept.current;
    let answer = cache.get(transactionId);
    if (!answer) {
      answer = invoke<TransactionView>('transaction', { id: transactionId });
      cache.set(transactionId, answer);
      // A failure is not kept: the next rest on the cell asks again.
      answer.catch(() => cache.get(transactionId) === answer && cache.delete(transactionId));
    }
    return answer;
  };

  const enter = (transactionId: string, cell: HTMLElement) => {
    if (timer.current) clearTimeout(timer.current);
    hovered.current = transactionId;
    timer.current = setTimeout(() => {
      timer.current = null;
      const box = cell.getBoundingClientRect();
      const at = { x: box.left, y: box.bottom + 2 };
      setPanel({ transactionId, at, view: null, error: null });
      read(transactionId).then(
        (view) => hovered.current === transactionId && setPanel({ transactionId, at, view, error: null }),
        (e) => hovered.current === transactionId && setPanel({ transactionId, at, view: null, error: errorText(e) }),
      );
    }, PEEK_DELAY_MS);
  };

  const leave = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    hovered.current = null;
    setPanel(null);
  };

  return { enter, leave, panel };
}

interface PanelProps {
  shown: Shown;
  /** The minor digits of a currency code. */
  digitsOf: (currency: string) => number;
}

/** The peek's panel: one line per posting with its account or category, memo and amount. */
export function PeekPanel({ shown, digitsOf }: PanelProps) {
  const left = Math.max(8, Math.min(shown.at.x, window.innerWidth - 420));
  const top = Math.min(shown.at.y, window.innerHeight - 160);
  const panel = useFitInWindow<HTMLDivElement>(shown.at);
  return (
    <div ref={panel} class="peek" role="tooltip" aria-label="Postings" style={{ left: `${left}px`, top: `${top}px` }}>
      {shown.error ? (
        <p class="dialog-error">{shown.error}</p>
      ) : !shown.view ? (
        <p class="muted">Reading…</p>
      ) : (
        <table>
          <tbody>
            {shown.view.postings.map((p) => (
              <tr key={p.id}>
                <td>{p.account_name}</td>
                <td class="muted">{p.memo ?? ''}</td>
                <td class={`num${p.amount < 0 ? ' negative' : ''}`}>{formatAmount(p.amount, digitsOf(p.currency))}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
