/**
 * "How to get transactions in": the four ways into the review queue, each with its facts and,
 * once picked, the steps and the action that opens the matching card (or starts a file import).
 */
import { useState } from 'preact/hooks';
import { SIMPLEFIN_SITE } from './bankLogic';

/** The card an action opens, or the file import. */
export type GuideAction = 'simplefin' | 'plaid' | 'ibkr' | 'file';

interface Way {
  id: GuideAction;
  title: string;
  facts: string;
  steps: string[];
  action: string;
}

const WAYS: Way[] = [
  {
    id: 'simplefin',
    title: 'SimpleFIN Bridge',
    facts: 'Many banks and cards in the US; a small yearly fee to the Bridge; downloads with Update.',
    steps: [
      `Open an account at the SimpleFIN Bridge (${SIMPLEFIN_SITE}) and connect your banks there.`,
      'Make a setup token for this program and copy it.',
      'Paste it in the SimpleFIN card and press Connect.',
      "Pick each account's register in the list of downloaded accounts, then Update.",
    ],
    action: 'Set up SimpleFIN',
  },
  {
    id: 'plaid',
    title: 'Plaid',
    facts: 'Most banks and brokerages; needs your own Plaid developer account with production access; statements too.',
    steps: [
      "Sign in to Plaid's developer dashboard (dashboard.plaid.com) and ask for production access.",
      'Copy the client id and the production secret under Keys.',
      'Enter them in the Plaid card and press Save.',
      'Link each bank with "+ link a new bank…", then pick the registers and Update.',
    ],
    action: 'Set up Plaid',
  },
  {
    id: 'ibkr',
    title: 'Interactive Brokers',
    facts: 'Trades, transfers and cash lines through a Flex query; downloads with Update.',
    steps: [
      "On the broker's web site, make an Activity Flex Query with Trades (executions) and Cash Transactions, every field, format XML, a period of 30 days or more.",
      'Note its query id.',
      'Switch on the Flex Web Service and copy its token.',
      'Enter both in the IBKR card and press Save.',
    ],
    action: 'Set up IBKR',
  },
  {
    id: 'file',
    title: 'Files from the bank',
    facts: "A QFX or OFX statement saved from the bank's web site; no connection at all.",
    steps: [
      "Download the account's activity from the bank's web site as QFX or OFX.",
      'Import the file here and pick its register the first time.',
    ],
    action: 'Import a file',
  },
];

/** The guide; `act` runs a way's action, which waits while `busy` (a view-wide command runs). */
export function Guide({ act, busy }: { act: (action: GuideAction) => void; busy: boolean }) {
  const [picked, setPicked] = useState<GuideAction | null>(null);
  const way = WAYS.find((w) => w.id === picked) ?? null;
  return (
    <div class="online-guide" data-guide="how">
      <h3>How to get transactions in</h3>
      <div class="guide-ways">
        {WAYS.map((w) => (
          <button
            key={w.id}
            type="button"
            class={w.id === picked ? 'guide-way picked' : 'guide-way'}
            aria-pressed={w.id === picked}
            onClick={() => setPicked(w.id === picked ? null : w.id)}
          >
            <strong>{w.title}</strong>
            <span class="muted"> {w.facts}</span>
          </button>
        ))}
      </div>
      {way && (
        <div class="guide-steps">
          <ol>
            {way.steps.map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
          <button type="button" disabled={busy} onClick={() => act(way.id)}>
            {way.action}
          </button>
        </div>
      )}
    </div>
  );
}
