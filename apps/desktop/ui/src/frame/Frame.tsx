import { useCallback, useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { listen } from '../lib/transport';
import { CategoriesView } from '../categories/CategoriesView';
import { pickPath } from '../lib/dialogs';
import { PayeesView } from '../payees/PayeesView';
import { TextFixDialog } from '../textfix/TextFixDialog';
import { BusyPill } from './BusyPill';
import { DialogHost } from './DialogHost';

/**
 * The page frame: the header, the error banner, the status line, the busy pill and the
 * listeners for files handed to the program and for back/forward. Feature screens sit in its
 * main area.
 */
export function Frame() {
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [openedFile, setOpenedFile] = useState<string | null>(null);
  const [view, setView] = useState<View>(null);
  const [textFixPath, setTextFixPath] = useState<string | null>(null);

  const chooseTextFixFile = () => {
    pickPath('open', { title: 'Text fixes', extensions: ['json'] })
      .then((path) => path && setTextFixPath(path))
      .catch((e) => setError(errorText(e)));
  };

  const lookForOpenedFile = useCallback(() => {
    invoke<string | null>('take_opened_file')
      .then((path) => {
        if (path) setOpenedFile(path);
      })
      .catch((e) => setError(errorText(e)));
  }, []);

  useEffect(() => {
    lookForOpenedFile();
    const stopOpen = listen('open-file', lookForOpenedFile);
    // Back (-1) and forward (1) of the mouse and keyboard. The page keeps its own history of
    // views; until views exist there is nowhere to go, and the browser's own history must
    // never be used (it would leave the page).
    const stopNav = listen('nav', () => undefined);
    return () => {
      stopOpen();
      stopNav();
    };
  }, [lookForOpenedFile]);

  useEffect(() => {
    if (openedFile) setNotice(`File to import: ${fileName(openedFile)}`);
  }, [openedFile]);

  return (
    <div class="frame">
      <header class="frame-header">
        <span class="frame-title">Tessary</span>
        <nav class="frame-nav">
          {VIEWS.map(([key, label]) => (
            <button type="button" class={view === key ? 'toggle on' : 'toggle'} onClick={() => setView(key)}>
              {label}
            </button>
          ))}
          <button
            type="button"
            title="Payee and memo text repairs from a prepared file, such as Hebrew restored from MS Money"
            onClick={chooseTextFixFile}
          >
            Apply a text fix file…
          </button>
        </nav>
        <BusyPill />
      </header>
      <main class="frame-main">
        {error && (
          <div class="banner banner-error" role="alert">
            <span>{error}</span>
            <button type="button" class="link" onClick={() => setError(null)} aria-label="Close">
              ×
            </button>
          </div>
        )}
        <section class="frame-content" data-opened-file={openedFile ?? ''}>
          {view === null && <p class="muted">Opening ledger…</p>}
          {view === 'categories' && <CategoriesView />}
          {view === 'payees' && <PayeesView />}
        </section>
      </main>
      <footer class="status-line" aria-live="polite">
        {notice ?? ''}
      </footer>
      {textFixPath && <TextFixDialog path={textFixPath} close={() => setTextFixPath(null)} />}
      <DialogHost />
    </div>
  );
}

/** The screens the frame can show; null before one is chosen. */
type View = 'categories' | 'payees' | null;
const VIEWS: [Exclude<View, null>, string][] = [
  ['categories', 'Categories'],
  ['payees', 'Payees'],
];

/** The last part of a path, either separator. */
function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}
