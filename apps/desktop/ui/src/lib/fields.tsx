/**
 * The page's shared entry fields: a date field that reads what is typed and shows it in the
 * short form when left, and a combo box (free text with a drop-down of suggestions).
 */
import { useId } from 'preact/hooks';
import { readDate, shortDate } from '../bills/format';

interface DateFieldProps {
  /** The text as typed (or as completed when the field was left). */
  value: string;
  onInput: (text: string) => void;
  placeholder?: string;
  /** "YYYY-MM-DD": the year a date typed without one takes. */
  today: string;
  label?: string;
  title?: string;
}

/** A text field for dates: a text that reads as a date is shown as "3/5/26" when left. */
export function DateField({ value, onInput, placeholder, today, label, title }: DateFieldProps) {
  return (
    <input
      type="text"
      class="date-field"
      value={value}
      placeholder={placeholder}
      aria-label={label ?? placeholder}
      title={title}
      onInput={(e) => onInput(e.currentTarget.value)}
      onBlur={(e) => {
        const read = readDate(e.currentTarget.value, today);
        if (read !== null) onInput(shortDate(read));
      }}
    />
  );
}

interface ComboBoxProps {
  value: string;
  onInput: (text: string) => void;
  options: ReadonlyArray<string>;
  placeholder?: string;
  label?: string;
}

/** A text field that also offers `options`; any text may be typed. */
export function ComboBox({ value, onInput, options, placeholder, label }: ComboBoxProps) {
  const listId = useId();
  return (
    <>
      <input
        type="text"
        list={listId}
        value={value}
        placeholder={placeholder}
        aria-label={label ?? placeholder}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
      <datalist id={listId}>
        {options.map((o) => (
          <option key={o} value={o} />
        ))}
      </datalist>
    </>
  );
}
