/**
 * The pure parts of the set-up cards of "Bank connections": what a download or a file import of
 * the broker says, what "pull history…" says, which products a link has, the date it proposes,
 * and the texts of the connection card around a connection file.
 */

/** What one download source did, as the sync and import commands answer it. */
export interface SyncItemResult {
  label: string;
  added: number;
  already: number;
  older: number;
  unmapped: number;
  pending_at_bank: number;
  error: string | null;
  needs_relink: boolean;
  error_code: string | null;
  notice: string | null;
}

/** A connection on this computer or in a file, as the connection commands answer it. */
export interface ConnectionSummary {
  /** Every stored link label; those of statements begin "statements:". */
  links: string[];
  has_keys: boolean;
  has_ibkr: boolean;
  /** The labels an import brought here; empty for the other commands. */
  added: string[];
}

const s = (n: number) => (n === 1 ? '' : 's');

/**
 * The line after "Download once" or "From a file…": `queryId` is the query downloaded, null for a
 * file.
 */
export function ibkrOutcome(answer: SyncItemResult, queryId: string | null): string {
  // The broker client's own failures already begin "IBKR: "; they are not named twice.
  if (answer.error) return answer.error.startsWith('IBKR: ') ? answer.error : `IBKR: ${answer.error}`;
  const head = queryId === null ? '' : `IBKR query ${queryId}: `;
  const unmapped = answer.unmapped ? `, ${answer.unmapped} from accounts without a register` : '';
  return `${head}${answer.added} queued, ${answer.already} already here${unmapped}`;
}

/** The line after "pull history…" of the link `label`. */
export function backfillOutcome(label: string, answer: SyncItemResult): string {
  if (answer.error) return `${label}: ${answer.error}`;
  return `${label}: ${answer.added} queued or cleared, ${answer.already} already in the register, ${answer.unmapped} from accounts without a register`;
}

/** A link's products; a link that names none downloads transactions. */
export function productsOf(products: string | null | undefined): string[] {
  const list = (products ?? '')
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '');
  return list.length ? list : ['transactions'];
}

/** The first day "pull history…" proposes: 730 days before `today`, "YYYY-MM-DD" in local time. */
export function historyStart(today: Date): string {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 730);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** A connection file's passphrase may be used: six characters or more once trimmed. */
export function passphraseReady(passphrase: string): boolean {
  return passphrase.trim().length >= 6;
}

/** The bank links of a connection: the statements tokens ride along with their bank's link. */
export function bankLinks(summary: ConnectionSummary): string[] {
  return summary.links.filter((l) => !l.startsWith('statements:'));
}

const linkCount = (n: number) => `${n} bank link${s(n)}`;

/** The right side of the connection card's title. */
export function connectionTitle(here: ConnectionSummary): string {
  const n = bankLinks(here).length;
  if (n === 0 && !here.has_ibkr) return 'nothing connected here yet';
  return `${linkCount(n)}${here.has_ibkr ? ' · broker set up' : ''}`;
}

/** The answer after writing a connection file to `path`. */
export function writtenText(path: string, written: ConnectionSummary): string {
  const broker = written.has_ibkr ? ' and the broker' : '';
  return `Written to ${path}: ${linkCount(bankLinks(written).length)}${broker}. Carry it over (AirDrop, a stick), take it in there, then delete the file.`;
}

/** What an opened connection file holds. */
export function peekText(file: ConnectionSummary): string {
  const labels = bankLinks(file);
  const named = labels.length ? ` (${labels.join(', ')})` : '';
  const broker = file.has_ibkr ? ", the broker's query" : '';
  const keys = file.has_keys ? ' and the Plaid keys' : '';
  return `The file holds ${linkCount(labels.length)}${named}${broker}${keys}`;
}

/** Whether the file names a link this computer has already, so replacing it is a choice. */
export function sharesLinks(file: ConnectionSummary, here: ConnectionSummary | null): boolean {
  return here !== null && file.links.some((l) => here.links.includes(l));
}

/**
 * The answer after taking a connection file in: the bank links it brought, else the statements
 * consents it brought (named by their bank's link), else nothing new.
 */
export function takenText(taken: ConnectionSummary): string {
  const added = taken.added.filter((l) => !l.startsWith('statements:'));
  if (added.length > 0) return `${linkCount(added.length)} taken in (${added.join(', ')}). Download to check them.`;
  const consents = taken.added.map((l) => l.slice('statements:'.length));
  if (consents.length === 0) return 'Nothing new: this computer already had those links.';
  const n = consents.length;
  return `The statements consent${s(n)} of ${consents.join(', ')} taken in. Download to check ${n === 1 ? 'it' : 'them'}.`;
}
