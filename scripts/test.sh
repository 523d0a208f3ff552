#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: Qt on its offscreen platform, inside a
# session bus of its own.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${KC_BUILD_DIR:-$top/build}"
"$top/scripts/bootstrap.sh"
"$top/scripts/build.sh"
cd "$build"
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- ctest --output-on-failure --parallel "$(nproc)" "$@"
