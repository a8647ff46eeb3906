/**
 * The pure part of payee icons: the `payee_icons` row, the listing keyed by payee name as the
 * register and the reconcile list look icons up, and the same-shop question's wording.
 */

/** One row of `payee_icons`: a payee whose icon row has a logo. */
export interface PayeeIcon {
  payee_id: string;
  /** The payee's name. */
  payee: string;
  /** The icon's own name (the website it came from); null when it has none. */
  name: string | null;
  logo_b64: string | null;
  /** The logo's MIME type; null is read as "image/png". */
  mime: string | null;
  color: string | null;
}

/** The key a payee name is looked up under: white space trimmed at both ends, lower-cased. */
export function iconKey(name: string): string {
  return name.trim().toLowerCase();
}

/**
 * The listing keyed by payee name (see `iconKey`), entries without a logo dropped; when two
 * payees give one key the later one wins. Anything that is not a list of rows gives no icons.
 */
export function iconsByName(listing: unknown): Map<string, PayeeIcon> {
  const out = new Map<string, PayeeIcon>();
  if (!Array.isArray(listing)) return out;
  for (const row of listing as Partial<PayeeIcon>[]) {
    if (row && typeof row.payee === 'string' && typeof row.logo_b64 === 'string' && row.logo_b64 !== '') {
      out.set(iconKey(row.payee), row as PayeeIcon);
    }
  }
  return out;
}

/** The question after an icon was stored: "Use the same icon for 2 other payees of this shop?" */
export function sameShopQuestion(count: number): string {
  return `Use the same icon for ${count} other payee${count === 1 ? '' : 's'} of this shop?`;
}

