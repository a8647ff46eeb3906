#!/usr/bin/env bash
# Signs a release package with minisign and writes the update manifest the program's updater
# reads, both into OUT_DIR (default: the package's folder):
#
#   scripts/release.sh --key SECRET_KEY_FILE --package tessary-VERSION-linux-ARCH.tar.gz
#                      --base-url URL [--notes NOTES_FILE] [--out OUT_DIR]
#
#   OUT_DIR/tessary-VERSION-linux-ARCH.tar.gz.minisig  the signature
#   OUT_DIR/latest.json  {"version", "notes" (when given), "pub_date",
#                         "platforms": {"linux-ARCH-tar": {"url", "signature"}}}
# where "url" is URL followed by the package's file name and "signature" is the Base64 of the
# whole signature file. The site serves latest.json as updates/latest.json.
#
# The secret key stays where it is: minisign reads it (and asks for its password, if it has one)
# and nothing here copies it.
set -euo pipefail

usage() {
  echo "usage: release.sh --key SECRET_KEY_FILE --package PACKAGE --base-url URL [--notes FILE] [--out DIR]" >&2
  exit 2
}
key="" package="" base_url="" notes="" out_dir=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --key) key="$2" ;;
    --package) package="$2" ;;
    --base-url) base_url="$2" ;;
    --notes) notes="$2" ;;
    --out) out_dir="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$key" ] && [ -n "$package" ] && [ -n "$base_url" ] || usage
# The program's updater downloads from https addresses only: a manifest naming a package anywhere
# else could never be installed.
case "$base_url" in
  [hH][tT][tT][pP][sS]://?*) ;;
  *)
    echo "release: --base-url $base_url is not an https address; the program's updater downloads packages from https addresses only" >&2
    exit 1
    ;;
esac
[ -f "$key" ] || { echo "release: no key file $key" >&2; exit 1; }
[ -f "$package" ] || { echo "release: no package $package" >&2; exit 1; }
for tool in minisign jq base64; do
  command -v "$tool" >/dev/null 2>&1 || { echo "release: $tool is needed" >&2; exit 1; }
done

# The version and platform come from the package's name, which the build gave it.
name="$(basename "$package")"
if [[ ! "$name" =~ ^tessary-(.+)-linux-(x86_64|aarch64)\.tar\.gz$ ]]; then
  echo "release: $name is not named tessary-VERSION-linux-ARCH.tar.gz" >&2
  exit 1
fi
version="${BASH_REMATCH[1]}"
arch="${BASH_REMATCH[2]}"
[ -n "$out_dir" ] || out_dir="$(dirname "$package")"
mkdir -p "$out_dir"
signature="$out_dir/$name.minisig"

minisign -S -s "$key" -m "$package" -x "$signature" -t "tessary $version linux-$arch"

notes_text=""
[ -z "$notes" ] || notes_text="$(cat "$notes")"
case "$base_url" in */) ;; *) base_url="$base_url/" ;; esac
jq -n \
  --arg version "$version" \
  --arg notes "$notes_text" \
  --arg has_notes "$([ -n "$notes" ] && echo 1 || true)" \
  --arg pub_date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  --arg platform "linux-$arch-tar" \
  --arg url "$base_url$name" \
  --arg signature "$(base64 -w0 "$signature")" \
  '{version: $version}
   + (if $has_notes == "1" then {notes: $notes} else {} end)
   + {pub_date: $pub_date, platforms: {($platform): {url: $url, signature: $signature}}}' \
  >"$out_dir/latest.json.part"
mv -f "$out_dir/latest.json.part" "$out_dir/latest.json"
echo "release: signed $name; wrote $out_dir/latest.json"
