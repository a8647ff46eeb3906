/**
 * The Online view's "Import…" menu: a bank's statement file or a CSV export into the review
 * queue. The CSV dialog starts on the account the view is narrowed to, if any. Its QIF entry
 * imports nothing here: a QIF file holds whole accounts, so it is taken in from a register.
 */
import { useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { DropMenu, MenuEntry } from '../qif/RegisterMenus';
import { CSV_ITEM, useCsvImport } from './CsvImport';
import { importOfxToNotice } from './ofxFlow';

export function OnlineImportMenu({ ctx }: { ctx: ScreenContext }) {
  const [busy, setBusy] = useState(false);
  const done = () => ctx.changed(true);
  const csv = useCsvImport(ctx.ledger.accounts, ctx.ledger.categories, ctx.onlineAccount, (text) => {
    ctx.setNotice(text);
    done();
  });
  const ofx = async () => {
    setBusy(true);
    await importOfxToNotice(ctx.setNotice, done);
    setBusy(false);
  };
  return (
    <span class="online-import">
      <DropMenu label="Import…" title="Bring a file in: a bank statement or a CSV" name="Import" disabled={busy}>
        {(close) => (
          <>
            <MenuEntry
              label="QFX or OFX…"
              note="A statement saved from a bank's web site"
              run={() => {
                close();
                void ofx();
              }}
            />
            <MenuEntry
              {...CSV_ITEM}
              run={() => {
                close();
                csv.start();
              }}
            />
            <MenuEntry
              label="QIF…"
              note="Taken in from the account's register"
              run={() => {
                close();
                ctx.setNotice("Open the account's register and import the QIF there: a QIF carries whole accounts, not one statement.");
              }}
            />
          </>
        )}
      </DropMenu>
      {csv.dialog}
    </span>
  );
}
