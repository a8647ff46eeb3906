// The frame's screens in chromium against the real program in page mode, with the answers of
// the ledger commands given by each test (several of those commands belong to other parts of
// the program), so that each screen can be driven into the state it is about.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifacts } from './support.mjs';
import { accountRow, ledgerStatus, openFrame, quietLedger, until } from './frame_support.mjs';

async function screenshot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, name) });
}

const called = (calls, name) => calls.filter((c) => c.name === name);

test('the welcome screen greets an empty ledger', async () => {
  const status = ledgerStatus({ path: '/Users/ann/Money/tessary.db' });
  const f = await openFrame('tessary-welcome-', quietLedger(() => status));
  try {
    const { page } = f;
    await page.getByRole('heading', { name: 'Welcome to Tessary' }).waitFor();
    for (const title of ['Bring your history', 'Look around first', 'Start empty']) {
      assert.equal(await page.getByRole('button', { name: new RegExp(`^${title}`) }).count(), 1, title);
    }
    assert.match(await page.locator('.welcome-foot').innerText(), /Your ledger is the file ~\/Money\/tessary\.db/);
    assert.equal(await page.locator('.status-count').innerText(), '0 transactions');
    await screenshot(page, 'frame-welcome.png');

    // The accounts view of an empty ledger greets the same way.
    await page.getByRole('tab', { name: 'Accounts' }).click();
    await page.getByRole('heading', { name: 'Welcome to Tessary' }).waitFor();

    // "Start empty" opens the new-account dialog; a flow of another part that is missing says so
    // in the error banner.
    await page.getByRole('button', { name: /^Start empty/ }).click();
    const dialog = page.getByRole('dialog', { name: 'New account' });
    await dialog.waitFor();
    // The dialog takes its keys from the moment it is drawn: one Escape closes it.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // "Bring your history" opens the file chooser of the QIF import; cancelling it does nothing.
    await page.getByRole('button', { name: /^Bring your history/ }).click();
    const chooser = page.getByRole('dialog').filter({ hasText: 'Import QIF files' });
    await chooser.waitFor();
    await chooser.getByRole('button', { name: 'Cancel' }).click();
    await chooser.waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('alert').count(), 0);
  } finally {
    await f.close();
  }
});

test('a new ledger opens and its accounts appear in the sidebar', async () => {
  let status = ledgerStatus();
  let accounts = [];
  const f = await openFrame('tessary-newledger-', {
    ...quietLedger(() => status, null),
    accounts: () => accounts,
    open_ledger: ({ path, remember }) => {
      assert.equal(remember, true);
      status = ledgerStatus({ path, transactions: 1234 });
      accounts = [
        accountRow('acc-cash', 'Wallet', 'cash', 0),
        accountRow('acc-chk', 'Everyday checking', 'checking', 1234567),
        accountRow('acc-sav', 'Rainy day', 'savings', 2500000),
        accountRow('acc-visa', 'Visa', 'credit', -48210),
        accountRow('acc-401', '401(k)', 'retirement', 8812345),
        accountRow('acc-car', 'Car loan', 'loan', -1250000),
        accountRow('acc-old', 'Old savings', 'savings', 0, { closed: true }),
      ];
      return status;
    },
  });
  try {
    const { page, dir, calls } = f;
    await page.getByRole('heading', { name: 'Welcome to Tessary' }).waitFor();
    await page.getByRole('button', { name: 'Tessary' }).click();
    await page.getByRole('menuitem', { name: 'New ledger…' }).click();
    const pathBox = page.getByRole('dialog').getByRole('textbox');
    assert.equal(await pathBox.inputValue(), '/home/ann/Money/new.db');
    const target = join(dir.path, 'new.db');
    await pathBox.fill(target);
    await page.getByRole('dialog').getByRole('button', { name: 'OK' }).click();

    await page.locator('.status-text').getByText(`Made ${target}, an empty ledger; it opens at the next start too`).waitFor();
    assert.deepEqual(called(calls, 'path_exists').map((c) => c.args), [{ path: target }]);
    // The switch reloads the shared lists.
    assert.ok(called(calls, 'categories').length >= 2);
    assert.ok(called(calls, 'saved_reports').length >= 2);

    // The selection falls on the first account with a balance.
    const sidebar = page.getByRole('complementary', { name: 'Sidebar' });
    await page.getByRole('tab', { name: 'Accounts' }).click();
    await sidebar.getByRole('button', { name: /Everyday checking/ }).waitFor();
    assert.equal(await sidebar.locator('[aria-current="true"] .account-name').innerText(), 'Everyday checking');
    await page.waitForFunction(() => localStorage.getItem('tessary.ui.account') === '"acc-chk"');
    assert.equal(await page.locator('.main-area h1').innerText(), 'Everyday checking');

    const banking = sidebar.locator('.account-group', { hasText: 'Banking' });
    assert.match(await banking.locator('.group-title').innerText(), /37,345\.67/);
    assert.match(await sidebar.locator('.account-row', { hasText: 'Visa' }).innerText(), /\u2212482\.10/);
    assert.match(await sidebar.locator('.net-worth').innerText(), /\$112,487\.02/);
    assert.equal(await sidebar.getByText('Old savings').count(), 0);
    // The switch stands in the panel's foot, with Cents and Net worth.
    await sidebar.locator('.list-foot').getByText(' Show 1 closed accounts').click();
    await sidebar.getByText('Old savings').waitFor();
    assert.equal(await page.locator('.status-count').innerText(), '1,234 transactions');
    await screenshot(page, 'frame-sidebar.png');

    // Cents off: whole units, remembered as the plain text "0".
    await sidebar.getByRole('checkbox', { name: 'Cents' }).uncheck();
    assert.match(await sidebar.locator('.net-worth').innerText(), /\$112,487$/);
    await page.waitForFunction(() => localStorage.getItem('tessary.sidebar.cents') === '0');

    // Folding a group is remembered by its title.
    await banking.locator('.group-title').click();
    await banking.locator('.account-row').first().waitFor({ state: 'detached' });
    await page.waitForFunction(() => localStorage.getItem('tessary.sidebar.collapsed') === '["Banking"]');
  } finally {
    await f.close();
  }
});

test('the blocked screen: Try again, then Take over', async () => {
  const blocked = ledgerStatus({
    blocked: 'Another computer (DESKTOP-7) has this ledger open since 9:14.',
    blocked_kind: 'in_use',
    path: '/home/ann/Sync/Money/a-rather-long-folder-name/another-level/tessary.db',
  });
  let retries = 0;
  let current = blocked;
  const f = await openFrame('tessary-blocked-', {
    ...quietLedger(() => current),
    retry_ledger: () => {
      retries += 1;
      return blocked;
    },
    take_over_ledger: () => {
      current = ledgerStatus({ path: blocked.path });
      return current;
    },
  });
  try {
    const { page, calls } = f;
    await page.getByRole('heading', { name: 'Ledger in use' }).waitFor();
    assert.equal(await page.getByRole('complementary', { name: 'Sidebar' }).count(), 0);
    await page.getByText(blocked.blocked).waitFor();
    assert.equal(await page.locator('.blocked-card .path').getAttribute('title'), blocked.path);
    assert.match(await page.locator('.blocked-card .path').innerText(), /…/);
    await page.getByText('Once Tessary is closed on the other computer, press Try again.').waitFor();
    await screenshot(page, 'frame-blocked.png');

    await page.getByRole('button', { name: 'Try again' }).click();
    await page.waitForFunction(() => !document.querySelector('.blocked button:disabled'));
    assert.equal(retries, 1);
    await page.getByRole('heading', { name: 'Ledger in use' }).waitFor();

    await page.getByRole('button', { name: 'Take it over here…' }).click();
    await page.getByText('Take it over only if Tessary is closed on the other computer, or it crashed there.').waitFor();
    assert.equal(await page.getByText('Once Tessary is closed on the other computer').count(), 0);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Take it over here…' }).click();
    const before = called(calls, 'saved_reports').length;
    await page.getByRole('button', { name: 'Take over' }).click();
    await page.getByRole('complementary', { name: 'Sidebar' }).waitFor();
    assert.equal(called(calls, 'take_over_ledger').length, 1);
    assert.ok(called(calls, 'saved_reports').length > before, 'saved reports load again');
  } finally {
    await f.close();
  }
});

test('a ledger waiting for the sync service names it and shows the failure of an action', async () => {
  const f = await openFrame('tessary-syncing-', {
    ...quietLedger(() =>
      ledgerStatus({ blocked: 'The newer copy has not arrived yet.', blocked_kind: 'syncing' }),
    ),
    retry_ledger: () => {
      throw 'io error: the folder is not there';
    },
  });
  try {
    const { page } = f;
    await page.getByRole('heading', { name: 'Waiting for the sync service' }).waitFor();
    await page.getByRole('button', { name: 'Open anyway…' }).click();
    await page.getByRole('button', { name: 'Open anyway', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.locator('.blocked-error').getByText('io error: the folder is not there').waitFor();
    await page.getByRole('heading', { name: 'Waiting for the sync service' }).waitFor();
  } finally {
    await f.close();
  }
});

test('the ledger menu: facts, back up now and the backups folder', async () => {
  let status = ledgerStatus({ transactions: 3, last_backup: 'daily, 12/16/26 8:02' });
  const f = await openFrame('tessary-menu-', {
    ...quietLedger(() => status, [accountRow('a', 'Checking', 'checking', 100)]),
    backup_now: () => {
      status = { ...status, last_backup: 'manual, 12/17/26 9:30' };
      return 'tessary-manual.db';
    },
    set_backups_folder: ({ folder }) => {
      status = { ...status, backups_dir: folder ?? '/home/ann/Money/backups', backups_chosen: folder !== null };
      return { folder: folder ?? '/home/ann/Money/backups', moved: folder ? 3 : 0, bytes: 5 * 1048576 + 1 };
    },
  });
  try {
    const { page, calls } = f;
    const brand = page.getByRole('button', { name: 'Tessary' });
    await page.locator('.status-count').getByText('3 transactions').waitFor();
    await brand.click();
    const menu = page.getByRole('menu', { name: 'Ledger' });
    assert.match(await menu.locator('.menu-facts').innerText(), /Ledger\s+tessary\.db\s+Backup\s+daily, 12\/16\/26 8:02\s+Version\s+0\.1\.0 · built 12\/1\/26/);
    assert.equal(await menu.getByRole('menuitem', { name: 'Backups to the usual place' }).count(), 0);
    await screenshot(page, 'frame-menu.png');

    // Escape closes it; so does a press outside.
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await brand.click();
    await page.mouse.click(900, 400);
    await menu.waitFor({ state: 'detached' });

    await brand.click();
    const infoCalls = called(calls, 'ledger_info').length;
    await menu.getByRole('menuitem', { name: 'Back up now' }).click();
    await page.locator('.status-text').getByText(/^Backup done at \d{1,2}:\d\d: tessary-manual\.db$/).waitFor();
    assert.ok(called(calls, 'ledger_info').length > infoCalls, 'the status is read again');
    await brand.click();
    assert.match(await menu.locator('.menu-facts').innerText(), /manual, 12\/17\/26 9:30/);

    await menu.getByRole('menuitem', { name: 'Backups folder…' }).click();
    const folderBox = page.getByRole('dialog').getByRole('textbox');
    assert.equal(await folderBox.inputValue(), '/home/ann/Money/backups');
    await folderBox.fill('/mnt/big/backups');
    await page.getByRole('dialog').getByRole('button', { name: 'OK' }).click();
    await page.locator('.status-text').getByText('Backups now go to /mnt/big/backups; 3 moved there (5 MB)').waitFor();

    await brand.click();
    await menu.getByRole('menuitem', { name: 'Backups to the usual place' }).click();
    await page.locator('.status-text').getByText('Backups now go to /home/ann/Money/backups').waitFor();
    assert.deepEqual(called(calls, 'set_backups_folder').map((c) => c.args), [
      { folder: '/mnt/big/backups' },
      { folder: null },
    ]);

    // Categories… and Payees… switch the view.
    await brand.click();
    await menu.getByRole('menuitem', { name: 'Payees…' }).click();
    await page.getByRole('heading', { name: 'Payees' }).waitFor();
  } finally {
    await f.close();
  }
});

test('the password dialog: put on, change, new recovery key, take off', async () => {
  let isProtected = false;
  const f = await openFrame('tessary-password-', {
    ...quietLedger(() => ledgerStatus()),
    lock_state: () => ({ protected: isProtected, ledger: '/l/tessary.db', keys: '/l/tessary.db.keys' }),
    lock_ledger: () => {
      throw 'Putting a password on is not finished yet: Tessary cannot yet ask for it at startup, so the ledger would not open next time. Everything else here works.';
    },
    change_ledger_password: ({ secret }) => {
      if (secret !== 'old') throw 'that is neither the password nor the recovery key';
      return null;
    },
    new_recovery_key: () => 'ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-89AB-CDEF',
    unlock_ledger: () => {
      isProtected = false;
      return null;
    },
  });
  const openDialog = async () => {
    await page.getByRole('button', { name: 'Tessary' }).click();
    await page.getByRole('menuitem', { name: 'Password on this ledger…' }).click();
    return page.getByRole('dialog', { name: 'Password on this ledger' });
  };
  const { page, calls } = f;
  try {
    let dialog = await openDialog();
    await dialog.getByText('This ledger is an ordinary file. Anyone who gets a copy, from Dropbox or a backup, can read it.').waitFor();
    await dialog.getByRole('button', { name: 'Put a password on…' }).click();
    const encrypt = dialog.getByRole('button', { name: 'Encrypt the ledger' });
    assert.ok(await encrypt.isDisabled(), 'blank first field');
    await dialog.getByLabel('Password', { exact: true }).fill('one');
    await dialog.getByLabel('Password again').fill('two');
    await encrypt.click();
    await dialog.getByText('the two passwords are not the same').waitFor();
    assert.equal(called(calls, 'lock_ledger').length, 0);
    await dialog.getByLabel('Password again').fill('one');
    await dialog.getByLabel('Password again').press('Enter');
    await dialog.getByText(/^Putting a password on is not finished yet/).waitFor();
    assert.deepEqual(called(calls, 'lock_ledger')[0].args, { password: 'one' });
    assert.equal(await dialog.getByLabel('Password again').inputValue(), 'one', 'a failure keeps the fields');
    await dialog.getByRole('button', { name: 'Back' }).click();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });

    isProtected = true;
    dialog = await openDialog();
    await dialog.getByText('The key file sits beside the ledger at /l/tessary.db.keys. It travels with it: a backup without it cannot be opened.').waitFor();
    await dialog.getByRole('button', { name: 'Change the password…' }).click();
    await dialog.getByLabel('Current password or recovery key').fill('wrong');
    await dialog.getByRole('button', { name: 'Change it' }).click();
    await dialog.getByText('choose a new password').waitFor();
    await dialog.getByLabel('New password').fill('new');
    await dialog.getByRole('button', { name: 'Change it' }).click();
    await dialog.getByText('that is neither the password nor the recovery key').waitFor();
    await dialog.getByLabel('Current password or recovery key').fill('old');
    await dialog.getByRole('button', { name: 'Change it' }).click();
    await page.locator('.status-text').getByText('The password is changed. Your recovery key still works.').waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(called(calls, 'change_ledger_password').at(-1).args, { secret: 'old', newPassword: 'new' });

    dialog = await openDialog();
    await dialog.getByRole('button', { name: 'New recovery key…' }).click();
    await dialog.getByLabel('Password', { exact: true }).fill('new');
    await dialog.getByRole('button', { name: 'Write a new key' }).click();
    const keyScreen = page.getByRole('dialog', { name: 'Write this down' });
    await keyScreen.getByText('ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-89AB-CDEF').waitFor();
    await page.locator('.status-text').getByText('A new recovery key. The old one no longer works.').waitFor();
    const done = keyScreen.getByRole('button', { name: 'Done' });
    assert.ok(await done.isDisabled());
    await page.mouse.click(5, 5); // the backdrop does not close the key screen
    await keyScreen.waitFor();
    await keyScreen.getByLabel('I have written it down or put it somewhere safe').check();
    await done.click();
    await dialog.getByRole('button', { name: 'Change the password…' }).waitFor();

    await dialog.getByRole('button', { name: 'Take the password off…' }).click();
    await dialog.getByLabel('Password or recovery key').fill('new');
    await dialog.getByRole('button', { name: 'Take it off' }).click();
    await page.locator('.status-text').getByText('The password is off: the ledger is an ordinary file again.').waitFor();
    await dialog.waitFor({ state: 'detached' });

    // A press on the backdrop closes the dialog.
    dialog = await openDialog();
    await dialog.getByRole('button', { name: 'Put a password on…' }).waitFor();
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: 'detached' });
  } finally {
    await f.close();
  }
});

test('the undo and redo keys, and the error banner', async () => {
  let undoLabel = 'edit of Rent';
  const f = await openFrame('tessary-undo-', {
    ...quietLedger(() => ledgerStatus(), [accountRow('a', 'Checking', 'checking', 100)]),
    undo: () => {
      const label = undoLabel;
      undoLabel = null;
      return label;
    },
    redo: () => {
      throw 'database error: disk I/O error';
    },
  });
  try {
    const { page, calls } = f;
    await page.locator('.status-count').waitFor();
    const refreshes = called(calls, 'accounts').length;
    await page.keyboard.press('Control+z');
    await page.locator('.status-text').getByText('Undid edit of Rent').waitFor();
    await until(() => called(calls, 'accounts').length > refreshes); // undo refreshes the frame
    await page.keyboard.press('Control+z');
    await page.locator('.status-text').getByText('Nothing to undo').waitFor();

    // Redo fails: the banner shows the text until it is clicked.
    await page.keyboard.press('Control+Shift+Z');
    const banner = page.getByRole('alert');
    await banner.getByText('database error: disk I/O error').waitFor();
    await page.keyboard.press('Control+y');
    await until(() => called(calls, 'redo').length === 2); // the key's call reaches the fake in its own time
    await banner.click();
    await banner.waitFor({ state: 'detached' });

    // Inside a text field the keys belong to the field.
    await page.getByRole('button', { name: 'Tessary' }).click();
    await page.getByRole('menuitem', { name: 'Open a ledger…' }).click();
    const box = page.getByRole('dialog').getByRole('textbox');
    await box.fill('abc');
    await box.press('Control+z');
    await box.press('Control+Shift+Z');
    await box.press('Control+y');
    assert.equal(called(calls, 'undo').length, 2);
    assert.equal(called(calls, 'redo').length, 2);
    await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();

    // Ctrl+B folds the sidebar wherever the focus is, and tells the window.
    await page.keyboard.press('Control+b');
    await page.getByRole('button', { name: 'Show the sidebar' }).waitFor();
    await page.waitForFunction(() => localStorage.getItem('tessary.sidebar.folded') === 'true');
    await until(() => called(calls, 'set_sidebar_shown').at(-1)?.args.shown === false);
    await page.getByRole('button', { name: 'Show the sidebar' }).click();
    await page.waitForFunction(() => localStorage.getItem('tessary.sidebar.folded') === null);
  } finally {
    await f.close();
  }
});

test('back and forward walk the view history', async () => {
  const f = await openFrame('tessary-history-', {
    ...quietLedger(() => ledgerStatus({ transactions: 9 }), [
      accountRow('a', 'Checking', 'checking', 100),
      accountRow('b', 'Savings', 'savings', 500),
    ]),
    saved_reports: () => [{ id: 'r1', name: 'Groceries this year', definition: '{"kind":"spending","preset":"ytd"}' }],
  });
  try {
    const { page } = f;
    const tab = (name) => page.getByRole('tab', { name, exact: true });
    const current = () => page.locator('.tab.on').innerText();
    const back = page.getByRole('button', { name: 'Back' });
    const forward = page.getByRole('button', { name: 'Forward' });
    await page.locator('.status-count').waitFor();
    assert.ok(await back.isDisabled());

    await tab('Accounts').click();
    await page.getByRole('button', { name: /^Savings/ }).click();
    await tab('Reports').click();
    await page.getByRole('button', { name: 'Top payees' }).click();
    await page.getByRole('button', { name: 'Groceries this year' }).click();
    await tab('Budget').click();

    await back.click();
    await page.getByRole('heading', { name: 'Groceries this year' }).waitFor();
    await page.keyboard.press('Alt+ArrowLeft');
    await page.getByRole('heading', { name: 'Top payees' }).waitFor();
    await page.keyboard.press('Alt+ArrowLeft'); // the first report place
    await page.keyboard.press('Alt+ArrowLeft');
    await page.getByRole('heading', { name: 'Savings' }).waitFor();
    assert.equal(await current(), 'Accounts');

    // The mouse's side buttons step as well.
    await page.evaluate(() => window.dispatchEvent(new MouseEvent('mouseup', { button: 4 })));
    await page.getByRole('heading', { name: 'Spending by category' }).waitFor();
    await page.keyboard.press('Alt+ArrowRight');
    await page.getByRole('heading', { name: 'Top payees' }).waitFor();
    await forward.click();
    await page.getByRole('heading', { name: 'Groceries this year' }).waitFor();
    await page.evaluate(() => window.dispatchEvent(new MouseEvent('mouseup', { button: 3 })));
    await page.getByRole('heading', { name: 'Top payees' }).waitFor();

    // A new place drops the forward entries.
    await tab('Bills').click();
    assert.ok(await forward.isDisabled());
    await back.click();
    await page.getByRole('heading', { name: 'Top payees' }).waitFor();
    assert.ok(!(await forward.isDisabled()));
  } finally {
    await f.close();
  }
});

test('a file handed to the program and the once-per-run actions wait until the ledger is settled', async () => {
  // The ledger settles when the test says so, not after a set time: a slow start of the browser
  // must not find it settled already.
  let settled = false;
  let autoEntered = 0;
  const setup = await (async () => {
    const { tempDir } = await import('./support.mjs');
    const { writeFileSync } = await import('node:fs');
    const files = tempDir('tessary-handed-');
    const qif = join(files.path, 'Card.QIF');
    writeFileSync(qif, '!Type:Bank\nD1/2/24\nT-5.00\n^\n');
    return { files, qif };
  })();
  const f = await openFrame(
    'tessary-settle-',
    {
      ...quietLedger(() => ledgerStatus({ settled, transactions: 2 }), [
        accountRow('a', 'Checking', 'checking', 100),
        accountRow('v', 'Visa', 'credit', -100),
      ]),
      auto_enter_schedules: () => {
        autoEntered += 1;
        return ['Rent', 'Phone'];
      },
      qif_peek: ({ path }) => {
        assert.equal(path, setup.qif);
        return { named: false, transactions: 1, accounts: [] };
      },
      qif_currency_plan: () => ({ home_currency: 'USD', groups: [], needs_answer: false }),
      import_qif: ({ req }) => {
        assert.deepEqual(req, { paths: [setup.qif], skip_duplicates: true, default_account: 'Visa', currencies: [] });
        return [{
          file: 'Card.QIF', already_imported: false, transactions_added: 1, transfers_merged: 0,
          duplicates_skipped: 0, queued_for_review: 0, bank_file: true, accounts_created: [],
          investment_skipped: 0, investment_skipped_lines: [], added_by_account: [['Visa', 1]], warnings: [],
          exchange_lines: [],
        }];
      },
    },
    [setup.qif],
  );
  try {
    const { page, calls } = f;
    await page.locator('.status-count').waitFor();
    // The start-up refresh and at least one poll have both answered "not settled".
    const unsettledAnswers = called(calls, 'ledger_info').length;
    await until(() => called(calls, 'ledger_info').length > unsettledAnswers, 15000);
    assert.equal(called(calls, 'take_opened_file').length, 0, 'nothing is taken before the ledger is settled');
    assert.equal(autoEntered, 0);
    settled = true;

    // The poll finds the ledger settled within a few 1.5 s periods.
    const card = page.getByRole('region', { name: 'Which register does this file feed?' });
    await card.waitFor({ timeout: 15000 });
    assert.match(await card.innerText(), /Card\.QIF · 1 transaction\b/);
    await page.locator('.status-text').getByText('Entered 2 scheduled transactions: Rent, Phone').waitFor();
    assert.equal(autoEntered, 1);

    const picker = card.getByRole('combobox');
    assert.deepEqual(await picker.locator('option').allInnerTexts(), ['— pick a register —', 'A new register: Card', 'Checking', 'Visa']);
    const importButton = card.getByRole('button', { name: 'Import' });
    assert.ok(await importButton.isDisabled());
    await picker.selectOption('Visa');
    await importButton.click();
    // The file is imported into the chosen register and the summary shown.
    const finished = page.getByRole('dialog').filter({ hasText: 'Import finished' });
    await finished.waitFor();
    assert.match(await finished.innerText(), /1 new transaction added: Visa 1\./);
    await page.locator('.status-text').getByText('1 new transaction added: Visa 1.').waitFor();
    await card.waitFor({ state: 'detached' });
    assert.equal(autoEntered, 1, 'the once-per-run action ran once');
  } finally {
    await f.close();
    setup.files.remove();
  }
});
