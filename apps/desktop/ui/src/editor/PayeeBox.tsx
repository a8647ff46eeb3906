/**
 * The transaction editor's Payee box: the typed name completed from `payees`. What a picked or
 * typed payee fills in is the editor's business.
 */
import { invoke } from '../lib/invoke';
import { CompletionBox } from '../lib/CompletionBox';
import { firstWord } from './foreign';

interface PayeeBoxProps {
  /** The typed payee. */
  value: string;
  /** The text changed by typing or by a pick. */
  change: (text: string) => void;
  /** A suggestion was picked; its name. */
  picked: (name: string) => void;
  /** The box was left. */
  left: () => void;
}

/**
 * The Payee box: the names beginning with the typed text (15), or the whole list for the text's
 * first word (80) from the arrow button or Alt+Down; an empty box asks for the ordinary 15.
 */
export function PayeeBox({ value, change, picked, left }: PayeeBoxProps) {
  return (
    <CompletionBox
      value={value}
      change={change}
      picked={picked}
      left={left}
      suggest={payeeNames}
      label="Payee"
      name="payee"
      inputClass="ed-payee"
    />
  );
}

function payeeNames(text: string, whole: boolean): Promise<string[]> {
  if (!whole) return invoke<string[]>('payees', { prefix: text, limit: 15 });
  const word = firstWord(text);
  if (word === '') return invoke<string[]>('payees', { prefix: '', limit: 15 });
  return invoke<string[]>('payees', { prefix: word, limit: 80 });
}
