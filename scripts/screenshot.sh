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
# The picture is taken by kc_screenshot, a test-only program built beside the bundle
# (tests/support/screenshot_tool.cpp): it runs the launcher's preview as the bundle's executable
# would, grabs the window once it has been shown and rendered, then ends the launcher. It is
# written under a temporary name beside OUTPUT and takes OUTPUT's name only once it decodes
# completely (scripts/png_complete.py): OUTPUT is a whole picture or absent, never cut off.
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
screenshot="$build_dir/kc_screenshot"
for program in "$executable" "$screenshot"; do
    if [ ! -x "$program" ]; then
        echo "$0: no $program: cmake --build $build_dir --target kestrova-connect kc_screenshot" >&2
        exit 1
    fi
done

output=${3:-/tmp/kestrova-screenshots/$language-$state.png}
mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
rm -f "$output"
# Beside OUTPUT, so that the rename into place stays on one file system.
partial=$output.partial

scratch_home=$(mktemp -d)
trap 'rm -rf "$scratch_home"; rm -f "$partial"' EXIT INT TERM

HOME=$scratch_home \
    XDG_CONFIG_HOME=$scratch_home/.config \
    XDG_RUNTIME_DIR=$scratch_home \
    QT_QPA_PLATFORM=offscreen \
    QT_SCALE_FACTOR=${SCALE:-1} \
    timeout 30 "$screenshot" --executable "$executable" --output "$partial" \
    -- --preview-language "$language" --preview-state "$state" \
    2>"$scratch_home/stderr" || true

if [ ! -s "$partial" ]; then
    echo "$0: no picture was written; the launcher said:" >&2
    cat "$scratch_home/stderr" >&2
    exit 1
fi
if ! python3 "$here/png_complete.py" "$partial"; then
    echo "$0: the picture of $language $state does not decode completely" >&2
    exit 1
fi
mv -f "$partial" "$output"
echo "$output"
