/**
 * The target editor under the classes table: by age (age rule and cash reserve) or fixed (three
 * shares, always 100 together), the band of drift allowed, and whether bank accounts count. It
 * hands the block only the keys that changed; the block lays them over the last target and saves.
 */
import { useEffect, useState } from 'preact/hooks';
import {
  bandHint,
  numberOf,
  pctText,
  savedShares,
  sharesOf,
  showPercent,
  typeShare,
  type AllocationView,
  type ShareField,
  type Shares,
  type Target,
} from './logic';

interface Texts {
  rule: string;
  cash: string;
  band: string;
  shares: Shares;
}

function textsOf(t: Target): Texts {
  return { rule: String(t.age_rule), cash: showPercent(t.cash_bps / 100), band: showPercent(t.band_bps / 100), shares: sharesOf(t) };
}

/**
 * @param view the last answered view (its target, target_mix and age)
 * @param onSave saves the changed keys of the target
 */
export function TargetEditor({ view, onSave }: { view: AllocationView; onSave: (keys: Partial<Target>) => void }) {
  const t = view.target;
  const m = view.target_mix;
  const [texts, setTexts] = useState<Texts>(() => textsOf(t));
  const [note, setNote] = useState<string | null>(null);
  useEffect(() => {
    setTexts(textsOf(t));
    setNote(null);
  }, [t.mode, t.age_rule, t.stocks_bps, t.bonds_bps, t.cash_bps, t.band_bps]);

  const onKey = (save: () => void) => (e: KeyboardEvent) => {
    if (e.key === 'Enter') save();
  };
  const saveRule = () => {
    const n = numberOf(texts.rule);
    if (n !== null) onSave({ age_rule: Math.round(n) });
  };
  const saveCash = () => {
    const n = numberOf(texts.cash);
    if (n !== null) onSave({ cash_bps: Math.round(n * 100) });
  };
  const saveBand = () => {
    const n = numberOf(texts.band);
    if (n !== null) onSave({ band_bps: Math.round(n * 100) });
  };
  const typeInto = (field: ShareField, typed: string) => {
    const edit = typeShare(texts.shares, field, typed);
    setTexts({ ...texts, shares: edit.texts });
    setNote(edit.note);
  };
  const saveShares = () => {
    const shares = savedShares(texts.shares);
    if (!shares) return;
    setNote(null);
    onSave(shares);
  };
  const chooseMode = (mode: string) => {
    if (mode === 'fixed') onSave({ mode: 'fixed', stocks_bps: m.stocks_bps, bonds_bps: m.bonds_bps, cash_bps: m.cash_bps });
    else onSave({ mode: 'age' });
  };
  const ageText = view.age !== null ? ` (${view.age})` : ' (no birth date yet, so the fixed figures stand in)';

  return (
    <div class="alloc-target">
      <div class="alloc-target-mode">
        <span class="muted">Target</span>{' '}
        <select title="How the target mix is chosen" value={t.mode === 'fixed' ? 'fixed' : 'age'} onChange={(e) => chooseMode(e.currentTarget.value)}>
          <option value="age">By age</option>
          <option value="fixed">Fixed</option>
        </select>
      </div>
      {t.mode === 'fixed' ? (
        <div class="alloc-grid" title="Always 100 together: cash is what stocks and bonds leave">
          {(['stocks', 'bonds', 'cash'] as const).map((f) => (
            <div class="alloc-grid-row" key={f}>
              <span>{f === 'stocks' ? 'Stocks' : f === 'bonds' ? 'Bonds' : 'Cash'}</span>
              <span class="muted">{f === 'cash' ? 'the rest' : ''}</span>
              <span>
                <input
                  class="alloc-pct"
                  aria-label={`Target percent in ${f}`}
                  value={texts.shares[f]}
                  onInput={(e) => typeInto(f, e.currentTarget.value)}
                  onBlur={saveShares}
                  onKeyDown={onKey(saveShares)}
                />
                %
              </span>
              <span />
            </div>
          ))}
        </div>
      ) : (
        <div class="alloc-grid">
          <div class="alloc-grid-row">
            <span>Stocks</span>
            <span class="muted">
              {texts.rule.trim() === '' ? '?' : texts.rule} minus your age{ageText}
            </span>
            <span>
              <input
                class="alloc-pct"
                aria-label="Age rule"
                title="The classic rule is 100 minus age; 110 or 120 for a longer horizon"
                value={texts.rule}
                onInput={(e) => setTexts({ ...texts, rule: e.currentTarget.value })}
                onBlur={saveRule}
                onKeyDown={onKey(saveRule)}
              />
            </span>
            <span>= {pctText(m.stocks_bps)}</span>
          </div>
          <div class="alloc-grid-row">
            <span>Bonds</span>
            <span class="muted">the rest</span>
            <span />
            <span>= {pctText(m.bonds_bps)}</span>
          </div>
          <div class="alloc-grid-row">
            <span>Cash</span>
            <span class="muted">kept as a reserve</span>
            <span>
              <input
                class="alloc-pct"
                aria-label="Cash reserve, percent"
                value={texts.cash}
                onInput={(e) => setTexts({ ...texts, cash: e.currentTarget.value })}
                onBlur={saveCash}
                onKeyDown={onKey(saveCash)}
              />
              %
            </span>
            <span>= {pctText(m.cash_bps)}</span>
          </div>
        </div>
      )}
      {note && <p class="alloc-note">{note}</p>}
      <p class="alloc-band">
        <span class="muted">Suggest moves when a class is more than</span>{' '}
        <input
          class="alloc-pct"
          aria-label="Band"
          title="How many points a class may drift before a move is suggested"
          value={texts.band}
          onInput={(e) => setTexts({ ...texts, band: e.currentTarget.value })}
          onBlur={saveBand}
          onKeyDown={onKey(saveBand)}
        />{' '}
        <span class="muted">points off its target{bandHint(texts.band, t.band_bps, m.stocks_bps)}</span>
      </p>
      <label class="alloc-bank" title="Count checking, savings and cash accounts as cash in the mix">
        <input type="checkbox" checked={t.include_bank} onChange={(e) => onSave({ include_bank: e.currentTarget.checked })} /> Count bank
        accounts as cash
      </label>
    </div>
  );
}
