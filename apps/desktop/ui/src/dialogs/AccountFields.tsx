// The fields every account dialog starts with: name, type and currency.
import type { Ref } from 'preact';

/** Balance-sheet kinds the user may pick, with their labels, in the order the menus show them. */
export const accountKinds: [string, string][] = [
  ['checking', 'Checking'],
  ['savings', 'Savings'],
  ['cash', 'Cash'],
  ['credit', 'Credit card'],
  ['brokerage', 'Brokerage'],
  ['retirement', 'Retirement'],
  ['asset', 'Asset'],
  ['liability', 'Liability'],
  ['loan', 'Loan'],
];

/** Kinds whose balance is money owed: their opening figure is asked for as "Amount owed today". */
export const owedKinds = new Set(['credit', 'liability', 'loan']);

interface AccountFieldsProps {
  /** The name box, focused by the dialog when it opens. */
  nameBox: Ref<HTMLInputElement>;
  name: string;
  setName: (name: string) => void;
  kind: string;
  setKind: (kind: string) => void;
  currency: string;
  setCurrency: (code: string) => void;
  /** The currencies offered, never empty. */
  currencies: { code: string; name: string }[];
}

/** Name, type and currency, as labelled fields of a dialog form. */
export function AccountFields({
  nameBox, name, setName, kind, setKind, currency, setCurrency, currencies,
}: AccountFieldsProps) {
  return (
    <>
      <label>
        Name
        <input ref={nameBox} value={name} onInput={(e) => setName(e.currentTarget.value)} />
      </label>
      <label>
        Type
        <select value={kind} onChange={(e) => setKind(e.currentTarget.value)}>
          {accountKinds.map(([k, label]) => (
            <option value={k}>{label}</option>
          ))}
        </select>
      </label>
      <label>
        Currency
        <select value={currency} onChange={(e) => setCurrency(e.currentTarget.value)}>
          {currencies.map((c) => (
            <option value={c.code}>{`${c.code} · ${c.name}`}</option>
          ))}
        </select>
      </label>
    </>
  );
}
