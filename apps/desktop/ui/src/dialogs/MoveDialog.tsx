/** The move dialog: where the chosen entries go, and what happens to a figure across currencies. */
import { useFocusOnOpen } from '../lib/focus';
import { useState } from 'preact/hooks';
import type { AccountRow } from '../frame/types';
import { moveDestinations } from '../register/logic';
import { openModal } from './modal';

/** The answer: the destination and the "across" choice (null within one currency). */
export interface MoveChoice {
  to: AccountRow;
  across: 'keep' | 'convert' | null;
}

/** Opens the dialog for `count` entries of `source`; resolves with the choice or null. */
export function moveDialog(count: number, source: AccountRow, accounts: AccountRow[]): Promise<MoveChoice | null> {
  return openModal<MoveChoice | null>(
    (answer) => <Move count={count} source={source} accounts={accounts} answer={answer} />,
    null,
  );
}

interface Props {
  count: number;
  source: AccountRow;
  accounts: AccountRow[];
  answer: (choice: MoveChoice | null) => void;
}

function Move({ count, source, accounts, answer }: Props) {
  const first = useFocusOnOpen<HTMLSelectElement>();
  const destinations = moveDestinations(accounts, source);
  const [toId, setToId] = useState(destinations[0]?.id ?? '');
  const [across, setAcross] = useState<'keep' | 'convert'>('keep');
  const to = destinations.find((a) => a.id === toId) ?? null;
  const foreign = to !== null && to.currency !== source.currency;
  const what = count === 1 ? 'this entry' : `${count} entries`;
  return (
    <div class="dialog move-dialog" role="dialog" aria-modal="true" aria-label="Move entries">
      <h2>{`Move ${what} from ${source.name}`}</h2>
      {destinations.length === 0 ? (
        <p>No other open account to move to.</p>
      ) : (
        <>
          <label class="dialog-form">
            To
            <select ref={first} value={toId} onChange={(e) => setToId(e.currentTarget.value)}>
              {destinations.map((a) => (
                <option value={a.id}>{a.currency === source.currency ? a.name : `${a.name} (${a.currency})`}</option>
              ))}
            </select>
          </label>
          {foreign && to && (
            <div class="dialog-choices">
              <span>{`${source.name} keeps ${source.currency}; ${to.name} keeps ${to.currency}. The amount:`}</span>
              <label>
                <input type="radio" checked={across === 'keep'} onChange={() => setAcross('keep')} />
                {`Keep the figure: the number was right, the account wrong (50 ${source.currency} becomes 50 ${to.currency})`}
              </label>
              <label>
                <input type="radio" checked={across === 'convert'} onChange={() => setAcross('convert')} />
                {`Convert at that day's rate: it really was ${source.currency}`}
              </label>
            </div>
          )}
          <p class="muted dialog-note">
            {`The other side (category or transfer) stays as it is. Cleared marks are dropped, since they were the old account's. A reconciled entry is not moved: unreconcile it first. Ctrl+Z brings ${count === 1 ? 'it' : 'them'} back.`}
          </p>
        </>
      )}
      <div class="dialog-buttons">
        <button type="button" onClick={() => answer(null)}>
          Cancel
        </button>
        {to && (
          <button type="button" class="primary" onClick={() => answer({ to, across: foreign ? across : null })}>
            Move
          </button>
        )}
      </div>
    </div>
  );
}
