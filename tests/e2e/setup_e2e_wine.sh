#!/usr/bin/env bash
# The Windows demo installer image end to end under wine64: the real program, each run in a Wine
# prefix and a virtual X server (Xvfb) of its own, clicked and typed at with xdotool the way a
# person would, and its pages checked on screenshots.
#
#   setup_e2e_wine.sh IMAGE DEMO LICENCE SHOTS
#
# IMAGE is the 64-bit demo installer image (tavrix-setup.exe), DEMO and LICENCE the program and
# the licence text that it carries (tavrix-demo.exe writes tavrix.started beside itself when it
# runs), SHOTS a folder for the screenshots. The runs:
#
#   install   "Setup", then "Accept", with the mouse: exit code 0, C:\Tavrix\tavrix.exe in the
#             prefix's drive_c is the program unchanged and has been started, no temporary
#             extraction file is left; the pages are checked on their screenshots (the frame and
#             its title, the emblem, the turned slogan, the link), and so is the window
#   keyboard  Tab from "Setup" to "Exit" and Space: exit code 0, nothing installed, no temporary
#             file left; run with a colour scheme of the prefix's own, which the pages follow
#   reject    the link's context menu "Copy" puts its text on the clipboard; Enter on the
#             focused "Setup"; in the memo a line is selected and copied, while keys that would
#             change the text change nothing; Tab twice to "Reject" and Space: exit code 0,
#             nothing installed
#   session   the session ends under the running program (wineboot --end-session, which ends the
#             process after telling it): the temporary files go all the same
#   damaged   one byte of the appended resource block flipped: the program's message box and no
#             window, dismissed with Return; exit code 3 and nothing unpacked
#
# The prefixes are copies of one made at the start with the classic Windows colour scheme and
# with Wine's own fonts where Wine finds them (its "MS Sans Serif" and "Tahoma"; Debian keeps
# them in a folder that its Wine does not search). Wine draws the windows' frames itself (no
# window manager runs here), so screenshots show the whole window as Windows would.
#
# Programs start with the 64-bit loader /usr/lib/wine/wine64 (the "wine" wrapper would pick a
# 32-bit loader where one is installed). Every wait has a time limit, and programs, Wine servers
# and X servers are ended on every way out. Exit status 0 when every run passes.
set -uo pipefail

# step, wait_for and the other helpers that the end-to-end scripts share.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -ne 4 ]; then
  echo "usage: $0 IMAGE DEMO LICENCE SHOTS" >&2
  exit 2
fi
image=$(realpath "$1")
demo=$(realpath "$2")
licence=$(realpath "$3")
shots=$4

readonly Wine=/usr/lib/wine/wine64 WineServer=/usr/lib/wine/wineserver
readonly WaitSeconds=20     # for a window, a page, the end of a program
readonly MarkerSeconds=10   # for the installed program's marker file
readonly BadImageExit=3     # the setup program's exit code for a damaged image
# The client area as the form describes it, and the places of its buttons (centres, in it).
readonly FormWidth=401 FormHeight=245
readonly SetupAt=(269 220) AcceptAt=(269 220)
# The link's caption: the home-page address of the demo form.
readonly LinkText=http://www.example.com/
# The classic scheme's colours as the pages show them.
readonly PageGrey=C0C0C0 Shadow=808080 Highlight=FFFFFF MemoWhite=FFFFFF TextBlack=000000
readonly Navy=000080 Blue=0000FF Maroon=800000 Lime=00FF00 Aqua=00FFFF
# The button face of the scheme that the keyboard run gives its prefix.
readonly OtherFace=D4D0C8 OtherFaceRgb="212 208 200"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in Xvfb xdotool import convert xclip; do
  command -v "$tool" >/dev/null ||
    fail "$tool is not installed (Debian packages xvfb, xdotool, imagemagick and xclip)"
done
[ -x "$Wine" ] || fail "no $Wine (Debian package wine64; ./check installs it)"
[ -f "$image" ] || fail "no installer image at $image (build the target tavrix-setup)"
[ -f "$demo" ] || fail "no demo program at $demo"
[ -f "$licence" ] || fail "no licence text at $licence"
mkdir -p "$shots" || fail "cannot make $shots"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-e2e-wine.XXXXXX") || fail "cannot make a working folder"
template=$work/template
prefix="" xvfb_pid="" setup_pid="" run_dir=""

# The Wine server of a prefix ends with the prefix's programs; -k ends them first.
end_wine() {
  [ -n "$1" ] && [ -d "$1" ] || return 0
  WINEPREFIX=$1 "$WineServer" -k 2>/dev/null
  WINEPREFIX=$1 "$WineServer" -w 2>/dev/null
}

end_run() {
  if [ -n "$setup_pid" ] && kill -0 "$setup_pid" 2>/dev/null; then
    kill -KILL "$setup_pid" 2>/dev/null
    wait "$setup_pid" 2>/dev/null
  fi
  setup_pid=""
  end_wine "$prefix"
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  xvfb_pid=""
}

cleanup() {
  local status=$?
  end_run
  end_wine "$template"
  if [ "$status" -ne 0 ] && [ -n "$run_dir" ] && [ -s "$run_dir/setup.log" ]; then
    echo "--- output of the setup program:" >&2
    tail -30 "$run_dir/setup.log" >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM HUP

# --- The prefix that every run copies ----------------------------------------------------------

step "preparing a Wine prefix"
cat >"$work/prefix.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Decorated"="N"

[HKEY_CURRENT_USER\\Control Panel\\Colors]
"ActiveBorder"="192 192 192"
"ActiveTitle"="0 0 128"
"AppWorkSpace"="128 128 128"
"Background"="0 128 128"
"ButtonAlternateFace"="192 192 192"
"ButtonDkShadow"="0 0 0"
"ButtonFace"="192 192 192"
"ButtonHilight"="255 255 255"
"ButtonLight"="223 223 223"
"ButtonShadow"="128 128 128"
"ButtonText"="0 0 0"
"GradientActiveTitle"="16 132 208"
"GradientInactiveTitle"="192 192 192"
"GrayText"="128 128 128"
"Hilight"="0 0 128"
"HilightText"="255 255 255"
"HotTrackingColor"="0 0 255"
"InactiveBorder"="192 192 192"
"InactiveTitle"="128 128 128"
"InactiveTitleText"="192 192 192"
"InfoText"="0 0 0"
"InfoWindow"="255 255 225"
"Menu"="192 192 192"
"MenuBar"="192 192 192"
"MenuHilight"="0 0 128"
"MenuText"="0 0 0"
"Scrollbar"="192 192 192"
"TitleText"="255 255 255"
"Window"="255 255 255"
"WindowFrame"="0 0 0"
"WindowText"="0 0 0"
EOF
# No display while the prefix is made: nothing is shown. Mono and Gecko are not asked for.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
(
  export WINEPREFIX=$template
  unset DISPLAY
  timeout 120 "$Wine" wineboot --init >"$work/wineboot.log" 2>&1 &&
    timeout 60 "$Wine" regedit /S "$(windows_path "$work/prefix.reg")" >>"$work/wineboot.log" 2>&1
) || fail "cannot make a Wine prefix: $(tail -3 "$work/wineboot.log")"
end_wine "$template"
if [ -d /usr/share/wine/fonts ]; then
  cp /usr/share/wine/fonts/* "$template/drive_c/windows/Fonts/" 2>/dev/null
fi
# The user's temporary folder, as the prefix has it (C:\users\NAME\Temp).
temp_in_prefix=$(cd "$template" && find drive_c/users -mindepth 2 -maxdepth 2 -type d -name Temp |
  grep -v /Public/ | head -1)
[ -n "$temp_in_prefix" ] || fail "the Wine prefix has no temporary folder under drive_c/users"

# --- Helpers for one run -----------------------------------------------------------------------

# A run's prefix: a copy of the template, the system's files linked rather than copied (nothing
# writes them).
copy_prefix() {
  local target=$1 entry
  mkdir -p "$target/drive_c"
  for entry in "$template"/* "$template"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    [ "$(basename "$entry")" = drive_c ] || cp -a "$entry" "$target/"
  done
  for entry in "$template/drive_c"/*; do
    if [ "$(basename "$entry")" = windows ]; then
      cp -al "$entry" "$target/drive_c/"
    else
      cp -a "$entry" "$target/drive_c/"
    fi
  done
}

# Starts a run: its prefix and its X server; then, with start_setup, the program.
begin_run() {
  local name=$1
  run_dir=$work/$name
  prefix=$run_dir/prefix
  mkdir -p "$run_dir"
  copy_prefix "$prefix" || fail "cannot copy the Wine prefix"
  tmp=$prefix/$temp_in_prefix
  install_dir=$prefix/drive_c/Tavrix
  # Xvfb picks a free display itself and writes its number to fd 3 once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$run_dir/display" \
    2>"$run_dir/xvfb.log" &
  xvfb_pid=$!
  wait_for "the X server start" \
    '[ -s "$run_dir/display" ] || { kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(tail -3 "$run_dir/xvfb.log")"; false; }'
  export DISPLAY=":$(head -1 "$run_dir/display")"
}

start_setup() {
  WINEPREFIX=$prefix "$Wine" "$1" >"$run_dir/setup.log" 2>&1 &
  setup_pid=$!
}

# Where the client area lies in the window that Wine framed: the frame is as wide on the left,
# the right and the bottom; the caption adds to the top. Sets left and top; fails when the
# window's size leaves no such frame around a client area of the form's size.
measure_frame() {
  local window=$1 WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  left=$(((WIDTH - FormWidth) / 2))
  top=$((HEIGHT - FormHeight - left))
  [ "$left" -ge 1 ] && [ $((WIDTH - FormWidth)) -eq $((2 * left)) ] && [ "$top" -gt "$left" ] ||
    fail "a window of ${WIDTH}x${HEIGHT} cannot hold a client area of ${FormWidth}x${FormHeight} in a frame"
}

# A screenshot of the window, $run_dir/NAME.png, and its client area's pixels as text in
# $run_dir/NAME.txt, one "x y RRGGBB" line each. The helpers below take the NAME.
shoot() {
  local window=$1 name=$2
  import -window "$window" "$run_dir/$name.png" || fail "cannot take a screenshot"
  convert "$run_dir/$name.png" -crop "${FormWidth}x${FormHeight}+${left}+${top}" +repage \
    -alpha off -depth 8 txt:- 2>/dev/null |
    sed -n 's/^\([0-9]*\),\([0-9]*\):.*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p' >"$run_dir/$name.txt"
}

# The colour RRGGBB of client pixel (x, y) of a shot.
pixel() { awk -v x="$2" -v y="$3" '$1 == x && $2 == y { print $3; exit }' "$run_dir/$1.txt"; }
# How many pixels of the region (x y width height) have the colour.
count() {
  awk -v x="$2" -v y="$3" -v w="$4" -v h="$5" -v c="$6" \
    '$1 >= x && $1 < x + w && $2 >= y && $2 < y + h && $3 == c { n++ } END { print n + 0 }' \
    "$run_dir/$1.txt"
}
# The topmost row of the region that holds the colour, or -1.
top_row() {
  awk -v x="$2" -v y="$3" -v w="$4" -v h="$5" -v c="$6" 'BEGIN { top = -1 }
    $1 >= x && $1 < x + w && $2 >= y && $2 < y + h && $3 == c && (top < 0 || $2 < top) { top = $2 }
    END { print top }' "$run_dir/$1.txt"
}
# The leftmost and rightmost columns of the region that hold the colour ("-1 -1" for none).
columns() {
  awk -v x="$2" -v y="$3" -v w="$4" -v h="$5" -v c="$6" 'BEGIN { l = -1; r = -1 }
    $1 >= x && $1 < x + w && $2 >= y && $2 < y + h && $3 == c {
      if (l < 0 || $1 < l) l = $1; if ($1 > r) r = $1 }
    END { print l, r }' "$run_dir/$1.txt"
}
# The colours of the region, sorted, one line.
colours() {
  awk -v x="$2" -v y="$3" -v w="$4" -v h="$5" \
    '$1 >= x && $1 < x + w && $2 >= y && $2 < y + h { print $3 }' "$run_dir/$1.txt" | sort -u |
    tr '\n' ' '
}
expect_pixel() {
  local shot=$1 x=$2 y=$3 want=$4 what=$5 got
  got=$(pixel "$shot" "$x" "$y")
  [ "$got" = "$want" ] || fail "$what: pixel ($x, $y) is #$got, not #$want"
}

# Waits until the window shows the first page painted: mostly page grey, black text in "Exit".
wait_painted() {
  local window=$1 grey=${2:-$PageGrey}
  wait_for "the painting of the first page" \
    'shoot "$window" probe &&
     [ "$(count probe 0 0 "$FormWidth" "$FormHeight" "$grey")" -gt $((FormWidth * FormHeight / 2)) ] &&
     [ "$(count probe 312 208 75 25 "$TextBlack")" -gt 0 ]'
}

# Clicks at a client point of the window, after checking that the pointer got there.
click_at() {
  local window=$1 x=$2 y=$3 button=${4:-1}
  xdotool mousemove --window "$window" $((left + x)) $((top + y)) || fail "cannot move the pointer"
  local X Y WINDOW SCREEN WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local wantX=$((X + left + x)) wantY=$((Y + top + y))
  eval "$(xdotool getmouselocation --shell)"
  [ "$X" -eq "$wantX" ] && [ "$Y" -eq "$wantY" ] ||
    fail "the pointer is at $X,$Y instead of $wantX,$wantY"
  xdotool click "$button" || fail "cannot click"
}

# Keys go to the window that has the focus; the window takes it as a click on it would give it.
type_keys() {
  local window=$1
  shift
  timeout "$WaitSeconds" xdotool windowfocus --sync "$window" || fail "cannot focus the window"
  xdotool key --delay 150 "$@" || fail "cannot press $*"
}

temp_files() { compgen -G "$tmp/~fs*" || true; }

expect_no_temp_files() {
  local left_over
  left_over=$(temp_files)
  [ -z "$left_over" ] || fail "temporary extraction files were left: $left_over"
}

# Both files are unpacked while the window is up; checking this makes "none left" meaningful.
expect_unpacked_files() {
  local n
  n=$(temp_files | wc -l)
  [ "$n" -eq 2 ] || fail "$n temporary extraction files while the window is up, not 2"
}

expect_nothing_installed() {
  [ ! -e "$install_dir" ] || fail "$1: $install_dir was made"
}

# --- The pages, on their screenshots ------------------------------------------------------------

check_splash_page() {
  local shot=$1
  # The etched frame's top edge runs along rows 8 (shadow) and 9 (highlight) ...
  for x in 20 150 270; do
    expect_pixel "$shot" "$x" 8 "$Shadow" "the frame's top edge"
    expect_pixel "$shot" "$x" 9 "$Highlight" "the frame's top edge"
  done
  # ... broken where the edition label stands from column 280, its blanks widening the break,
  # and closed again right of it, up to the frame's corner at 391.
  expect_pixel "$shot" 281 8 "$PageGrey" "the break of the frame for the edition label"
  expect_pixel "$shot" 281 9 "$PageGrey" "the break of the frame for the edition label"
  local resumes=-1 x
  for ((x = 282; x < 392; ++x)); do
    if [ "$(pixel "$shot" "$x" 8)" = "$Shadow" ]; then
      resumes=$x
      break
    fi
  done
  [ "$resumes" -gt 300 ] || fail "the frame's title break ends at column $resumes, not past 300"
  for x in $((resumes + 1)) 385; do
    expect_pixel "$shot" "$x" 8 "$Shadow" "the frame's top edge right of the edition label"
    expect_pixel "$shot" "$x" 9 "$Highlight" "the frame's top edge right of the edition label"
  done
  [ "$(count "$shot" 280 0 $((resumes - 280)) 12 800080)" -gt 20 ] ||
    fail "the edition label's purple text is not in the frame's break"

  # The emblem, unscaled in the middle of its 65 x 57 box at (16, 16): 7 right and 6 down, its
  # aqua background not drawn.
  [ "$(count "$shot" 16 16 65 57 "$Aqua")" -eq 0 ] || fail "the emblem's aqua pixels are drawn"
  expect_pixel "$shot" $((16 + 7 + 24)) $((16 + 6 + 15)) "$Blue" "the emblem's sea"
  expect_pixel "$shot" $((16 + 7 + 20)) $((16 + 6 + 6)) "$Lime" "the emblem's land"
  expect_pixel "$shot" $((16 + 7 + 18)) $((16 + 6 + 6)) "$Highlight" "the emblem's shine"
  expect_pixel "$shot" $((16 + 7 + 12)) $((16 + 6 + 41)) "$Navy" "the emblem's foot"
  expect_pixel "$shot" $((16 + 7 + 12)) $((16 + 6 + 42)) "$PageGrey" "the page below the emblem"
  [ "$(count "$shot" 16 16 7 57 "$Navy")" -eq 0 ] || fail "the emblem strays left of its place"
  [ "$(count "$shot" 16 16 65 6 "$Navy")" -eq 0 ] || fail "the emblem strays above its place"

  # The slogan, maroon, turned 3 degrees counterclockwise: its end stands higher than its start.
  local ends first_col last_col start_top end_top
  ends=$(columns "$shot" 120 40 270 60 "$Maroon")
  read -r first_col last_col <<<"$ends"
  [ "$first_col" -ge 0 ] && [ $((last_col - first_col)) -gt 120 ] ||
    fail "no slogan of some width in maroon (columns $ends)"
  start_top=$(top_row "$shot" "$first_col" 40 40 60 "$Maroon")
  end_top=$(top_row "$shot" $((last_col - 39)) 40 40 60 "$Maroon")
  [ $((start_top - end_top)) -ge 6 ] ||
    fail "the slogan is not turned: its start's top row is $start_top, its end's $end_top"
  # The title, navy and level: its capitals start on one row from end to end.
  local title_start title_next
  title_start=$(top_row "$shot" 144 20 22 30 "$Navy")
  title_next=$(top_row "$shot" 166 20 22 30 "$Navy")
  [ "$title_start" -ge 0 ] && [ "$title_next" -ge 0 ] ||
    fail "no navy title at (144, 24)"
  [ $((title_start - title_next)) -le 1 ] && [ $((title_next - title_start)) -le 1 ] ||
    fail "the title is not level (top rows $title_start and $title_next)"
  # Raised lettering, crisp: the title's box holds its face and its two layers on the page.
  local title_colours
  title_colours=$(colours "$shot" 144 24 90 21)
  [ "$title_colours" = "$(printf '%s\n' "$Navy" "$Shadow" "$PageGrey" "$Highlight" | sort -u |
    tr '\n' ' ')" ] ||
    fail "the title's box holds other colours than its lettering's and the page's: $title_colours"

  echo "   frame broken from column 280 to $resumes; slogan from column $first_col (top row" \
    "$start_top) to $last_col (top row $end_top); title's top rows $title_start, $title_next"
  # The link: navy (its form's colour, not the link colour of its class), not underlined.
  [ "$(count "$shot" 240 88 150 14 "$Navy")" -gt 20 ] || fail "the link is not navy"
  [ "$(count "$shot" 240 88 150 14 "$Blue")" -eq 0 ] || fail "the link is drawn in blue"
  local y
  for ((y = 88; y < 102; ++y)); do
    [ "$(count "$shot" 240 "$y" 150 1 "$Navy")" -lt 75 ] || fail "the link is underlined (row $y)"
  done
}

check_licence_page() {
  local shot=$1
  [ "$(count "$shot" 8 8 310 19 "$Navy")" -gt 50 ] || fail "no navy heading on the licence page"
  [ "$(count "$shot" 8 8 310 19 "$Highlight")" -gt 20 ] || fail "the heading is not raised"
  [ "$(count "$shot" 8 216 201 14 "$TextBlack")" -gt 30 ] || fail "no rights notice"
  [ "$(count "$shot" 20 40 300 150 "$MemoWhite")" -gt $((300 * 150 / 2)) ] ||
    fail "the memo is not white"
  [ "$(count "$shot" 20 40 300 150 "$TextBlack")" -gt 200 ] || fail "the memo shows no licence"
}

# --- install: "Setup", then "Accept" -----------------------------------------------------------

step "install: Setup, then Accept, with the mouse"
begin_run install
start_setup "$image"
window=$(find_window "Tavrix Setup") || exit 1
measure_frame "$window"
wait_painted "$window"
expect_unpacked_files
shoot "$window" splash
cp "$run_dir/splash.png" "$shots/" || fail "cannot keep the screenshot"
check_splash_page splash
click_at "$window" "${SetupAt[@]}"
wait_for "the licence page" \
  'shoot "$window" licence && [ "$(count licence 20 40 300 150 "$MemoWhite")" -gt $((300 * 150 / 2)) ]'
cp "$run_dir/licence.png" "$shots/" || fail "cannot keep the screenshot"
check_licence_page licence
click_at "$window" "${AcceptAt[@]}"
wait_exit '"Accept"'
[ "$exit_code" -eq 0 ] || fail "install: exit code $exit_code, not 0"
installed=$install_dir/tavrix.exe
[ -f "$installed" ] || fail "install: C:\\Tavrix\\tavrix.exe is missing"
cmp -s "$installed" "$demo" || fail "install: C:\\Tavrix\\tavrix.exe differs from $demo"
wait_for "the installed program's start (its marker file)" \
  '[ -s "$install_dir/tavrix.started" ]' "$MarkerSeconds"
expect_no_temp_files
end_run

# --- keyboard: Tab to "Exit" and Space, in a colour scheme of the prefix's own -----------------

step "keyboard: Tab to Exit, Space; the pages in the prefix's own colours"
begin_run keyboard
sed -i "s/^\"ButtonFace\"=\"192 192 192\"/\"ButtonFace\"=\"$OtherFaceRgb\"/" "$prefix/user.reg"
grep -q "^\"ButtonFace\"=\"$OtherFaceRgb\"" "$prefix/user.reg" ||
  fail "cannot give the prefix another button face"
start_setup "$image"
window=$(find_window "Tavrix Setup") || exit 1
measure_frame "$window"
wait_painted "$window" "$OtherFace"
expect_unpacked_files
# The button takes the system's face too.
[ "$(count probe 236 212 60 6 "$OtherFace")" -gt 200 ] ||
  fail "the Setup button does not have the system's face"
type_keys "$window" Tab space
wait_exit "Tab and Space"
[ "$exit_code" -eq 0 ] || fail "keyboard: exit code $exit_code, not 0"
expect_nothing_installed keyboard
expect_no_temp_files
end_run

# --- reject: the link's "Copy", then Enter on "Setup", Tab twice to "Reject", Space ------------

step "reject: the link's Copy, Enter on Setup, the read-only memo, Tab twice to Reject, Space"
begin_run reject
start_setup "$image"
window=$(find_window "Tavrix Setup") || exit 1
measure_frame "$window"
wait_painted "$window"
# The context menu comes up at a right click on the link, a window of the program's beside the
# form; its only item is chosen with the keys.
program_class=$(basename "$image" .exe)
click_at "$window" 260 94 3
wait_for "the link's context menu" \
  '[ "$(xdotool search --onlyvisible --class "$program_class" | wc -l)" -ge 2 ]'
type_keys "$window" Down Return
wait_for "the link's text on the clipboard" \
  '[ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$LinkText" ]'
type_keys "$window" Return
wait_for "the licence page" \
  'shoot "$window" licence && [ "$(count licence 20 40 300 150 "$MemoWhite")" -gt $((300 * 150 / 2)) ]'
# The focus went to the memo with the page: its first line can be selected and copied ...
first_line=$(head -1 "$licence" | tr -d '\r')
type_keys "$window" ctrl+Home shift+End ctrl+c
wait_for "the licence's first line on the clipboard" \
  '[ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$first_line" ]'
# ... but typing over the selection, deleting and pasting change nothing: copied again, the line
# is the same.
type_keys "$window" x Delete BackSpace Return ctrl+v
echo -n "gone" | timeout 5 xclip -selection clipboard || fail "cannot set the clipboard"
type_keys "$window" ctrl+Home shift+End ctrl+c
wait_for "the unchanged first line on the clipboard" \
  '[ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$first_line" ]'
type_keys "$window" Tab Tab space
wait_exit "Reject"
[ "$exit_code" -eq 0 ] || fail "reject: exit code $exit_code, not 0"
expect_nothing_installed reject
expect_no_temp_files
end_run

# --- session: the session ends under the running program ---------------------------------------

step "session: the session ends while the program runs"
begin_run session
start_setup "$image"
window=$(find_window "Tavrix Setup") || exit 1
wait_for "the unpacked files" '[ "$(temp_files | wc -l)" -eq 2 ]'
WINEPREFIX=$prefix timeout "$WaitSeconds" "$Wine" wineboot --end-session >"$run_dir/end.log" 2>&1 ||
  fail "wineboot --end-session failed: $(tail -3 "$run_dir/end.log")"
wait_exit "the end of the session"
expect_nothing_installed session
expect_no_temp_files
end_run

# --- damaged: one byte of the resource block flipped -------------------------------------------

step "damaged image: a message box, dismissed with Return"
begin_run damaged
# Same file name, so that the box's caption (the program's name) is the usual one.
mkdir -p "$run_dir/image"
damaged=$run_dir/image/$(basename "$image")
cp "$image" "$damaged"
# The trailer, the last 40 bytes, holds the block's offset and size (64-bit little-endian) at
# 16 and 24; the flipped byte lies in the middle of the block.
size=$(stat -c %s "$damaged")
block_offset=$(od -An -t u8 --endian=little -j $((size - 24)) -N 8 "$damaged" | tr -d ' ')
block_size=$(od -An -t u8 --endian=little -j $((size - 16)) -N 8 "$damaged" | tr -d ' ')
[ "$block_size" -gt 0 ] && [ $((block_offset + block_size + 40)) -eq "$size" ] ||
  fail "the image's trailer does not describe a block before it (offset $block_offset, size $block_size)"
at=$((block_offset + block_size / 2))
byte=$(od -An -t u1 -j "$at" -N 1 "$damaged" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xFF)))" |
  dd of="$damaged" bs=1 seek="$at" conv=notrunc status=none
[ "$(cmp -l "$image" "$damaged" | wc -l)" -eq 1 ] || fail "the damaged copy differs in more than one byte"

start_setup "$damaged"
# The box's caption is the program's title: its file name up to the first point.
title=$(basename "$image")
title=${title%%.*}
box=$(find_window "$title") || exit 1
[ -z "$(xdotool search --onlyvisible --name '^Tavrix Setup$')" ] ||
  fail "damaged image: the main window was shown"
sleep 1
import -window "$box" "$shots/damaged-image.png" || fail "cannot take a screenshot"
kill -0 "$setup_pid" 2>/dev/null || fail "damaged image: the program ended without waiting for OK"
type_keys "$box" Return
wait_exit "Return in the message box"
[ "$exit_code" -eq "$BadImageExit" ] ||
  fail "damaged image: exit code $exit_code, not $BadImageExit"
[ -z "$(ls -A "$tmp")" ] || fail "damaged image: something was unpacked: $(ls -A "$tmp")"
expect_nothing_installed "damaged image"
end_run

echo "All runs passed; screenshots in $shots"
