/**
 * The home view's "Investments" card (the mix as a donut against the target) and its
 * "Investments off target" tile, from one `allocation` call when the view opens. A failed call
 * leaves both out without a message.
 */
import { useEffect, useState } from 'preact/hooks';
import './alloc.css';
import { DONUT_COLORS, DonutChart } from '../lib/chart';
import { invoke } from '../lib/invoke';
import { openRetireSection } from '../retire/RetireScreen';
import type { ScreenContext } from '../views/context';
import { classLabel, offTargetText, pctText, shortTotal, type AllocationView } from './logic';

export function HomeInvestments({ ctx, money }: { ctx: ScreenContext; money: (n: number) => string }) {
  const [view, setView] = useState<AllocationView | null>(null);
  useEffect(() => {
    let live = true;
    invoke<AllocationView>('allocation')
      .then((v) => live && setView(v))
      .catch(() => live && setView(null));
    return () => {
      live = false;
    };
  }, []);
  if (!view) return null;
  const held = view.classes.filter((c) => c.value > 0).sort((a, b) => b.value - a.value);
  const aimed = view.classes.filter((c) => c.value <= 0 && c.target_bps > 0);
  const tile = offTargetText(view);
  const openBlock = () => openRetireSection(ctx, 'allocation');
  return (
    <>
      {held.length > 0 && (
        <button type="button" class="home-card home-invest" title="Portfolio" onClick={() => ctx.selectReport({ kind: 'portfolio' })}>
          <header>
            <h2>
              Investments{' '}
              <span class={view.within_band ? 'home-pill good' : 'home-pill warn'}>{view.within_band ? 'on target' : 'off target'}</span>
            </h2>
          </header>
          <div class="home-invest-body">
            <DonutChart
              values={held.map((c) => ({ label: classLabel(c.class), value: c.value }))}
              valueLabel={money}
              ariaLabel="Investments by class"
              size={140}
              centre={[shortTotal(view.total, ctx.ledger.status?.home_symbol ?? ''), 'invested']}
              listed={0}
            />
            <ul class="alloc-legend">
              {held.map((c, i) => (
                <li key={c.class}>
                  <span class="alloc-swatch" style={{ background: DONUT_COLORS[i % DONUT_COLORS.length] }} />
                  {classLabel(c.class)} <strong>{pctText(c.pct_bps)}</strong> <span class="muted">target {pctText(c.target_bps)}</span>
                </li>
              ))}
              {aimed.map((c) => (
                <li key={c.class}>
                  <span class="alloc-swatch" style={{ background: '#c7ced9' }} />
                  {classLabel(c.class)} <strong>0%</strong> <span class="muted">target {pctText(c.target_bps)}</span>
                </li>
              ))}
            </ul>
          </div>
        </button>
      )}
      {tile && (
        <button type="button" class="card home-invest-tile" title="The asset mix and the moves that bring it back, on Retire" onClick={openBlock}>
          <strong>Investments off target</strong>
          <span>{tile}</span>
        </button>
      )}
    </>
  );
}
