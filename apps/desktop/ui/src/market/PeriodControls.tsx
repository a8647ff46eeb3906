/**
 * The period buttons and the "Dates" fields of the price and rate charts, with the hook that
 * keeps one host's period in local storage under its own keys.
 */
import { useEffect, useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { readDate, shortDate } from '../bills/format';
import { DateField } from '../lib/fields';
import { acceptedDate, knownPeriod, localToday, periodDates, PERIODS, type PeriodKeys } from './period';

/** One host's period: the button value, the "Dates" from and to, and the dates they give. */
export interface Period {
  range: string;
  custom: { from: string; to: string };
  from: string;
  to: string;
  setRange: (range: string) => void;
  setCustom: (which: 'from' | 'to', date: string) => void;
}

/** The period stored under `keys`; every change is written back. */
export function usePeriod(keys: PeriodKeys): Period {
  const [range, setRange] = useState(() => knownPeriod(readSetting<string>(keys.range, '1y')));
  const [custom, setCustomState] = useState(() => ({
    from: readSetting<string>(keys.from, ''),
    to: readSetting<string>(keys.to, ''),
  }));
  useEffect(() => writeSetting(keys.range, range), [range]);
  useEffect(() => writeSetting(keys.from, custom.from || null), [custom.from]);
  useEffect(() => writeSetting(keys.to, custom.to || null), [custom.to]);
  const dates = periodDates(range, custom, localToday());
  return {
    range,
    custom,
    ...dates,
    setRange,
    setCustom: (which, date) => setCustomState((c) => ({ ...c, [which]: date })),
  };
}

interface Props {
  period: Period;
  /** No button is lit (a held range shows). */
  unlit?: boolean;
  onPick?: (range: string) => void;
  /** Shown in place of the date fields. */
  children?: preact.ComponentChildren;
}

/** The nine buttons and, for "Dates", two date fields with "to" between them. */
export function PeriodControls({ period, unlit, onPick, children }: Props) {
  return (
    <div class="period-controls" role="group" aria-label="Period">
      {PERIODS.map((p) => (
        <button
          key={p.value}
          type="button"
          class={!unlit && period.range === p.value ? 'period on' : 'period'}
          aria-pressed={!unlit && period.range === p.value}
          onClick={() => {
            period.setRange(p.value);
            onPick?.(p.value);
          }}
        >
          {p.label}
        </button>
      ))}
      {children ??
        (period.range === 'custom' && (
          <span class="period-dates">
            <PeriodDate label="From" value={period.custom.from} onDate={(d) => period.setCustom('from', d)} />
            {' to '}
            <PeriodDate label="To" value={period.custom.to} onDate={(d) => period.setCustom('to', d)} />
          </span>
        ))}
    </div>
  );
}

/** The shared date field, passing on a date with a year from 1900 to 2100, or empty when emptied. */
function PeriodDate({ label, value, onDate }: { label: string; value: string; onDate: (date: string) => void }) {
  const today = localToday();
  const [text, setText] = useState(value === '' ? '' : shortDate(value));
  // A date passed on from elsewhere (the stored range) is shown; one this field passed on stays as typed.
  useEffect(() => {
    if ((readDate(text, today) ?? '') !== value) setText(value === '' ? '' : shortDate(value));
  }, [value]);
  return (
    <DateField
      label={label}
      value={text}
      today={today}
      calendar
      onInput={(typed) => {
        setText(typed);
        if (typed.trim() === '') {
          onDate('');
          return;
        }
        const read = acceptedDate(readDate(typed, today));
        if (read !== null) onDate(read);
      }}
    />
  );
}
