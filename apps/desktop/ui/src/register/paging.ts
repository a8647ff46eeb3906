/**
 * The paged rows of a long list: rows kept by position, one call per page in flight, and a
 * generation that throws away answers for an older account, filter or ledger state. The list
 * draws only the rows in view; everything else stays unloaded.
 */
import { PAGE_SIZE } from './logic';

/** One answer: the rows of the page and the total the filter admits. */
export interface PageAnswer<R> {
  total: number;
  rows: R[];
}

export class PagedRows<R> {
  /** Rows by position. */
  private rows = new Map<number, R>();
  /** Pages asked for and not yet answered in this generation. */
  private inFlight = new Set<number>();
  private loaded = new Set<number>();
  /** Raised whenever the rows are thrown away; older answers are dropped. */
  generation = 0;
  /** The list's length: provisional until the first answer, then "total". */
  length: number;
  /** Whether any answer arrived in this generation. */
  answered = false;

  constructor(
    /** Asks for page `page` (offset page × PAGE_SIZE). */
    private readonly fetch: (offset: number, limit: number) => Promise<PageAnswer<R>>,
    /** Called after every stored answer. */
    private readonly changed: () => void,
    provisionalLength = 0,
  ) {
    this.length = provisionalLength;
  }

  /** Throws the rows away (another account, filter or ledger change). */
  reset(provisionalLength = this.length): void {
    this.generation++;
    this.rows.clear();
    this.inFlight.clear();
    this.loaded.clear();
    this.length = provisionalLength;
    this.answered = false;
  }

  row(position: number): R | undefined {
    return this.rows.get(position);
  }

  /** Loads every page of `pages` not loaded nor being loaded; resolves when they are answered. */
  async ensure(pages: number[]): Promise<void> {
    await Promise.all(pages.map((p) => this.load(p)));
  }

  private async load(page: number): Promise<void> {
    if (this.loaded.has(page) || this.inFlight.has(page)) return;
    const generation = this.generation;
    this.inFlight.add(page);
    let answer: PageAnswer<R>;
    try {
      answer = await this.fetch(page * PAGE_SIZE, PAGE_SIZE);
    } catch {
      // The page stays placeholders and is asked for again at the next redraw.
      if (generation === this.generation) this.inFlight.delete(page);
      return;
    }
    if (generation !== this.generation) return;
    this.inFlight.delete(page);
    this.loaded.add(page);
    this.length = answer.total;
    this.answered = true;
    answer.rows.forEach((r, i) => this.rows.set(page * PAGE_SIZE + i, r));
    this.changed();
  }

  /** Every loaded row with its position, in position order. */
  loadedRows(): [number, R][] {
    return [...this.rows.entries()].sort((a, b) => a[0] - b[0]);
  }

  /** Replaces one loaded row in place (a status change shown without a reload). */
  update(position: number, row: R): void {
    if (this.rows.has(position)) {
      this.rows.set(position, row);
      this.changed();
    }
  }
}
