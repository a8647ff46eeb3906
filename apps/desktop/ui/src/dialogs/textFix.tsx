/** The text-fix dialog as the frame's flow: open it on a file, resolve when it closes. */
import { TextFixDialog } from '../textfix/TextFixDialog';
import { openModal } from './modal';

/** Resolves true once the dialog has closed (the ledger may have changed). */
export function textFixDialog(path: string): Promise<boolean> {
  return openModal<boolean>((answer) => <TextFixDialog path={path} close={() => answer(true)} />, false);
}
