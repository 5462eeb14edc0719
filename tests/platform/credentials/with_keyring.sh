#!/bin/sh
# Runs a test program against a throw-away gnome-keyring on the private session
# bus that dbus-run-session gave us. Exit 77 (skip) when the keyring cannot start.
set -u
runtime=$(mktemp -d)
home=$(mktemp -d)
trap 'kill "${keyring_pid:-0}" 2>/dev/null; rm -rf "$runtime" "$home"' EXIT
export XDG_RUNTIME_DIR="$runtime" HOME="$home" XDG_DATA_HOME="$home/.local/share"
# A password on standard input creates and unlocks the login keyring (a
# throw-away one: it lives in the temporary home below).
printf 'avrel-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$runtime/keyring.log" 2>&1 &
keyring_pid=$!
i=0
while [ $i -lt 50 ]; do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
       string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
    AVREL_TEST_LIBSECRET=1 "$@"
    exit $?
  fi
  i=$((i + 1))
  sleep 0.1
done
echo "gnome-keyring did not come up on the session bus" >&2
exit 77
