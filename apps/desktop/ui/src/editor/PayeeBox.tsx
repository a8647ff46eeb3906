/**
 * The Payee box of the transaction editor and of the review of downloads: the typed name
 * completed from `payees`. What a picked or typed payee fills in is the host's business.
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
  /** The box was left; the blur, whose `relatedTarget` says where to. */
  left: (e: FocusEvent) => void;
  /** The input's class; the editor's own by default. */
  inputClass?: string;
}

/**
 * The Payee box: the names beginning with the typed text (15), or the whole list for the text's
 * first word (80) from the arrow button or Alt+Down; an empty box asks for the ordinary 15.
 */
export function PayeeBox({ value, change, picked, left, inputClass = 'ed-payee' }: PayeeBoxProps) {
  return (
    <CompletionBox
      value={value}
      change={change}
      picked={picked}
      left={left}
      suggest={payeeNames}
      label="Payee"
      name="payee"
      inputClass={inputClass}
    />
  );
}

function payeeNames(text: string, whole: boolean): Promise<string[]> {
  if (!whole) return invoke<string[]>('payees', { prefix: text, limit: 15 });
  const word = firstWord(text);
  if (word === '') return invoke<string[]>('payees', { prefix: '', limit: 15 });
  return invoke<string[]>('payees', { prefix: word, limit: 80 });
}
