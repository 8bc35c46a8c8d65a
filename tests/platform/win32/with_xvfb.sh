#!/usr/bin/env bash
# Runs a command with a virtual X server of its own (Xvfb) as its display, for the Windows tests
# that show windows under Wine; the server goes when the command ends.
#
#   with_xvfb.sh COMMAND [ARGUMENTS...]
set -uo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb ended: $(tail -3 "$work/xvfb.log")" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -1 "$work/display")" "$@"
