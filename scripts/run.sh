#!/usr/bin/env bash
# Installs what is missing, builds, and opens the Vorlask window.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
build
# The window looks for keys.ico in its working directory.
cd "$VORLASK_SRC/assets"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found (DISPLAY is not set): starting the window on a virtual display instead." >&2
  exec xvfb-run -a "$VORLASK_BUILD/src/app/vorlask"
fi
exec "$VORLASK_BUILD/src/app/vorlask"
