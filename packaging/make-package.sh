#!/usr/bin/env bash
# Makes the release package tessary-VERSION-linux-ARCH.tar.gz in OUT_DIR from a built program and
# PDF text helper (both stripped of debugging data on the way):
#
#   make-package.sh VERSION ARCH PROGRAM PDFTEXT OUT_DIR
#
# The archive's top level is what the updater and a user unpack and run: install, uninstall, and
# the tree they install (bin/, share/applications, share/icons/hicolor, share/mime/packages).
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: make-package.sh VERSION ARCH PROGRAM PDFTEXT OUT_DIR" >&2; exit 2; }
version="$1" arch="$2" program="$3" pdftext="$4" out_dir="$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

stage="$(mktemp -d)"
trap 'rm -rf -- "$stage"' EXIT
mkdir -p "$stage/bin" "$stage/share/applications" "$stage/share/mime/packages"
install -m 0755 "$here/install" "$here/uninstall" "$stage/"
strip --strip-debug -o "$stage/bin/tessary" "$program"
strip --strip-debug -o "$stage/bin/tessary-pdftext" "$pdftext"
chmod 0755 "$stage/bin/tessary" "$stage/bin/tessary-pdftext"
install -m 0644 "$here/tessary.desktop" "$stage/share/applications/tessary.desktop"
install -m 0644 "$here/tessary.xml" "$stage/share/mime/packages/tessary.xml"
for size in 48 128 256; do
  mkdir -p "$stage/share/icons/hicolor/${size}x${size}/apps"
  install -m 0644 "$here/icons/tessary-$size.png" "$stage/share/icons/hicolor/${size}x${size}/apps/tessary.png"
done
mkdir -p "$stage/share/icons/hicolor/scalable/apps"
install -m 0644 "$here/icons/tessary.svg" "$stage/share/icons/hicolor/scalable/apps/tessary.svg"

mkdir -p "$out_dir"
archive="$out_dir/tessary-$version-linux-$arch.tar.gz"
tar --create --gzip --sort=name --owner=0 --group=0 --numeric-owner --file "$archive.part" \
  --directory "$stage" install uninstall bin share
mv -f "$archive.part" "$archive"
echo "$archive"
