// Where a pop-over opened at a point lies: at the point when it fits, else moved inside the
// window. The TypeScript source is bundled by esbuild for the test.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-placement-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'placement.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'lib', 'placement.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const { dropPlace, fitInWindow } = await import(pathToFileURL(file).href);

test('a pop-over stays inside a 1000×600 window', () => {
  const rows = [
    // name, point, size, expected corner
    ['fits at the point', [100, 100], [220, 300], { left: 100, top: 100 }],
    ['fits exactly to the margin', [776, 296], [220, 300], { left: 776, top: 296 }],
    ['past the bottom opens upwards', [100, 500], [220, 300], { left: 100, top: 200 }],
    ['past the right moves left', [900, 100], [220, 300], { left: 776, top: 100 }],
    ['past both corners', [990, 590], [220, 300], { left: 776, top: 290 }],
    ['too tall either way sits at the top margin', [100, 200], [220, 700], { left: 100, top: 4 }],
    ['near the top, too tall to open upwards', [100, 250], [220, 400], { left: 100, top: 196 }],
  ];
  for (const [name, [x, y], [w, h], expected] of rows) {
    assert.deepEqual(fitInWindow(x, y, w, h, 1000, 600), expected, name);
  }
});

test('a list dropped from a box opens under it, or over it when only there is room, in a 600 px window', () => {
  const box = (top) => ({ left: 40, top, bottom: top + 24, width: 200 });
  const rows = [
    // name, box's top, list's height, expected place
    ['room below', 100, 200, { left: 40, width: 200, top: 126, bottom: null, maxHeight: 200 }],
    ['just enough below', 370, 200, { left: 40, width: 200, top: 396, bottom: null, maxHeight: 200 }],
    ['too little below, more above', 500, 200, { left: 40, width: 200, top: null, bottom: 102, maxHeight: 200 }],
    ['too little either way, more above: as tall as the room above', 350, 400, { left: 40, width: 200, top: null, bottom: 252, maxHeight: 344 }],
    ['too little either way, more below: as tall as the room below', 60, 600, { left: 40, width: 200, top: 86, bottom: null, maxHeight: 510 }],
    ['a box below the window', 640, 100, { left: 40, width: 200, top: null, bottom: -38, maxHeight: 100 }],
  ];
  for (const [name, top, wanted, expected] of rows) assert.deepEqual(dropPlace(box(top), wanted, 600), expected, name);
});
