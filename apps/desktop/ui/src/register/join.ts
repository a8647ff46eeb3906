/**
 * The register screens join the page: the account register, "All transactions", the Categories
 * and Payees screens, and the new-account and text-fix flows the frame starts.
 */
import { h } from 'preact';
import { accountScreens, viewEntry } from '../views/viewTable';
import { registerExtensions } from '../frame/extensions';
import { RegisterView, type RegisterAccount } from './RegisterView';
import { AllTransactions } from '../search/AllTransactions';
import { newAccountDialog } from '../dialogs/NewAccountDialog';
import { textFixDialog } from '../dialogs/textFix';
import { CategoriesView } from '../categories/CategoriesView';
import { PayeesView } from '../payees/PayeesView';

/** The frame's status holds the home currency; the dialog reads it when it opens. */
let homeCurrency: string | null = null;

export function registerScreens(): void {
  accountScreens.register = (ctx, account) => {
    homeCurrency = ctx.ledger.status?.home_currency ?? null;
    return h(RegisterView, { key: account.id, ctx, account: account as RegisterAccount });
  };
  accountScreens.all = (ctx) => h(AllTransactions, { ctx });
  const categories = viewEntry('categories');
  if (categories) categories.screen = () => h(CategoriesView, {});
  const payees = viewEntry('payees');
  if (payees) payees.screen = () => h(PayeesView, {});
  registerExtensions({
    newAccount: () => newAccountDialog(homeCurrency),
    textFixes: (path) => textFixDialog(path),
  });
}

/** Keeps the home currency that new accounts start from. */
export function rememberHomeCurrency(code: string | null): void {
  homeCurrency = code;
}
