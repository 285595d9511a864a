#!/usr/bin/env bash
# The Windows build, tested under Wine. Installs what it needs, builds the
# 32-bit Windows programs in "$VORLASK_BUILD-win32", and runs, in a Wine
# prefix made for this run, the Windows unit test program, the end-to-end
# checks of vorlask-cli.exe (cli_e2e.sh), its keys and tokens against
# Python's cryptography (crypt_interop.py), the vault's saves killed midway
# and made by two programs at once (vault_files_e2e.py), the vault verbs and
# vaults both ways with the Linux build's vorlask-cli (vault_cli_e2e.py, which
# needs the release build in "$VORLASK_BUILD"), vault clip and the window on
# private X servers (vault_cli_e2e.py clip; window_test.py, which leaves
# window.png in the build folder).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

build="$VORLASK_BUILD-win32"

build_windows() {
  # A tree configured while the Windows build left the vault verbs out keeps
  # VORLASK_VAULT_VERBS=OFF in its cache; the tests need them.
  if [[ ! -f "$build/build.ninja" ]] ||
    grep -qx 'VORLASK_VAULT_VERBS:BOOL=OFF' "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$VORLASK_SRC" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLASK_WERROR=ON \
      -DVORLASK_VAULT_VERBS=ON \
      -DCMAKE_TOOLCHAIN_FILE="$VORLASK_SRC/cmake/toolchains/mingw-w64-i686.cmake" |
      { grep '^-- Windows build' || true; }
  fi
  quiet_build "$build" -j2 --target vorlask vorlask-short-timeouts vorlask-cli \
    vorlask_windows_tests window_probe vorlask_first_run_fails vault_writer clipboard_holder
}

# Fails unless each program is a 32-bit Windows one that needs no DLL beyond
# Windows' own and the LGPL libraries the programs ship with (libgcrypt,
# libgpg-error and libcsv: DLLs so that they can be replaced, see
# src/crypt/CMakeLists.txt). Those must lie beside the program, and need no
# DLL beyond these themselves.
check_programs() {
  local program kind dll
  local system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll ws2_32.dll "
  local shipped_dlls=" libcsv.dll libgcrypt-20.dll libgpg-error-0.dll "
  for program in "$@"; do
    kind=$(file -b "$program")
    if [[ $kind != "PE32 executable"* ]]; then
      echo "$program: $kind, want PE32" >&2
      return 1
    fi
    for dll in $(i686-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ {print tolower($3)}'); do
      if [[ $shipped_dlls == *" $dll "* ]]; then
        if [[ ! -f "$(dirname "$program")/$dll" ]]; then
          echo "$program needs $dll, which is not beside it" >&2
          return 1
        fi
        check_programs "$(dirname "$program")/$dll" || return 1
      elif [[ $system_dlls != *" $dll "* ]]; then
        echo "$program needs $dll, which is not Windows' own" >&2
        return 1
      fi
    done
  done
}

# Sets WINE to the command that runs Windows programs. Wine runs a 32-bit
# program with its 32-bit loader, an i386 Linux program. Some kernels run no
# 32-bit code at all (virtual machines may turn it off); there that loader
# runs under qemu-i386. Wine looks for it beside the 64-bit loader it runs
# from, so a copy of the 64-bit loader goes into a tree that mirrors
# /usr/lib/wine's neighbours with links, beside a "wine" that calls
# qemu-i386. qemu-i386 gives the program 2 GB of address space, as 32-bit
# Windows does: with 4 GB, Wine's start-up hunts for free space for a minute,
# as qemu 7.2 ignores MAP_FIXED_NOREPLACE.
choose_wine() {
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    # The 64-bit loader, so that Wine's own tools (reg.exe) are the 64-bit
    # ones that see both registry views; it hands 32-bit programs to the
    # 32-bit loader beside it.
    WINE=/usr/lib/wine/wine64
    return
  fi
  echo "This kernel runs no 32-bit code: Wine's 32-bit side runs under qemu-i386."
  install_packages qemu-user
  local tree="$work/wine"
  mkdir -p "$tree/lib/wine"
  cp /usr/lib/wine/wine64 "$tree/lib/wine/wine64"
  ln -s /usr/lib/wine/wineserver "$tree/lib/wine/wineserver"
  ln -s /usr/lib/x86_64-linux-gnu "$tree/lib/x86_64-linux-gnu"
  ln -s /usr/lib/i386-linux-gnu "$tree/lib/i386-linux-gnu"
  ln -s /usr/share "$tree/share"
  cat >"$tree/lib/wine/wine" <<'EOF'
#!/bin/sh
exec qemu-i386 -R 0x7fff0000 /usr/lib/wine/wine "$@"
EOF
  chmod +x "$tree/lib/wine/wine"
  WINE="$tree/lib/wine/wine64"
}

# A fresh 64-bit prefix: a 32-bit program's HKLM\SOFTWARE lies under
# Wow6432Node there, as on 64-bit Windows.
start_prefix() {
  local started=$SECONDS
  if ! "$WINE" wineboot -i >"$work/wineboot.log" 2>&1; then
    cat "$work/wineboot.log" >&2
    return 1
  fi
  echo "Wine prefix ready in $((SECONDS - started)) s"
}

cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}

install_windows_deps
build_windows
check_programs "$build/src/app/vorlask.exe" "$build/src/cli/vorlask-cli.exe" \
  "$build/tests/windows/vorlask_windows_tests.exe"

work=$(mktemp -d /tmp/vorlask-wine.XXXXXX)
trap cleanup EXIT
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No window, and none of Wine's Mono and Gecko, which nothing here uses.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
choose_wine
start_prefix

status=0
echo "--- unit tests (vorlask_windows_tests.exe)"
tests=0
"$WINE" "$build/tests/windows/vorlask_windows_tests.exe" --gtest_brief=1 || tests=$?
if ((tests != 0)); then
  status=1
  if [[ $WINE != /usr/lib/wine/wine64 ]] && ((tests != 1)); then
    echo "The test program ended at its first failure: GoogleTest tells a debugger of each" \
      "failure with an exception, and under qemu-i386 that ends the process. Run the failing" \
      "test alone with --gtest_filter, and then the others." >&2
  fi
fi
echo "--- end-to-end: vorlask-cli.exe"
WINE="$WINE" "$VORLASK_SRC/tests/windows/cli_e2e.sh" "$build/src/cli/vorlask-cli.exe" || status=1
echo "--- keys and tokens: vorlask-cli.exe against Python's cryptography"
WINE="$WINE" /usr/bin/python3 "$VORLASK_SRC/tests/windows/crypt_interop.py" \
  "$build/src/cli/vorlask-cli.exe" || status=1
echo "--- end-to-end: the vault's files (vault_writer.exe)"
WINE="$WINE" /usr/bin/python3 "$VORLASK_SRC/tests/windows/vault_files_e2e.py" \
  "$build/tests/windows/vault_writer.exe" || status=1
echo "--- end-to-end: the vault verbs (vorlask-cli.exe), vaults both ways with the Linux build"
linux_cli="$VORLASK_BUILD/src/cli/vorlask-cli"
if [[ -x $linux_cli ]]; then
  WINE="$WINE" /usr/bin/python3 "$VORLASK_SRC/tests/windows/vault_cli_e2e.py" verbs \
    "$build/src/cli/vorlask-cli.exe" "$VORLASK_SRC/docs/vault-format.md" "$linux_cli" || status=1
else
  echo "$linux_cli is missing: the release build (scripts/test.sh's first stage) makes it" >&2
  status=1
fi
# The prefix's processes so far ran without a display: the clipboard and the
# window need them gone, or they would join their desktop.
wineserver -w
echo "--- end-to-end: vault clip (vorlask-cli.exe) on a private X server"
WINE="$WINE" /usr/bin/python3 "$VORLASK_SRC/tests/windows/vault_cli_e2e.py" clip \
  "$build/src/cli/vorlask-cli.exe" "$build/tests/windows/clipboard_holder.exe" || status=1
wineserver -w
echo "--- end-to-end: the window (vorlask.exe)"
WINE="$WINE" /usr/bin/python3 "$VORLASK_SRC/tests/windows/window_test.py" \
  "$build/src/app/vorlask.exe" "$build/tests/windows/vorlask_first_run_fails.exe" \
  "$build/tests/windows/window_probe.exe" \
  "$VORLASK_SRC/assets/keys.ico" "$build/window.png" \
  "$build/src/app/vorlask-short-timeouts.exe" "$linux_cli" "$build/tests/windows/vault_writer.exe" ||
  status=1
wineserver -w
exit "$status"
