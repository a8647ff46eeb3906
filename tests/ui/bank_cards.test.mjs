// The set-up cards of the Online view in chromium against the real program in page mode, with a
// real Secret Service and the fake services: the guide opening the IBKR card, the broker's query
// saved, downloaded once (refused by the fake) and read from a Flex file, the connection carried
// to a file and taken in again, the Plaid keys saved and removed, and the warning before a new
// bank link. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { artifacts, endServedPage, servePage, startFakeServices, tempDir } from './support.mjs';

const dir = tempDir('tessary-bank-cards-');
let fake;
let served;

after(async () => {
  await endServedPage(served ?? {}, dir, 'bank-cards-end.png');
  fake?.kill('SIGTERM');
});

function startFake() {
  const started = startFakeServices();
  fake = started.child;
  return started.services;
}

// Answers the in-page file dialog titled `title` with `path`.
async function choosePath(page, title, path) {
  const chooser = page.getByRole('dialog').filter({ hasText: title });
  await chooser.getByRole('textbox').fill(path);
  await chooser.getByRole('button', { name: 'OK' }).click();
}

test('the guide, the IBKR card, the connection file and the Plaid keys', async () => {
  const services = await startFake();
  served = await servePage(
    dir,
    {
      TESSARY_DB: join(dir.path, 'ledger.db'),
      TESSARY_PLAID_SITE: services.api,
      TESSARY_IBKR_SITE: services.api,
      TESSARY_SERVICES_CA_FILE: services.ca,
    },
    { width: 1300, height: 900 },
  );
  const { page } = served;
  const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);

  await page.getByRole('tab', { name: /^Online/ }).click();
  const view = page.locator('.bank-connections');

  // Nothing is set up: the guide shows by itself; picking a way shows its steps and its action.
  const guide = view.locator('[data-guide="how"]');
  await guide.getByRole('button', { name: /^Interactive Brokers/ }).click();
  await guide.getByText('Activity Flex Query with Trades (executions) and Cash Transactions', { exact: false }).waitFor();
  await page.screenshot({ path: join(artifacts, 'bank-cards-guide.png') });
  await guide.getByRole('button', { name: 'Set up IBKR' }).click();
  const ibkr = view.locator('[data-card="ibkr"]');
  await ibkr.waitFor();
  assert.equal(await view.locator('.bank-card > button').first().getAttribute('aria-expanded'), 'true');

  // Saving the query clears the fields; the status then says it is stored.
  await ibkr.getByPlaceholder('e.g. 987654').first().fill('987654');
  await ibkr.getByPlaceholder('Flex Web Service token').fill('flex-token-secret-1');
  await ibkr.getByRole('button', { name: 'Save' }).click();
  await ibkr.getByText('Flex query stored · downloads with Update').waitFor();
  assert.equal(await ibkr.getByPlaceholder('Flex Web Service token').inputValue(), '');

  // "Download once": the fake knows no Flex service, so the answer carries the refusal, never the token.
  const older = ibkr.getByLabel('Query id to download once');
  await older.fill('555');
  await ibkr.getByRole('button', { name: 'Download once' }).click();
  const told = ibkr.locator('[data-told]');
  await told.waitFor({ timeout: 30000 });
  const refusal = await told.textContent();
  assert.match(refusal, /^IBKR: /);
  assert.doesNotMatch(refusal, /^IBKR: IBKR:|flex-token-secret-1/);

  // "From a file…": a Flex statement with one deposit of an account that feeds no register.
  const flex = join(dir.path, 'activity.xml');
  writeFileSync(
    flex,
    '<FlexQueryResponse><FlexStatements count="1"><FlexStatement accountId="U7654321" toDate="20240131">' +
      '<CashTransactions><CashTransaction transactionID="d1" accountId="U7654321" currency="USD" type="Deposits/Withdrawals"' +
      ' amount="500" dateTime="20240110" description="ACH"/></CashTransactions>' +
      '</FlexStatement></FlexStatements></FlexQueryResponse>',
  );
  await ibkr.getByRole('button', { name: 'From a file…' }).click();
  await choosePath(page, 'A Flex statement saved as XML', flex);
  await ibkr.locator('[data-told]', { hasText: /^\d+ queued, \d+ already here/ }).waitFor({ timeout: 30000 });
  await page.screenshot({ path: join(artifacts, 'bank-cards-ibkr.png') });
  // The broker is no Plaid link: no sign-in buttons for it, and the title counts no link.
  const status = await call('connect_status');
  assert.deepEqual(status.items.map((i) => [i.item_label, i.source]), [['ibkr', 'ibkr']]);
  assert.equal(await view.locator('[data-link-buttons]').count(), 0);
  await view.locator('[data-summary]', { hasText: /^0 links and IBKR/ }).waitFor();

  // The connection goes to a file; a passphrase of five characters, or blanks, does not do.
  const connection = view.locator('[data-card="connection"]');
  await connection.getByText('0 bank links · broker set up').waitFor();
  await connection.getByRole('button', { name: 'Copy to a file…' }).click();
  const write = connection.getByRole('button', { name: 'Choose where to write it…' });
  const passphrase = connection.getByPlaceholder('at least six characters');
  for (const [text, ready] of [['abcde', false], ['      ', false], ['abcdef', true]]) {
    await passphrase.fill(text);
    assert.equal(await write.isEnabled(), ready, JSON.stringify(text));
  }
  const file = join(dir.path, 'tessary-connection.tessary');
  await write.click();
  await choosePath(page, "Write this computer's bank connection", file);
  await connection
    .locator('[data-told]', { hasText: `Written to ${file}: 0 bank links and the broker. Carry it over` })
    .waitFor();

  // "Forget" stores two empty texts; the file brings the query back.
  await ibkr.getByRole('button', { name: 'Forget' }).click();
  await ibkr.getByText('not set up').waitFor();
  await connection.getByRole('button', { name: 'Take in a file…' }).click();
  await connection.getByRole('button', { name: 'Choose the file…' }).click();
  await choosePath(page, 'A connection file', file);
  await connection.getByLabel('Its passphrase').fill('abcdef');
  await connection.getByRole('button', { name: 'Open it' }).click();
  await connection.getByText("The file holds 0 bank links, the broker's query").waitFor();
  await page.screenshot({ path: join(artifacts, 'bank-cards-connection.png') });
  await connection.getByRole('button', { name: 'Take it in' }).click();
  await connection.locator('[data-told]', { hasText: 'Nothing new: this computer already had those links.' }).waitFor();
  await ibkr.getByText('Flex query stored · downloads with Update').waitFor();
  assert.equal((await call('connect_status')).ibkr, true);

  // The Plaid keys are checked with the fake, stored, and removed again after the question.
  const plaid = view.locator('[data-card="plaid"]');
  await plaid.getByRole('button', { name: 'Set up' }).click();
  const save = plaid.getByRole('button', { name: 'Save' });
  await plaid.getByPlaceholder('24 letters and digits').fill('client-id-1');
  assert.equal(await save.isEnabled(), false, 'both fields are needed');
  await plaid.getByPlaceholder('Production secret').fill('plaid-secret-1');
  await save.click();
  await plaid.getByText('keys stored on this computer').waitFor();
  assert.equal(await plaid.getByPlaceholder('Production secret').count(), 0, 'the card closes');
  await plaid.getByRole('button', { name: 'Remove keys' }).click();
  const question = page.getByRole('dialog').filter({ hasText: 'Remove them from this computer?' });
  await question.getByRole('button', { name: 'Remove' }).click();
  await plaid.getByText('not set up').waitFor();

  // A new bank link asks first; "Cancel" starts nothing.
  await view.getByRole('button', { name: '+ link a new bank…' }).click();
  const warning = page.getByRole('dialog').filter({ hasText: 'Link a new bank' });
  await warning.getByText("one of your Plaid plan's Items", { exact: false }).waitFor();
  await warning.getByRole('button', { name: 'Cancel' }).click();
  await warning.waitFor({ state: 'detached' });
  assert.equal(await view.getByText('Waiting for the browser', { exact: false }).count(), 0);
});
