#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and end to end.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
build
cd "$VORLASK_BUILD"
ctest --output-on-failure -j2
