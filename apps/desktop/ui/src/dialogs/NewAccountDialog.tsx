/** The "New account" dialog: name, type, currency, opening balance and its date. */
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { readAmountText, readDateText, showDateText } from '../register/logic';
import { AccountFields, owedKinds } from './AccountFields';
import { openModal } from './modal';

/** One row of `currencies`. */
interface Currency {
  code: string;
  name: string;
  minor_units: number;
}


/** Opens the dialog; resolves with the new account's id, or null when it was closed. */
export async function newAccountDialog(homeCurrency: string | null): Promise<string | null> {
  let home = homeCurrency;
  if (home === null) {
    // Opened before any register showed the ledger's status (the welcome screen): ask for it.
    home = await invoke<{ home_currency: string }>('ledger_info')
      .then((info) => info.home_currency)
      .catch(() => null);
  }
  return openModal<string | null>((answer) => <NewAccount home={home ?? 'USD'} answer={answer} />, null);
}

interface Props {
  home: string;
  answer: (id: string | null) => void;
}

function NewAccount({ home, answer }: Props) {
  const [name, setName] = useState('');
  const [kind, setKind] = useState('checking');
  const [currency, setCurrency] = useState(home);
  const [currencies, setCurrencies] = useState<Currency[]>([]);
  const [amount, setAmount] = useState('');
  // The dialog's "As of" is the local date: what the user calls today.
  const [date, setDate] = useState(showDateText(todayLocal()));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const nameBox = useRef<HTMLInputElement>(null);

  useEffect(() => {
    nameBox.current?.focus();
    invoke<Currency[]>('currencies')
      .then((list) => setCurrencies(Array.isArray(list) ? list : []))
      .catch(() => setCurrencies([]));
  }, []);

  const create = async () => {
    if (busy || name.trim() === '') return;
    setError(null);
    const iso = readDateText(date);
    if (amount.trim() !== '' && iso === null) {
      setError('Error: Enter the opening date as M/D/YY');
      return;
    }
    const digits = currencies.find((c) => c.code === currency)?.minor_units ?? 2;
    let value = 0;
    if (amount.trim() !== '') {
      const read = readAmountText(amount, digits);
      if (read === null) {
        setError('Error: Opening balance is not a number');
        return;
      }
      value = read;
    }
    if (owedKinds.has(kind)) value = -Math.abs(value);
    setBusy(true);
    try {
      const id = await invoke<string>('create_account', {
        input: {
          name: name.trim(),
          kind,
          currency: currency === home ? null : currency,
          opening_balance: value,
          opening_date: iso,
        },
      });
      answer(id);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const choices = currencies.length > 0 ? currencies : [{ code: home, name: home, minor_units: 2 }];
  return (
    <div
      class="dialog account-dialog"
      role="dialog"
      aria-modal="true"
      aria-label="New account"
      onKeyDown={(e) => {
        if (e.key === 'Enter' && name.trim() !== '' && !busy) {
          e.preventDefault();
          void create();
        }
      }}
    >
      <h2>New account</h2>
      <div class="dialog-form">
        <AccountFields
          nameBox={nameBox}
          name={name}
          setName={setName}
          kind={kind}
          setKind={setKind}
          currency={currency}
          setCurrency={setCurrency}
          currencies={choices}
        />
        <label>
          {owedKinds.has(kind) ? 'Amount owed today' : 'Opening balance'}
          <input value={amount} placeholder="0.00" onInput={(e) => setAmount(e.currentTarget.value)} />
        </label>
        <label>
          As of
          <input value={date} onInput={(e) => setDate(e.currentTarget.value)} />
        </label>
      </div>
      <p class="muted dialog-note">
        The opening balance posts against Opening Balances (equity) and is marked reconciled. Leave it blank if you will
        import the account's history instead.
      </p>
      {error && <p class="dialog-error">{error}</p>}
      <div class="dialog-buttons">
        <button type="button" onClick={() => answer(null)}>
          Cancel
        </button>
        <button type="button" class="primary" disabled={busy || name.trim() === ''} onClick={() => void create()}>
          Create
        </button>
      </div>
    </div>
  );
}

function todayLocal(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
