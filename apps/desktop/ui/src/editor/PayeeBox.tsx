/**
 * The transaction editor's Payee box: the typed name with suggestions from `payees` under it, the
 * highlighted one's rest shown in grey after the text, and the whole list on the arrow button or
 * Alt+Down. What a picked or typed payee fills in is the editor's business.
 */
import { useRef, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
import { completionRest, firstWord, highlightedSuggestion } from './foreign';

interface PayeeBoxProps {
  /** The typed payee. */
  value: string;
  /** The text changed by typing or by a pick. */
  change: (text: string) => void;
  /** A suggestion was picked; its name. */
  picked: (name: string) => void;
  /** The box was left. */
  left: () => void;
}

/**
 * The Payee box with its suggestions: the names beginning with the typed text (15), or the whole
 * list for the text's first word (80) from the arrow button or Alt+Down. The suggestion equal to
 * the text, else the first, is highlighted, and the rest of its name shows in grey after the
 * text. Up and Down move the highlight, Enter picks it (Tab too while its rest shows), Escape
 * closes the list.
 */
export function PayeeBox({ value, change, picked, left }: PayeeBoxProps) {
  const [names, setNames] = useState<string[]>([]);
  const [open, setOpen] = useState(false);
  const [chosen, setChosen] = useState(-1);
  const asked = useRef(0);
  const box = useRef<HTMLInputElement>(null);
  const pickedByTab = useRef(false);

  const ask = (prefix: string, limit: number, typed: string) => {
    const ticket = ++asked.current;
    invoke<string[]>('payees', { prefix, limit })
      .then((list) => {
        if (ticket !== asked.current) return; // a later request answers for the box now
        const found = Array.isArray(list) ? list : [];
        setNames(found);
        setChosen(highlightedSuggestion(typed, found));
        setOpen(found.length > 0);
      })
      .catch(() => setOpen(false));
  };
  const openWhole = () => {
    const word = firstWord(value);
    if (word === '') ask('', 15, value);
    else ask(word, 80, value);
  };
  const pick = (name: string) => {
    asked.current++;
    setOpen(false);
    change(name);
    picked(name);
  };
  const rest = open ? completionRest(value, names[chosen]) : '';

  return (
    <span class="payee-box">
      <span class="payee-field">
        <input
          ref={box}
          name="payee"
          aria-label="Payee"
          class="ed-payee"
          autocomplete="off"
          data-suggest=""
          aria-expanded={open}
          value={value}
          onInput={(e) => {
            const text = e.currentTarget.value;
            change(text);
            ask(text, 15, text);
          }}
          onBlur={() => {
            asked.current++;
            setOpen(false);
            if (pickedByTab.current) pickedByTab.current = false;
            else left();
          }}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' && e.altKey) {
              e.preventDefault();
              openWhole();
            } else if (open && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
              e.preventDefault();
              const step = e.key === 'ArrowDown' ? 1 : -1;
              setChosen((c) => (c + step + names.length) % names.length);
            } else if (open && e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              setOpen(false);
            } else if (open && e.key === 'Enter' && !e.ctrlKey && chosen >= 0) {
              e.preventDefault();
              e.stopPropagation();
              pick(names[chosen]);
            } else if (e.key === 'Tab' && !e.shiftKey && rest !== '') {
              // Tab takes the grey completion as Enter does and goes on to the next box; the
              // pick has filled from the payee already, so leaving the box does not again.
              pickedByTab.current = true;
              pick(names[chosen]);
            }
          }}
        />
        {rest !== '' && (
          <span class="payee-ghost" aria-hidden="true">
            <span class="payee-typed">{value}</span>
            {rest}
          </span>
        )}
      </span>
      <button
        type="button"
        class="payee-arrow"
        title="Show the whole list (Alt+Down)"
        aria-label="Show the whole list (Alt+Down)"
        tabIndex={-1}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => {
          box.current?.focus();
          openWhole();
        }}
      >
        ▾
      </button>
      {open && (
        <ul class="payee-list" role="listbox" aria-label="Suggestions">
          {names.map((name, i) => (
            <li
              role="option"
              aria-selected={i === chosen}
              class={i === chosen ? 'chosen' : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(name);
              }}
            >
              {name}
            </li>
          ))}
        </ul>
      )}
    </span>
  );
}
