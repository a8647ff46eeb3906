/**
 * The band above a register's rows listing the account's due schedules, one line each, with
 * "Enter" and "Skip". The list is the frame's due list; entering and skipping are the frame's.
 */
import type { DueSchedule } from '../frame/types';
import { formatAmount, shortDate } from '../frame/text';
import { categoryText } from '../bills/logic';

interface Props {
  /** The frame's due list; only the schedules of `accountId` are shown. */
  due: readonly DueSchedule[];
  accountId: string;
  /** The account's minor digits. */
  digits: number;
  /** Today's local date, "YYYY-MM-DD"; an earlier next date is overdue. */
  today: string;
  enter: (id: string) => void;
  skip: (id: string) => void;
}

export function DueBand({ due, accountId, digits, today, enter, skip }: Props) {
  const mine = due.filter((s) => s.account_id === accountId && typeof s.next_date === 'string');
  if (mine.length === 0) return null;
  return (
    <ul class="due-band" aria-label="Due schedules">
      {mine.map((s) => {
        const overdue = (s.next_date ?? '') < today;
        const payee = s.payee && s.payee !== s.name ? s.payee : null;
        const category = Array.isArray(s.legs) ? categoryText(s) : '';
        return (
          <li key={s.id} class="due-line" data-id={s.id}>
            <span class={overdue ? 'due-date overdue' : 'due-date'}>{shortDate(s.next_date ?? '')}</span>
            <span>
              <strong>{s.name}</strong>
              {payee && ` · ${payee}`}
              {category && ` · ${category}`}
            </span>
            <span class={`num ${s.amount < 0 ? 'negative' : 'positive'}`}>{formatAmount(s.amount, digits)}</span>
            <button type="button" onClick={() => enter(s.id)}>
              Enter
            </button>
            <button type="button" onClick={() => skip(s.id)}>
              Skip
            </button>
          </li>
        );
      })}
    </ul>
  );
}
