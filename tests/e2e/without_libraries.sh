#!/usr/bin/env bash
# Runs a program where no shared library can be reached: in a mount namespace of its own, /usr is
# covered by a tmpfs that holds nothing but /usr/share, so that /usr/lib and /usr/local/lib, and
# /lib and /lib64, which lead into /usr, are gone: the X, font-rendering and toolkit libraries,
# the C library and the dynamic loader. Only a static program runs there; the fonts, the X
# server's socket (/tmp/.X11-unix), /etc and the rest of the file system stay as they are.
#
#   without_libraries.sh --check        exit status 0 when a namespace can be made here, else 77
#   without_libraries.sh PROGRAM ARGS   runs the program so (it inherits the environment)
#
# Making a mount namespace needs root (or a user namespace); where neither is allowed the check
# fails with 77, which CTest reports as a skipped test.
set -euo pipefail

readonly SkipStatus=77
# Where the new /usr is put together before it covers the old one: an empty folder that every
# Debian system has (mounts made in the namespace leave no trace outside it).
readonly Staging=/mnt
# Libraries that must no longer be there once the folders are covered.
readonly Probes=(/usr/lib/x86_64-linux-gnu/libX11.so.6 /usr/lib/x86_64-linux-gnu/libfltk.so.1.3
                 /usr/lib/x86_64-linux-gnu/libfreetype.so.6 /usr/lib/x86_64-linux-gnu/libc.so.6
                 /lib64/ld-linux-x86-64.so.2)

# unshare as root, else with a user namespace that maps us to root.
unshare_command() {
  if [ "$(id -u)" -eq 0 ]; then echo "unshare -m --propagation private"; else
    echo "unshare -r -m --propagation private"; fi
}

if [ "${1:-}" = "--check" ]; then
  [ -d "$Staging" ] || exit $SkipStatus
  $(unshare_command) true 2>/dev/null || exit $SkipStatus
  exit 0
fi
[ $# -ge 1 ] || { echo "usage: $0 --check | PROGRAM ARGS..." >&2; exit 2; }

# In the new namespace: build the new /usr and cover the old one with it, in mounts that all run
# while the old /usr is still there; then make sure that the libraries are gone, using only the
# shell's built-ins, and start the program in place of the shell.
export WITHOUT_LIBRARIES_STAGING="$Staging" WITHOUT_LIBRARIES_PROBES="${Probes[*]}"
exec $(unshare_command) bash -c '
  set -e
  mount -t tmpfs -o size=64k,mode=755 tmpfs "$WITHOUT_LIBRARIES_STAGING"
  mkdir "$WITHOUT_LIBRARIES_STAGING/share"
  mount --bind /usr/share "$WITHOUT_LIBRARIES_STAGING/share"
  mount --rbind "$WITHOUT_LIBRARIES_STAGING" /usr
  for library in $WITHOUT_LIBRARIES_PROBES; do
    if [ -e "$library" ]; then
      echo "without_libraries: $library can still be reached" >&2
      exit 3
    fi
  done
  unset WITHOUT_LIBRARIES_STAGING WITHOUT_LIBRARIES_PROBES
  exec "$@"
' without_libraries "$@"
