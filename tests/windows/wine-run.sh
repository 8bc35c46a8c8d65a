#!/usr/bin/env bash
# Runs a program of the 64-bit Windows build under wine64: the emulator through which CTest
# starts every Windows test program.
#
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
#
# PREFIX is the Wine prefix to use (the build tree's own); the first run creates it, which takes
# about ten seconds, under a lock so that tests started at once wait for one another. A
# wineserver stays up for a while after the last program ends, so that the next test does not
# start one again (a start of Wine takes seconds otherwise). The 64-bit loader is started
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
    "$loader" wineboot --init >/dev/null 2>&1 || true
    "$server" -w
  fi
) 9>"$prefix.lock"

# Kept for a minute after the last program; a server that is running already stays as it is.
"$server" -p60 2>/dev/null || true

exec "$loader" "$@"
