/**
 * The account list of the sidebar: "All transactions", the attention filter, the new-account
 * button, the accounts in their groups (foldable, with totals), the closed-accounts box, and at
 * the bottom the "Cents" box, the exchange rates and the net worth. Rows can be dragged or moved
 * with Ctrl+Up / Ctrl+Down to reorder the accounts.
 */
import { BadgeMark, type AccountBadge } from '../lib/badges';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { AccountRow } from '../frame/types';
import { invoke } from '../lib/invoke';
import { keys, readSetting, writeSetting } from '../frame/storage';
import { formatAmount, plural, shortDate } from '../frame/text';
import { arrivalTime } from '../online/logic';
import { attentionByAccount, attentionText, type Attention } from './attention';
import type { ScreenContext } from './context';
import { sidebarRateText, usableRate } from '../market/logic';

interface AccountListProps {
  ctx: ScreenContext;
  /** The current view. */
  view: string;
  /** Selects an account (or "*all*") and the accounts view. */
  selectAccount: (id: string) => void;
  /** Opens the online view narrowed to an account. */
  openOnline: (accountId: string) => void;
  /** Flips the "Cents" box. */
  setCents: (cents: boolean) => void;
}

/** Pointer travel (horizontal plus vertical) that turns a press into a drag. */
const DRAG_START_PX = 6;

export function AccountList({ ctx, view, selectAccount, openOnline, setCents }: AccountListProps) {
  const { accounts, review, status, badges } = ctx.ledger;
  const [collapsed, setCollapsed] = useState<string[]>(() => readCollapsed());
  const [narrowed, setNarrowed] = useState(false);
  const [showClosed, setShowClosed] = useState(false);
  const drag = useAccountDrag(accounts, ctx);

  const attention = useMemo(() => attentionByAccount(accounts, review), [accounts, review]);
  const needsLook = accounts.filter((a) => !a.closed && ((review.pendingByAccount[a.id] ?? 0) > 0 || attention[a.id]));
  const selected = view === 'accounts' ? ctx.account : null;

  const visible = accounts.filter((a) => {
    if (a.id === ctx.account) return true;
    if (narrowed && !needsLook.includes(a)) return false;
    return !a.closed || showClosed;
  });
  const closedCount = accounts.filter((a) => a.closed).length;
  // Only those the panel leaves out: with the switch on, none is hidden and the count goes.
  const closedHidden = accounts.filter((a) => a.closed && !visible.includes(a)).length;
  const groups = groupAccounts(visible);
  const homeSymbol = status?.home_symbol ?? '';
  const homeUnits = accounts.find((a) => a.currency === status?.home_currency)?.minor_units ?? 2;

  const toggleGroup = (title: string) => {
    const next = collapsed.includes(title) ? collapsed.filter((t) => t !== title) : [...collapsed, title];
    setCollapsed(next);
    writeSetting(keys.sidebarCollapsed, next);
  };

  const netWorth = accounts.filter((a) => !a.separate).reduce((sum, a) => sum + a.home_balance, 0);
  // Accounts whose figures cannot be added up count in no total; the totals say they leave them out.
  const leftOut = accounts.filter((a) => !a.separate && a.error).map((a) => a.name);

  return (
    <div class="account-list">
      <div class="list-tools">
        <button
          type="button"
          class={`row-button all-row${selected === '*all*' ? ' on' : ''}`}
          title="Every account's transactions in one list"
          onClick={() => selectAccount('*all*')}
        >
          All transactions
        </button>
        {needsLook.length > 0 && (
          <button
            type="button"
            class={`attention-filter${narrowed ? ' on' : ''}`}
            aria-pressed={narrowed}
            title={narrowed ? 'Show every account' : attentionFilterTip(needsLook.length)}
            onClick={() => setNarrowed((n) => !n)}
          >
            ! {needsLook.length}
          </button>
        )}
        <button type="button" class="icon-button" title="New account" aria-label="New account" onClick={ctx.newAccount}>
          +
        </button>
      </div>

      {groups.map((group) => {
        const folded = collapsed.includes(group.title);
        const total = group.accounts.reduce((sum, a) => sum + a.home_balance, 0);
        const n = group.accounts.length;
        const groupLeftOut = group.accounts.filter((a) => a.error).length;
        return (
          <section class="account-group" key={group.title}>
            <button
              type="button"
              class="group-title"
              aria-expanded={!folded}
              title={group.title === 'Separate' ? 'Left out of net worth' : folded ? 'Expand' : 'Collapse'}
              onClick={() => toggleGroup(group.title)}
            >
              <span class="caret" aria-hidden="true">
                {folded ? '▸' : '▾'}
              </span>
              <span class="group-name">{group.title}</span>
              <span
                class={`amount${total < 0 ? ' negative' : ''}`}
                title={
                  `${n} account${n === 1 ? '' : 's'} in ${status?.home_currency ?? ''}` +
                  (groupLeftOut > 0 ? `, without ${groupLeftOut} that cannot be added up` : '')
                }
              >
                {formatAmount(total, homeUnits, ctx.cents, homeSymbol)}
              </span>
            </button>
            {!folded && (
              <ul class="accounts" role="list">
                {group.title === 'Investing' && (
                  <li>
                    <button
                      type="button"
                      class="row-button portfolio-row"
                      title="Every holding across investment accounts, with performance over time"
                      onClick={() => ctx.selectReport({ kind: 'portfolio' })}
                    >
                      Portfolio
                    </button>
                  </li>
                )}
                {group.accounts.map((account) => (
                  <AccountItem
                    key={account.id}
                    account={account}
                    ctx={ctx}
                    selected={selected === account.id}
                    attention={attention[account.id] ?? null}
                    homeUnits={homeUnits}
                    badge={badges[account.id]}
                    dropMark={drag.dropMark(account.id)}
                    dragging={drag.draggedId === account.id}
                    onPointerDown={(e) => drag.press(e, account.id)}
                    onSelect={() => {
                      if (!drag.consumeClick()) selectAccount(account.id);
                    }}
                    onMove={(by) => drag.moveBy(account.id, by)}
                    openOnline={() => openOnline(account.id)}
                  />
                ))}
              </ul>
            )}
          </section>
        );
      })}

      <footer class="list-foot">
        {closedCount > 0 && (
          <label class="check-row">
            <input type="checkbox" checked={showClosed} onChange={(e) => setShowClosed(e.currentTarget.checked)} />
            {closedHidden > 0 ? ` Show ${closedHidden} closed accounts` : ' Show closed accounts'}
          </label>
        )}
        <label class="check-row">
          <input type="checkbox" checked={ctx.cents} onChange={(e) => setCents(e.currentTarget.checked)} /> Cents
        </label>
        {status &&
          status.rates.map((rate) => (
            <RateLine key={rate.currency} rate={rate} ctx={ctx} homeSymbol={homeSymbol} accounts={accounts} />
          ))}
        <div class="net-worth">
          <span>Net worth</span>
          <span class={`amount${netWorth < 0 ? ' negative' : ''}`}>
            {formatAmount(netWorth, homeUnits, ctx.cents, homeSymbol)}
          </span>
        </div>
        {leftOut.length > 0 && (
          <div class="net-worth-note" role="note">
            without {leftOut.join(', ')}: {leftOut.length === 1 ? 'its' : 'their'} amounts cannot be added up
          </div>
        )}
      </footer>
    </div>
  );
}

interface AccountItemProps {
  account: AccountRow;
  ctx: ScreenContext;
  selected: boolean;
  attention: Attention | null;
  /** Decimal places of the home currency. */
  homeUnits: number;
  badge: AccountBadge | undefined;
  /** "before" or "after" while a dragged row would land here. */
  dropMark: 'before' | 'after' | null;
  dragging: boolean;
  onPointerDown: (e: PointerEvent) => void;
  onSelect: () => void;
  /** Moves the account past its neighbour in the group (-1 up, 1 down). */
  onMove: (by: number) => void;
  openOnline: () => void;
}

function AccountItem(props: AccountItemProps) {
  const { account, ctx, selected, attention, homeUnits, badge, dropMark, dragging } = props;
  const waiting = ctx.ledger.review.pendingByAccount[account.id] ?? 0;
  const arrival = ctx.ledger.review.arrivals[account.id];
  const home = ctx.ledger.status?.home_currency;
  const foreign = home !== undefined && account.currency !== home;
  const base = `${account.name} (${account.currency}) · drag to reorder, or Ctrl+Up / Ctrl+Down`;
  const noted = account.error ? `${account.error}\n\n${base}` : base;
  const tooltip = attention ? `${attentionText(account, attention, ctx.cents)}\n\n${noted}` : noted;
  const classes = [
    'account-row',
    selected && 'on',
    account.closed && 'closed',
    account.error && 'beyond-range',
    dragging && 'dragging',
    dropMark && `drop-${dropMark}`,
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <li class={classes} data-account-id={account.id}>
      <button
        type="button"
        class="account-main"
        title={tooltip}
        aria-current={selected ? 'true' : undefined}
        onPointerDown={props.onPointerDown}
        onClick={props.onSelect}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
            e.preventDefault();
            props.onMove(e.key === 'ArrowUp' ? -1 : 1);
          }
        }}
      >
        {arrival && (
          <span
            class="dot dot-arrival"
            title={`${arrival.arrived} download${plural(arrival.arrived)} entered this register (${arrivalTime(arrival.at)})`}
          />
        )}
        <BadgeMark badge={badge} />
        <span class="account-name">{account.name}</span>
        {attention && attention.periods.length > 0 && <span class="dot dot-orange" aria-label="statement to reconcile" />}
        {attention?.verdict && <span class="dot dot-red" aria-label="the bank disagrees" />}
        {account.error ? (
          <span class="account-balance">
            <span class="amount-error" role="img" aria-label={account.error}>
              ⚠ cannot add up
            </span>
          </span>
        ) : (
        <span class="account-balance">
          {foreign && (
            <span class={`amount own${account.balance < 0 ? ' negative' : ''}`}>
              {formatAmount(account.balance, account.minor_units, ctx.cents, account.symbol)}
            </span>
          )}
          <span class={`amount${account.home_balance < 0 ? ' negative' : ''}`}>
            {foreign
              ? formatAmount(account.home_balance, homeUnits, ctx.cents, ctx.ledger.status?.home_symbol ?? '')
              : formatAmount(account.balance, account.minor_units, ctx.cents, '')}
          </span>
        </span>
        )}
      </button>
      {waiting > 0 && (
        <button
          type="button"
          class="waiting"
          title={`${waiting} download${plural(waiting)} waiting in Online`}
          onClick={props.openOnline}
        >
          {waiting}
        </button>
      )}
    </li>
  );
}

interface RateLineProps {
  rate: { currency: string; rate: number | null; as_of: string | null };
  ctx: ScreenContext;
  homeSymbol: string;
  accounts: AccountRow[];
}

function RateLine({ rate, ctx, homeSymbol, accounts }: RateLineProps) {
  const symbol = accounts.find((a) => a.currency === rate.currency)?.symbol ?? rate.currency;
  // A stored rate of 0 or below would divide to Infinity: it counts as no rate.
  const known = usableRate(rate.rate) && rate.as_of !== null;
  const text = known ? sidebarRateText(homeSymbol, symbol, rate.currency, rate.rate) : `${rate.currency}: no rate`;
  const tip = known
    ? `Latest ${rate.currency} rate, ${shortDate(rate.as_of!)}. Click for the Currencies report.`
    : `No ${rate.currency} rate yet. Click for the Currencies report.`;
  return (
    <button type="button" class="rate-line" title={tip} onClick={() => ctx.selectReport({ kind: 'currencies' })}>
      <span>{text}</span>
      {known && <span class="muted">{shortDate(rate.as_of!)}</span>}
    </button>
  );
}

// ---- groups ----

interface Group {
  title: string;
  order: number;
  accounts: AccountRow[];
}

function groupAccounts(accounts: AccountRow[]): Group[] {
  const groups = new Map<string, Group>();
  for (const account of accounts) {
    const title = account.group ?? 'Other';
    let group = groups.get(title);
    if (!group) {
      group = { title, order: account.group_order ?? 99, accounts: [] };
      groups.set(title, group);
    }
    group.accounts.push(account);
  }
  return [...groups.values()].sort((a, b) => a.order - b.order);
}

function readCollapsed(): string[] {
  const value = readSetting<unknown>(keys.sidebarCollapsed, []);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

function attentionFilterTip(n: number): string {
  return `${n} ${n === 1 ? 'account needs' : 'accounts need'} looking at: downloads waiting (the number), a statement newer than the last reconcile (orange), or the bank says otherwise (red). Click to show only those.`;
}

// ---- reordering ----

interface Drag {
  draggedId: string | null;
  dropMark: (id: string) => 'before' | 'after' | null;
  press: (e: PointerEvent, id: string) => void;
  /** true once for the click that ends a drag, so that it does not select. */
  consumeClick: () => boolean;
  moveBy: (id: string, by: number) => void;
}

function useAccountDrag(accounts: AccountRow[], ctx: ScreenContext): Drag {
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [target, setTarget] = useState<{ id: string; mark: 'before' | 'after' } | null>(null);
  const press = useRef<{ id: string; x: number; y: number; dragging: boolean } | null>(null);
  const swallowClick = useRef(false);
  const latest = useRef({ accounts, ctx, target });
  latest.current = { accounts, ctx, target };

  const save = (ids: string[]) => {
    invoke('set_account_order', { ids })
      .then(() => latest.current.ctx.changed())
      .catch(latest.current.ctx.reportError);
  };

  useEffect(() => {
    const end = () => {
      press.current = null;
      setDraggedId(null);
      setTarget(null);
    };
    const move = (e: PointerEvent) => {
      const p = press.current;
      if (!p) return;
      if (!p.dragging) {
        if (Math.abs(e.clientX - p.x) + Math.abs(e.clientY - p.y) < DRAG_START_PX) return;
        p.dragging = true;
        setDraggedId(p.id);
      }
      const over = (document.elementFromPoint(e.clientX, e.clientY) as HTMLElement | null)?.closest<HTMLElement>(
        '[data-account-id]',
      );
      const overId = over?.dataset.accountId;
      if (!overId || overId === p.id) {
        setTarget(null);
        return;
      }
      const ids = latest.current.accounts.map((a) => a.id);
      setTarget({ id: overId, mark: ids.indexOf(overId) < ids.indexOf(p.id) ? 'before' : 'after' });
    };
    const up = () => {
      const p = press.current;
      const t = latest.current.target;
      if (p?.dragging) {
        swallowClick.current = true;
        if (t) {
          const ids = latest.current.accounts.map((a) => a.id).filter((id) => id !== p.id);
          const at = ids.indexOf(t.id) + (t.mark === 'after' ? 1 : 0);
          ids.splice(at, 0, p.id);
          save(ids);
        }
      }
      end();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && press.current?.dragging) {
        swallowClick.current = true;
        end();
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', end);
    window.addEventListener('blur', end);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', end);
      window.removeEventListener('blur', end);
      window.removeEventListener('keydown', key);
    };
    // The listeners read the newest props through `latest`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return {
    draggedId,
    dropMark: (id) => (target && target.id === id ? target.mark : null),
    press: (e, id) => {
      if (e.button !== 0) return;
      swallowClick.current = false;
      press.current = { id, x: e.clientX, y: e.clientY, dragging: false };
    },
    consumeClick: () => {
      const swallow = swallowClick.current;
      swallowClick.current = false;
      return swallow;
    },
    moveBy: (id, by) => {
      const list = latest.current.accounts;
      const me = list.find((a) => a.id === id);
      if (!me) return;
      const sameGroup = list.filter((a) => a.group === me.group);
      const neighbour = sameGroup[sameGroup.indexOf(me) + by];
      if (!neighbour) return;
      const ids = list.map((a) => a.id).filter((x) => x !== id);
      ids.splice(ids.indexOf(neighbour.id) + (by > 0 ? 1 : 0), 0, id);
      save(ids);
    },
  };
}
