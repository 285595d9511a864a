#!/usr/bin/env bash
# Makes docs/window.png, the README's picture of the window as it opens, from
# the real program on a private X server. Needs ImageMagick's import.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

build
/usr/bin/python3 "$VORLASK_SRC/tests/e2e/window_test.py" \
  --screenshot "$VORLASK_SRC/docs/window.png" \
  "$VORLASK_BUILD/src/app/vorlask" "$VORLASK_SRC/assets/keys.ico"
echo "wrote $VORLASK_SRC/docs/window.png"
