#!/usr/bin/env bash
# Checks the machine after each step of the Debian package's life:
#   installed: the tools are on PATH, the machine-wide settings key exists,
#              and a setting stores and reads back; desktop files are in place
#   removed:   the programs are gone, the stored setting is still there
#   purged:    the settings hive is gone too
set -euo pipefail
hive=/var/lib/vorlask/hive.sqlite
fail() {
  echo "installed_package: $*" >&2
  exit 1
}

case $1 in
  installed)
    [[ $(vorlask-cli --version) == "vorlask-cli 0.7.0" ]] || fail "wrong version"
    for file in /usr/bin/vorlask /usr/share/applications/example.vorlask.Vorlask.desktop \
      /usr/share/metainfo/example.vorlask.Vorlask.metainfo.xml \
      /usr/share/icons/hicolor/48x48/apps/vorlask.png /usr/share/man/man1/vorlask-cli.1; do
      [[ -f $file ]] || fail "$file is missing"
    done
    # The menu starts what the desktop entry names, with the theme's icon.
    entry=/usr/share/applications/example.vorlask.Vorlask.desktop
    [[ $(command -v "$(sed -n 's/^Exec=//p' "$entry")") == /usr/bin/vorlask ]] ||
      fail "the desktop entry does not start /usr/bin/vorlask"
    [[ -f /usr/share/icons/hicolor/256x256/apps/$(sed -n 's/^Icon=//p' "$entry").png ]] ||
      fail "the desktop entry names no installed icon"
    [[ -f $hive ]] || fail "installing did not create the settings key"
    vorlask-cli settings store Vorlask PackageTest "kept across removal"
    [[ $(vorlask-cli settings get Vorlask PackageTest) == "kept across removal" ]] ||
      fail "the stored setting did not read back"
    ;;
  removed)
    [[ ! -e /usr/bin/vorlask && ! -e /usr/bin/vorlask-cli ]] || fail "programs left after removal"
    [[ -f $hive ]] || fail "removal deleted the stored settings"
    /usr/bin/python3 - "$hive" <<'PY' || fail "the stored setting was lost on removal"
import sqlite3, sys
db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
rows = db.execute("SELECT data FROM reg_values WHERE name = 'Vorlask:PackageTest'").fetchall()
sys.exit(0 if rows == [("kept across removal",)] else 1)
PY
    ;;
  purged)
    [[ ! -e /var/lib/vorlask ]] || fail "purge left /var/lib/vorlask"
    ;;
  *)
    fail "unknown step $1"
    ;;
esac
echo "package $1: as expected"
