import { useEffect, useState } from 'preact/hooks';
import { useDialogFocus } from '../lib/focus';
import { registerDialogHost, type PageDialog } from '../lib/dialogs';

/** Shows the in-page dialogs of page mode, one at a time, in the order they were asked. */
export function DialogHost() {
  // Each dialog numbered as it is asked, so that the next one starts with fresh fields and focus.
  const [queue, setQueue] = useState<{ n: number; dialog: PageDialog }[]>([]);

  useEffect(
    () => registerDialogHost((dialog) => setQueue((q) => [...q, { n: (q[q.length - 1]?.n ?? 0) + 1, dialog }])),
    [],
  );

  const current = queue[0];
  if (!current) return null;
  const close = () => setQueue((q) => q.slice(1));
  return (
    <div class="dialog-backdrop">
      <DialogBody key={current.n} dialog={current.dialog} close={close} />
    </div>
  );
}

interface BodyProps {
  /** The dialog to show. */
  dialog: PageDialog;
  /** Removes it from the queue once answered. */
  close: () => void;
}

/**
 * One dialog. Enter presses its first button (a path: OK) and Escape its last (a message: its
 * only one); the focus stays inside until it is answered and then goes back where it was.
 */
function DialogBody({ dialog, close }: BodyProps) {
  const [path, setPath] = useState(dialog.type === 'path' ? (dialog.options.defaultName ?? '') : '');
  const [missing, setMissing] = useState<string | null>(null);
  const answer = (yes: boolean) => {
    close();
    if (dialog.type === 'message') dialog.done();
    else if (dialog.type === 'confirm') dialog.done(yes);
    else dialog.done(yes ? path.trim() : null);
  };
  const label = dialog.type === 'path' && dialog.purpose === 'folder' ? 'Folder' : 'File';
  const submitPath = () => {
    if (dialog.type !== 'path') return;
    if (path.trim() !== '') answer(true);
    else setMissing(dialog.options.multiple ? 'Type at least one file path, one a line.' : `Type the ${label.toLowerCase()}'s path first.`);
  };
  const box = useDialogFocus<HTMLDivElement>({
    confirm: dialog.type === 'path' ? submitPath : () => answer(true),
    cancel: () => answer(false),
  });

  let body;
  if (dialog.type === 'message' || dialog.type === 'confirm') {
    body = (
      <>
        {dialog.options.title && <h2>{dialog.options.title}</h2>}
        <p class="dialog-text">{dialog.text}</p>
        <div class="dialog-buttons">
          <button type="button" onClick={() => answer(true)}>
            {dialog.options.okLabel ?? (dialog.type === 'message' ? 'OK' : 'Yes')}
          </button>
          {dialog.type === 'confirm' && (
            <button type="button" onClick={() => answer(false)}>
              {dialog.options.cancelLabel ?? 'No'}
            </button>
          )}
        </div>
      </>
    );
  } else {
    const typed = (text: string) => {
      setPath(text);
      setMissing(null);
    };
    body = (
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submitPath();
        }}
      >
        <h2>{dialog.options.title ?? (dialog.purpose === 'save' ? 'Save as' : `Choose a ${label.toLowerCase()}`)}</h2>
        {dialog.options.multiple ? (
          <label>
            File paths, one a line{' '}
            <textarea data-autofocus value={path} onInput={(e) => typed((e.target as HTMLTextAreaElement).value)} rows={4} cols={50} />
          </label>
        ) : (
          <label>
            {label} path{' '}
            <input data-autofocus value={path} onInput={(e) => typed((e.target as HTMLInputElement).value)} size={50} />
          </label>
        )}
        {missing && (
          <p class="dialog-error" role="alert">
            {missing}
          </p>
        )}
        <div class="dialog-buttons">
          <button type="submit">OK</button>
          <button type="button" onClick={() => answer(false)}>
            Cancel
          </button>
        </div>
      </form>
    );
  }
  return (
    <div ref={box} class="dialog" role="dialog" aria-modal="true" aria-label={dialog.options.title ?? undefined}>
      {body}
    </div>
  );
}
