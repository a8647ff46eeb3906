/**
 * The class picker of a holdings row: a select of the mix's kind (muted and italic while it is a
 * guess), "Mixed…" opening a percent box under it, and a "guess" link that forgets the user's
 * choice. It hands the block a whole mix, or null to go back to the guess.
 */
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  guessDescription,
  mixKind,
  savedShares,
  sharesOf,
  showPercent,
  readPercent,
  typeShare,
  type ClassName,
  type Mix,
  type ShareField,
  type Shares,
} from './logic';

const ONE_CLASS: Record<ClassName, Mix> = {
  stocks: { stocks_bps: 10000, bonds_bps: 0, cash_bps: 0, other_bps: 0 },
  bonds: { stocks_bps: 0, bonds_bps: 10000, cash_bps: 0, other_bps: 0 },
  cash: { stocks_bps: 0, bonds_bps: 0, cash_bps: 10000, other_bps: 0 },
  other: { stocks_bps: 0, bonds_bps: 0, cash_bps: 0, other_bps: 10000 },
};

/**
 * @param mix the row's mix
 * @param chosen whether the user set it
 * @param label the row's name, for the select's accessible label
 * @param onSave saves a mix, or null for the guess
 */
export function ClassPicker({ mix, chosen, label, onSave }: { mix: Mix; chosen: boolean; label: string; onSave: (mix: Mix | null) => void }) {
  const stored = mixKind(mix);
  const [shown, setShown] = useState<ClassName | 'mixed'>(stored);
  const [open, setOpen] = useState(false);
  const [texts, setTexts] = useState<Shares>(() => sharesOf(mix));
  const [note, setNote] = useState<string | null>(null);
  const select = useRef<HTMLSelectElement>(null);
  useEffect(() => {
    setShown(mixKind(mix));
    setTexts(sharesOf(mix));
    setNote(null);
    setOpen(false);
  }, [mix.stocks_bps, mix.bonds_bps, mix.cash_bps, mix.other_bps, chosen]);

  const pick = (value: string) => {
    if (value === 'mixed') {
      setShown('mixed');
      setOpen(true);
      return;
    }
    setShown(value as ClassName);
    onSave(ONE_CLASS[value as ClassName]);
  };
  const save = () => {
    const shares = savedShares(texts);
    setOpen(false);
    if (!shares) return;
    setNote(null);
    onSave({ ...shares, other_bps: 0 });
  };
  const cancel = () => {
    setTexts(sharesOf(mix));
    setNote(null);
    setOpen(false);
    if (stored !== 'mixed') setShown(stored);
  };
  const title = chosen ? 'Set by you' : `Guessed from the name, ticker and type: ${guessDescription(mix)}. Pick a class to set it.`;
  const percents = [texts.stocks, texts.bonds, texts.cash].map((t) => showPercent(readPercent(t))).join('/');
  return (
    <span class="alloc-picker">
      <select ref={select} class={chosen ? '' : 'alloc-guess'} title={title} aria-label={`Class of ${label}`} value={shown} onChange={(e) => pick(e.currentTarget.value)}>
        <option value="stocks">Stocks</option>
        <option value="bonds">Bonds</option>
        <option value="cash">Cash</option>
        {shown === 'other' && <option value="other">Other</option>}
        <option value="mixed">Mixed…</option>
      </select>
      {shown === 'mixed' && !open && (
        <button type="button" class="link" title="Stocks / bonds / cash, in percent; click to change" onClick={() => setOpen(true)}>
          {percents}
        </button>
      )}
      {chosen && (
        <button type="button" class="link" title="Forget your choice and go back to the guess" onClick={() => onSave(null)}>
          guess
        </button>
      )}
      {open && (
        <PercentBox
          anchor={select.current}
          texts={texts}
          note={note}
          onType={(field, typed) => {
            const edit = typeShare(texts, field, typed);
            setTexts(edit.texts);
            setNote(edit.note);
          }}
          onSave={save}
          onCancel={cancel}
        />
      )}
    </span>
  );
}

/** The box of three percent fields, 4 pixels under the select, following it on scroll and resize. */
function PercentBox({ anchor, texts, note, onType, onSave, onCancel }: {
  anchor: HTMLElement | null;
  texts: Shares;
  note: string | null;
  onType: (field: ShareField, typed: string) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const first = useRef<HTMLInputElement>(null);
  // Set once Enter, Escape or a focus move has settled the box: taking the box away moves the focus
  // out of it, and that focus-out must not save again (after Escape, not at all).
  const settled = useRef(false);
  const [at, setAt] = useState<{ left: number; top: number }>({ left: 0, top: 0 });
  useLayoutEffect(() => {
    const place = () => {
      if (!anchor) return;
      const r = anchor.getBoundingClientRect();
      setAt({ left: r.left, top: r.bottom + 4 });
    };
    place();
    first.current?.focus();
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    };
  }, [anchor]);
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault();
    if (settled.current) return;
    settled.current = true;
    if (e.key === 'Enter') onSave();
    else onCancel();
  };
  const onFocusOut = (e: FocusEvent) => {
    if (settled.current) return;
    const next = e.relatedTarget as Node | null;
    if (next && box.current?.contains(next)) return;
    settled.current = true;
    onSave();
  };
  return (
    <div
      ref={box}
      class="alloc-box"
      style={{ left: `${at.left}px`, top: `${at.top}px` }}
      title="Percent in stocks, bonds and cash, always 100 together: cash is what stocks and bonds leave"
      onKeyDown={onKey}
      onFocusOut={onFocusOut}
    >
      {(['stocks', 'bonds', 'cash'] as const).map((f) => (
        <label key={f}>
          {f === 'stocks' ? 'Stocks' : f === 'bonds' ? 'Bonds' : 'Cash'}{' '}
          <input
            ref={f === 'stocks' ? first : undefined}
            class="alloc-pct"
            aria-label={`Percent in ${f}`}
            value={texts[f]}
            onInput={(e) => onType(f, e.currentTarget.value)}
          />
          %
        </label>
      ))}
      <p class="muted">Always 100 together. Enter saves, Esc cancels.</p>
      {note && <p class="alloc-note">{note}</p>}
    </div>
  );
}
