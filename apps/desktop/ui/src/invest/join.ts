/** The investment account screen joins the page in place of the placeholder. */
import { h } from 'preact';
import { accountScreens } from '../views/viewTable';
import { InvestView } from './InvestView';

export function registerInvestScreens(): void {
  accountScreens.invest = (ctx, account) => h(InvestView, { key: account.id, ctx, account });
}
