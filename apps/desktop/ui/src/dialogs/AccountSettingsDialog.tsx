/**
 * "Account settings": name, type, currency, the separate and closed switches, the credit limit,
 * the opening balance, notes and import aliases, and the way to delete the account. Only the
 * settings the user changed are sent, plus the alias list every time (the text area is the list).
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { confirm } from '../lib/dialogs';
import { grouped } from '../frame/text';
import type { AccountRow } from '../frame/types';
import { plainAmount, readAmountText, showDateText } from '../register/logic';
import { readOpening, type OpeningBalanceInfo } from './opening';
import { AccountFields, owedKinds } from './AccountFields';
import { openModal } from './modal';
import { AccountIconRow } from './AccountIconRow';

/** The account row with the fields the dialog reads. */
export type SettingsAccount = AccountRow & {
  description?: string | null;
  aliases?: string[];
  credit_limit?: number | null;
  postings?: number;
};

interface Currency {
  code: string;
  name: string;
}

/** What happened: "saved", "deleted", or null when closed without a change. */
export type SettingsOutcome = 'saved' | 'deleted' | null;

export function accountSettingsDialog(account: SettingsAccount): Promise<SettingsOutcome> {
  return openModal<SettingsOutcome>((answer) => <AccountSettings account={account} answer={answer} />, null);
}


function AccountSettings({ account, answer }: { account: SettingsAccount; answer: (o: SettingsOutcome) => void }) {
  const d = account.minor_units;
  const [name, setName] = useState(account.name);
  const [kind, setKind] = useState(account.kind);
  const [currency, setCurrency] = useState(account.currency);
  const [currencies, setCurrencies] = useState<Currency[]>([]);
  const [separate, setSeparate] = useState(account.separate);
  const [closed, setClosed] = useState(account.closed);
  const [limit, setLimit] = useState(account.credit_limit ? plainAmount(account.credit_limit, d) : '');
  const [notes, setNotes] = useState(account.description ?? '');
  const [aliases, setAliases] = useState((account.aliases ?? []).join('\n'));
  const [opening, setOpening] = useState<OpeningBalanceInfo | null>(null);
  const [openingText, setOpeningText] = useState('');
  const [openingDate, setOpeningDate] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const nameBox = useRef<HTMLInputElement>(null);

  useEffect(() => {
    nameBox.current?.focus();
    invoke<Currency[]>('currencies')
      .then((list) => setCurrencies(Array.isArray(list) ? list : []))
      .catch(() => setCurrencies([]));
    invoke<OpeningBalanceInfo>('opening_balance', { accountId: account.id })
      .then((info) => {
        setOpening(info);
        const shown = owedKinds.has(account.kind) ? Math.abs(info.amount) : info.amount;
        setOpeningText(info.amount === 0 ? '' : plainAmount(shown, d));
        setOpeningDate(info.date ? showDateText(info.date) : '');
      })
      .catch(() => setOpening(null));
  }, []);

  const openingRead = readOpening(opening, openingText, openingDate, owedKinds.has(kind), d);

  const save = async () => {
    if (busy || name.trim() === '' || openingRead.problem !== null) return;
    setBusy(true);
    setError(null);
    const update: Record<string, string | number | boolean | string[]> = {};
    if (name.trim() !== account.name) update.name = name.trim();
    if (notes.trim() !== (account.description ?? '')) update.description = notes.trim();
    if (kind !== account.kind) update.kind = kind;
    if (currency !== account.currency) update.currency = currency;
    if (separate !== account.separate) update.separate = separate;
    if (closed !== account.closed) update.closed = closed;
    update.aliases = aliases
      .split('\n')
      .map((a) => a.trim())
      .filter((a) => a !== '');
    if (kind === 'credit') update.credit_limit = readAmountText(limit, d) ?? 0;
    try {
      await invoke('update_account', { id: account.id, update });
      if (openingRead.changed) {
        await invoke('set_opening_balance', {
          accountId: account.id,
          amount: openingRead.amount,
          date: openingRead.date,
        });
      }
      answer('saved');
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    const n = account.postings ?? 0;
    const quoted = `"${account.name}"`;
    const question =
      n === 0
        ? `Delete the empty account ${quoted}?`
        : `Delete ${quoted} and its ${grouped(n)} transaction${n === 1 ? '' : 's'}?\n\nTransfers to other accounts disappear from those accounts too. This cannot be undone (a backup is written first).`;
    if (!(await confirm(question, { title: 'Delete account', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Keep' }))) return;
    if (
      n !== 0 &&
      !(await confirm(`Really delete ${grouped(n)} transactions from ${quoted}?`, {
        title: 'Are you sure?',
        kind: 'warning',
        okLabel: 'Yes, delete',
        cancelLabel: 'No',
      }))
    ) {
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await invoke('backup_now');
      await invoke('delete_account', { id: account.id });
      answer('deleted');
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="dialog account-dialog" role="dialog" aria-modal="true" aria-label="Account settings">
      <h2>Account settings</h2>
      <div class="dialog-form">
        <AccountFields
          nameBox={nameBox}
          name={name}
          setName={setName}
          kind={kind}
          setKind={setKind}
          currency={currency}
          setCurrency={setCurrency}
          currencies={(currencies.length > 0 ? currencies : [{ code: account.currency, name: account.currency }])}
        />
        <AccountIconRow accountId={account.id} accountName={account.name} />
        <label class="switch">
          <input type="checkbox" checked={separate} onChange={(e) => setSeparate(e.currentTarget.checked)} />
          Keep separate. (own group, left out of net worth)
        </label>
        <label class="switch">
          <input type="checkbox" checked={closed} onChange={(e) => setClosed(e.currentTarget.checked)} />
          Closed. (hidden from the side panel unless "Show closed accounts" is on; its history stays in reports)
        </label>
        {kind === 'credit' && (
          <label>
            {`Credit limit (${account.symbol})`}
            <input value={limit} placeholder="leave blank if none" onInput={(e) => setLimit(e.currentTarget.value)} />
          </label>
        )}
        <label>
          {`${owedKinds.has(kind) ? 'Opening amount owed' : 'Opening balance'} (${account.symbol})`}
          <input value={openingText} placeholder="0.00" onInput={(e) => setOpeningText(e.currentTarget.value)} />
        </label>
        <label>
          Opening date
          <input value={openingDate} onInput={(e) => setOpeningDate(e.currentTarget.value)} />
        </label>
        {openingRead.problem && <p class="dialog-error">{openingRead.problem}</p>}
        {openingRead.warning && <p class="dialog-error">{openingRead.warning}</p>}
        <p class="muted dialog-note">
          Posted against Opening Balances (equity) and marked reconciled, so it counts in no report. Blank or 0 removes the entry.
        </p>
        <label>
          Notes (account number, contact, what it is for)
          <textarea value={notes} onInput={(e) => setNotes(e.currentTarget.value)} />
        </label>
        <label>
          Import aliases, one per line (other names a bank or an import file uses for this account)
          <textarea value={aliases} onInput={(e) => setAliases(e.currentTarget.value)} />
        </label>
        {currency !== account.currency && (account.postings ?? 0) > 0 && (
          <p class="dialog-error">
            Changing the currency relabels existing amounts; it does not convert them. Rates apply from the next revaluation.
          </p>
        )}
      </div>
      {error && <p class="dialog-error">{error}</p>}
      <div class="dialog-buttons">
        <button type="button" class="danger-text" disabled={busy} onClick={() => void remove()}>
          Delete account…
        </button>
        <button type="button" onClick={() => answer(null)}>
          Cancel
        </button>
        <button type="button" class="primary" disabled={busy || name.trim() === '' || openingRead.problem !== null} onClick={() => void save()}>
          Save
        </button>
      </div>
    </div>
  );
}
