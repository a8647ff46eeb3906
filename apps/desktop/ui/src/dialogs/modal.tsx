/**
 * A dialog of the account screens, mounted over the page on its own and answered once. The
 * frame's DialogHost only knows messages, questions and paths; these dialogs hold forms.
 */
import type { JSX } from 'preact';
import { useDialogFocus } from '../lib/focus';
import { mountPopup } from '../lib/popup';

/** Shows `body` (given the function that closes it with an answer) until it answers. */
export function openModal<T>(body: (answer: (value: T) => void) => JSX.Element, cancelled: T): Promise<T> {
  return mountPopup<T>((answer) => (
    <Backdrop close={() => answer(cancelled)} label="dialog">
      {body(answer)}
    </Backdrop>
  ));
}

interface BackdropProps {
  close: () => void;
  label: string;
  children: JSX.Element;
}

/**
 * The dimmed page behind a dialog: a press outside it or Escape closes it; the focus stays inside
 * the dialog while it is open and goes back where it was when it closes.
 */
function Backdrop({ close, children }: BackdropProps) {
  const box = useDialogFocus<HTMLDivElement>({ cancel: close });
  return (
    <div ref={box} class="dialog-backdrop form-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      {children}
    </div>
  );
}
