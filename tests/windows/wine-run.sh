#!/usr/bin/env bash
# Runs a program of the 64-bit Windows build under wine64: the emulator through which CTest
# starts every Windows test program.
#
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
#
# PREFIX is the Wine prefix to use (the build tree's own); the first run creates it, which takes
# about ten seconds, under a lock so that tests started at once wait for one another. A
# wineserver stays up for a minute after the last program ends, so that the next test does not
# start Wine again (which takes a second or more). The 64-bit loader is started
# directly: Debian's wine wrapper would take the 32-bit one if wine32 were installed, and this
# machine's kernel runs no 32-bit code. No display is needed for console programs.
set -euo pipefail
prefix=$1
shift

loader=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and Wine would ask to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINESERVER=$server

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$loader" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    "$server" -w 9>&-
  fi
  # A server kept for a minute after the last program, started (and warmed) by the first of the
  # tests that run at once. Wine's own background programs (services, the desktop) start with
  # the first program of a server and would inherit that program's output, which CTest reads to
  # its end: a first program with its output elsewhere starts them. (None of them may keep the
  # lock's descriptor either.)
  if "$server" -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "$loader" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix.lock"

exec "$loader" "$@"
