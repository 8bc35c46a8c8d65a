#!/usr/bin/env bash
# Checks the programs of a Windows build.
#
#   check_programs.sh OBJDUMP MACHINE BIN GUI-PROGRAM...
#
# Every .exe in BIN must be a PE of MACHINE (i386 or x86-64, as objdump names the formats
# pei-i386 and pei-x86-64) that imports only DLLs that every Windows has: KERNEL32, USER32, GDI32,
# SHELL32, COMCTL32, ADVAPI32 and the C run-time (msvcrt, or the api-ms-win-crt set). Each
# GUI-PROGRAM (a file name in BIN) must be there and be of the Windows GUI subsystem, every other
# .exe of the console subsystem. A GUI program whose name Windows takes for an installer's (it
# holds "setup", "install", "update" or "patch"), and which would then be started only with an
# administrator's rights, must carry a manifest that asks for the rights of whoever starts it.
# Prints what it checked; exit status 1 on the first failure.
set -euo pipefail
objdump=$1 machine=$2 bin=$3
shift 3
gui=("$@")

allowed='^(kernel32|user32|gdi32|shell32|comctl32|advapi32|msvcrt|api-ms-win-crt-[a-z0-9-]+)\.dll$'
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

for name in "${gui[@]}"; do
  [ -f "$bin/$name" ] || fail "$name is missing from $bin"
done

shopt -s nullglob
programs=("$bin"/*.exe)
[ ${#programs[@]} -gt 0 ] || fail "no .exe in $bin"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  headers=$("$objdump" -p "$program") || {
    fail "$name: objdump cannot read it"
    continue
  }
  grep -q "file format pei-$machine\$" <<<"$headers" || fail "$name: not a PE of $machine"
  expected="Windows CUI"
  for g in "${gui[@]}"; do
    [ "$g" = "$name" ] && expected="Windows GUI"
  done
  subsystem=$(sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*(\(.*\))$/\1/p' <<<"$headers")
  [ "$subsystem" = "$expected" ] || fail "$name: subsystem '$subsystem', expected '$expected'"
  manifest=""
  if [ "$expected" = "Windows GUI" ] && [[ ${name,,} =~ setup|install|update|patch ]]; then
    if LC_ALL=C grep -aq 'requestedExecutionLevel level="asInvoker"' "$program"; then
      manifest=", runs as its invoker"
    else
      fail "$name: no manifest asking for the rights of whoever starts it"
    fi
  fi
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    [[ $dll =~ $allowed ]] || fail "$name imports $dll"
  done
  echo "$name: pei-$machine, $subsystem$manifest, imports $(echo $dlls)"
done
exit $failed
