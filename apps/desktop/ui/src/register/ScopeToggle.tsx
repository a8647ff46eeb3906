/**
 * The search scope of a register's filter bar: "This account", or "All accounts", which searches
 * every account (closed and hidden ones included) once a search text is given.
 */

interface Props {
  /** The scope chosen. */
  scope: 'account' | 'all';
  /** A press on either button. */
  pick: (scope: 'account' | 'all') => void;
}

export function ScopeToggle({ scope, pick }: Props) {
  return (
    <span class="toggle-group" title="Where to search">
      <button type="button" class={scope === 'account' ? 'toggle on' : 'toggle'} onClick={() => pick('account')}>
        This account
      </button>
      <button
        type="button"
        class={scope === 'all' ? 'toggle on' : 'toggle'}
        title="Every account, closed and hidden ones included"
        onClick={() => pick('all')}
      >
        All accounts
      </button>
    </span>
  );
}
