// The release package end to end, with the real scripts, the real program and real tools:
// made by the build's packaging, installed into a temporary prefix, run from there in page mode,
// updated to the next version by the program's own updater from a loopback HTTPS site (a test
// CA, a minisign key made here), and removed again; and the .deb's contents and dependencies.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { textPdf } from '../ui/statements_pdf.mjs';

const env = process.env;
const version = env.TESSARY_VERSION;
const nextVersion = env.TESSARY_NEXT_VERSION;
const packaging = join(env.TESSARY_SOURCE_DIR, 'packaging');
const offline = 'https://127.0.0.1:9';

let root;  // everything of this file's tests
let packageN;  // the tarball at the project's version, as `--target package` makes it
let packageNext;  // the tarball at the next version
let seq = 0;

const run = (cmd, args, options = {}) => execFileSync(cmd, args, { encoding: 'utf8', ...options });
const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
const fresh = (name) => {
  const path = join(root, `${name}-${++seq}`);
  mkdirSync(path, { recursive: true });
  return path;
};

/** Every file and folder under `dir`, relative, sorted. */
function tree(dir) {
  const out = [];
  const walk = (rel) => {
    for (const entry of readdirSync(join(dir, rel), { withFileTypes: true })) {
      const path = rel ? `${rel}/${entry.name}` : entry.name;
      out.push(path);
      if (entry.isDirectory()) walk(path);
    }
  };
  walk('');
  return out.sort();
}

/** The package unpacked into a fresh folder. */
function unpack(archive) {
  const dir = fresh('unpacked');
  run('tar', ['-xzf', archive, '-C', dir]);
  return dir;
}

/** A fresh home with a data folder and a ledger of one transaction. */
function makeHome() {
  const home = fresh('home');
  const data = join(home, '.local', 'share', 'Tessary');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'config.json'), '{"kept": true}\n');
  const ledger = join(home, 'ledger.db');
  run(env.TESSARY_SEED, [ledger, 'Checking=checking', 'Food=expense', '+Checking|2026-01-05|Shop|Food|-1250']);
  return { home, data, ledger };
}

/** The environment of an installed program or script: a home of the test's, no outside sites. */
function programEnv(home, extra = {}) {
  const services = ['QUOTES', 'ECB', 'BOI', 'BLS', 'TREASURY', 'FAVICON', 'S2_FAVICON', 'UPDATE', 'PLAID', 'IBKR'];
  const cleaned = { ...env };
  for (const name of ['LOCALAPPDATA', 'APPDATA', 'XDG_DATA_HOME', 'TESSARY_PDFTEXT', 'TESSARY_PROGRAM']) delete cleaned[name];
  return {
    ...cleaned,
    ...Object.fromEntries(services.map((s) => [`TESSARY_${s}_SITE`, offline])),
    TESSARY_ICON_CONNECT_TO: ':443:127.0.0.1:9',
    HOME: home,
    TMPDIR: fresh('tmp'),
    ...extra,
  };
}

/**
 * Starts `program` in page mode. `page()` resolves with the address and token of the n-th page
 * line it printed (a program started by the updater prints on the same output).
 */
function startPageMode(program, args, programEnvironment) {
  const child = spawn(program, ['--serve', '--port', '0', ...args], { env: programEnvironment, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let errors = '';
  const waiters = [];
  child.stdout.setEncoding('utf8').on('data', (t) => { out += t; waiters.forEach((w) => w()); });
  child.stderr.setEncoding('utf8').on('data', (t) => { errors += t; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
  const page = (n = 1, ms = 60000) => new Promise((resolve, reject) => {
    const check = () => {
      const lines = [...out.matchAll(/^Tessary page: (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]{32})$/gm)];
      if (lines.length < n) return;
      clearTimeout(timer);
      resolve({ base: lines[n - 1][1], token: lines[n - 1][2] });
    };
    const timer = setTimeout(() => reject(new Error(`no page line ${n} within ${ms} ms:\n${out}\n${errors}`)), ms);
    waiters.push(check);
    check();
  });
  return { child, exited, page, errors: () => errors };
}

/** POST /invoke/<name>: {ok, value} from the page server's answer; {ok: false} when it never answers. */
async function invoke({ base, token }, name, args = {}, ms = 60000) {
  try {
    const response = await fetch(`${base}/invoke/${name}`, {
      method: 'POST', headers: { 'X-Tessary-Token': token, 'Content-Type': 'application/json' }, body: JSON.stringify(args),
      signal: AbortSignal.timeout(ms),
    });
    return { ok: response.status === 200, value: JSON.parse(await response.text()) };
  } catch (e) {
    return { ok: false, value: String(e) };
  }
}

/** Process ids whose program file is `path`. */
function processesOf(path) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`).replace(/ \(deleted\)$/, '') === path) pids.push(Number(name));
    } catch { /* gone, or not ours to read */ }
  }
  return pids;
}

function stopAll(path) {
  for (const pid of processesOf(path)) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
}

/** Installs `archive` into a fresh prefix; returns the prefix. */
function installFresh(archive, home) {
  const prefix = fresh('prefix');
  run(join(unpack(archive), 'install'), ['--prefix', prefix], { env: programEnv(home) });
  return prefix;
}

/** A minisign key pair without a password: {secret, publicKeyBase64}. */
function makeKey() {
  const dir = fresh('key');
  run('minisign', ['-G', '-W', '-p', join(dir, 'key.pub'), '-s', join(dir, 'key.sec')]);
  return { secret: join(dir, 'key.sec'), publicKeyBase64: readFileSync(join(dir, 'key.pub')).toString('base64') };
}

/** A CA and a certificate for 127.0.0.1 signed by it, made with the openssl tool. */
function makeCertificates() {
  const dir = fresh('tls');
  const p = (n) => join(dir, n);
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', p('ca.key'), '-out', p('ca.pem'),
    '-days', '2', '-subj', '/CN=Tessary test CA'], { stdio: 'pipe' });
  run('openssl', ['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', p('site.key'), '-out', p('site.csr'),
    '-subj', '/CN=127.0.0.1'], { stdio: 'pipe' });
  writeFileSync(p('ext'), 'subjectAltName=IP:127.0.0.1\n');
  run('openssl', ['x509', '-req', '-in', p('site.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-out', p('site.pem'), '-days', '2', '-extfile', p('ext')], { stdio: 'pipe' });
  return { ca: p('ca.pem'), key: readFileSync(p('site.key')), cert: readFileSync(p('site.pem')) };
}

/**
 * The maker's site on 127.0.0.1: serves the files of `dir` under /tessary/. Resolves with
 * {base (the updater's site base), close}.
 */
async function serveSite(dir, tls) {
  const server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const path = join(dir, decodeURIComponent(new URL(req.url, 'https://x').pathname.replace(/^\/tessary\//, '')));
    if (!path.startsWith(dir) || !existsSync(path)) {
      res.writeHead(404).end();
      return;
    }
    const body = readFileSync(path);
    res.writeHead(200, { 'Content-Length': body.length }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `https://127.0.0.1:${server.address().port}/tessary/`, close: () => server.close() };
}

/** A site offering `archive` signed with `key`, written by the release script. */
async function releaseSite(archive, key, tls) {
  const dir = fresh('site');
  const site = await serveSite(dir, tls);
  mkdirSync(join(dir, 'files'));
  run('cp', [archive, join(dir, 'files')]);
  const notes = join(dir, 'notes.txt');
  writeFileSync(notes, 'Faster "reports" & fixes\n');
  run(join(env.TESSARY_SOURCE_DIR, 'scripts', 'release.sh'), ['--key', key.secret, '--package', join(dir, 'files', basename(archive)),
    '--base-url', `${site.base}files/`, '--notes', notes, '--out', join(dir, 'updates')], { stdio: 'pipe' });
  return { ...site, manifest: JSON.parse(readFileSync(join(dir, 'updates', 'latest.json'), 'utf8')) };
}

before(() => {
  root = mkdtempSync(join(tmpdir(), 'tessary-package-'));
  // The project's package as the build target makes it (CPack, which also makes the .deb).
  const made = fresh('cpack');
  run(env.TESSARY_CPACK, ['-G', 'External', '--config', env.TESSARY_CPACK_CONFIG, '-B', made,
    '-D', `CPACK_TESSARY_OUTPUT_DIR=${made}`], { stdio: 'pipe' });
  packageN = join(made, `tessary-${version}-linux-${env.TESSARY_ARCH}.tar.gz`);
  const next = fresh('next');
  run(join(packaging, 'make-package.sh'), [nextVersion, env.TESSARY_ARCH, env.TESSARY_NEXT_BIN, env.TESSARY_PDFTEXT_BIN, next]);
  packageNext = join(next, `tessary-${nextVersion}-linux-${env.TESSARY_ARCH}.tar.gz`);
});

after(() => {
  if (root) rmSync(root, { recursive: true, force: true });
});

test('the package installs into a prefix, runs from there and uninstalls to nothing', async () => {
  const listing = run('tar', ['-tzf', packageN]).split('\n').filter(Boolean).sort();
  for (const member of ['install', 'uninstall', 'bin/tessary', 'bin/tessary-pdftext', 'share/applications/tessary.desktop',
    'share/mime/packages/tessary.xml', 'share/icons/hicolor/48x48/apps/tessary.png',
    'share/icons/hicolor/256x256/apps/tessary.png', 'share/icons/hicolor/scalable/apps/tessary.svg']) {
    assert.ok(listing.includes(member), `${member} in ${listing.join(' ')}`);
  }
  const { home, ledger } = makeHome();
  const prefix = installFresh(packageN, home);

  const entry = join(prefix, 'share', 'applications', 'tessary.desktop');
  run('desktop-file-validate', [entry]);
  const text = readFileSync(entry, 'utf8');
  assert.match(text, /^Exec=tessary %f$/m);
  const types = text.match(/^MimeType=(.*)$/m)[1].split(';').filter(Boolean).sort();
  assert.deepEqual(types, ['application/vnd.intu.qfx', 'application/x-ofx', 'application/x-qw']);
  // The installer refreshed the prefix's MIME database: the new types and their extensions.
  const globs = readFileSync(join(prefix, 'share', 'mime', 'globs2'), 'utf8');
  assert.match(globs, /:application\/x-ofx:\*\.ofx$/m);
  assert.match(globs, /:application\/vnd\.intu\.qfx:\*\.qfx$/m);
  assert.match(readFileSync(join(prefix, 'share', 'applications', 'mimeinfo.cache'), 'utf8'), /^application\/x-ofx=tessary\.desktop;$/m);

  const program = join(prefix, 'bin', 'tessary');
  const started = startPageMode(program, [], programEnv(home, { TESSARY_DB: ledger }));
  try {
    const page = await started.page();
    const front = await fetch(`${page.base}/?token=${page.token}`);
    assert.equal(front.status, 200);
    assert.match(await front.text(), /<title>Tessary<\/title>/);
    const info = await invoke(page, 'ledger_info');
    assert.equal(info.ok, true, JSON.stringify(info.value));
    assert.equal(info.value.version, version);
    assert.equal(info.value.transactions, 1);
    // A statement PDF is read by the installed helper beside the program.
    const pdf = join(home, 'june.pdf');
    writeFileSync(pdf, textPdf(['Account ending in 4321', 'Statement Period: 06/05/2026 - 07/04/2026']));
    const inspected = await invoke(page, 'statements_inspect', { files: [{ name: 'june.pdf', path: pdf }] });
    assert.equal(inspected.ok, true, JSON.stringify(inspected.value));
    assert.match(JSON.stringify(inspected.value), /4321/);
  } finally {
    started.child.kill('SIGKILL');
    await started.exited;
  }

  run(join(unpack(packageN), 'uninstall'), ['--prefix', prefix], { env: programEnv(home) });
  assert.deepEqual(tree(prefix), []);
});

test('the default prefix is ~/.local, and install and uninstall leave the data folder alone', () => {
  const { home, data, ledger } = makeHome();
  const before = { config: sha256(join(data, 'config.json')), ledger: sha256(ledger) };
  const dir = unpack(packageN);
  run(join(dir, 'install'), [], { env: programEnv(home) });
  assert.ok(existsSync(join(home, '.local', 'bin', 'tessary')));
  assert.ok(existsSync(join(home, '.local', 'share', 'applications', 'tessary.desktop')));
  run(join(dir, 'uninstall'), [], { env: programEnv(home) });
  assert.deepEqual(tree(join(home, '.local')), ['share', 'share/Tessary', 'share/Tessary/config.json']);
  assert.deepEqual({ config: sha256(join(data, 'config.json')), ledger: sha256(ledger) }, before);
});

test('the installer says to log in again when the folder it put tessary in is not on the PATH', () => {
  const dir = unpack(packageN);
  const rows = [
    // name, prefix (null: the default), the folder on the PATH, what the note says (null: no note)
    ['the default prefix', null, false, /^Note: \S+\/\.local\/bin is not on your PATH yet\. Log out and log in again: the login puts it there now that it exists/m],
    ['another prefix', fresh('prefix'), false, /^Note: \S+\/bin is not on your PATH\. Add it \(in ~\/\.profile, say\), then log out and log in again/m],
    ['a prefix on the PATH', fresh('prefix'), true, null],
  ];
  for (const [name, prefix, onPath, note] of rows) {
    const { home } = makeHome();
    const bin = join(prefix ?? join(home, '.local'), 'bin');
    const path = onPath ? `${bin}:${env.PATH}` : env.PATH;
    const args = prefix ? ['--prefix', prefix] : [];
    const said = run(join(dir, 'install'), args, { env: programEnv(home, { PATH: path }) });
    if (note) assert.match(said, note, name);
    else assert.doesNotMatch(said, /^Note:/m, name);
    run(join(dir, 'uninstall'), args, { env: programEnv(home) });
  }
});

test('the installed program updates itself to the next version from a signed package', async () => {
  const { home, ledger } = makeHome();
  const prefix = installFresh(packageN, home);
  const program = join(prefix, 'bin', 'tessary');
  const key = makeKey();
  const tls = makeCertificates();
  const site = await releaseSite(packageNext, key, tls);
  const programEnvironment = programEnv(home, {
    TESSARY_DB: ledger, TESSARY_UPDATE_SITE: site.base, TESSARY_UPDATE_PUBLIC_KEY: key.publicKeyBase64, TESSARY_UPDATE_CA_FILE: tls.ca,
  });
  const started = startPageMode(program, [], programEnvironment);
  try {
    // The manifest as the release script wrote it.
    assert.equal(site.manifest.version, nextVersion);
    assert.equal(site.manifest.notes, 'Faster "reports" & fixes\n'.trimEnd());
    assert.match(site.manifest.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    const old = await started.page();
    assert.deepEqual((await invoke(old, 'update_check', { test: false })).value,
      { version: nextVersion, body: 'Faster "reports" & fixes' });
    const downloaded = await invoke(old, 'update_download', { progress: '__CHANNEL__:1' });
    assert.equal(downloaded.ok, true, JSON.stringify(downloaded.value));
    assert.equal((await invoke(old, 'release_for_update')).ok, true);
    // The program ends before it answers, and the connection ends with it: neither the installer
    // nor the program it starts holds on to the old program's sockets.
    const install = await invoke(old, 'update_install', {}, 20000);
    assert.equal(install.ok, false);
    assert.doesNotMatch(install.value, /timeout|abort/i);
    assert.equal(await started.exited, 0);

    // The installer started the new version with the same command line, on the same output.
    const renewed = await started.page(2);
    const info = await invoke(renewed, 'ledger_info');
    assert.equal(info.ok, true, JSON.stringify(info.value));
    assert.equal(info.value.version, nextVersion);
    assert.equal(info.value.path, ledger);
    assert.equal(info.value.transactions, 1);
    const unpackedNext = unpack(packageNext);
    assert.equal(sha256(program), sha256(join(unpackedNext, 'bin', 'tessary')));
    assert.ok(!tree(prefix).some((p) => p.endsWith('.tessary-new')), tree(prefix).join(' '));
    // The updater's unpacked package is gone from the temporary folder.
    assert.deepEqual(readdirSync(programEnvironment.TMPDIR), []);
  } finally {
    stopAll(program);
    site.close();
  }
  run(join(unpack(packageNext), 'uninstall'), ['--prefix', prefix], { env: programEnv(home) });
  assert.deepEqual(tree(prefix), []);
});

test('a package signed by another key is refused and nothing is installed', async () => {
  const { home, ledger } = makeHome();
  const prefix = installFresh(packageN, home);
  const program = join(prefix, 'bin', 'tessary');
  const installed = Object.fromEntries(tree(prefix).filter((p) => p.startsWith('bin/')).map((p) => [p, sha256(join(prefix, p))]));
  const trusted = makeKey();
  const other = makeKey();
  const tls = makeCertificates();
  const site = await releaseSite(packageNext, other, tls);
  const programEnvironment = programEnv(home, {
    TESSARY_DB: ledger, TESSARY_UPDATE_SITE: site.base, TESSARY_UPDATE_PUBLIC_KEY: trusted.publicKeyBase64, TESSARY_UPDATE_CA_FILE: tls.ca,
  });
  const started = startPageMode(program, [], programEnvironment);
  try {
    const page = await started.page();
    assert.equal((await invoke(page, 'update_check', { test: false })).value.version, nextVersion);
    assert.deepEqual(await invoke(page, 'update_download', { progress: '__CHANNEL__:1' }),
      { ok: false, value: 'The signature was created with a different key than the one provided' });
    assert.deepEqual(await invoke(page, 'update_install'), { ok: false, value: 'the update was not downloaded' });
    assert.equal((await invoke(page, 'ledger_info')).value.version, version);
    assert.deepEqual(Object.fromEntries(Object.keys(installed).map((p) => [p, sha256(join(prefix, p))])), installed);
    assert.deepEqual(readdirSync(programEnvironment.TMPDIR), []);
  } finally {
    started.child.kill('SIGKILL');
    await started.exited;
    site.close();
  }
});

test('an update stopped half way leaves the installed version working', async () => {
  const { home, ledger } = makeHome();
  const prefix = installFresh(packageN, home);
  const program = join(prefix, 'bin', 'tessary');
  const before = sha256(program);
  // A `cp` that writes half of the new program and then ends the installer, as a power cut would.
  const tools = fresh('tools');
  writeFileSync(join(tools, 'cp'), `#!/bin/bash
dest="\${!#}"
src="\${@:$#-1:1}"
case "$dest" in
  */bin/tessary.tessary-new)
    head -c "$(( $(stat -c %s "$src") / 2 ))" "$src" > "$dest"
    kill -KILL "$PPID"
    exit 1 ;;
esac
exec /bin/cp "$@"
`);
  chmodSync(join(tools, 'cp'), 0o755);
  const next = unpack(packageNext);
  const stopped = spawn(join(next, 'install'), ['--update'], {
    env: programEnv(home, { TESSARY_PROGRAM: program, PATH: `${tools}:${env.PATH}` }), stdio: 'ignore',
  });
  const how = await new Promise((resolve) => stopped.on('exit', (code, signal) => resolve(signal ?? code)));
  assert.equal(how, 'SIGKILL');
  assert.ok(existsSync(`${program}.tessary-new`), 'the installer was stopped while writing the program');

  assert.equal(sha256(program), before);
  const started = startPageMode(program, [], programEnv(home, { TESSARY_DB: ledger }));
  try {
    const info = await invoke(await started.page(), 'ledger_info');
    assert.equal(info.value.version, version);
    assert.equal(info.value.transactions, 1);
  } finally {
    started.child.kill('SIGKILL');
    await started.exited;
  }
  // The leftovers of the stopped update go with the installation.
  run(join(next, 'uninstall'), ['--prefix', prefix], { env: programEnv(home) });
  assert.deepEqual(tree(prefix), []);
});

test('the .deb holds the program under /usr and depends on the libraries it links', () => {
  const out = fresh('deb');
  run(env.TESSARY_CPACK, ['-G', 'DEB', '--config', env.TESSARY_CPACK_CONFIG, '-B', out], { stdio: 'pipe' });
  const deb = readdirSync(out).find((f) => f.endsWith('.deb'));
  assert.ok(deb, readdirSync(out).join(' '));
  const info = run('dpkg-deb', ['--info', join(out, deb)]);
  assert.match(info, /^ Package: tessary$/m);
  assert.match(info, new RegExp(`^ Version: ${version.replaceAll('.', '\\.')}$`, 'm'));
  const depends = info.match(/^ Depends: (.*)$/m)[1].split(',').map((d) => d.trim().split(' ')[0]);
  for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsecret-1-0', 'libcurl4', 'libssl3', 'libc6']) {
    assert.ok(depends.includes(library), `${library} in ${depends.join(', ')}`);
  }
  assert.ok(depends.some((d) => /^libpoppler\d+$/.test(d)), depends.join(', '));
  const contents = run('dpkg-deb', ['--contents', join(out, deb)]).split('\n').map((l) => l.split(/\s+/).pop()).filter(Boolean);
  for (const path of ['./usr/bin/tessary', './usr/bin/tessary-pdftext', './usr/share/applications/tessary.desktop',
    './usr/share/mime/packages/tessary.xml', './usr/share/icons/hicolor/128x128/apps/tessary.png']) {
    assert.ok(contents.includes(path), `${path} in the .deb`);
  }
  assert.ok(!contents.some((p) => /\/(install|uninstall)$/.test(p)), 'no install scripts in the .deb');
});
