// Makes the generated ledger of a register scrolling test ahead of it, so that the generating
// (minutes of work for a million transactions) runs beside other tests while the timed scroll
// itself runs alone:  node make_scroll_ledger.mjs <path> <transactions>
// Leaves no file, and says why, when the temporary folder has too little room for the ledger, the
// test's copy of it and the program's daily backup; the scroll test then skips.
import { execFileSync } from 'node:child_process';
import { rmSync, statfsSync } from 'node:fs';
import { dirname } from 'node:path';

const [path, count] = process.argv.slice(2);
const transactions = Number(count);
// A generator cut short leaves its write-ahead log and index beside the file; a new file must not
// meet them.
for (const suffix of ['', '-wal', '-shm', '-journal']) rmSync(path + suffix, { force: true });
// About 1.1 kB a transaction, three times over.
const needed = transactions * 1100 * 3;
const fs = statfsSync(dirname(path));
const free = fs.bavail * fs.bsize;
if (free < needed) {
  console.log(`no ledger made: ${Math.round(free / 1e9)} GB free, ${Math.round(needed / 1e9)} GB wanted`);
} else {
  execFileSync(process.env.TESSARY_UI_BIG_LEDGER, [path, String(transactions)], { stdio: 'inherit' });
}
