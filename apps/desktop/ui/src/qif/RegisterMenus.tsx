/**
 * The register's file menus: "Export ▾" writes the whole account as QIF; "Import…" brings a bank's
 * statement file into the review queue or a QIF file into a bank-like register (the account is the
 * default for records that name none).
 */
import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { CSV_ITEM, useCsvImport } from '../bankfiles/CsvImport';
import { importOfxToNotice } from '../bankfiles/ofxFlow';
import type { AccountRow } from '../frame/types';

interface ExportProps {
  /** The register's account. */
  account: { id: string; name: string };
  /** Runs the export flow for the account; resolves when it has finished (or failed). */
  exportQif: (account: { id: string; name: string }) => Promise<void>;
}

/** "Export ▾" with its QIF item; while the export runs the button spins and is disabled. */
export function ExportMenu({ account, exportQif }: ExportProps) {
  const [busy, setBusy] = useState(false);
  return (
    <DropMenu
      label={busy ? <><span class="spinner" aria-hidden="true" /> Exporting…</> : 'Export ▾'}
      title="Save this register as a file"
      name="Export"
      disabled={busy}
    >
      {(close) => (
        <MenuEntry
          label="Quicken (QIF)"
          note="The whole account, for Quicken or another app"
          run={() => {
            close();
            setBusy(true);
            void exportQif(account).finally(() => setBusy(false));
          }}
        />
      )}
    </DropMenu>
  );
}

interface ImportProps {
  /** The register's account: the default account of a QIF import, the first target of a CSV. */
  account: { id: string; name: string };
  /** The ledger's accounts and categories, for the CSV dialog's pickers. */
  accounts: readonly AccountRow[];
  categories: readonly unknown[];
  /** Starts the QIF import flow with that default account. */
  importQif: (defaultAccount: string) => void;
  /** Puts a text in the register's notice line (null clears it). */
  notice: (text: string | null) => void;
  /** Called after a statement import that may have changed the ledger. */
  done: () => void;
}

/** "Import…" with its statement-file and QIF items. */
export function ImportMenu({ account, accounts, categories, importQif, notice, done }: ImportProps) {
  return (
    <FileImportMenu
      title="Bring a file in: a bank statement, a CSV, or a QIF"
      firstAccount={account.id}
      ofxRegister={account.id}
      accounts={accounts}
      categories={categories}
      qif={{
        note: "Quicken's or Money's export, every row as it is; or a bank's file, with rows you already have put to review",
        run: () => importQif(account.name),
      }}
      notice={notice}
      done={done}
    />
  );
}

interface FileImportProps {
  /** The menu button's hover text. */
  title: string;
  /** The CSV dialog's first target account, if any. */
  firstAccount: string | null;
  /** The register an OFX file's lone account without a register is offered first, if any. */
  ofxRegister?: string | null;
  /** The ledger's accounts and categories, for the CSV dialog's pickers. */
  accounts: readonly AccountRow[];
  categories: readonly unknown[];
  /** The QIF item's note and what choosing it does. */
  qif: { note: string; run: () => void };
  /** Puts a text in the notice line (null clears it). */
  notice: (text: string | null) => void;
  /** Called after an import that may have changed the ledger. */
  done: () => void;
  /** The host runs a command that every control waits for. */
  disabled?: boolean;
}

/**
 * The "Import…" menu shared by the register and the Online view: a bank's statement file and a CSV
 * go to the review queue; the QIF item does what its host says.
 */
export function FileImportMenu({
  title,
  firstAccount,
  ofxRegister = null,
  accounts,
  categories,
  qif,
  notice,
  done,
  disabled = false,
}: FileImportProps) {
  const [busy, setBusy] = useState(false);
  const csv = useCsvImport(accounts, categories, firstAccount, (text) => {
    notice(text);
    done();
  });
  const ofx = async () => {
    setBusy(true);
    await importOfxToNotice(notice, done, ofxRegister);
    setBusy(false);
  };
  return (
    <>
    <DropMenu label="Import…" title={title} name="Import" disabled={busy || disabled}>
      {(close) => (
        <>
          <MenuEntry
            label="QFX or OFX…"
            note="A statement saved from a bank's web site"
            run={() => {
              close();
              void ofx();
            }}
          />
          <MenuEntry
            {...CSV_ITEM}
            run={() => {
              close();
              csv.start();
            }}
          />
          <MenuEntry
            label="QIF…"
            note={qif.note}
            run={() => {
              close();
              qif.run();
            }}
          />
        </>
      )}
    </DropMenu>
    {csv.dialog}
    </>
  );
}

interface DropMenuProps {
  label: JSX.Element | string;
  title: string;
  name: string;
  disabled?: boolean;
  children: (close: () => void) => JSX.Element;
}

/** A button that opens a small menu below it; a press elsewhere or Escape closes it. */
export function DropMenu({ label, title, name, disabled = false, children }: DropMenuProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement | null>(null);
  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    window.addEventListener('mousedown', press);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('mousedown', press);
      window.removeEventListener('keydown', key);
    };
  }, [open]);
  return (
    <span ref={box} class="drop-menu">
      <button type="button" title={title} disabled={disabled} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {label}
      </button>
      {open && (
        <div class="menu drop-menu-list" role="menu" aria-label={name}>
          {children(() => setOpen(false))}
        </div>
      )}
    </span>
  );
}

export function MenuEntry({ label, note, run }: { label: string; note: string; run: () => void }) {
  return (
    <button type="button" role="menuitem" class="menu-item" onClick={run}>
      {label}
      <span class="menu-note">{note}</span>
    </button>
  );
}
