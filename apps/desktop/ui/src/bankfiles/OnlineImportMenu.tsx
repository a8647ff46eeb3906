/**
 * The Online view's "Import…" menu: a bank's statement file or a CSV export into the review
 * queue. The CSV dialog starts on the account the view is narrowed to, if any. Its QIF entry
 * imports nothing here: a QIF file holds whole accounts, so it is taken in from a register.
 */
import type { ScreenContext } from '../views/context';
import { FileImportMenu } from '../qif/RegisterMenus';

export function OnlineImportMenu({ ctx }: { ctx: ScreenContext }) {
  return (
    <span class="online-import">
      <FileImportMenu
        title="Bring a file in: a bank statement or a CSV"
        firstAccount={ctx.onlineAccount}
        accounts={ctx.ledger.accounts}
        categories={ctx.ledger.categories}
        qif={{
          note: "Taken in from the account's register",
          run: () =>
            ctx.setNotice("Open the account's register and import the QIF there: a QIF carries whole accounts, not one statement."),
        }}
        notice={ctx.setNotice}
        done={() => ctx.changed(true)}
        disabled={ctx.viewBusy !== null}
      />
    </span>
  );
}
