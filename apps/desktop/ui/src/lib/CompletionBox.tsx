/**
 * A text box that completes what is typed from a list of names: the suggestions listed under it,
 * the highlighted one's rest shown in grey after the typed text, and a longer list on the arrow
 * button or Alt+Down. Where the names come from is the caller's: the Payee box asks the ledger,
 * the security box filters the securities it already has.
 */
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { completionRest, highlightedSuggestion, movedHighlight } from './completion';
import { dropPlace } from './placement';

interface CompletionBoxProps {
  /** The typed text. */
  value: string;
  /** The text changed by typing or by a pick. */
  change: (text: string) => void;
  /** A suggestion was picked; its name. */
  picked: (name: string) => void;
  /** The box was left without a pick by Tab; the blur, whose `relatedTarget` says where to. */
  left: (e: FocusEvent) => void;
  /**
   * The names for a text: those it begins, or with `whole` the longer list of the arrow button.
   * A failure closes the list.
   */
  suggest: (text: string, whole: boolean) => Promise<string[]>;
  /** The box's accessible name. */
  label: string;
  /** The input's form name, which hosts may read from a key's target; optional. */
  name?: string;
  /** The input's class; optional. */
  inputClass?: string;
}

/**
 * The box with its suggestions. The suggestion equal to the text, else the first, is highlighted
 * and the rest of its name shows in grey after the text. Up and Down move the highlight, Enter
 * picks it, Tab too while its rest shows (and goes on to the next box), Backspace takes the grey
 * rest away and leaves the typed text, Escape closes the list. With the list closed the keys are
 * the host's. The list is drawn over the page, so that no scrolling box the field sits in (a
 * register's list, the waiting downloads) cuts it off.
 */
export function CompletionBox({ value, change, picked, left, suggest, label, name, inputClass }: CompletionBoxProps) {
  const [names, setNames] = useState<string[]>([]);
  const [open, setOpen] = useState(false);
  const [chosen, setChosen] = useState(-1);
  const asked = useRef(0);
  const box = useRef<HTMLInputElement>(null);
  const pickedByTab = useRef(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const list = useRef<HTMLUListElement>(null);
  useDropPlace(open, anchor, list);

  const ask = (text: string, whole: boolean) => {
    const ticket = ++asked.current;
    suggest(text, whole)
      .then((list) => {
        if (ticket !== asked.current) return; // a later request answers for the box now
        const found = Array.isArray(list) ? list : [];
        setNames(found);
        setChosen(highlightedSuggestion(text, found));
        setOpen(found.length > 0);
      })
      .catch(() => {
        if (ticket === asked.current) setOpen(false);
      });
  };
  const close = () => {
    asked.current++;
    setOpen(false);
  };
  const pick = (text: string) => {
    close();
    change(text);
    picked(text);
  };
  const rest = open ? completionRest(value, names[chosen]) : '';

  const onKeyDown = (e: KeyboardEvent) => {
    const input = e.currentTarget as HTMLInputElement;
    if (e.key === 'ArrowDown' && e.altKey) {
      e.preventDefault();
      ask(value, true);
    } else if (open && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
      e.preventDefault();
      setChosen((c) => movedHighlight(c, e.key === 'ArrowDown' ? 1 : -1, names.length));
    } else if (open && e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (open && e.key === 'Enter' && !e.ctrlKey && chosen >= 0) {
      e.preventDefault();
      e.stopPropagation();
      pick(names[chosen]);
    } else if (e.key === 'Tab' && !e.shiftKey && rest !== '') {
      // Tab takes the grey completion as Enter does and goes on to the next box; the pick has
      // told the host already, so leaving the box does not again.
      pickedByTab.current = true;
      pick(names[chosen]);
    } else if (e.key === 'Backspace' && rest !== '' && input.selectionStart === value.length && input.selectionEnd === value.length) {
      // The grey rest stands for a selection after the caret: Backspace removes it, not a letter.
      e.preventDefault();
      setChosen(-1);
    }
  };

  return (
    <span class="completion-box" ref={anchor}>
      <span class="completion-field">
        <input
          ref={box}
          name={name}
          aria-label={label}
          class={inputClass}
          autocomplete="off"
          data-suggest=""
          aria-expanded={open}
          value={value}
          onInput={(e) => {
            const text = e.currentTarget.value;
            change(text);
            ask(text, false);
          }}
          onBlur={(e) => {
            close();
            if (pickedByTab.current) pickedByTab.current = false;
            else left(e);
          }}
          onKeyDown={onKeyDown}
        />
        {rest !== '' && (
          <span class="completion-ghost" aria-hidden="true">
            <span class="completion-typed">{value}</span>
            {rest}
          </span>
        )}
      </span>
      <button
        type="button"
        class="completion-arrow"
        title="Show the whole list (Alt+Down)"
        aria-label="Show the whole list (Alt+Down)"
        tabIndex={-1}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => {
          box.current?.focus();
          ask(value, true);
        }}
      >
        ▾
      </button>
      {open && (
        // Out of the Tab order even when it scrolls, and never the focus's: Tab goes on from the
        // box to the next field, and a press on the list's scroll bar leaves the box open.
        <ul
          ref={list}
          class="completion-list"
          role="listbox"
          aria-label="Suggestions"
          tabIndex={-1}
          onMouseDown={(e) => e.preventDefault()}
        >
          {names.map((n, i) => (
            <li
              role="option"
              aria-selected={i === chosen}
              class={i === chosen ? 'chosen' : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(n);
              }}
            >
              {n}
            </li>
          ))}
        </ul>
      )}
    </span>
  );
}

/**
 * Places the open list (`position: fixed`) under its box, or above it when only there is room,
 * before each drawing and again whenever anything scrolls or the window is resized.
 */
function useDropPlace(open: boolean, anchor: RefObject<HTMLElement | null>, list: RefObject<HTMLElement | null>) {
  const place = () => {
    const box = anchor.current;
    const drop = list.current;
    if (!box || !drop) return;
    // The list's own content, at most the 16em the style sheet allows.
    const most = 16 * parseFloat(getComputedStyle(drop).fontSize);
    // scrollHeight is rounded: a pixel more, so that a list that fits never scrolls by a fraction.
    const border = drop.offsetHeight - drop.clientHeight;
    const at = dropPlace(box.getBoundingClientRect(), Math.min(drop.scrollHeight + border + 1, most), window.innerHeight);
    drop.style.left = `${at.left}px`;
    drop.style.width = `${at.width}px`;
    drop.style.top = at.top === null ? 'auto' : `${at.top}px`;
    drop.style.bottom = at.bottom === null ? 'auto' : `${at.bottom}px`;
    drop.style.maxHeight = `${at.maxHeight}px`;
  };
  useLayoutEffect(() => {
    if (open) place();
  });
  useLayoutEffect(() => {
    if (!open) return;
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    };
  }, [open]);
}
