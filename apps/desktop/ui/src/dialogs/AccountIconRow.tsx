/**
 * The "Icon" row of account settings: the badge's preview, "Find online" from the account's name,
 * a website box with "Fetch", "Choose file…", and "Remove" for the account's own icon. Each
 * success tells the page, so the badges load again.
 */
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
import { IconSiteFields, useIconEdit } from '../lib/iconEdit';
import { badgeLogo, type AccountBadge } from '../lib/badges';

export function AccountIconRow({ accountId, accountName }: { accountId: string; accountName: string }) {
  const [badge, setBadge] = useState<AccountBadge | undefined>(undefined);

  const load = () =>
    invoke<AccountBadge[]>('account_badges')
      .then((list) => setBadge((list ?? []).find((b) => b.account_id === accountId)))
      .catch(() => {
        // The preview is decoration: it keeps what it showed.
      });
  useEffect(() => void load(), [accountId]);

  const edit = useIconEdit(load);
  const { looking, error, act } = edit;
  const fetchWeb = (domain: string) => void act(() => invoke('set_account_icon_web', { accountId, domain }));
  const chooseFile = () => void edit.chooseFile((path) => invoke('set_account_icon_file', { accountId, path }));
  const logo = badgeLogo(badge);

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
        <button type="button" disabled={looking} title="Look the bank or broker in this account's name up on the web" onClick={() => fetchWeb('')}>
          Find online
        </button>
        <IconSiteFields edit={edit} placeholder="or a website, e.g. mybank.com" fetchWeb={fetchWeb} chooseFile={chooseFile} />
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
