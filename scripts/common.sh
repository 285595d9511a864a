# Shared by the project's scripts: where the build lives and how to reach it.
# shellcheck shell=bash
set -euo pipefail

VORLASK_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Build trees stay out of the checkout; one per checkout.
VORLASK_BUILD=${VORLASK_BUILD:-/tmp/vorlask-build-$(printf '%s' "$VORLASK_SRC" | md5sum | cut -c1-8)}

# Installs the listed Debian packages that are missing, quietly.
install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# The packages of a list file, without comments and blank lines.
packages_of() {
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$1"
}

install_deps() {
  # shellcheck disable=SC2046
  install_packages $(packages_of "$VORLASK_SRC/scripts/packages.txt")
}

# cmake --build with its arguments, showing only what needs reading: no
# progress lines, no "no work to do".
quiet_build() {
  cmake --build "$@" | { grep -v -e '^\[' -e '^ninja: no work to do' || true; }
}

# Configures and builds the release tree.
build() {
  if [[ ! -f "$VORLASK_BUILD/build.ninja" ]]; then
    cmake -S "$VORLASK_SRC" -B "$VORLASK_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLASK_WERROR=ON >/dev/null
  fi
  quiet_build "$VORLASK_BUILD" -j2
}

# The Windows build's packages. wine32 comes from the i386 architecture,
# which dpkg is told about first.
install_windows_deps() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture (for wine32)"
    dpkg --add-architecture i386
  fi
  # shellcheck disable=SC2046
  install_packages $(packages_of "$VORLASK_SRC/scripts/packages-windows.txt")
  install_libcsv_source
}

# libcsv's source, which the Windows build compiles: Debian packages libcsv
# for Linux only. It comes from Debian's source package, through source
# entries beside the system's own package entries, and is unpacked (with
# Debian's patches) in /usr/local/src/libcsv, where the build looks for it.
install_libcsv_source() {
  local dest=/usr/local/src/libcsv
  if [[ -f $dest/libcsv.c ]]; then
    return
  fi
  local entries=/etc/apt/sources.list.d/vorlask-deb-src
  if [[ ! -f $entries.sources && ! -f $entries.list ]]; then
    echo "Adding source entries for Debian's packages ($entries.*)"
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$entries.sources"
    fi
    if [[ -f /etc/apt/sources.list ]]; then
      sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$entries.list"
    fi
    apt-get -o DPkg::Lock::Timeout=900 update -qq
  fi
  local unpack
  unpack=$(mktemp -d /tmp/vorlask-libcsv.XXXXXX)
  echo "Fetching libcsv's source"
  (cd "$unpack" && apt-get source -qq libcsv >/dev/null)
  mkdir -p "$(dirname "$dest")"
  mv "$unpack"/libcsv-*/ "$dest"
  rm -rf "$unpack"
}
