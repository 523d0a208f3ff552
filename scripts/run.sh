#!/usr/bin/env bash
# Installs what is missing, builds, and starts the launcher; arguments go to the launcher
# (for example: --preview-language de --preview-state waiting).
#
# KC_RUN_INSTALLED=1 first copies the bundle into ~/Applications and starts that copy, which is
# what an installed launcher does: it holds the instance lock, keeps the development receiver
# runtime running once the Mac is paired, and publishes ~/.kestrova-remote/permissions-native.json.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${KC_BUILD_DIR:-$top/build}"
"$top/scripts/bootstrap.sh"
"$top/scripts/build.sh"
bundle="$build/Kestrova Remote MCP.app"
if [ "${KC_RUN_INSTALLED:-0}" = 1 ]; then
    mkdir -p "$HOME/Applications"
    rm -rf "$HOME/Applications/Kestrova Remote MCP.app"
    cp -a "$bundle" "$HOME/Applications/"
    bundle="$HOME/Applications/Kestrova Remote MCP.app"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: the window is drawn offscreen (set DISPLAY to see it)." >&2
    export QT_QPA_PLATFORM=offscreen
fi
exec "$bundle/Contents/MacOS/kestrova-connect" "$@"
