#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, so that tests
# reach a real Secret Service without touching the user's own keyring.
exec dbus-run-session -- sh -c '
  export HOME="$(mktemp -d)" XDG_DATA_HOME= XDG_RUNTIME_DIR="$(mktemp -d)"
  printf "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
  "$@"; rc=$?; rm -rf "$HOME" "$XDG_RUNTIME_DIR"; exit $rc' sh "$@"
