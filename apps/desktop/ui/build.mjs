// Builds the page into one script and one style sheet: node build.mjs [out-dir]
// The output folder then holds index.html, app.js and app.css, which the program embeds.
import { build } from 'esbuild';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(here, 'dist'));
mkdirSync(outDir, { recursive: true });

await build({
  entryPoints: { app: join(here, 'src/main.tsx') },
  outdir: outDir,
  bundle: true,
  format: 'esm',
  target: ['chrome110', 'safari16'],
  minify: true,
  sourcemap: false,
  jsx: 'automatic',
  jsxImportSource: 'preact',
  legalComments: 'none',
  // The maker's help pages, which the page opens in a new tab in page mode (the build passes the
  // program's own base), and the program's description for the contact form.
  define: {
    __TESSARY_SITE_BASE__: JSON.stringify(process.env.TESSARY_SITE_BASE ?? 'https://tessary.app/tessary/'),
    __TESSARY_PROGRAM_DESCRIPTION__: JSON.stringify(process.env.TESSARY_PROGRAM_DESCRIPTION ?? 'Tessary on Linux'),
  },
  logLevel: 'warning',
});
copyFileSync(join(here, 'index.html'), join(outDir, 'index.html'));
