/**
 * The bank connection part of the Online view, below the review queue: the note on how this
 * ledger stands with this computer's connections (demo, links elsewhere, none yet), the guide,
 * and the foldable "Bank connections" with the Plaid, SimpleFIN and IBKR cards, the downloaded
 * accounts (each with the register it feeds, its import toggle, the bank's figure beside the
 * register's and the upkeep of its link) and this computer's connection card.
 *
 * Everything comes from one `connect_status` answer, read again after every change. Texts the
 * services send (names, errors) are shown as text only.
 */
import { useCallback, useEffect, useState } from 'preact/hooks';
import { importOfxToNotice } from '../bankfiles/ofxFlow';
import type { ScreenContext } from '../views/context';
import { errorText, invoke } from '../lib/invoke';
import { readBankFold, useUnfoldAfterDownload, writeBankFold } from './bankFold';
import { formatAmount } from '../frame/text';
import { BadgeMark } from '../lib/badges';
import { accountKinds } from '../dialogs/AccountFields';
import {
  bankFigure,
  connectionsSummary,
  demoNoteHint,
  registersByKind,
  guideOpensItself,
  leftoverCount,
  leftoverLine,
  statusNote,
  unfoldsItself,
  type BankLink,
  type ConnectStatus,
} from './bankLogic';
import { ConnectionCard } from './ConnectionCard';
import { Guide, type GuideAction } from './Guide';
import { LinkButtons, NewLinkButtons, type ViewRun } from './LinkControls';
import { IbkrCard, PlaidCard, SimplefinCard } from './ServiceCards';

interface BankConnectionsProps {
  /** What the frame hands to every screen. */
  ctx: ScreenContext;
}

export function BankConnections({ ctx }: BankConnectionsProps) {
  const [status, setStatus] = useState<ConnectStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The view's busy text lives in the frame, which shows it on both "Update now" buttons.
  const busy = ctx.viewBusy;
  const setBusy = ctx.setViewBusy;
  const [reload, setReload] = useState(0);
  const [open, setOpen] = useState(readBankFold);
  const [guide, setGuide] = useState(false);
  const [plaidOpen, setPlaidOpen] = useState(false);
  const [scrollTo, setScrollTo] = useState<string | null>(null);
  useUnfoldAfterDownload(useCallback(() => setOpen(true), []));

  useEffect(() => {
    if (scrollTo === null) return;
    document.querySelector(`.bank-connections [data-card="${scrollTo}"]`)?.scrollIntoView({ block: 'nearest' });
    setScrollTo(null);
  }, [scrollTo]);

  useEffect(() => {
    let live = true;
    invoke<ConnectStatus>('connect_status')
      .then((s) => {
        if (!live) return;
        setStatus(s);
        if (unfoldsItself(s)) setOpen(true);
      })
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [ctx.refreshKey, reload]);

  // A view-wide command: the view shows `label` and reads the status again after a success,
  // which resolves with the answer; a failure goes to the view's error line, led by `prefix`.
  const runView: ViewRun = (label, command, args = {}, prefix = '') =>
    new Promise((resolve) => {
      setBusy(label);
      setError(null);
      invoke(command, args as never)
        .then((answer) => {
          setReload((n) => n + 1);
          ctx.changed(true);
          resolve(answer);
        })
        .catch((e) => {
          setError(prefix + errorText(e));
          resolve(undefined);
        })
        .finally(() => setBusy(null));
    });
  const run: Run = (label, command, args = {}, done) =>
    void runView(label, command, args).then((answer) => answer !== undefined && done?.(answer));
  const refresh = () => {
    setReload((n) => n + 1);
    ctx.changed(true);
  };
  const act = (action: GuideAction) => {
    if (action === 'file') {
      void importOfxToNotice(ctx.setNotice, () => ctx.changed(true));
      return;
    }
    setOpen(true);
    if (action === 'plaid') setPlaidOpen(true);
    setScrollTo(action);
  };

  if (status === null) {
    return error ? (
      <p class="error-line" role="alert">
        {error}
      </p>
    ) : null;
  }
  const note = statusNote(status);
  const summary = connectionsSummary(status, (stamp) => new Date(stamp).toLocaleString());
  const toggle = () => {
    setOpen(!open);
    writeBankFold(!open);
  };

  return (
    <section class="bank-connections" aria-label="Bank connections">
      {error && (
        <p class="error-line" role="alert">
          {error}
        </p>
      )}
      {note === 'demo' && (
        <p class="online-note" data-note="demo">
          This is the demo ledger: it takes nothing from this computer's bank connections (Plaid, IBKR, statements), which
          belong to your own ledger. {demoNoteHint(status)}
        </p>
      )}
      {note === 'elsewhere' && (
        <div class="online-note" data-note="elsewhere">
          <p>This computer's bank links belong to another ledger. Nothing downloads into this one.</p>
          <p class="muted">
            A computer's bank links serve one ledger, their home. Using them here makes this ledger their home.
          </p>
          <button type="button" disabled={busy !== null} onClick={() => run('Taking the links…', 'adopt_bank_links')}>
            Use this computer's bank links in this ledger too
          </button>
          {leftoverCount(status.leftovers) > 0 && (
            <p>
              A check ran here before this was kept: {leftoverLine(status.leftovers)}. The statement files themselves stay in
              their folder.{' '}
              <button
                type="button"
                class="danger"
                disabled={busy !== null}
                onClick={() =>
                  run('Removing…', 'remove_bank_leftovers', {}, (answer) =>
                    ctx.setNotice(`Removed ${leftoverLine(answer as ConnectStatus['leftovers'])}`),
                  )
                }
              >
                Remove what the bank check left here
              </button>
            </p>
          )}
        </div>
      )}
      {note === 'none' && (
        <p class="online-note" data-note="none">
          No bank connection on this computer yet. Carry one over from another computer in a connection file, connect
          SimpleFIN, or enter your own Plaid keys.
          {status.client_id && ' The Plaid keys are here, but the bank links are not.'}
        </p>
      )}
      {note === 'none' && <ConnectionCard refreshKey={ctx.refreshKey + reload} viewBusy={busy !== null} changed={refresh} />}
      {(guide || guideOpensItself(status)) && <Guide act={act} busy={busy !== null} />}
      <div class="online-card bank-card">
        <button type="button" class="online-card-head link" aria-expanded={open} onClick={toggle}>
          <strong>Bank connections</strong>{' '}
          <span class={summary.alarm ? 'negative' : 'muted'} data-summary>
            {summary.text}
          </span>
        </button>{' '}
        {!guideOpensItself(status) && (
          <span class="guide-link">
            <button type="button" class="link muted" aria-expanded={guide} onClick={() => setGuide(!guide)}>
              How to get transactions in
            </button>
          </span>
        )}
        {open && (
          <div class="bank-card-body">
            {!status.demo && (
              <PlaidCard
                status={status}
                viewBusy={busy !== null}
                open={plaidOpen}
                setOpen={setPlaidOpen}
                changed={refresh}
                viewError={setError}
              />
            )}
            <SimplefinCard status={status} viewBusy={busy !== null} changed={refresh} />
            {!status.demo && (
              <IbkrCard status={status} viewBusy={busy !== null} changed={refresh} viewError={setError} />
            )}
            <DownloadedAccounts ctx={ctx} status={status} busy={busy} run={run} runView={runView} />
            {status.available && !status.demo && <ConnectionCard refreshKey={ctx.refreshKey + reload} viewBusy={busy !== null} changed={refresh} />}
          </div>
        )}
      </div>
    </section>
  );
}

type Run = (label: string, command: string, args?: Record<string, unknown>, done?: (answer: unknown) => void) => void;

interface DownloadedProps {
  ctx: ScreenContext;
  status: ConnectStatus;
  busy: string | null;
  run: Run;
  runView: ViewRun;
}

function DownloadedAccounts({ ctx, status, busy, run, runView }: DownloadedProps) {
  const failed = status.items.filter((i) => i.last_error !== null);
  const today = new Date().toISOString().slice(0, 10);
  const send = (row: BankLink, accountId: string | null, enabled: boolean) =>
    run('Saving…', 'connect_set_link', {
      sourceAccountId: row.source_account_id,
      accountId,
      enabled,
      source: row.source,
    });
  return (
    <div class="bank-accounts" data-card="accounts">
      <h3>Every account your connections download, and the register each one feeds · no bank passwords stored</h3>
      {status.items
        .filter((i) => i.source === 'plaid' || i.source === 'simplefin')
        .map((i) => (
          <p key={`${i.source}:${i.item_label}`} class="muted" data-item={i.item_label}>
            {i.item_label}:{' '}
            {i.last_error !== null ? (
              <span class="negative" title={i.last_error}>
                failed
              </span>
            ) : i.last_run !== null ? (
              `checked ${new Date(i.last_run).toLocaleString()}`
            ) : (
              'never checked'
            )}
            {!i.linked && ' (no token)'}
            {i.linked && i.source === 'plaid' && !status.demo && (
              <>
                {' '}
                <LinkButtons item={i} busy={busy !== null} run={runView} notice={ctx.setNotice} />
              </>
            )}
          </p>
        ))}
      {!status.demo && !status.links_elsewhere && <NewLinkButtons busy={busy !== null} run={runView} notice={ctx.setNotice} />}
      {status.links.length === 0 ? (
        <p class="muted">Nothing yet. Update now once to list the accounts behind each link.</p>
      ) : (
        <table class="bank-links">
          <tbody>
            {status.links.map((row) => {
              const account = ctx.ledger.accounts.find((a) => a.id === row.account_id);
              const verdict = row.account_id === null ? null : ctx.ledger.review.verdicts[row.account_id] ?? null;
              const figure = bankFigure(status.links, row, account ?? null, verdict, today);
              const money = (n: number) => formatAmount(n, account?.minor_units ?? 2, true);
              const registers = registersByKind(ctx.ledger.accounts, accountKinds, row.account_id);
              return (
                <tr key={`${row.source}:${row.source_account_id}`} data-link={row.source_account_id}>
                  <td class="muted">{row.item_label}</td>
                  <td>
                    <BadgeMark badge={row.account_id === null ? undefined : ctx.ledger.badges[row.account_id]} /> {row.name}
                    {row.mask && ` ····${row.mask}`}
                    {row.subtype && ` · ${row.subtype}`}
                  </td>
                  <td>
                    <select
                      aria-label={`Register for ${row.name}`}
                      disabled={busy !== null}
                      value={row.account_id ?? ''}
                      onChange={(e) => {
                        const chosen = (e.target as HTMLSelectElement).value;
                        send(row, chosen === '' ? null : chosen, chosen !== '');
                      }}
                    >
                      <option value="">— not imported —</option>
                      {registers.map((group) => (
                        <optgroup key={group.title} label={group.title}>
                          {group.accounts.map((a) => (
                            <option key={a.id} value={a.id}>
                              {a.closed ? `${a.name} (closed)` : a.name}
                            </option>
                          ))}
                        </optgroup>
                      ))}
                    </select>
                  </td>
                  <td data-figure>
                    {figure.kind === 'none' && <span class="muted">no balance yet</span>}
                    {figure.kind === 'other' && <span title={`The figure of ${figure.name} is compared instead`}>–</span>}
                    {figure.kind === 'compare' && (
                      <span title={`${figure.label} ${money(figure.bank)} · register ${money(figure.register)} · ${row.bank_as_of?.slice(0, 10)}`}>
                        {figure.label} {money(figure.bank)}
                        {figure.difference === 0 ? (
                          <span class="positive"> · agrees</span>
                        ) : (
                          <span class="negative"> · register {money(figure.difference)}</span>
                        )}
                      </span>
                    )}
                  </td>
                  <td>
                    <label>
                      <input
                        type="checkbox"
                        checked={row.enabled && row.account_id !== null}
                        disabled={busy !== null || row.account_id === null}
                        onChange={(e) => send(row, row.account_id, (e.target as HTMLInputElement).checked)}
                      />{' '}
                      import
                    </label>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {failed.length > 0 && (
        <p class="negative">{failed.map((i) => `${i.item_label}: ${i.last_error}`).join(' · ')}</p>
      )}
    </div>
  );
}
