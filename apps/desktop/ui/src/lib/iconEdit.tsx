/**
 * What an "Icon" row shares, for an account or a payee: the busy flag and error of its one running
 * action, the typed website, and the website box with "Fetch" and "Choose file…". Each success
 * runs the row's own reload, then tells the page that an icon changed; `act` and `chooseFile`
 * resolve true after a success, false after a failure (shown as `error`) or a cancelled pick.
 */
import { useState } from 'preact/hooks';
import { pickPath } from './dialogs';
import { errorText } from './invoke';
import { announceIconsChanged } from './ledgerEvents';

export function useIconEdit(after: () => unknown) {
  const [typed, setTyped] = useState('');
  const [looking, setLooking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const act = async (action: () => Promise<unknown>): Promise<boolean> => {
    setLooking(true);
    setError(null);
    try {
      await action();
      await after();
      announceIconsChanged();
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    } finally {
      setLooking(false);
    }
  };
  /** Asks for an image file and hands its path to `store`. */
  const chooseFile = async (store: (path: string) => Promise<unknown>): Promise<boolean> => {
    const path = await pickPath('open', { title: 'Pick an icon', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'ico'], filterName: 'Images' });
    return path ? act(() => store(path)) : false;
  };
  return { typed, setTyped, looking, error, setError, act, chooseFile };
}

/** The website box, "Fetch" (also Enter in the box) and "Choose file…". */
export function IconSiteFields({ edit, placeholder, fetchWeb, chooseFile }: {
  edit: ReturnType<typeof useIconEdit>;
  placeholder: string;
  fetchWeb: (domain: string) => void;
  chooseFile: () => void;
}) {
  const { typed, setTyped, looking } = edit;
  const trimmed = typed.trim();
  return (
    <>
      <input
        class="icon-site"
        placeholder={placeholder}
        value={typed}
        disabled={looking}
        onInput={(e) => setTyped((e.target as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && trimmed !== '') {
            e.preventDefault();  // inside a dialog's form, Enter fetches rather than submits
            fetchWeb(typed);
          }
        }}
      />
      <button type="button" disabled={looking || trimmed === ''} onClick={() => fetchWeb(typed)}>
        Fetch
      </button>
      <button type="button" disabled={looking} onClick={chooseFile}>
        Choose file…
      </button>
    </>
  );
}
