/**
 * The search list: hits of `search_all` across every account, loaded 200 at a time as they
 * scroll into view, sorted by its own column (one sort for every search list). A click on a hit
 * opens it in its register.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
import { formatAmount } from '../frame/text';
import type { AccountRow } from '../frame/types';
import { drawnRange, nextSort, otherText, pagesTouched, ROW_HEIGHT, showDateText, statusLetter, type RegisterFilter, type RegisterRow } from '../register/logic';
import { PagedRows } from '../register/paging';
import { readValue, writeValue } from '../register/settings';

/** One hit: a register line and its account. */
export interface SearchHit {
  account_id: string;
  account_name: string;
  currency: string;
  row: RegisterRow;
}

interface SearchPage {
  total: number;
  hits: SearchHit[];
}

interface Props {
  /** Query, dates and status; the list's own sort replaces the filter's. */
  filter: RegisterFilter;
  note?: string;
  open: (hit: SearchHit) => void;
  accounts: AccountRow[];
}

const columns: [string, string][] = [
  ['date', 'Date'],
  ['account', 'Account'],
  ['payee', 'Payee'],
  ['category', 'Category'],
  ['memo', 'Memo'],
  ['status', 'Clr'],
  ['amount', 'Amount'],
];

export function SearchList({ filter, note, open, accounts }: Props) {
  const [sort, setSort] = useState<{ key: string; desc: boolean }>(() => readValue('tessary.search.sort', { key: 'date', desc: true }));
  useEffect(() => writeValue('tessary.search.sort', sort), [sort]);
  const full = useMemo(() => ({ ...filter, sort: sort.key, desc: sort.desc }), [filter, sort]);
  const fullRef = useRef(full);
  const [, setVersion] = useState(0);
  const redraw = useCallback(() => setVersion((v) => v + 1), []);
  const paged = useRef<PagedRows<SearchHit> | null>(null);
  if (!paged.current) {
    paged.current = new PagedRows<SearchHit>(
      async (offset, limit) => {
        const page = await invoke<SearchPage>('search_all', {
          filter: fullRef.current as unknown as Record<string, string | boolean | null>,
          offset,
          limit,
        });
        return { total: page.total, rows: page.hits };
      },
      redraw,
    );
  }
  const hits = paged.current;
  const list = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);

  useEffect(() => {
    if (fullRef.current === full && hits.generation > 0) return;
    fullRef.current = full;
    hits.reset(0);
    if (list.current) list.current.scrollTop = 0;
    setScrollTop(0);
    redraw();
  }, [full]);

  useEffect(() => {
    const el = list.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 600);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const [first, end] = drawnRange(scrollTop, height, hits.length);
  useEffect(() => {
    void hits.ensure(pagesTouched(first, end));
  });

  const digitsOf = (id: string) => accounts.find((a) => a.id === id)?.minor_units ?? 2;
  const drawn: number[] = [];
  for (let p = first; p < end; p++) drawn.push(p);
  return (
    <div class="search-list">
      {note && <p class="muted search-note">{note}</p>}
      <div class="search-columns" role="row">
        {columns.map(([key, heading]) => (
          <button type="button" class={`col-head${sort.key === key ? ' sorted' : ''}`} onClick={() => setSort((s) => nextSort(s, key))}>
            {heading}
            {sort.key === key ? (sort.desc ? ' ▾' : ' ▴') : ''}
          </button>
        ))}
      </div>
      <div class="register-list" ref={list} role="grid" aria-rowcount={hits.length} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
        {!hits.answered && <p class="muted empty-note">Searching…</p>}
        {hits.answered && hits.length === 0 && <p class="muted empty-note">No matches.</p>}
        <div class="register-space" style={{ height: `${hits.length * ROW_HEIGHT}px` }}>
          {drawn.map((position) => {
            const hit = hits.row(position);
            const style = { top: `${position * ROW_HEIGHT}px` };
            if (!hit) return <div class="search-row placeholder" style={style} />;
            const r = hit.row;
            return (
              <div class="search-row" role="row" style={style} onClick={() => open(hit)} key={`${hits.generation}-${position}`}>
                <span>{showDateText(r.date)}</span>
                <span>{hit.account_name}</span>
                <span>{r.payee ?? ''}</span>
                <span>{otherText(r.other)}</span>
                <span class="muted">{r.memo ?? ''}</span>
                <span>{statusLetter(r.status)}</span>
                <span class="num">{formatAmount(r.amount, digitsOf(hit.account_id))}</span>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
