/**
 * A register's "Import…" button and its menu: bring a bank's statement file into the review
 * queue. The notice of the flow goes to the register's notice line.
 */
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../lib/invoke';
import { importOfx } from './ofxFlow';

interface ImportMenuProps {
  /** Puts a text in the register's notice line (null clears it). */
  notice: (text: string | null) => void;
  /** Called after an import that may have changed the ledger. */
  done: () => void;
}

export function ImportMenu({ notice, done }: ImportMenuProps) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const escape = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    window.addEventListener('click', close);
    window.addEventListener('keydown', escape);
    return () => {
      window.removeEventListener('click', close);
      window.removeEventListener('keydown', escape);
    };
  }, [open]);

  const ofx = async () => {
    setOpen(false);
    setBusy(true);
    notice('Reading the file…');
    try {
      const text = await importOfx(null);
      notice(text);
      if (text !== null) done();
    } catch (e) {
      notice(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <span class="import-menu">
      <button
        type="button"
        disabled={busy}
        title="Bring a file in: a bank statement, a CSV, or a QIF"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={(e) => {
          e.stopPropagation();
          setOpen(!open);
        }}
      >
        Import…
      </button>
      {open && (
        <div class="context-menu import-menu-list" role="menu">
          <button type="button" role="menuitem" onClick={() => void ofx()}>
            QFX or OFX…
            <span class="menu-line">A statement saved from a bank's web site</span>
          </button>
        </div>
      )}
    </span>
  );
}
