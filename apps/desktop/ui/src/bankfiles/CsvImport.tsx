/**
 * The CSV import as a menu starts it: the file chooser, then the dialog over the picked file.
 * The screen that hosts it shows the notice and reloads after an import.
 */
import { useMemo, useState } from 'preact/hooks';
import type { AccountRow } from '../frame/types';
import { pickPath } from '../lib/dialogs';
import { CsvDialog } from './CsvDialog';
import { categoryPaths } from './csvLogic';

/** Asks for one delimited file; null when cancelled. */
export function pickCsv(): Promise<string | null> {
  return pickPath('open', { title: 'A CSV or other delimited file', filterName: 'Delimited text', extensions: ['csv', 'tsv', 'txt'] });
}

/** The menu entry's texts, shared by every Import menu. */
export const CSV_ITEM = { label: 'CSV…', note: 'Any delimited file; you say which column means what' };

interface CsvImportState {
  /** Starts the import: the chooser, then the dialog. */
  start: () => void;
  /** The dialog while one is open, else null; the host renders it. */
  dialog: preact.JSX.Element | null;
}

/**
 * The CSV import of one screen.
 * `preselected`: the account chosen first; `finished`: called with the notice after an import.
 */
export function useCsvImport(
  accounts: readonly AccountRow[],
  categories: readonly unknown[],
  preselected: string | null,
  finished: (notice: string) => void,
): CsvImportState {
  const [path, setPath] = useState<string | null>(null);
  const paths = useMemo(() => categoryPaths(categories), [categories]);
  const start = () => {
    void pickCsv().then((picked) => picked && setPath(picked));
  };
  const dialog =
    path === null ? null : (
      <CsvDialog
        path={path}
        accounts={accounts}
        categories={paths}
        preselected={preselected}
        close={(notice) => {
          setPath(null);
          if (notice !== null) finished(notice);
        }}
      />
    );
  return { start, dialog };
}
