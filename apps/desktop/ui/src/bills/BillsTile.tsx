/** The home view's Bills tile: what falls due in the next 14 days; a click opens the Bills view. */
import { useEffect, useState } from 'preact/hooks';
import { shortDate, todayLocal } from './format';
import { schedules, type ScheduleView } from './schedules';
import { billsTile, type TileAccount } from './tile';

interface Props {
  accounts: ReadonlyArray<TileAccount>;
  home: { code: string; symbol: string; digits: number };
  open: () => void;
}

export function BillsTile({ accounts, home, open }: Props) {
  const [list, setList] = useState<ScheduleView[]>([]);
  useEffect(() => {
    let live = true;
    schedules
      .list()
      .then((l) => live && setList(l))
      .catch(() => live && setList([])); // a failed list shows as nothing due
    return () => {
      live = false;
    };
  }, []);
  const tile = billsTile(list, todayLocal(), accounts, home);
  return (
    <div class="card bills-tile" role="button" tabIndex={0} aria-label="Bills" onClick={open} onKeyDown={(e) => e.key === 'Enter' && open()}>
      <h3>Bills, next 14 days</h3>
      {tile.lines.length === 0 ? (
        <p class="muted">None due.</p>
      ) : (
        <>
          {tile.lines.map((l) => (
            <div key={l.id} class="bills-tile-line">
              <span class={l.overdue ? 'overdue' : 'muted'} title={l.overdue ? 'Overdue: not entered or skipped yet' : undefined}>
                {shortDate(l.date)}
              </span>
              <span>{l.name}</span>
              <span class="num">{l.amount}</span>
            </div>
          ))}
          {tile.more > 0 && <p class="muted">and {tile.more} more</p>}
          <p class="bills-tile-total">{tile.total}</p>
        </>
      )}
    </div>
  );
}
