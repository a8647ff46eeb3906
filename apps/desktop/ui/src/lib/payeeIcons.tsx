/**
 * Payee icons as every screen draws and changes them: the `payee_icons` row, its image (only ever
 * a data address, never inlined markup), the listing keyed by name for the register and the
 * reconcile list, and the buttons of an "Icon" row that the Payees screen and the register's
 * pop-over share.
 */
import type { ComponentChildren } from 'preact';
import { invoke } from './invoke';
import { IconSiteFields, type useIconEdit } from './iconEdit';
import { iconKey, type PayeeIcon } from './payeeIconKeys';

export { iconKey, iconsByName, sameShopQuestion, type PayeeIcon } from './payeeIconKeys';

/**
 * A logo drawn only as an image of a data address, never inlined, so an SVG from the web cannot
 * run anything in the page. `title` is the tooltip when the icon has no name of its own.
 */
export function IconImage({ icon, size = 16, title }: { icon: PayeeIcon; size?: number; title?: string }) {
  if (!icon.logo_b64) return null;
  return (
    <img
      class="payee-icon"
      width={size}
      height={size}
      alt=""
      title={icon.name ?? title}
      src={`data:${icon.mime ?? 'image/png'};base64,${icon.logo_b64}`}
    />
  );
}

/** The icon of a register or reconcile row's payee, or nothing. */
export function PayeeMark({ icons, payee }: { icons: ReadonlyMap<string, PayeeIcon>; payee: string | null }) {
  const icon = payee ? icons.get(iconKey(payee)) : undefined;
  return icon ? <IconImage icon={icon} title={payee ?? undefined} /> : null;
}

/** The texts that differ between the Payees screen and the register's pop-over. */
export interface IconRowWording {
  /** The tooltip of "Find at {guess}". */
  findTitle: (guess: string) => string;
  /** The disabled button's label and tooltip when the name gives no guess. */
  noGuess: string;
  noGuessTitle?: string;
  placeholder: string;
}

export const SCREEN_WORDING: IconRowWording = {
  findTitle: (guess) => `Fetch the icon from ${guess}`,
  noGuess: 'Find online',
  noGuessTitle: 'This name does not say who was paid; give a website instead',
  placeholder: 'or a website, e.g. example.com',
};

export const POPOVER_WORDING: IconRowWording = {
  findTitle: (guess) => guess,
  noGuess: 'Nothing in the name to look up',
  placeholder: "or a website or name, e.g. example.com or Joe's Coffee",
};

/**
 * The buttons of one payee's icon: "Find at" the guess, the website box with "Fetch" and
 * "Choose file…", "Remove" when the payee has a logo, and "looking…" while a call runs. `stored`
 * runs after a web or file icon was stored, `removed` after "Remove".
 */
export function PayeeIconButtons({ payeeId, guess, hasIcon, edit, wording, stored, removed, children }: {
  payeeId: string;
  /** The first domain guessed from the payee's name; null without one. */
  guess: string | null;
  hasIcon: boolean;
  edit: ReturnType<typeof useIconEdit>;
  wording: IconRowWording;
  stored?: () => void;
  removed?: () => void;
  /** Drawn before the buttons (the Payees screen's preview). */
  children?: ComponentChildren;
}) {
  const { looking, act } = edit;
  const fetchWeb = (domain: string) =>
    void act(() => invoke('set_payee_icon_web', { payeeId, domain })).then((ok) => ok && stored?.());
  const chooseFile = () =>
    void edit.chooseFile((path) => invoke('set_payee_icon_file', { payeeId, path })).then((ok) => ok && stored?.());
  const remove = () => void act(() => invoke('clear_payee_icon', { payeeId })).then((ok) => ok && removed?.());
  return (
    <div class="icon-row-line">
      {children}
      {guess ? (
        <button type="button" disabled={looking} title={wording.findTitle(guess)} onClick={() => fetchWeb('')}>
          Find at {guess}
        </button>
      ) : (
        <button type="button" disabled title={wording.noGuessTitle}>
          {wording.noGuess}
        </button>
      )}
      <IconSiteFields edit={edit} placeholder={wording.placeholder} fetchWeb={fetchWeb} chooseFile={chooseFile} />
      {hasIcon && (
        <button type="button" disabled={looking} title="Drop this mark" onClick={remove}>
          Remove
        </button>
      )}
      {looking && <span class="muted">looking…</span>}
    </div>
  );
}
