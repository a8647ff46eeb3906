/** Stand-in for the currencies report's rate sections, which the market-data page provides; renders nothing here. */
import type { JSX } from 'preact';
export function RateSections(_props: {
  groups: { currency: string; symbol: string; accounts: number[] }[];
  homeCode: string;
  homeSymbol: string;
  money: (minor: number) => string;
}): JSX.Element | null {
  return null;
}
