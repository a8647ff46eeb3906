/**
 * The table both registers draw their rows in (a bank-like account's and an investment
 * account's): the view settings kept per account, the paged rows, the scrolled list with its
 * measured height, the selected row remembered for the account, and the rows gathered for print
 * and export. Each register adds its own columns, row cells and actions on top.
 */
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { writeTextFile } from '../lib/files';
import { confirm, pickPath } from '../lib/dialogs';
import { errorText, invoke, type JsonValue } from '../lib/invoke';
import { grouped } from '../frame/text';
import type { FocusRequest } from '../views/context';
import { csvFileName, dateRange, drawnRange, exportChunks, pagesTouched, PAGE_SIZE, ROW_HEIGHT } from './logic';
import { PagedRows, type PageAnswer } from './paging';
import { readKeyed, writeKeyed } from './settings';

/** The date choice and search scope of a register's filter bar. */
export interface ViewSetting {
  choice: string;
  from: string;
  to: string;
  scope: 'account' | 'all';
}

const ALL_DATES: ViewSetting = { choice: 'all', from: '', to: '', scope: 'account' };

/** The stored key of the selected transaction, by account. */
const CURSOR_KEY = 'tessary.register.cursor';

/**
 * The filter bar's settings of one account, kept in local storage by account: the search text
 * (read 200 ms after the last keystroke), the dates and scope, the status and the sort (under
 * `sortKey`, as each register sorts by its own columns).
 */
export function useViewSettings(accountId: string, sortKey: string) {
  const [query, setQuery] = useState<string>(() => readKeyed('tessary.register.query', accountId, ''));
  const [typedQuery, setTypedQuery] = useState(query);
  const [view, setView] = useState<ViewSetting>(() => readKeyed<ViewSetting>('tessary.register.view', accountId, ALL_DATES));
  const [status, setStatus] = useState<string>(() => readKeyed('tessary.register.status', accountId, 'any'));
  const [sort, setSort] = useState<{ key: string; desc: boolean }>(() => readKeyed(sortKey, accountId, { key: 'date', desc: true }));
  useEffect(() => writeKeyed('tessary.register.query', accountId, query || null), [query]);
  useEffect(() => writeKeyed('tessary.register.view', accountId, view), [view]);
  useEffect(() => writeKeyed('tessary.register.status', accountId, status === 'any' ? null : status), [status]);
  useEffect(() => writeKeyed(sortKey, accountId, sort), [sort]);

  // The search box is read 200 ms after the last keystroke.
  useEffect(() => {
    const timer = setTimeout(() => setQuery(typedQuery), 200);
    return () => clearTimeout(timer);
  }, [typedQuery]);

  /** Every filter off: no search text, all dates in this account, any status. */
  const clear = () => {
    setTypedQuery('');
    setQuery('');
    setView(ALL_DATES);
    setStatus('any');
  };
  const range = dateRange(view.choice, { from: view.from, to: view.to });
  return { query, setQuery, typedQuery, setTypedQuery, view, setView, status, setStatus, sort, setSort, range, clear };
}

/** A request from another screen to show a transaction, while it is fresh (5 seconds). */
export function freshFocus(focus: FocusRequest | null): FocusRequest | null {
  return focus && Date.now() - focus.stamp <= 5000 ? focus : null;
}

interface TableOptions<R> {
  accountId: string;
  /** Reads `limit` rows from `offset` under the settings in force when it is called. */
  fetch: (offset: number, limit: number) => Promise<PageAnswer<R>>;
  /** The list's length shown before the first answer. */
  provisionalLength?: number;
  /** The list's height before it is measured, pixels. */
  firstHeight: number;
  /** The list is measured again when any of these change (it is drawn anew). */
  remeasure: unknown[];
}

/** The rows of a register's list and the cursor among them. */
export function useRegisterTable<R extends { transaction_id: string }>({
  accountId, fetch, provisionalLength, firstHeight, remeasure,
}: TableOptions<R>) {
  const [, setVersion] = useState(0);
  const redraw = useCallback(() => setVersion((v) => v + 1), []);
  // The pages and the print read through the latest reader, which sees the settings in force.
  const reader = useRef(fetch);
  reader.current = fetch;
  const read = useCallback((offset: number, limit: number) => reader.current(offset, limit), []);
  const paged = useRef<PagedRows<R> | null>(null);
  if (!paged.current) paged.current = new PagedRows<R>(read, redraw, provisionalLength ?? 0);
  const rows = paged.current;

  const list = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(firstHeight);
  // Pixels the rows lose to the list's vertical scroll bar.
  const [gutter, setGutter] = useState(0);
  const [cursor, setCursor] = useState<number | null>(null);

  useEffect(() => {
    const el = list.current;
    if (!el) return;
    const measure = () => {
      setHeight(el.clientHeight || firstHeight);
      setGutter(el.offsetWidth - el.clientWidth);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, remeasure);

  /** Scrolls a row into view: to the middle, or just enough to show it. */
  const scrollTo = (position: number, middle: boolean) => {
    const el = list.current;
    if (!el) return;
    const top = position * ROW_HEIGHT;
    if (middle) el.scrollTop = Math.max(0, top - el.clientHeight / 2 + ROW_HEIGHT / 2);
    else if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW_HEIGHT - el.clientHeight;
    setScrollTop(el.scrollTop);
  };

  /** Puts the cursor on a row; a loaded row's transaction is remembered for the account. */
  const select = (position: number | null) => {
    setCursor(position);
    const row = position === null ? undefined : rows.row(position);
    if (row) writeKeyed(CURSOR_KEY, accountId, row.transaction_id);
  };

  /** Moves the cursor to row `to`, kept within the list, and scrolls just enough to show it. */
  const moveTo = (to: number) => {
    const n = Math.max(0, Math.min(rows.length - 1, to));
    select(n);
    scrollTo(n, false);
  };

  /**
   * Loads the page of row `position` and, unless `current` then says the rows were thrown away
   * meanwhile, selects the row and scrolls it into view. Says whether it did.
   */
  const bring = async (position: number, current: () => boolean, middle: boolean): Promise<boolean> => {
    await rows.ensure([Math.floor(position / PAGE_SIZE)]);
    if (!current()) return false;
    select(position);
    scrollTo(position, middle);
    return true;
  };

  /** Back to the top of the list. */
  const toTop = () => {
    if (list.current) list.current.scrollTop = 0;
    setScrollTop(0);
  };

  const [first, end] = drawnRange(scrollTop, height, rows.length);
  /** Loads the pages the drawn rows touch (a register calls it after every draw). */
  const loadDrawn = () => void rows.ensure(pagesTouched(first, end));

  /** The rows under the settings in force, up to `cap`, read in chunks. */
  const collect = async (cap: number): Promise<R[]> => {
    const out: R[] = [];
    for (const chunk of exportChunks(cap)) {
      const page = await read(chunk.offset, chunk.limit);
      out.push(...page.rows);
      if (page.rows.length < chunk.limit) break;
    }
    return out;
  };

  return { rows, redraw, list, scrollTop, setScrollTop, height, gutter, cursor, setCursor, select, scrollTo, moveTo, bring, toTop, first, end, loadDrawn, collect };
}

/** The transaction remembered as selected in the account, if any. */
export function rememberedCursor(accountId: string): string | null {
  return readKeyed<string | null>(CURSOR_KEY, accountId, null);
}

/** Where an index command places a transaction under the settings in force; null when it does not answer. */
export async function indexOf(command: string, args: Record<string, JsonValue>): Promise<number | null> {
  try {
    return await invoke<number | null>(command, args);
  } catch {
    return null;
  }
}

interface Notices {
  setNotice: (text: string) => void;
}

/** Saves the rows shown as a CSV file the user names; the notice says how many or what failed. */
export async function exportRowsCsv<R>(
  ctx: Notices,
  accountName: string,
  filter: { from: string | null; to: string | null },
  collect: (cap: number) => Promise<R[]>,
  csv: (rows: R[]) => string,
): Promise<void> {
  try {
    const path = await pickPath('save', {
      title: 'Save the rows shown as CSV',
      extensions: ['csv'],
      defaultName: csvFileName(accountName, filter.from, filter.to),
    });
    if (!path) return;
    const collected = await collect(100000);
    await writeTextFile(path, csv(collected));
    ctx.setNotice(`${grouped(collected.length)} rows saved to ${path}`);
  } catch (e) {
    ctx.setNotice(errorText(e));
  }
}

/** Prints the rows shown (the first 10,000); a failure is a notice. */
export async function printCollected<R>(ctx: Notices, collect: (cap: number) => Promise<R[]>, printer: (rows: R[]) => void): Promise<void> {
  try {
    printer(await collect(10000));
  } catch (e) {
    ctx.setNotice(errorText(e));
  }
}

/** The warning before a reconciled row loses its mark; true to go on. */
export function confirmUnreconcile(): Promise<boolean> {
  return confirm(UNRECONCILE_TEXT, { title: 'Reconciled transaction', kind: 'warning', okLabel: 'Un-reconcile', cancelLabel: 'Keep' });
}

const UNRECONCILE_TEXT =
  'This transaction is reconciled. Clearing the mark will throw off the reconciled balance.\n\nUn-reconcile it anyway?';

/** The notice after a reconcile finished with `count` transactions marked. */
export function reconciledNotice(accountName: string, count: number): string {
  return `${accountName}: ${count} transaction${count === 1 ? '' : 's'} reconciled.`;
}
