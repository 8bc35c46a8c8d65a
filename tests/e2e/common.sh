# Helpers of the end-to-end scripts, sourced by them. A script defines fail (what a failure
# shows differs from script to script) and WaitSeconds; the helpers below use both.

step() { echo "-- $*"; }

# Polls a command until it succeeds; fails with the message after WaitSeconds (or $3 seconds).
wait_for() {
  local what=$1 check=$2 seconds=${3:-$WaitSeconds}
  local deadline=$((SECONDS + seconds))
  until eval "$check"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not happen within ${seconds}s"
    sleep 0.1
  done
}

# A Unix path as Wine's drive Z: names it.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# --- The setup program's window (setup_e2e.sh, setup_e2e_wine.sh): setup_pid is the program --

# Waits for the setup program to end and sets exit_code.
wait_exit() {
  local after=$1
  wait_for "the end of the setup program after $after" '! kill -0 "$setup_pid" 2>/dev/null'
  exit_code=0
  wait "$setup_pid" || exit_code=$?
  setup_pid=""
}

# The first visible window whose name is exactly $1; fails when none appears in time.
find_window() {
  local name=$1 found
  found=$(timeout "$WaitSeconds" xdotool search --sync --onlyvisible --name "^$name\$" | head -1)
  if [ -z "$found" ]; then
    kill -0 "$setup_pid" 2>/dev/null ||
      fail "the setup program ended before a window \"$name\" appeared"
    fail "no window \"$name\" appeared within ${WaitSeconds}s"
  fi
  echo "$found"
}

# --- A terminal of tmux (modes_e2e.sh, modes_e2e_wine.sh): the server's socket is $socket, the
# session of the running program $terminal ----------------------------------------------------

# The server ends with its last session, and a session started while it is ending fails; one idle
# session keeps it up between the terminals of the runs.
keep_tmux_server() {
  tmux -S "$socket" new-session -d -s keep-server "sleep 3600" || fail "cannot start tmux"
}

# Wrapped rows joined, so that a long line reads as one.
screen() { tmux -S "$socket" capture-pane -p -J -t "$terminal"; }
keys() { tmux -S "$socket" send-keys -t "$terminal" "$@" || fail "cannot send keys"; }
on_screen() { screen | grep -qF -- "$1"; }
wait_screen() {
  wanted=$1
  wait_for "\"$wanted\" on the screen" 'on_screen "$wanted"'
}
# The screen's last row that holds anything, without the blanks at its end.
last_row() { screen | grep -v '^[[:space:]]*$' | tail -1 | sed 's/[[:space:]]*$//'; }

end_terminal() {
  tmux -S "$socket" kill-session -t "$terminal" 2>/dev/null
  terminal=""
}
