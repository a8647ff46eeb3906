/**
 * "Currencies": the accounts' home and native balances grouped by currency (from the page's
 * account list), then, per foreign currency, the rate section with its range, the rate history
 * and what the rate added to or took from those accounts.
 */
import type { AccountRow } from '../frame/types';
import { formatAmount } from '../frame/text';
import { Table } from '../lib/Table';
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
        <Table
          columns={[
            {
              key: 'currency',
              label: 'Currency',
              min: 70,
              max: 200,
              initial: 90,
              render: (g) => g.currency,
              // The home currency sorts before every other, so the table opens on it.
              sortValue: (g) => (g.currency === homeCode ? '' : g.currency),
            },
            { key: 'accounts', label: 'Accounts', min: 60, max: 140, initial: 80, align: 'right', render: (g) => g.accounts.length, sortValue: (g) => g.accounts.length },
            {
              key: 'balance',
              label: 'Balance',
              min: 90,
              max: 240,
              initial: 140,
              align: 'right',
              render: (g) => formatAmount(g.native, g.minorUnits, cents, g.symbol),
              sortValue: (g) => g.native / 10 ** g.minorUnits,
            },
            { key: 'home', label: `In ${homeCode}`, min: 90, max: 240, initial: 140, align: 'right', render: (g) => money(g.home), sortValue: (g) => g.home },
            {
              key: 'share',
              label: 'Share',
              min: 60,
              max: 120,
              initial: 80,
              align: 'right',
              render: (g) => (total === 0 ? '' : `${((g.home / total) * 100).toFixed(1)}%`),
              sortValue: (g) => (total === 0 ? -Infinity : g.home / total),
            },
          ]}
          rows={groups}
          rowKey={(g) => g.currency}
          defaultSort={{ key: 'currency', desc: false }}
          storageKey="tessary.report.currencies.cols"
          emptyText="No accounts."
          label="Currencies"
          tableClass="report-table"
        />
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
