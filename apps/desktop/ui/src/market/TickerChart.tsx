/** Stand-in for the ticker chart, which the market-data page provides; renders nothing here. */
import type { JSX } from 'preact';
export function TickerChart(): JSX.Element | null {
  return null;
}
