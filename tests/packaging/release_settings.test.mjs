// A release that could never update is refused before it is made: a configure whose site base is
// not an https address stops with the reason, and the release script will not write a manifest
// that names its package at such an address. Both run for real: cmake on this source tree, the
// script with stand-in key and package files (it stops before using them).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

const source = process.env.TESSARY_SOURCE_DIR;
const root = mkdtempSync(join(tmpdir(), 'tessary-release-settings-'));
after(() => rmSync(root, { recursive: true, force: true }));

test('a configure with a site base that is not https stops and says why', () => {
  const rows = [
    // name, site base
    ['plain http', 'http://tessary.example/tessary/'],
    ['no scheme', 'tessary.example/tessary/'],
    ['another scheme', 'ftp://tessary.example/tessary/'],
    ['the scheme alone', 'https://'],
  ];
  for (const [name, base] of rows) {
    const build = mkdtempSync(join(root, 'build-'));
    const run = spawnSync(
      process.env.TESSARY_CMAKE,
      ['-S', source, '-B', build, '-G', 'Ninja', '-DTESSARY_BUILD_BENCH=OFF', `-DTESSARY_SITE_BASE=${base}`],
      { encoding: 'utf8' },
    );
    assert.notEqual(run.status, 0, `${name}: the configure went through`);
    const said = run.stderr.replace(/\s+/g, ' ');
    assert.ok(said.includes(`TESSARY_SITE_BASE is "${base}", not an https address`), `${name}: ${run.stderr}`);
    assert.ok(said.includes('could never update'), `${name}: ${run.stderr}`);
    // Refused while configuring: nothing to build was written.
    assert.ok(!readdirSync(build).includes('build.ninja'), `${name}: build.ninja was written`);
  }
});

test('the release script refuses a base address that is not https before it signs anything', () => {
  const key = join(root, 'stand-in.key');
  writeFileSync(key, 'not a key\n');
  const rows = [
    // name, --base-url
    ['plain http', 'http://tessary.example/tessary/files/'],
    ['no scheme', 'tessary.example/tessary/files/'],
    ['the scheme alone', 'https://'],
  ];
  for (const [name, base] of rows) {
    const out = mkdtempSync(join(root, 'out-'));
    const packageFile = join(out, 'tessary-1.2.3-linux-x86_64.tar.gz');
    writeFileSync(packageFile, 'not a package');
    const run = spawnSync(
      join(source, 'scripts', 'release.sh'),
      ['--key', key, '--package', packageFile, '--base-url', base, '--out', out],
      { encoding: 'utf8' },
    );
    assert.equal(run.status, 1, `${name}: ${run.stderr}`);
    assert.equal(
      run.stderr.trim(),
      `release: --base-url ${base} is not an https address; the program's updater downloads packages from https addresses only`,
      name,
    );
    assert.deepEqual(readdirSync(out), ['tessary-1.2.3-linux-x86_64.tar.gz'], `${name}: only the package is there`);
  }
});
