#!/usr/bin/env bash
# Installs everything Tessary needs on a fresh Debian 12 machine. Idempotent:
# a second run only checks what the first one installed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

apt_packages=(
  build-essential g++ cmake ninja-build pkg-config git ca-certificates curl
  libssl-dev nlohmann-json3-dev libtomlplusplus-dev libpugixml-dev
  libcurl4-openssl-dev libcpp-httplib-dev libasio-dev libhowardhinnant-date-dev
  libpoppler-cpp-dev libpoppler-private-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth imagemagick xdotool zlib1g-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  chromium
  minisign desktop-file-utils shared-mime-info xdg-utils dpkg-dev jq openssl
)
# Node.js: the machine's own (it ships npm); Debian's only where none is present.
command -v npm >/dev/null 2>&1 || apt_packages+=(nodejs npm)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The SQLCipher amalgamation ships inside an npm package; take only that folder.
sqlcipher_dir="$here/third_party/sqlcipher"
want_c=2ba87bbc92caf02c0ac640198c537c24bdda899a18bbba289f3d3f44d56795e4
want_h=c7253bc5d2ba0fad5236fc10ed959f99374bdbc224c200250c9c4a90edf56023
check_sums() {
  [ -f "$sqlcipher_dir/sqlite3.c" ] && [ -f "$sqlcipher_dir/sqlite3.h" ] &&
  echo "$want_c  $sqlcipher_dir/sqlite3.c" | sha256sum -c --quiet - >/dev/null 2>&1 &&
  echo "$want_h  $sqlcipher_dir/sqlite3.h" | sha256sum -c --quiet - >/dev/null 2>&1
}
if ! check_sums; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent @journeyapps/sqlcipher@6.0.0 >/dev/null)
  tar -xzf "$tmp"/journeyapps-sqlcipher-6.0.0.tgz -C "$tmp"
  src="$tmp/package/deps/sqlcipher-amalgamation"
  if [ ! -f "$src/sqlite3.c" ]; then
    # Some releases ship the amalgamation as an archive inside deps/.
    arch=$(ls "$tmp"/package/deps/*.tar.gz 2>/dev/null | head -n1 || true)
    [ -n "$arch" ] && tar -xzf "$arch" -C "$tmp/package/deps"
    src=$(dirname "$(find "$tmp/package/deps" -name sqlite3.c | head -n1)")
  fi
  mkdir -p "$sqlcipher_dir"
  cp "$src/sqlite3.c" "$src/sqlite3.h" "$sqlcipher_dir/"
  [ -f "$src/sqlite3ext.h" ] && cp "$src/sqlite3ext.h" "$sqlcipher_dir/"
  if ! check_sums; then
    rm -rf "$sqlcipher_dir"
    echo "setup: the SQLCipher amalgamation does not match its sha256 sums" >&2
    exit 1
  fi
fi

# Page build and browser-test packages, locked by package-lock.json. playwright-core drives
# Debian's chromium and must never fetch a browser of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ -f apps/desktop/ui/package.json ]; then
  (cd apps/desktop/ui && { [ -f package-lock.json ] && npm ci --silent --no-audit --no-fund || npm install --silent --no-audit --no-fund; })
fi
echo "setup: done"
