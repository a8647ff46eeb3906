/**
 * The views of the main area, one entry each. A feature screen joins the page by replacing its
 * entry's `screen`; the tab, tooltip and badge of each view live here too.
 */
import type { JSX } from 'preact';
import type { ScreenContext } from './context';
import { BillsScreen } from '../bills/BillsScreen';
import { Pending } from './Pending';
import { CategoriesView } from '../categories/CategoriesView';
import { PayeesView } from '../payees/PayeesView';
import { Welcome } from '../welcome/Welcome';
import { reportKinds } from './reports';
import { BudgetScreen } from '../budget/BudgetScreen';
import { RetireScreen } from '../retire/RetireScreen';
import { HomeRetirementCard } from '../retire/HomeRetirementCard';
import { HomeCards } from '../home/HomeCards';
import { HomeBankTiles } from '../home/HomeBankTiles';
import { HomeBills } from './HomeBills';
import { HomeStatements } from '../statements/HomeStatements';
import { StatementsCard } from '../statements/StatementsCard';
import { StatementsOnly } from '../statements/StatementsOnly';
import { OnlineReview } from '../online/OnlineReview';
import type { AccountRow } from '../frame/types';

export interface ViewEntry {
  /** The view's name, stored in "tessary.ui.view". */
  name: string;
  /** The tab in the sidebar; views without one are reached otherwise. */
  tab?: { word: string; tooltip: string; badge?: (ctx: ScreenContext) => number };
  /** The screen; null for the views the main area draws itself (accounts, reports). */
  screen: ((ctx: ScreenContext) => JSX.Element) | null;
}

export const views: ViewEntry[] = [
  { name: 'accounts', tab: { word: 'Accounts', tooltip: 'Accounts' }, screen: null },
  { name: 'reports', tab: { word: 'Reports', tooltip: 'Reports' }, screen: null },
  {
    name: 'budget',
    tab: { word: 'Budget', tooltip: 'Budget' },
    screen: (ctx) => <BudgetScreen ctx={ctx} />,
  },
  {
    name: 'retirement',
    tab: { word: 'Retire', tooltip: 'Retirement' },
    screen: (ctx) => <RetireScreen ctx={ctx} />,
  },
  {
    name: 'scheduled',
    tab: {
      word: 'Bills',
      tooltip: 'Scheduled and recurring transactions',
      badge: (ctx) => ctx.ledger.due.length,
    },
    screen: (ctx) => <BillsScreen ctx={ctx} />,
  },
  {
    name: 'downloads',
    tab: {
      word: 'Online',
      tooltip:
        'Online: downloads from your banks and brokerages waiting for review, statements, and the accounts behind each link',
      badge: (ctx) => ctx.ledger.review.pendingCount,
    },
    screen: (ctx) =>
      ctx.statementsOnly ? (
        <StatementsOnly ctx={ctx} />
      ) : (
        <>
          <OnlineReview ctx={ctx} />
          <StatementsCard ctx={ctx} />
        </>
      ),
  },
  {
    name: 'home',
    // An empty ledger greets the user here, since the page opens on this view.
    screen: (ctx) =>
      isEmptyLedger(ctx) ? (
        <Welcome ctx={ctx} />
      ) : (
        <div class="home-grid">
          <HomeCards ctx={ctx} />
          <HomeRetirementCard ctx={ctx} />
          <HomeBills ctx={ctx} />
          <HomeStatements ctx={ctx} />
          <HomeBankTiles ctx={ctx} />
        </div>
      ),
  },
  { name: 'categories', screen: (ctx) => <CategoriesView showNotice={ctx.setNotice} /> },
  { name: 'payees', screen: (ctx) => <PayeesView showNotice={ctx.setNotice} /> },
];

/** The entry of a view name; unknown names have none. */
export function viewEntry(name: string): ViewEntry | undefined {
  return views.find((v) => v.name === name);
}

/** A status is present, no transaction and no account. */
export function isEmptyLedger(ctx: ScreenContext): boolean {
  const { status, accounts } = ctx.ledger;
  return status !== null && status.transactions === 0 && accounts.length === 0;
}

/** The screens of one account; the register subsystem replaces these. */
export const accountScreens = {
  /** The ordinary register. */
  register: (ctx: ScreenContext, account: AccountRow) => (
    <Pending title={account.name} about={`The register of ${account.name}${rangeNote(ctx, account)}.`} />
  ),
  /** The register of a brokerage or retirement account. */
  invest: (ctx: ScreenContext, account: AccountRow) => (
    <Pending title={account.name} about={`The investment register of ${account.name}${rangeNote(ctx, account)}.`} />
  ),
  /** Every account's transactions in one list. */
  all: (_ctx: ScreenContext) => <Pending title="All transactions" about="Every account's transactions in one list." />,
  /** The reports screen for the current definition. */
  reports: (ctx: ScreenContext) => (
    <Pending
      title={ctx.savedReport?.name ?? reportName(ctx.report.kind)}
      about="The report's figures, filters and drill-down."
    />
  ),
};

function rangeNote(ctx: ScreenContext, account: AccountRow): string {
  const range = ctx.openRange;
  return range && range.accountId === account.id ? `, ${range.from} to ${range.to}` : '';
}

function reportName(kind: string): string {
  return reportKinds.find((k) => k.key === kind)?.name ?? kind;
}
