/**
 * Printing a view through the page's print dialog, scaled to the page width: a view whose content
 * cannot reflow into the printed page (a grid of many periods) is zoomed down for the print, so
 * no column is cut off at the right edge. The zoom is taken off again once the dialog closes.
 */

/** The printable width in CSS pixels: an A4 page less 10 mm margins (a Letter page is wider). */
export const PRINT_WIDTH_PX = 718;

/** The zoom that makes a view `width` pixels wide fit the printed page; 1 when it already fits. */
export function printScale(width: number, pageWidth = PRINT_WIDTH_PX): number {
  if (!Number.isFinite(width) || width <= pageWidth) return 1;
  return pageWidth / width;
}

/**
 * How wide `view` is when laid out at the page's width, counting tables that scroll sideways inside
 * it: what reflows fits, what cannot (a grid of many periods) stays wider.
 */
function contentWidth(view: HTMLElement, pageWidth: number): number {
  const before = view.style.width;
  view.style.width = `${pageWidth}px`;
  let width = view.scrollWidth;
  for (const table of Array.from(view.querySelectorAll('table'))) width = Math.max(width, table.scrollWidth);
  view.style.width = before;
  return width;
}

/** Prints the page with `view` scaled to the page width. */
export function printView(view: HTMLElement | null): void {
  const scale = view ? printScale(contentWidth(view, PRINT_WIDTH_PX)) : 1;
  if (view && scale < 1) {
    view.style.setProperty('zoom', String(scale));
    // The dialog may return at once (a web view) or after printing (a browser): undo on either.
    window.addEventListener('afterprint', () => view.style.removeProperty('zoom'), { once: true });
  }
  window.print();
}
