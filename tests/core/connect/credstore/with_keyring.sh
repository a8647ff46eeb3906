#!/bin/sh
# Runs a command inside a private D-Bus session with a fresh gnome-keyring whose login keyring
# (the default collection) is created and unlocked with a throw-away password, so that tests reach a
# real Secret Service without touching the user's own keyring or asking anyone anything.
exec dbus-run-session -- sh -c '
  export HOME="$(mktemp -d)" XDG_RUNTIME_DIR="$(mktemp -d)"
  unset XDG_DATA_HOME
  printf "tessary-test" | gnome-keyring-daemon --login >/dev/null 2>&1
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
  "$@"; rc=$?; rm -rf "$HOME" "$XDG_RUNTIME_DIR"; exit $rc' sh "$@"
