/**
 * The sidebar: the fold button, the brand button with the ledger menu, the back / home / forward
 * arrows, the view tabs, and below them the report list (reports view) or the account list.
 * A folded sidebar keeps only its fold button and takes no other input.
 */
import type { ComponentChildren } from 'preact';
import type { ScreenContext } from './context';
import { views } from './viewTable';
import { AccountList } from './AccountList';
import { ReportList } from './ReportList';

interface SidebarProps {
  ctx: ScreenContext;
  view: string;
  folded: boolean;
  toggleFold: () => void;
  /** The brand button and its menu. */
  brand: ComponentChildren;
  canBack: boolean;
  canForward: boolean;
  step: (by: number) => void;
  chooseView: (view: string) => void;
  selectAccount: (id: string) => void;
  openOnline: (accountId: string) => void;
  setCents: (cents: boolean) => void;
}

export function Sidebar(props: SidebarProps) {
  const { ctx, view, folded } = props;
  const foldTip = folded ? 'Show the sidebar (⌃⌘S or Ctrl+B)' : 'Hide the sidebar (⌃⌘S or Ctrl+B)';
  return (
    <aside class={`sidebar${folded ? ' folded' : ''}`} aria-label="Sidebar">
      <div class="sidebar-top">
        <button
          type="button"
          class="icon-button fold-button"
          title={foldTip}
          aria-label={folded ? 'Show the sidebar' : 'Hide the sidebar'}
          aria-expanded={!folded}
          onClick={props.toggleFold}
        >
          <span aria-hidden="true">{folded ? '»' : '«'}</span>
        </button>
        <div class="brand-slot" hidden={folded} inert={folded}>
          {props.brand}
        </div>
      </div>
      <div class="sidebar-body" inert={folded} hidden={folded}>
        <div class="nav-arrows">
          <button
            type="button"
            class="icon-button"
            title="Back (Alt+Left)"
            aria-label="Back"
            disabled={!props.canBack}
            onClick={() => props.step(-1)}
          >
            ←
          </button>
          <button
            type="button"
            class={`icon-button${view === 'home' ? ' on' : ''}`}
            title="Home: what to act on, the month, net worth, investments, retirement, bills"
            aria-label="Home"
            aria-pressed={view === 'home'}
            onClick={() => props.chooseView('home')}
          >
            ⌂
          </button>
          <button
            type="button"
            class="icon-button"
            title="Forward (Alt+Right)"
            aria-label="Forward"
            disabled={!props.canForward}
            onClick={() => props.step(1)}
          >
            →
          </button>
        </div>
        <div class="tabs" role="tablist" aria-label="Views">
          {views
            .filter((v) => v.tab)
            .map((v) => {
              const badge = v.tab!.badge?.(ctx) ?? 0;
              return (
                <button
                  key={v.name}
                  type="button"
                  role="tab"
                  aria-selected={view === v.name}
                  class={`tab${view === v.name ? ' on' : ''}`}
                  title={v.tab!.tooltip}
                  onClick={() => props.chooseView(v.name)}
                >
                  {v.tab!.word}
                  {badge > 0 && <span class="tab-badge">{badge}</span>}
                </button>
              );
            })}
        </div>
        {view === 'reports' ? (
          <ReportList ctx={ctx} />
        ) : (
          <AccountList
            ctx={ctx}
            view={view}
            selectAccount={props.selectAccount}
            openOnline={props.openOnline}
            setCents={props.setCents}
          />
        )}
      </div>
    </aside>
  );
}
