#!/bin/sh
# Every folder the file helpers make is flushed into its parent after it is
# made (a file synced into a new folder is lost with a power cut unless the
# folder's own entry reached the disk): the test program's own system calls,
# traced on the real file system while one of its cases makes folders. Under
# Wine the Windows build's calls end in the same Linux calls (CreateDirectoryW
# in mkdir, FlushFileBuffers on the folder in fsync), so the Windows path is
# checked through them.
#   parent_flush.sh STRACE PROGRAM
#   parent_flush.sh --wine DIR STRACE WINE PROGRAM   (the Windows build: Wine's
#       server makes the folders, so the case runs in a copy of $WINEPREFIX
#       made in DIR, whose server starts under the trace)
set -eu
own=
if [ "$1" = --wine ]; then
  own=$2
  shift 2
fi
strace=$1
shift
out=$(mktemp)
cleanup() {
  rm -f "$out"
  if [ -n "$own" ]; then
    WINEPREFIX=$own "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k >/dev/null 2>&1 || true
    rm -rf "$own"
  fi
}
trap cleanup EXIT
# A machine that refuses tracing skips, it does not fail.
"$strace" -qq -e trace=none true 2>/dev/null || { echo "parent_flush: this machine refuses tracing: skipped"; exit 77; }
if [ -n "$own" ]; then
  . "$(dirname "$0")/../../../scripts/wine-prefix-copy"
  avrel_wine_prefix_copy "${WINEPREFIX:?the Wine prefix to copy}" "$own"
  export WINEPREFIX="$own" WINEDEBUG=-all
fi
# LeakSanitizer traces the program itself at its exit, which a traced program cannot.
ASAN_OPTIONS=detect_leaks=0 "$strace" -f -y -qq -e trace=mkdir,mkdirat,fsync -o "$out" "$@" \
  --gtest_filter=FilesTest.WhatTheHelpersCreateIsPrivate >/dev/null
# The case's folders (under its "roaming"), each made, then its parent
# flushed. The folder is named as the program gave it, the flushed one by
# what its descriptor resolves to (under Wine a drive's link differs), so
# they are matched by the parent's last two names.
awk '
  function tail2(p,   n, parts) { n = split(p, parts, "/"); return parts[n - 1] "/" parts[n] }
  /mkdir(at)?\(/ && / = 0$/ && /\/roaming/ {
    path = $0; sub(/^[^"]*"/, "", path); sub(/".*$/, "", path)
    parent = path; sub(/\/[^\/]*$/, "", parent)
    made[++n] = path; want[n] = tail2(parent)
    next
  }
  /fsync\(/ && / = 0$/ {
    flushed = $0; sub(/^[^<]*</, "", flushed); sub(/>.*$/, "", flushed)
    for (i = 1; i <= n; i++) if (!done[i] && tail2(flushed) == want[i]) done[i] = 1
  }
  END {
    if (n < 4) { print "parent_flush: the case made " n " folders under roaming, not the four it makes"; exit 1 }
    bad = 0
    for (i = 1; i <= n; i++) if (!done[i]) { print "parent_flush: " made[i] " was made and its parent never flushed after it"; bad = 1 }
    if (!bad) print "parent_flush: " n " new folders, each flushed into its parent"
    exit bad
  }' "$out"
