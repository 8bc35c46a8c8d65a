#!/usr/bin/env bash
# The command line of the Windows demo installer image end to end under wine64, without a
# display, in a Wine prefix of the test's own:
#
#   modes_e2e_wine.sh IMAGE DEMO LICENCE LAUNCH
#
# IMAGE is the 64-bit demo installer image (tavrix-setup.exe), DEMO and LICENCE the program and
# the licence text that it carries (tavrix-demo.exe writes tavrix.started beside itself when it
# runs), LAUNCH the test build's launch.exe.
#
# From a script, the standard streams a file, a pipe or NUL (as Wine hands a Unix program's
# descriptors to a Windows program):
#   help, /?         the usage on standard output, lines ended with CR LF, exit code 0
#   version          exit code 0
#   usage errors     --bogus and /S: the message and the usage on standard error, exit code 2
#   list, check      the carried files with their sizes, the image sound: exit code 0
#   damaged          one byte of the resource block flipped: --check and --list exit code 3
#   extract          into C:\extracted: the files byte for byte, exit code 0
#   unattended       --unattended --accept-licence: C:\Tavrix\tavrix.exe byte for byte in the
#                    prefix's drive_c, started, nothing written; with --no-start not started;
#                    without --accept-licence exit code 5 and nothing installed
#   console answers  --console with "y" CR LF on standard input: installed; "n", or no input at
#                    all: exit code 5, nothing installed
#   no console       started with no console and none to borrow (launch --detached from the
#                    script), as from the file browser: --unattended installs, --console has
#                    nobody to ask and installs nothing (exit code 5)
# In a terminal (tmux: keys sent, the screen read back), the program's console:
#   attached         started detached from every console and without standard handles (launch
#                    --detached), as a windowed program started from a command prompt: it
#                    borrows its starter's console; --console shows the image's texts with
#                    their own characters (the (R) of TAVRIX), "q" stops the pager, "y" installs
#   offer            the same start without options: no display, so the program says why and
#                    offers the console; "n": exit code 4, nothing unpacked
#   interrupted      --console in Wine's console of its own, Ctrl+C in the pager: the console's
#                    control event ends the program and its temporary files go
# After every run no temporary extraction file (~fs*) is left in the prefix's temporary folder.
#
# Programs start with the 64-bit loader /usr/lib/wine/wine64. Every wait has a time limit, and
# the prefix's programs and the terminals end on every way out. Exit status 0 when every run
# passes.
set -uo pipefail

# step, wait_for and the other helpers that the end-to-end scripts share.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -ne 4 ]; then
  echo "usage: $0 IMAGE DEMO LICENCE LAUNCH" >&2
  exit 2
fi
image=$(realpath "$1")
demo=$(realpath "$2")
licence=$(realpath "$3")
launch=$(realpath "$4")

readonly Wine=/usr/lib/wine/wine64 WineServer=/usr/lib/wine/wineserver64
readonly RunSeconds=60     # for one run of the program from a script
readonly WaitSeconds=20    # for a screen, the end of a program in a terminal
readonly MarkerSeconds=10  # for the installed program's marker file
readonly Rows=24 Columns=80
readonly Name=tavrix-setup  # the program's name in its messages: its file's, without .exe
readonly MorePrompt="Enter for more, q to stop"
readonly Question="Do you accept the licence agreement? [y/N]"
readonly Offer="Install in this terminal instead? [y/N]"
readonly Installed='c:\Tavrix\tavrix.exe'

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${terminal:-}" ]; then
    echo "--- the terminal's screen:" >&2
    screen >&2
  fi
  exit 1
}
command -v tmux >/dev/null || fail "tmux is not installed (Debian package tmux; ./check installs it)"
[ -x "$Wine" ] || fail "no $Wine (Debian package wine64; ./check installs it)"
for file in "$image" "$demo" "$licence" "$launch"; do
  [ -f "$file" ] || fail "no $file (build the win64 preset)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-modes-wine.XXXXXX") || fail "cannot make a working folder"
prefix=$work/prefix
socket=$work/tmux.socket
terminal=""

export WINEPREFIX=$prefix WINEARCH=win64 WINESERVER=$WineServer WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and Wine would ask to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# No display: the modes need none. A UTF-8 locale, so that Wine's console writes UTF-8 to the
# terminal.
unset DISPLAY WAYLAND_DISPLAY
export LANG=C.UTF-8 LC_ALL=

cleanup() {
  local status=$?
  tmux -S "$socket" kill-server 2>/dev/null
  if [ -f "$prefix/system.reg" ]; then
    "$WineServer" -k 2>/dev/null
    "$WineServer" -w 2>/dev/null
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM HUP

step "preparing a Wine prefix"
timeout 120 "$Wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
  fail "cannot make a Wine prefix: $(tail -3 "$work/wineboot.log")"
# One server for all the runs, up until the end.
"$WineServer" -p </dev/null >/dev/null 2>&1
temp_in_prefix=$(cd "$prefix" && find drive_c/users -mindepth 2 -maxdepth 2 -type d -name Temp |
  grep -v /Public/ | head -1)
[ -n "$temp_in_prefix" ] || fail "the Wine prefix has no temporary folder under drive_c/users"
tmp=$prefix/$temp_in_prefix
install_dir=$prefix/drive_c/Tavrix

temp_files() { compgen -G "$tmp/~fs*" || true; }

expect_no_temp_files() {
  local left
  left=$(temp_files)
  [ -z "$left" ] || fail "$1: temporary extraction files were left: $left"
}

expect_installed() {
  [ -f "$install_dir/tavrix.exe" ] || fail "$1: C:\\Tavrix\\tavrix.exe is missing"
  cmp -s "$install_dir/tavrix.exe" "$demo" || fail "$1: C:\\Tavrix\\tavrix.exe differs from $demo"
}

expect_started() {
  wait_for "$1: the installed program's start (its marker file)" \
    '[ -s "$install_dir/tavrix.started" ]' "$MarkerSeconds"
}

expect_not_started() {
  sleep 1
  [ ! -e "$install_dir/tavrix.started" ] || fail "$1: the installed program was started"
}

expect_nothing_installed() {
  [ ! -e "$install_dir" ] || fail "$1: C:\\Tavrix was made"
}

# Between runs: nothing of the last install stays.
forget_install() { rm -rf "$install_dir"; }

# --- From a script -------------------------------------------------------------------------

# Runs the program with standard input from INPUT (a file), output and errors to files; sets
# code, and out and err without their CRs. Every run leaves no temporary file.
#   run_script NAME INPUT PROGRAM ARGUMENTS...
run_script() {
  run_name=$1 input=$2 program=$3
  shift 3
  code=0
  timeout "$RunSeconds" "$Wine" "$program" "$@" <"$input" >"$work/$run_name.out" \
    2>"$work/$run_name.err" || code=$?
  [ "$code" -ne 124 ] || fail "$run_name: the program did not end within ${RunSeconds}s"
  out=$(tr -d '\r' <"$work/$run_name.out")
  err=$(tr -d '\r' <"$work/$run_name.err")
  expect_no_temp_files "$run_name"
}

expect_code() {
  [ "$code" -eq "$1" ] || fail "$run_name: exit code $code, not $1; it wrote: $out $err"
}

step "--help and /?: the usage on standard output"
run_script help /dev/null "$image" --help
expect_code 0
[ -z "$err" ] || fail "help: it wrote \"$err\" to standard error"
usage=$out
[[ $usage == "Usage: $Name [--console | --unattended --accept-licence] [--no-start]"* ]] ||
  fail "help: the usage begins \"$(head -1 <<<"$usage")\""
for text in "  --help, /?  " "Exit codes:"$'\n'"  0  " "  6  "; do
  [[ $usage == *"$text"* ]] || fail "help: \"$text\" is not in the usage"
done
head -1 "$work/help.out" | grep -q $'\r$' ||
  fail "help: the lines do not end with CR LF, as redirected text does on Windows"
run_script slash-question /dev/null "$image" '/?'
expect_code 0
[ "$out" = "$usage" ] || fail "/?: the text differs from --help's"

step "--version"
run_script version /dev/null "$image" --version
expect_code 0
[[ $out == "$Name (Tavrix Setup) "*$'\n'"reads installer images of format "* ]] ||
  fail "version: \"$out\""

step "usage errors: the message and the usage on standard error"
for wrong in --bogus /S; do
  run_script "usage-${wrong//[^A-Za-z]/}" /dev/null "$image" "$wrong"
  expect_code 2
  [ -z "$out" ] || fail "usage $wrong: it wrote \"$out\" to standard output"
  [ "$err" = "$Name: unknown option $wrong"$'\n'$'\n'"$usage" ] ||
    fail "usage $wrong: standard error was \"$(head -3 <<<"$err")...\""
done

step "--list and --check: the carried files, the image sound"
run_script list /dev/null "$image" --list
expect_code 0
demo_size=$(stat -c %s "$demo")
licence_size=$(stat -c %s "$licence")
[ "$(sed 1d <<<"$out" | awk '{ print $1, $2, $NF }')" = "FileSource1 FileSource1.exe $demo_size
FileSource2 FileSource2.txt $licence_size" ] || fail "list: the files are listed as \"$out\""
run_script check /dev/null "$image" --check
expect_code 0
[[ $out == "$(cat "$work/list.out" | tr -d '\r')"$'\n'"The image is sound: "* ]] ||
  fail "check: \"$out\""

step "a damaged image: --check and --list refuse it, nothing unpacked"
mkdir -p "$work/damaged"
damaged=$work/damaged/$(basename "$image")
cp "$image" "$damaged"
# The trailer, the last 40 bytes, holds the block's offset and size (64-bit little-endian) at
# 16 and 24; the flipped byte lies in the middle of the block.
size=$(stat -c %s "$damaged")
block_offset=$(od -An -t u8 --endian=little -j $((size - 24)) -N 8 "$damaged" | tr -d ' ')
block_size=$(od -An -t u8 --endian=little -j $((size - 16)) -N 8 "$damaged" | tr -d ' ')
[ "$block_size" -gt 0 ] && [ $((block_offset + block_size + 40)) -eq "$size" ] ||
  fail "the image's trailer describes no block before it (offset $block_offset, size $block_size)"
at=$((block_offset + block_size / 2))
byte=$(od -An -t u1 -j "$at" -N 1 "$damaged" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xFF)))" | dd of="$damaged" bs=1 seek="$at" conv=notrunc status=none
[ "$(cmp -l "$image" "$damaged" | wc -l)" -eq 1 ] || fail "the damaged copy differs in more than one byte"
for mode in --check --list; do
  run_script "damaged$mode" /dev/null "$damaged" "$mode"
  expect_code 3
  [ -z "$out" ] || fail "damaged $mode: it wrote \"$out\" to standard output"
  [[ $err == "$Name: "?* ]] || fail "damaged $mode: the message was \"$err\""
  [ -z "$(ls -A "$tmp")" ] || fail "damaged $mode: something was unpacked: $(ls -A "$tmp")"
done

step "--extract C:\\extracted: the files byte for byte"
run_script extract /dev/null "$image" --extract 'C:\extracted'
expect_code 0
[ "$out" = 'C:\extracted\FileSource1.exe: '"$demo_size"' bytes
C:\extracted\FileSource2.txt: '"$licence_size"' bytes' ] || fail "extract: it said \"$out\""
cmp -s "$prefix/drive_c/extracted/FileSource1.exe" "$demo" || fail "extract: the program differs"
cmp -s "$prefix/drive_c/extracted/FileSource2.txt" "$licence" || fail "extract: the licence differs"
[ "$(ls -A "$prefix/drive_c/extracted" | wc -l)" -eq 2 ] ||
  fail "extract: the folder holds $(ls -A "$prefix/drive_c/extracted")"
expect_nothing_installed extract

step "--unattended --accept-licence: installed byte for byte and started"
run_script unattended /dev/null "$image" --unattended --accept-licence
expect_code 0
[ -z "$out$err" ] || fail "unattended: it wrote \"$out$err\""
expect_installed unattended
expect_started unattended
forget_install

step "--unattended --accept-licence --no-start: installed, not started"
run_script no-start /dev/null "$image" --unattended --accept-licence --no-start
expect_code 0
expect_installed "no start"
expect_not_started "no start"
forget_install

step "--unattended without --accept-licence: refused"
run_script not-accepted /dev/null "$image" --unattended
expect_code 5
[ "$err" = "$Name: the licence agreement is not accepted without --accept-licence; nothing was installed" ] ||
  fail "not accepted: the message was \"$err\""
[ -z "$(ls -A "$tmp")" ] || fail "not accepted: something was unpacked: $(ls -A "$tmp")"
expect_nothing_installed "not accepted"

step "--console answered through standard input"
printf 'y\r\n' >"$work/yes"
run_script console-yes "$work/yes" "$image" --console
expect_code 0
[[ $out == *"$Question "$'\n'"The program was installed as $Installed." ]] ||
  fail "console, yes: it ended \"$(tail -2 <<<"$out")\""
[[ $out == *"$(grep -v '^[[:space:]]*$' "$licence" | tail -1 | tr -d '\r')"* ]] ||
  fail "console, yes: the licence's last line was not shown"
expect_installed "console, yes"
expect_started "console, yes"
forget_install
printf 'n\r\n' >"$work/no"
for answer in no /dev/null; do
  [ "$answer" = no ] && input=$work/no || input=$answer
  run_script "console-$(basename "$answer")" "$input" "$image" --console
  expect_code 5
  [[ $out == *"$Question "$'\n'"Nothing was installed." ]] ||
    fail "console, $answer: it ended \"$(tail -2 <<<"$out")\""
  expect_nothing_installed "console, $answer"
done

# Started from the file browser or a shortcut, the program has no console and none to borrow.
image_in_wine=$(windows_path "$image")
step "no console to borrow: --unattended installs, --console installs nothing"
run_script detached-unattended /dev/null "$launch" --detached "$image_in_wine" --unattended \
  --accept-licence --no-start
expect_code 0
expect_installed "no console, unattended"
expect_not_started "no console, unattended"
forget_install
run_script detached-console /dev/null "$launch" --detached "$image_in_wine" --console
expect_code 5
[ -z "$out$err" ] || fail "no console, console: \"$out$err\" was written somewhere"
expect_nothing_installed "no console, console"

# --- In a terminal -------------------------------------------------------------------------

keep_tmux_server

# Starts a command line of Wine in a terminal of Rows x Columns; its exit code lands in
# $work/NAME.status. The pane stays after the program so that its last screen can be read.
start_terminal() {
  terminal=$1
  shift
  local command="cd $(printf %q "$work") && $(printf '%q ' "$Wine" "$@")"
  command+="; echo \$? >$(printf %q "$terminal").status; sleep 600"
  tmux -S "$socket" new-session -d -s "$terminal" -x "$Columns" -y "$Rows" \
    "bash -c $(printf %q "trap true INT; $command")" || fail "cannot start tmux"
}

wait_status() {
  wait_for "the end of the program" '[ -s "$work/$terminal.status" ]'
  code=$(cat "$work/$terminal.status")
}

step "attached: --console in the console of the program that started it"
start_terminal attached "$launch" --detached "$image_in_wine" --console
wait_screen "$MorePrompt"
for text in "Tavrix Setup" "TAVRIX®" "License Agreement" "Copyright ©"; do
  on_screen "$text" || fail "attached: \"$text\" is not on the first screen"
done
[ "$(last_row)" = "$MorePrompt" ] || fail "attached: the prompt is not on the last row"
keys q
wait_screen "$Question"
on_screen "$MorePrompt" && fail "attached: the pager's prompt stayed on the screen"
keys y Enter
wait_screen "The program was installed as $Installed."
wait_status
[ "$code" -eq 0 ] || fail "attached: exit code $code, not 0"
expect_installed attached
expect_started attached
expect_no_temp_files attached
end_terminal
forget_install

step "offer: no display, the console offered in the starter's console and declined"
start_terminal offer "$launch" --detached "$image_in_wine"
wait_screen "$Offer"
on_screen "$Name: cannot create windows" || fail "offer: the line about the display is missing"
[ -z "$(ls -A "$tmp")" ] || fail "offer: something was unpacked before the answer"
keys n Enter
wait_status
[ "$code" -eq 4 ] || fail "offer: exit code $code, not 4"
expect_nothing_installed offer
expect_no_temp_files offer
end_terminal

# Wine's exit code for a program ended by Ctrl+C is not Windows' (0xC000013A); what is checked is
# that the program ends and takes its files along.
step "interrupted: Ctrl+C in the pager of a program in a console of its own"
start_terminal interrupted "$image" --console
wait_screen "$MorePrompt"
[ "$(temp_files | wc -l)" -eq 2 ] || fail "interrupted: the files are not unpacked while it runs"
keys C-c
wait_status
expect_no_temp_files interrupted
expect_nothing_installed interrupted
end_terminal

echo "All runs passed."
