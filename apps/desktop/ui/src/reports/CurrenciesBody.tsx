/**
 * "Currencies": the accounts' home and native balances grouped by currency (from the page's
 * account list), then, per foreign currency, the rate section with its range, the rate history
 * and what the rate added to or took from those accounts.
 */
import type { AccountRow } from '../frame/types';
import { formatAmount } from '../frame/text';
import { RateSections } from '../market/RateSections';
import { currencyGroups } from './balances';

export function CurrenciesBody({ accounts, picked, includeSeparate, homeCode, homeSymbol, money, cents }: {
  accounts: ReadonlyArray<AccountRow>;
  /** The definition's accounts: empty for all, ["-"] for none. */
  picked: string[];
  includeSeparate: boolean;
  homeCode: string;
  homeSymbol: string;
  money: (minor: number) => string;
  cents: boolean;
}) {
  const groups = currencyGroups(accounts, picked, includeSeparate, homeCode);
  const total = groups.reduce((a, g) => a + g.home, 0);
  return (
    <div class="report-body">
      <section class="report-section" aria-label="Balances by currency">
        <h3>Balances by currency</h3>
        <table class="report-table" aria-label="Currencies">
          <thead>
            <tr>
              <th>Currency</th>
              <th class="num">Accounts</th>
              <th class="num">Balance</th>
              <th class="num">In {homeCode}</th>
              <th class="num">Share</th>
            </tr>
          </thead>
          <tbody>
            {groups.length === 0 && (
              <tr>
                <td colSpan={5} class="muted">
                  No accounts.
                </td>
              </tr>
            )}
            {groups.map((g) => (
              <tr key={g.currency}>
                <td>{g.currency}</td>
                <td class="num">{g.accounts.length}</td>
                <td class="num">{formatAmount(g.native, g.minorUnits, cents, g.symbol)}</td>
                <td class="num">{money(g.home)}</td>
                <td class="num">{total === 0 ? '' : `${((g.home / total) * 100).toFixed(1)}%`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <RateSections
        groups={groups
          .filter((g) => g.currency !== homeCode)
          .map((g) => ({ currency: g.currency, symbol: g.symbol, accounts: g.accounts }))}
        homeCode={homeCode}
        homeSymbol={homeSymbol}
        money={money}
      />
    </div>
  );
}
