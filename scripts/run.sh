#!/usr/bin/env bash
# Installs what is missing, builds, and starts the launcher; arguments go to the launcher
# (for example: --preview-language de --preview-state waiting).
#
# KC_RUN_INSTALLED=1 first copies the bundle into ~/Applications and starts that copy, which is
# what an installed launcher does: it holds the instance lock, keeps the development receiver
# runtime running once the computer is paired, and publishes ~/.kestrova-remote/permissions-native.json.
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
# Without a display the window cannot be seen; running anyway is an explicit choice.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    case "${1:-}" in
    --help | -h | --version | --self-check | --permission-probe | --uninstall | \
        --localization-check | --localization-snapshot) ;; # answered without a window
    *)
        echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window" \
            "could not be seen." >&2
        echo "run.sh: start it from a desktop session, or run it offscreen:" \
            "QT_QPA_PLATFORM=offscreen scripts/run.sh" >&2
        exit 1
        ;;
    esac
fi
exec "$bundle/Contents/MacOS/kestrova-connect" "$@"
