/**
 * The "Merge payee…" pop-up of a register row or a reconcile row: folds the row's payee into
 * another one, picked from up to eight names or typed. It opens at the pointer; Escape or a
 * press outside closes it. A merge empties the undo history, so the caller reloads its labels.
 */
import { useFocusOnOpen } from '../lib/focus';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { groupNumber } from '../lib/format';
import { mountPopup, useDismiss } from '../lib/popup';

/** What `payee_merge` answers. */
interface MergeResult {
  entries: number;
  reconciled: number;
  references: number;
  removed: number;
}

/** A finished merge: the kept name and the notice to show. */
export interface MergedPayee {
  kept: string;
  notice: string;
}

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** The notice after folding `from` into `kept`. */
export function mergedNotice(from: string, kept: string, r: MergeResult): string {
  let text = `${from} merged into ${kept}: ${groupNumber(r.entries)} ${r.entries === 1 ? 'entry' : 'entries'} renamed`;
  if (r.reconciled !== 0) text += ` (${groupNumber(r.reconciled)} reconciled, amounts untouched)`;
  return `${text}; downloads named ${from} now arrive as ${kept}`;
}

/** Merges `payee` into the typed or picked name; fails with the text to show in the pop-up. */
async function mergeInto(payee: string, name: string): Promise<MergedPayee | null> {
  const kept = name.trim();
  if (kept === '' || sameName(kept, payee)) return null;
  const from = await invoke<string | null>('payee_by_name', { name: payee });
  if (from === null) throw new Error(`${payee} is not a saved payee`);
  const into = await invoke<string>('payee_ensure', { name: kept });
  const r = await invoke<MergeResult>('payee_merge', { from: [from], into });
  return { kept, notice: mergedNotice(payee, kept, r) };
}

/** Opens the pop-up for `payee` at the pointer; resolves with the merge, or null when closed. */
export function mergePayeePopup(payee: string, at: { x: number; y: number }): Promise<MergedPayee | null> {
  return mountPopup<MergedPayee | null>((answer) => <Popup payee={payee} at={at} answer={answer} />);
}

interface Props {
  payee: string;
  at: { x: number; y: number };
  answer: (value: MergedPayee | null) => void;
}

function Popup({ payee, at, answer }: Props) {
  const nameBox = useFocusOnOpen<HTMLInputElement>();
  const [text, setText] = useState('');
  const [names, setNames] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useDismiss(box, () => answer(null));

  // Names are asked for only while something is typed; a late answer for older text is dropped.
  useEffect(() => {
    const prefix = text.trim();
    if (prefix === '') {
      setNames([]);
      return;
    }
    let current = true;
    invoke<string[]>('payees', { prefix, limit: 8 })
      .then((list) => current && setNames(list.filter((n) => !sameName(n, payee))))
      .catch(() => current && setNames([]));
    return () => {
      current = false;
    };
  }, [text]);

  const run = async (name: string) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const merged = await mergeInto(payee, name);
      if (merged) answer(merged);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  // Keep the pop-up inside the window.
  const left = Math.max(8, Math.min(at.x, window.innerWidth - 340));
  const top = Math.max(8, Math.min(at.y, window.innerHeight - 260));
  return (
    <div class="merge-popup" ref={box} role="dialog" aria-label={`Merge ${payee} into`} style={{ left: `${left}px`, top: `${top}px` }}>
      <h3>{`Merge ${payee} into`}</h3>
      <input
        ref={nameBox}
        value={text}
        placeholder="The payee to keep"
        onInput={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void run(text);
          }
        }}
      />
      <p class="muted">{`Every entry named ${payee} takes the kept name, and the bank's later downloads under it do too.`}</p>
      {error && <p class="dialog-error">{error}</p>}
      <div class="dialog-buttons">
        <button type="button" disabled={busy} onClick={() => answer(null)}>
          Cancel
        </button>
        <button type="button" class="primary" disabled={busy || text.trim() === ''} onClick={() => void run(text)}>
          {busy ? 'Merging…' : 'Merge'}
        </button>
      </div>
      {/* Below the buttons: names arrive while typing, and a list above them would move Merge
          from under a pointer about to press it, or put a name there instead. */}
      {names.length > 0 && (
        <ul class="merge-names">
          {names.map((n) => (
            <li>
              <button type="button" class="link" disabled={busy} onClick={() => void run(n)}>
                {n}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
