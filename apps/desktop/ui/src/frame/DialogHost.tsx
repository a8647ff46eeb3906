import { useEffect, useState } from 'preact/hooks';
import { useFocusOnOpen } from '../lib/focus';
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
      <div class="dialog" role="dialog" aria-modal="true">
        <DialogBody key={current.n} dialog={current.dialog} close={close} />
      </div>
    </div>
  );
}

interface BodyProps {
  /** The dialog to show. */
  dialog: PageDialog;
  /** Removes it from the queue once answered. */
  close: () => void;
}

function DialogBody({ dialog, close }: BodyProps) {
  const [path, setPath] = useState(dialog.type === 'path' ? (dialog.options.defaultName ?? '') : '');
  const pathBox = useFocusOnOpen<HTMLInputElement>();
  if (dialog.type === 'message') {
    return (
      <>
        {dialog.options.title && <h2>{dialog.options.title}</h2>}
        <p class="dialog-text">{dialog.text}</p>
        <div class="dialog-buttons">
          <button type="button" onClick={() => { close(); dialog.done(); }}>
            {dialog.options.okLabel ?? 'OK'}
          </button>
        </div>
      </>
    );
  }
  if (dialog.type === 'confirm') {
    return (
      <>
        {dialog.options.title && <h2>{dialog.options.title}</h2>}
        <p class="dialog-text">{dialog.text}</p>
        <div class="dialog-buttons">
          <button type="button" onClick={() => { close(); dialog.done(true); }}>
            {dialog.options.okLabel ?? 'Yes'}
          </button>
          <button type="button" onClick={() => { close(); dialog.done(false); }}>
            {dialog.options.cancelLabel ?? 'No'}
          </button>
        </div>
      </>
    );
  }
  const label = dialog.purpose === 'folder' ? 'Folder' : 'File';
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        close();
        dialog.done(path.trim() === '' ? null : path.trim());
      }}
    >
      <h2>{dialog.options.title ?? (dialog.purpose === 'save' ? 'Save as' : `Choose a ${label.toLowerCase()}`)}</h2>
      {dialog.options.multiple ? (
        <label>
          File paths, one a line{' '}
          <textarea value={path} onInput={(e) => setPath((e.target as HTMLTextAreaElement).value)} rows={4} cols={50} />
        </label>
      ) : (
        <label>
          {label} path{' '}
          <input ref={pathBox} value={path} onInput={(e) => setPath((e.target as HTMLInputElement).value)} size={50} />
        </label>
      )}
      <div class="dialog-buttons">
        <button type="submit">OK</button>
        <button type="button" onClick={() => { close(); dialog.done(null); }}>
          Cancel
        </button>
      </div>
    </form>
  );
}
