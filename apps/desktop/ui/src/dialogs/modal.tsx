/**
 * A dialog of the account screens, mounted over the page on its own and answered once. The
 * frame's DialogHost only knows messages, questions and paths; these dialogs hold forms.
 */
import type { JSX } from 'preact';
import { useEffect } from 'preact/hooks';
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

/** The dimmed page behind a dialog: a press outside it or Escape closes it. */
function Backdrop({ close, children }: BackdropProps) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !document.querySelector('.dialog-backdrop:not(.form-backdrop)')) {
        e.stopPropagation();
        close();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <div class="dialog-backdrop form-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      {children}
    </div>
  );
}
