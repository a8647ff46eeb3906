/** One row of `account_badges`: an account's own logo or its linked bank's mark. */
export interface AccountBadge {
  account_id: string;
  item_label: string;
  name: string;
  logo_png_b64: string | null;
  mime: string | null;
  color: string | null;
  own: boolean;
}

/** The badge's logo as a data address (never inlined, SVG included), or null without a logo. */
export function badgeLogo(badge: AccountBadge | undefined): string | null {
  if (!badge?.logo_png_b64) return null;
  return `data:${badge.mime ?? 'image/png'};base64,${badge.logo_png_b64}`;
}

/** A stored colour, used only when it is "#rrggbb". */
const usableColor = (color: string | null) => (color && /^#[0-9a-fA-F]{6}$/.test(color) ? color : '#7a7973');

/**
 * The side panel's mark: the logo, or the initial of the badge's name (its item label when the
 * name is empty) on the bank's colour; an empty mark without a badge.
 */
export function BadgeMark({ badge }: { badge: AccountBadge | undefined }) {
  if (!badge) return <span class="badge badge-empty" aria-hidden="true" />;
  const logo = badgeLogo(badge);
  if (logo) return <img class="badge" src={logo} alt="" title={badge.name} />;
  const initial = (badge.name.trim() || badge.item_label.trim()).charAt(0).toUpperCase();
  return (
    <span class="badge badge-initial" style={{ background: usableColor(badge.color) }} title={badge.name}>
      {initial}
    </span>
  );
}
