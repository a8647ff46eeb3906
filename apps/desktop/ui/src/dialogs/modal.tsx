/**
 * A dialog of the account screens, mounted over the page on its own and answered once. The
 * frame's DialogHost only knows messages, questions and paths; these dialogs hold forms.
 */
import { render, type JSX } from 'preact';
import { useEffect } from 'preact/hooks';

/** Shows `body` (given the function that closes it with an answer) until it answers. */
export function openModal<T>(body: (answer: (value: T) => void) => JSX.Element, cancelled: T): Promise<T> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    let done = false;
    const answer = (value: T) => {
      if (done) return;
      done = true;
      render(null, host);
      host.remove();
      resolve(value);
    };
    render(
      <Backdrop close={() => answer(cancelled)} label="dialog">
        {body(answer)}
      </Backdrop>,
      host,
    );
  });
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
