#!/usr/bin/env bash
# The demo installer image installing without its window, end to end, each run without a
# display and in a home and a temporary folder of its own:
#
#   modes_e2e.sh IMAGE DEMO LICENCE
#
# IMAGE is the demo installer image, DEMO the program that it carries (tavrix-demo, which writes
# tavrix.started beside itself when it runs), LICENCE the licence text that it carries.
#
# From a script, as an administrator would install:
#   unattended         --unattended --accept-licence: exit code 0, DEMO installed byte for byte
#                      as $HOME/Tavrix/tavrix.exe and started, nothing written, nothing left
#   no start           the same with --no-start: installed and runnable, not started
#   not accepted       --unattended alone: exit code 5, nothing unpacked or installed
#   install fails      a read-only program in the way: exit code 6 and the window's message
# In a real terminal (tmux: keys sent, the screen read back):
#   console, accept    --console: the form's texts and the licence a screen at a time, Enter to
#                      the end, "y": installed and started, exit code 0
#   console, refuse    "q" in the pager, then "n": exit code 5, nothing installed
#   console, quit      "q" in the pager leaves the rest of the licence unshown, then "y" with
#                      --no-start: installed, not started
#   offer, accept      no options and no display: the one line, then the offer of the console;
#                      "y", "q", "y": installed
#   offer, decline     "n": exit code 4, nothing unpacked
#   interrupted        Ctrl-C in the pager: ends by SIGINT, the terminal is as it was, no
#                      temporary file is left
#
# Every wait has a time limit; the terminals go with their server on every way out. Exit status
# 0 when every run passes.
set -uo pipefail

# step, wait_for and the other helpers that the end-to-end scripts share.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -ne 3 ]; then
  echo "usage: $0 IMAGE DEMO LICENCE" >&2
  exit 2
fi
image=$(realpath "$1")
demo=$(realpath "$2")
licence=$(realpath "$3")

readonly WaitSeconds=10   # for a screen, the end of a program
readonly MarkerSeconds=5  # for the installed program's marker file
readonly Rows=24 Columns=80
readonly MorePrompt="Enter for more, q to stop"
readonly Question="Do you accept the licence agreement? [y/N]"
readonly Offer="Install in this terminal instead? [y/N]"

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${terminal:-}" ]; then
    echo "--- the terminal's screen:" >&2
    screen >&2
  fi
  exit 1
}
command -v tmux >/dev/null || fail "tmux is not installed (Debian package tmux; ./check installs it)"
[ -x "$image" ] || fail "no installer image at $image (build the target tavrix-setup)"
[ -f "$demo" ] && [ -f "$licence" ] || fail "no demo program at $demo or licence at $licence"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-modes.XXXXXX") || fail "cannot make a working folder"
# A tmux server of the test's own, whatever else runs on the machine.
socket=$work/tmux.socket
terminal=""

cleanup() {
  local status=$?
  tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM HUP

# A fresh home and temporary folder under $work/$1.
prepare() {
  run_dir=$work/$1
  home=$run_dir/home
  tmp=$run_dir/tmp
  installed=$home/Tavrix/tavrix.exe
  mkdir -p "$home" "$tmp"
}

expect_nothing_left() {
  [ -z "$(ls -A "$tmp")" ] || fail "$1: files were left in the temporary folder: $(ls -A "$tmp")"
}

expect_nothing_installed() {
  [ ! -e "$home/Tavrix" ] || fail "$1: $home/Tavrix was made"
}

expect_installed() {
  [ -f "$installed" ] || fail "$1: $installed is missing"
  cmp -s "$installed" "$demo" || fail "$1: $installed differs from $demo"
  [ -x "$installed" ] || fail "$1: $installed cannot be started"
}

expect_started() {
  wait_for "$1: the installed program's start (its marker file)" \
    '[ -s "$home/Tavrix/tavrix.started" ]' "$MarkerSeconds"
}

expect_not_started() {
  sleep 0.5
  [ ! -e "$home/Tavrix/tavrix.started" ] || fail "$1: the installed program was started"
}

# Runs the image from a script: no display, no terminal; sets code, out and err.
run_script() {
  code=0
  HOME=$home TMPDIR=$tmp env -u DISPLAY -u WAYLAND_DISPLAY "$image" "$@" \
    </dev/null >"$run_dir/out" 2>"$run_dir/err" || code=$?
  out=$(cat "$run_dir/out")
  err=$(cat "$run_dir/err")
}

# --- From a script ---------------------------------------------------------------------------

step "unattended: installed byte for byte and started"
prepare unattended
run_script --unattended --accept-licence
[ "$code" -eq 0 ] || fail "unattended: exit code $code, not 0: $err"
[ -z "$out$err" ] || fail "unattended: it wrote \"$out$err\""
expect_installed unattended
expect_started unattended
expect_nothing_left unattended

step "unattended with --no-start: installed, not started"
prepare no-start
run_script --no-start --unattended --accept-licence
[ "$code" -eq 0 ] || fail "no start: exit code $code, not 0: $err"
expect_installed "no start"
expect_not_started "no start"
expect_nothing_left "no start"

step "unattended without --accept-licence: refused"
prepare not-accepted
run_script --unattended
[ "$code" -eq 5 ] || fail "not accepted: exit code $code, not 5"
[ "$err" = "tavrix-setup: the licence agreement is not accepted without --accept-licence; nothing was installed" ] ||
  fail "not accepted: the message was \"$err\""
expect_nothing_installed "not accepted"
expect_nothing_left "not accepted"

step "unattended, a read-only program in the way: the window's message"
prepare fails
mkdir -p "$home/Tavrix"
echo "an older version" >"$installed"
chmod 444 "$installed"
run_script --unattended --accept-licence
[ "$code" -eq 6 ] || fail "install fails: exit code $code, not 6"
[ "$err" = "tavrix-setup: Cannot create file $installed." ] ||
  fail "install fails: the message was \"$err\""
[ "$(cat "$installed")" = "an older version" ] || fail "install fails: the old program changed"
expect_nothing_left "install fails"

# --- In a terminal ---------------------------------------------------------------------------

keep_tmux_server

# Starts the image in a terminal of Rows x Columns with a UTF-8 locale and no display; its exit
# code lands in $run_dir/status. The pane stays after the program so that its last screen can
# be read.
start_terminal() {
  terminal=$1
  shift
  local command
  command="cd $(printf %q "$run_dir") && HOME=$(printf %q "$home") TMPDIR=$(printf %q "$tmp")"
  command+=" LANG=C.UTF-8 LC_ALL= env -u DISPLAY -u WAYLAND_DISPLAY $(printf %q "$image")"
  command+=" $*; echo \$? >status; stty -a >stty; sleep 600"
  tmux -S "$socket" new-session -d -s "$terminal" -x "$Columns" -y "$Rows" \
    "bash -c $(printf %q "trap true INT; $command")" || fail "cannot start tmux"
}

# Waits for the program's end; sets code.
wait_status() {
  wait_for "the end of the setup program" '[ -s "$run_dir/status" ]'
  code=$(cat "$run_dir/status")
}

# The licence's last line, as far as it fits on a row.
last_licence_line=$(grep -v '^[[:space:]]*$' "$licence" | tail -1 | tr -d '\r' | cut -c1-60)

step "console, accept: the whole licence a screen at a time, then y"
prepare console-accept
start_terminal console-accept --console
wait_screen "$MorePrompt"
first=$(screen)
for text in "Tavrix Setup" "TAVRIX®" "Version" "License Agreement"; do
  grep -qF -- "$text" <<<"$first" || fail "console: \"$text\" is not on the first screen"
done
[ "$(last_row)" = "$MorePrompt" ] || fail "console: the prompt is not on the last row: $(last_row)"
[ "$(screen | wc -l)" -eq "$Rows" ] || fail "console: the screen is not $Rows rows"
screens=1
while ! on_screen "$Question"; do
  [ "$screens" -lt 100 ] || fail "console: no question after 100 screens"
  before=$(screen)
  keys Enter
  wait_for "the next screen" '[ "$(screen)" != "$before" ]'
  screens=$((screens + 1))
done
[ "$screens" -gt 2 ] || fail "console: the licence took $screens screens, not more than 2"
on_screen "$last_licence_line" || fail "console: the licence's last line is not on the last screen"
[ -z "$(ls -A "$home")" ] || fail "console: something was installed before the answer"
keys y Enter
wait_screen "The program was installed as $installed."
wait_status
[ "$code" -eq 0 ] || fail "console, accept: exit code $code, not 0"
expect_installed "console, accept"
expect_started "console, accept"
expect_nothing_left "console, accept"
end_terminal

step "console, refuse: q, then n"
prepare console-refuse
start_terminal console-refuse --console
wait_screen "$MorePrompt"
keys q
wait_screen "$Question"
keys n Enter
wait_screen "Nothing was installed."
wait_status
[ "$code" -eq 5 ] || fail "console, refuse: exit code $code, not 5"
expect_nothing_installed "console, refuse"
expect_nothing_left "console, refuse"
end_terminal

step "console, quit the pager: the rest is not shown; y with --no-start"
prepare console-quit
start_terminal console-quit --console --no-start
wait_screen "$MorePrompt"
keys q
wait_screen "$Question"
on_screen "$MorePrompt" && fail "console, quit: the pager's prompt stayed on the screen"
on_screen "$last_licence_line" && fail "console, quit: the rest of the licence was shown"
[ "$(last_row)" = "$Question" ] || fail "console, quit: the question is not on the last row"
keys y Enter
wait_status
[ "$code" -eq 0 ] || fail "console, quit: exit code $code, not 0"
expect_installed "console, quit"
expect_not_started "console, quit"
expect_nothing_left "console, quit"
end_terminal

step "no display but a terminal: the offer, accepted"
prepare offer-accept
start_terminal offer-accept
wait_screen "$Offer"
on_screen "tavrix-setup: cannot open display: DISPLAY is not set" ||
  fail "offer: the line about the display is missing"
[ -z "$(ls -A "$tmp")" ] || fail "offer: something was unpacked before the answer"
keys y Enter
wait_screen "$MorePrompt"
keys q
wait_screen "$Question"
keys y Enter
wait_status
[ "$code" -eq 0 ] || fail "offer, accept: exit code $code, not 0"
expect_installed "offer, accept"
expect_nothing_left "offer, accept"
end_terminal

step "no display but a terminal: the offer, declined"
prepare offer-decline
start_terminal offer-decline
wait_screen "$Offer"
keys n Enter
wait_status
[ "$code" -eq 4 ] || fail "offer, decline: exit code $code, not 4"
expect_nothing_installed "offer, decline"
expect_nothing_left "offer, decline"
end_terminal

step "interrupted: Ctrl-C in the pager"
prepare interrupted
start_terminal interrupted --console
wait_screen "$MorePrompt"
[ "$(ls -A "$tmp" | wc -l)" -eq 2 ] || fail "interrupted: the files are not unpacked while it runs"
keys C-c
wait_status
[ "$code" -eq 130 ] || fail "interrupted: exit code $code, not 130 (SIGINT)"
wait_for "the terminal's settings" '[ -s "$run_dir/stty" ]'
grep -qwE -- '-icanon|-echo' "$run_dir/stty" &&
  fail "interrupted: the terminal was left without line editing or echo: $(cat "$run_dir/stty")"
expect_nothing_installed "interrupted"
expect_nothing_left "interrupted"
end_terminal

echo "All runs passed."
