/**
 * The register screens join the page: the account register, "All transactions", and the
 * new-account flow that the frame starts.
 */
import { h } from 'preact';
import { accountScreens } from '../views/viewTable';
import { registerExtensions } from '../frame/extensions';
import { RegisterView, type RegisterAccount } from './RegisterView';
import { AllTransactions } from '../search/AllTransactions';
import { newAccountDialog } from '../dialogs/NewAccountDialog';

/** The home currency of the ledger on screen; the new-account dialog starts from it. */
let homeCurrency: string | null = null;

export function registerScreens(): void {
  accountScreens.register = (ctx, account) => {
    homeCurrency = ctx.ledger.status?.home_currency ?? null;
    return h(RegisterView, { key: account.id, ctx, account: account as RegisterAccount });
  };
  accountScreens.all = (ctx) => h(AllTransactions, { ctx });
  registerExtensions({ newAccount: () => newAccountDialog(homeCurrency) });
}
