/**
 * The "Icon" row of account settings: the badge's preview, "Find online" from the account's name,
 * a website box with "Fetch", "Choose file…", and "Remove" for the account's own icon. Each
 * success tells the page, so the badges load again.
 */
import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { pickPath } from '../lib/dialogs';
import { announceIconsChanged } from '../lib/ledgerEvents';
import { badgeLogo, type AccountBadge } from '../lib/badges';

export function AccountIconRow({ accountId, accountName }: { accountId: string; accountName: string }) {
  const [badge, setBadge] = useState<AccountBadge | undefined>(undefined);
  const [typed, setTyped] = useState('');
  const [looking, setLooking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = () =>
    invoke<AccountBadge[]>('account_badges')
      .then((list) => setBadge((list ?? []).find((b) => b.account_id === accountId)))
      .catch(() => {
        // The preview is decoration: it keeps what it showed.
      });
  useEffect(() => void load(), [accountId]);

  const act = async (action: () => Promise<unknown>) => {
    setLooking(true);
    setError(null);
    try {
      await action();
      await load();
      announceIconsChanged();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLooking(false);
    }
  };
  const fetchWeb = (domain: string) => act(() => invoke('set_account_icon_web', { accountId, domain }));
  const chooseFile = async () => {
    const path = await pickPath('open', { title: 'Choose an icon', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'ico'], filterName: 'Images' });
    if (path) await act(() => invoke('set_account_icon_file', { accountId, path }));
  };
  const logo = badgeLogo(badge);
  const trimmed = typed.trim();

  return (
    <div class="icon-row">
      <div class="icon-row-line">
        <span class="icon-row-label">Icon</span>
        <span class="icon-preview">
          {logo ? (
            <img class="payee-icon" src={logo} alt="" title={badge?.name} />
          ) : (
            <span class="badge badge-initial" style={{ background: '#7a7973' }} title="No icon yet">
              {accountName.trim().charAt(0).toUpperCase()}
            </span>
          )}
        </span>
        <button type="button" disabled={looking} title="Look the bank or broker in this account's name up on the web" onClick={() => void fetchWeb('')}>
          Find online
        </button>
        <input
          class="icon-site"
          placeholder="or a website, e.g. mybank.com"
          value={typed}
          disabled={looking}
          onInput={(e) => setTyped((e.target as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && trimmed !== '') {
              e.preventDefault();
              void fetchWeb(typed);
            }
          }}
        />
        <button type="button" disabled={looking || trimmed === ''} onClick={() => void fetchWeb(typed)}>
          Fetch
        </button>
        <button type="button" disabled={looking} onClick={() => void chooseFile()}>
          Choose file…
        </button>
        {badge?.own && (
          <button
            type="button"
            disabled={looking}
            title="Drop this icon (a linked account keeps its bank's mark)"
            onClick={() => void act(() => invoke('clear_account_icon', { accountId }))}
          >
            Remove
          </button>
        )}
        {looking && <span class="muted">looking…</span>}
      </div>
      {error && <p class="dialog-error">{error}</p>}
    </div>
  );
}
