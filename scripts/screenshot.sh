#!/bin/sh
# Renders the setup window of the built bundle to a PNG on Qt's offscreen platform, for one
# language and one preview state, without touching the user's home or settings.
#
#   scripts/screenshot.sh LANGUAGE STATE [OUTPUT.png]
#
# STATE is one of ready, waiting, unpaired, install, no-control, refused (the last two show the
# help lines of a Wayland desktop). OUTPUT defaults to
# /tmp/kestrova-screenshots/LANGUAGE-STATE.png. Set BUILD_DIR to use another build directory and
# SCALE (e.g. 2) for a high-density picture.
#
# The window writes the picture itself: with KC_SCREENSHOT_PATH set, it grabs its content once it
# has been shown and rendered, then ends the application (src/platform/linux/ui/screenshot.cpp).
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 LANGUAGE STATE [OUTPUT.png]" >&2
    exit 2
fi
language=$1
state=$2
case $state in
ready | waiting | unpaired | install | no-control | refused) ;;
*)
    echo "$0: unknown state '$state' (ready, waiting, unpaired, install, no-control, refused)" >&2
    exit 2
    ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
build_dir=${BUILD_DIR:-$here/../build}
executable="$build_dir/Kestrova Remote MCP.app/Contents/MacOS/kestrova-connect"
if [ ! -x "$executable" ]; then
    echo "$0: no built launcher at $executable" >&2
    exit 1
fi

output=${3:-/tmp/kestrova-screenshots/$language-$state.png}
mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
rm -f "$output"

scratch_home=$(mktemp -d)
trap 'rm -rf "$scratch_home"' EXIT INT TERM

HOME=$scratch_home \
    XDG_CONFIG_HOME=$scratch_home/.config \
    XDG_RUNTIME_DIR=$scratch_home \
    QT_QPA_PLATFORM=offscreen \
    QT_SCALE_FACTOR=${SCALE:-1} \
    KC_SCREENSHOT_PATH=$output \
    timeout 30 "$executable" --preview-language "$language" --preview-state "$state" \
    2>"$scratch_home/stderr" || true

if [ ! -s "$output" ]; then
    echo "$0: no picture was written; the launcher said:" >&2
    cat "$scratch_home/stderr" >&2
    exit 1
fi
echo "$output"
