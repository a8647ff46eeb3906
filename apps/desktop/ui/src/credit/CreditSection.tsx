/**
 * The credit-score section: the latest score of each source as large figures, a chart of every
 * reading over time, a table of readings with a remove button, and a small form to add one. Its
 * host supplies the card's class, the fold state and toggle, and any move buttons.
 */
import type { ComponentChildren } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { shortDate, todayLocal } from '../bills/format';
import { DateField } from '../lib/fields';
import { errorText, invoke } from '../lib/invoke';
import { Table, type Column } from '../lib/Table';
import { CreditChart } from './CreditChart';
import {
  PALETTE,
  bureauLabel,
  fillFor,
  formReading,
  latestPerSeries,
  modelChoices,
  seriesKey,
  sourceChoices,
  summaryText,
  type FormState,
  type Reading,
} from './logic';
import './credit.css';

interface Props {
  /** The card's class from the host. */
  className?: string;
  /** The block's order in the host. */
  style?: Record<string, string | number>;
  folded: boolean;
  toggleFold: () => void;
  /** The host's move buttons, if any. */
  moveButtons?: ComponentChildren;
}

const calls = {
  list: () => invoke<Reading[]>('credit_scores'),
  save: (reading: ReturnType<typeof formReading>) => invoke<Reading>('save_credit_score', { reading }),
  remove: (id: string) => invoke<null>('delete_credit_score', { id }),
};

export function CreditSection({ className = 'card', style, folded, toggleFold, moveButtons }: Props) {
  const [readings, setReadings] = useState<Reading[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [formOpen, setFormOpen] = useState(false);

  const load = useCallback(() => {
    calls
      .list()
      .then((list) => {
        setReadings(list);
        setError(null);
      })
      .catch((e) => setError(errorText(e)));
  }, []);
  useEffect(load, [load]);

  const latest = readings ? latestPerSeries(readings) : [];
  const colourOf = (r: Pick<Reading, 'source' | 'bureau'>) =>
    PALETTE[Math.max(0, latest.findIndex((l) => seriesKey(l) === seriesKey(r))) % PALETTE.length];

  const columns: Column<Reading>[] = [
    { key: 'date', label: 'Date', min: 80, max: 140, initial: 96, render: (r) => shortDate(r.as_of), sortValue: (r) => r.as_of },
    { key: 'source', label: 'Source', min: 100, max: 300, initial: 170, render: (r) => r.source, sortValue: (r) => r.source },
    { key: 'bureau', label: 'Bureau', min: 80, max: 160, initial: 100, render: (r) => bureauLabel(r.bureau), sortValue: (r) => bureauLabel(r.bureau) },
    { key: 'model', label: 'Model', min: 90, max: 200, initial: 130, cellClass: 'muted', render: (r) => r.model, sortValue: (r) => r.model },
    { key: 'score', label: 'Score', min: 60, max: 100, initial: 70, align: 'right', render: (r) => <b>{r.score}</b>, sortValue: (r) => r.score },
    { key: 'note', label: 'Note', min: 100, max: 500, initial: 200, cellClass: 'muted', render: (r) => r.note ?? '', sortValue: (r) => r.note ?? '' },
    {
      key: 'remove',
      label: '',
      min: 34,
      max: 40,
      initial: 34,
      render: (r) => (
        <button
          type="button"
          class="link-button credit-remove"
          title="Remove this reading"
          onClick={() =>
            calls
              .remove(r.id)
              .then(load)
              .catch((e) => setError(errorText(e)))
          }
        >
          ×
        </button>
      ),
      sortValue: () => 0,
    },
  ];

  return (
    <section class={`${className} credit-section`} style={style} aria-label="Credit score">
      <div class="report-section-title">
        <span class="fold-title" title="Click to fold or unfold" onClick={toggleFold}>
          {folded ? '▸' : '▾'} Credit score
          {readings && readings.length > 0 && <span class="muted credit-summary">{summaryText(readings)}</span>}
        </span>
        {!folded && (
          <button type="button" class="small" disabled={formOpen} onClick={() => setFormOpen(true)}>
            Add a reading
          </button>
        )}
        {moveButtons}
      </div>
      {error !== null && (
        <div class="error" role="alert" onClick={() => setError(null)}>
          {error}
        </div>
      )}
      {!folded && readings && (
        <>
          <p class="hist-summary">
            Typed in from the sites that show a score: each card issuer shows one bureau's score under one model, and the
            three bureaus differ by a few points to a few dozen. A line per source keeps like with like.
            {readings.length === 0 ? ' Nothing recorded yet.' : ''}
          </p>
          {formOpen && (
            <AddForm
              readings={readings}
              close={() => setFormOpen(false)}
              add={(reading) =>
                calls
                  .save(reading)
                  .then(() => {
                    setFormOpen(false);
                    load();
                  })
                  .catch((e) => setError(errorText(e)))
              }
            />
          )}
          {readings.length > 0 && (
            <>
              <div class="credit-top">
                <div class="credit-latest">
                  {latest.map((r) => (
                    <div key={seriesKey(r)} class="credit-tile">
                      <div class="credit-score" style={{ color: colourOf(r) }}>
                        {r.score}
                      </div>
                      <div class="credit-src">{r.source}</div>
                      <div class="muted">
                        {bureauLabel(r.bureau)}
                        {r.model !== '' ? ` · ${r.model}` : ''} · {shortDate(r.as_of)}
                      </div>
                    </div>
                  ))}
                </div>
                <CreditChart readings={readings} latest={latest} />
              </div>
              <Table
                columns={columns}
                rows={readings}
                rowKey={(r) => r.id}
                defaultSort={{ key: 'date', desc: true }}
                storageKey="tessary.credit.cols"
                emptyText=""
                label="Credit score readings"
              />
            </>
          )}
        </>
      )}
    </section>
  );
}

interface AddFormProps {
  readings: Reading[];
  close: () => void;
  add: (reading: NonNullable<ReturnType<typeof formReading>>) => void;
}

/** The add form: date, site, bureau, model, score and note; Escape closes it unsaved. */
function AddForm({ readings, close, add }: AddFormProps) {
  const today = todayLocal();
  const [f, setF] = useState<FormState>({ date: shortDate(today), source: '', bureau: '', model: 'FICO 8', score: '', note: '' });
  const [other, setOther] = useState(false);
  const pick = useRef<HTMLSelectElement>(null);
  const site = useRef<HTMLInputElement>(null);
  useEffect(() => pick.current?.focus(), []);
  useEffect(() => {
    if (other) site.current?.focus();
  }, [other]);
  const reading = formReading(f, today);
  const submit = () => reading && add(reading);
  const set = (patch: Partial<FormState>) => setF((s) => ({ ...s, ...patch }));
  const choose = (value: string) => {
    if (value === '\u0000other') {
      setOther(true);
      set({ source: '' });
      return;
    }
    setOther(false);
    const fill = fillFor(value, readings);
    set({ source: value, ...(fill ?? {}) });
  };
  const onEnter = (e: KeyboardEvent) => e.key === 'Enter' && submit();
  return (
    <div class="credit-form" onKeyDown={(e) => e.key === 'Escape' && close()}>
      <label>
        Date <DateField value={f.date} onInput={(date) => set({ date })} today={today} label="Date" />
      </label>
      <label>
        Read on{' '}
        <select ref={pick} aria-label="Read on" value={other ? '\u0000other' : f.source} onChange={(e) => choose(e.currentTarget.value)}>
          <option value="">pick a site…</option>
          {sourceChoices(readings).map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
          <option value={'\u0000other'}>Other…</option>
        </select>
      </label>
      {other && (
        <label>
          Site{' '}
          <input ref={site} type="text" aria-label="Site" placeholder="where the score was read" value={f.source} onInput={(e) => set({ source: e.currentTarget.value })} />
        </label>
      )}
      <label>
        Bureau{' '}
        <select aria-label="Bureau" value={f.bureau} onChange={(e) => set({ bureau: e.currentTarget.value })}>
          <option value="experian">Experian</option>
          <option value="equifax">Equifax</option>
          <option value="transunion">TransUnion</option>
          <option value="">not stated</option>
        </select>
      </label>
      <label>
        Model{' '}
        <select aria-label="Model" value={f.model} onChange={(e) => set({ model: e.currentTarget.value })}>
          {modelChoices(f.model).map((m) => (
            <option key={m} value={m}>
              {m === '' ? 'not stated' : m}
            </option>
          ))}
        </select>
      </label>
      <label>
        Score <input type="text" aria-label="Score" placeholder="780" size={5} value={f.score} onInput={(e) => set({ score: e.currentTarget.value })} onKeyDown={onEnter} />
      </label>
      <label>
        Note <input type="text" aria-label="Note" placeholder="optional" value={f.note} onInput={(e) => set({ note: e.currentTarget.value })} onKeyDown={onEnter} />
      </label>
      <button type="button" onClick={close}>
        Cancel
      </button>
      <button type="button" class="primary" disabled={reading === null} onClick={submit}>
        Add
      </button>
    </div>
  );
}
