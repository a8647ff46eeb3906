/**
 * The credit section on a screen that has no block list of its own: the fold state lives in
 * memory for as long as the screen is shown, and there are no move buttons.
 */
import { useState } from 'preact/hooks';
import { CreditSection } from './CreditSection';

export function CreditHost() {
  const [folded, setFolded] = useState(false);
  return <CreditSection className="card" folded={folded} toggleFold={() => setFolded((f) => !f)} />;
}
