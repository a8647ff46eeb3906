#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it: the window when a display is
# present, page mode otherwise (it prints the page's address; open it in a browser).
# The ledger is the file that TESSARY_DB names, or an empty in-memory ledger without it.
# Extra arguments go to the program (for example a .qif file to import, or --port N).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tessary
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/apps/desktop/tessary "$@"
fi
exec build/apps/desktop/tessary --serve "$@"
