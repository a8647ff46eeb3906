/**
 * The payee icon pop-over of a register or reconcile row: finds the payee behind the row's name,
 * then offers the same buttons as the Payees screen's Icon row. After a web or file icon was
 * stored it offers that icon to the other payees of the same shop that have no logo yet. It
 * opens at the pointer; Escape or a press outside closes it.
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { useFocusOnOpen } from './focus';
import { useIconEdit } from './iconEdit';
import { errorText, invoke } from './invoke';
import { announceIconsChanged } from './ledgerEvents';
import { PayeeIconButtons, POPOVER_WORDING, sameShopQuestion, type PayeeIcon } from './payeeIcons';
import { mountPopup, useDismiss } from './popup';

/** Opens the pop-over for the payee named `payee` at the pointer; resolves when it closes. */
export function payeeIconPopup(payee: string, at: { x: number; y: number }): Promise<void> {
  return mountPopup<void>((close) => <Popup payee={payee} at={at} close={() => close()} />);
}

/** Where the pop-over stands. */
type Step =
  | { kind: 'finding' }
  | { kind: 'unsaved' }
  | { kind: 'failed'; text: string }
  | { kind: 'payee'; id: string; guess: string | null; hasIcon: boolean }
  | { kind: 'offer'; id: string; others: [string, string][] };

function Popup({ payee, at, close }: { payee: string; at: { x: number; y: number }; close: () => void }) {
  const [step, setStep] = useState<Step>({ kind: 'finding' });
  const [copying, setCopying] = useState(false);
  const [copyError, setCopyError] = useState<string | null>(null);
  const edit = useIconEdit(() => undefined);
  const box = useRef<HTMLDivElement>(null);
  const first = useFocusOnOpen<HTMLDivElement>();

  useDismiss(box, close);

  useEffect(() => {
    let current = true;
    (async () => {
      const id = await invoke<string | null>('payee_by_name', { name: payee });
      if (id === null) {
        if (current) setStep({ kind: 'unsaved' });
        return;
      }
      // Both are decoration: a failed guess is no guess, a failed listing offers no "Remove".
      const [guess, icons] = await Promise.all([
        invoke<string | null>('payee_icon_guess', { payeeId: id }).catch(() => null),
        invoke<PayeeIcon[]>('payee_icons').catch(() => [] as PayeeIcon[]),
      ]);
      const hasIcon = (icons ?? []).some((i) => i.payee_id === id && !!i.logo_b64);
      if (current) setStep({ kind: 'payee', id, guess, hasIcon });
    })().catch((e) => current && setStep({ kind: 'failed', text: errorText(e) }));
    return () => {
      current = false;
    };
  }, [payee]);

  /** After a stored icon: offer it to the same shop's payees, or close when there are none. */
  const offerSameShop = async (id: string) => {
    const others = await invoke<[string, string][]>('same_shop_payees', { payeeId: id }).catch(() => []);
    if (!others || others.length === 0) close();
    else setStep({ kind: 'offer', id, others });
  };

  const copyToAll = async (id: string, others: [string, string][]) => {
    setCopying(true);
    setCopyError(null);
    try {
      await invoke<number>('copy_payee_icon', { from: id, to: others.map(([other]) => other) });
      announceIconsChanged();
      close();
    } catch (e) {
      setCopyError(errorText(e));
      setCopying(false);
    }
  };

  const left = Math.max(8, Math.min(at.x, window.innerWidth - 440));
  const top = Math.max(8, Math.min(at.y, window.innerHeight - 280));
  return (
    <div
      class="merge-popup icon-popup"
      ref={box}
      role="dialog"
      aria-label={`Icon for ${payee}`}
      style={{ left: `${left}px`, top: `${top}px` }}
    >
      <div ref={first} tabIndex={-1}>
        <h3>{`Icon for ${payee}`}</h3>
      </div>
      {step.kind === 'finding' && <p class="muted">Looking…</p>}
      {step.kind === 'unsaved' && <p class="muted">This name is not a saved payee yet, so it has nothing to hang a mark on.</p>}
      {step.kind === 'failed' && <p class="dialog-error">{step.text}</p>}
      {step.kind === 'payee' && (
        <>
          <PayeeIconButtons
            payeeId={step.id}
            guess={step.guess}
            hasIcon={step.hasIcon}
            edit={edit}
            wording={POPOVER_WORDING}
            stored={() => void offerSameShop(step.id)}
            removed={close}
          />
          {edit.error && <p class="dialog-error">{edit.error}</p>}
        </>
      )}
      {step.kind === 'offer' && (
        <>
          <p>{sameShopQuestion(step.others.length)}</p>
          <ul class="merge-names">
            {step.others.map(([id, name]) => (
              <li key={id}>{name}</li>
            ))}
          </ul>
          {copyError && <p class="dialog-error">{copyError}</p>}
          <div class="dialog-buttons">
            <button type="button" disabled={copying} onClick={close}>
              Just this one
            </button>
            <button type="button" class="primary" disabled={copying} onClick={() => void copyToAll(step.id, step.others)}>
              Use for all
            </button>
          </div>
        </>
      )}
    </div>
  );
}
