# Sourced by ./run and ./check: installs the Debian packages that are missing.
#
#   ensure_packages pkg...   installs (with apt-get, as root or through sudo) each package that
#                            dpkg does not list as installed; refreshes the package lists once.

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "Missing packages: ${missing[*]}; run as root or install them first." >&2
      return 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# What every build needs: the compiler, CMake, and FLTK 1.3 with the libraries below it, whose
# -dev packages hold the static archives that the setup program is linked from; the fonts that
# the pages are drawn in.
TAVRIX_BUILD_PACKAGES=(g++ cmake make pkg-config
                       libfltk1.3-dev libx11-dev libxft-dev libxrender-dev libxcursor-dev
                       libxfixes-dev libxext-dev libxinerama-dev libxcb1-dev libxau-dev
                       libxdmcp-dev libbsd-dev libmd-dev libfontconfig-dev libfreetype-dev
                       libpng-dev libbrotli-dev zlib1g-dev libexpat1-dev
                       fonts-liberation fonts-dejavu-core)
# What the tests, the fuzz targets and the benchmarks need on top; the end-to-end test drives
# the installer in a virtual X server (xvfb), clicks it (xdotool) and takes screenshots
# (imagemagick), and drives its console mode in a terminal (tmux).
TAVRIX_TEST_PACKAGES=(libgtest-dev libgmock-dev clang libclang-rt-dev libbenchmark-dev
                      liblz4-dev liblzo2-dev liblzf-dev zlib1g-dev xvfb xdotool imagemagick
                      tmux)
# The Windows end-to-end test reads the clipboard (xclip) and shows the pages in Wine's own fonts
# (fonts-wine: "MS Sans Serif" and the fonts of the system's windows, as Windows has them).
TAVRIX_TEST_PACKAGES+=(xclip fonts-wine)
# What the Windows programs need: the mingw-w64 cross compilers (the "posix" thread model) and
# binutils for 32 and 64 bits, GoogleTest's sources to build it with them, and the 64-bit Wine
# loader that runs the 64-bit tests (wine64 alone: it recommends wine32, which this machine's
# kernel cannot run and which ensure_packages does not install).
TAVRIX_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
                         binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
                         mingw-w64-x86-64-dev mingw-w64-i686-dev googletest wine64)
