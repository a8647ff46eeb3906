/** A text box with its own list of suggestions, as the review rows' payee and category boxes. */

interface ListInputProps {
  label: string;
  /** The id of the suggestion list, unique on the page. */
  listId: string;
  value: string;
  suggestions: string[];
  /** Each keystroke's text. */
  onValue: (text: string) => void;
  class?: string;
  /** The box's text when it is committed (left or a suggestion picked), read from the box itself. */
  onChange?: (text: string) => void;
  onBlur?: (e: FocusEvent) => void;
}

export function ListInput({ label, listId, value, suggestions, onValue, class: cls, onChange, onBlur }: ListInputProps) {
  return (
    <>
      <input
        class={cls}
        aria-label={label}
        value={value}
        list={listId}
        onInput={(e) => onValue((e.target as HTMLInputElement).value)}
        onChange={(e) => onChange?.((e.target as HTMLInputElement).value)}
        onBlur={onBlur}
      />
      <datalist id={listId}>
        {suggestions.map((s) => (
          <option value={s} />
        ))}
      </datalist>
    </>
  );
}
