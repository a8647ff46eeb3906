/** Stand-in for a security's chart, which the market-data page provides; renders nothing here. */
import type { JSX } from 'preact';
export function SecurityChart(_props: { securityId: number; onClose: () => void; onChanged?: () => void }): JSX.Element | null {
  return null;
}
