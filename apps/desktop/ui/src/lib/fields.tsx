/**
 * The page's shared entry fields: a date field that reads what is typed and shows it in the
 * short form when left (with, on request, a calendar pop-up and keys that step days and months),
 * and a combo box (free text with a drop-down of suggestions).
 */
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { readDate, shortDate } from '../bills/format';
import { monthWeeks, stepDate } from './dateSteps';
import './fields.css';

interface DateFieldProps {
  /** The text as typed (or as completed when the field was left). */
  value: string;
  onInput: (text: string) => void;
  placeholder?: string;
  /** "YYYY-MM-DD": the year a date typed without one takes. */
  today: string;
  label?: string;
  title?: string;
  /** A calendar pop-up beside the field, and keys in it: Up and Down a day, Page Up and Page Down
   *  a month (with Shift a year), from the date typed or else from today. */
  calendar?: boolean;
}

/** A text field for dates: a text that reads as a date is shown as "3/5/26" when left. */
export function DateField({ value, onInput, placeholder, today, label, title, calendar }: DateFieldProps) {
  const field = (
    <input
      type="text"
      class="date-field"
      value={value}
      placeholder={placeholder}
      aria-label={label ?? placeholder}
      title={title}
      onInput={(e) => onInput(e.currentTarget.value)}
      onKeyDown={
        calendar
          ? (e) => {
              const step = keyStep(e.key, e.shiftKey);
              if (!step) return;
              e.preventDefault();
              onInput(shortDate(stepDate(readDate(value, today) ?? today, step.days, step.months)));
            }
          : undefined
      }
      onBlur={(e) => {
        const read = readDate(e.currentTarget.value, today);
        if (read !== null) onInput(shortDate(read));
      }}
    />
  );
  if (!calendar) return field;
  return (
    <span class="date-field-box">
      {field}
      <CalendarButton shown={readDate(value, today) ?? today} label={label ?? placeholder ?? 'date'} pick={(d) => onInput(shortDate(d))} />
    </span>
  );
}

/** The step of a date field's key, or null for a key that types. */
function keyStep(key: string, shift: boolean): { days: number; months: number } | null {
  if (key === 'ArrowUp') return { days: 1, months: 0 };
  if (key === 'ArrowDown') return { days: -1, months: 0 };
  if (key === 'PageUp') return { days: 0, months: shift ? 12 : 1 };
  if (key === 'PageDown') return { days: 0, months: shift ? -12 : -1 };
  return null;
}

const MONTH_NAMES = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

/** The button that opens a month's calendar on `shown`; a picked day goes to `pick`. */
function CalendarButton({ shown, label, pick }: { shown: string; label: string; pick: (date: string) => void }) {
  const [month, setMonth] = useState<{ year: number; month: number } | null>(null);
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!month) return;
    const away = (e: MouseEvent) => box.current && !box.current.contains(e.target as Node) && setMonth(null);
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [month !== null]);
  const open = () => setMonth({ year: Number(shown.slice(0, 4)), month: Number(shown.slice(5, 7)) });
  const move = (delta: number) =>
    setMonth((m) => {
      if (!m) return m;
      const next = stepDate(`${String(m.year).padStart(4, '0')}-${String(m.month).padStart(2, '0')}-01`, 0, delta);
      return { year: Number(next.slice(0, 4)), month: Number(next.slice(5, 7)) };
    });
  return (
    <span class="date-calendar" ref={box}>
      <button type="button" class="date-calendar-open" aria-label={`Calendar for ${label}`} title="Pick the date on a calendar" onClick={() => (month ? setMonth(null) : open())}>
        ▦
      </button>
      {month && (
        <div
          class="date-calendar-pop"
          role="dialog"
          aria-label={`${MONTH_NAMES[month.month - 1]} ${month.year}`}
          onKeyDown={(e) => {
            if (e.key !== 'Escape') return;
            e.stopPropagation(); // closes the calendar, not the dialog around it
            setMonth(null);
          }}
        >
          <div class="date-calendar-head">
            <button type="button" aria-label="Earlier month" onClick={() => move(-1)}>
              ‹
            </button>
            <span>
              {MONTH_NAMES[month.month - 1]} {month.year}
            </span>
            <button type="button" aria-label="Later month" onClick={() => move(1)}>
              ›
            </button>
          </div>
          <table>
            <tbody>
              {monthWeeks(month.year, month.month).map((week, i) => (
                <tr key={i}>
                  {week.map((day, j) => (
                    <td key={j}>
                      {day && (
                        <button
                          type="button"
                          class={day === shown ? 'on' : undefined}
                          title={shortDate(day)}
                          onClick={() => {
                            pick(day);
                            setMonth(null);
                          }}
                        >
                          {Number(day.slice(8))}
                        </button>
                      )}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </span>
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
