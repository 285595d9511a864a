#!/usr/bin/env bash
# Makes the README's pictures from the real program on a private X server:
# docs/window.png, the window as it opens, and docs/vault-window.png, the
# vault window unlocked with a few entries. Needs ImageMagick's import.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

build
vorlask=$VORLASK_BUILD/src/app/vorlask
keys_ico=$VORLASK_SRC/assets/keys.ico
/usr/bin/python3 "$VORLASK_SRC/tests/e2e/window_test.py" \
  --screenshot "$VORLASK_SRC/docs/window.png" "$vorlask" "$keys_ico"
echo "wrote $VORLASK_SRC/docs/window.png"
/usr/bin/python3 "$VORLASK_SRC/tests/e2e/vault_window_test.py" \
  --screenshot "$VORLASK_SRC/docs/vault-window.png" "$vorlask" "$keys_ico"
echo "wrote $VORLASK_SRC/docs/vault-window.png"
