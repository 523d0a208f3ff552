#!/usr/bin/env bash
# Renders the setup window in every language and every preview state, side by side on Qt's
# offscreen platform, and composes contact sheets for reviewers and translators:
#
#   scripts/gallery.sh [OUTPUT_DIR]      default /tmp/kestrova-gallery
#
#   OUTPUT_DIR/shots/LANGUAGE-STATE.png        one picture per language and state (32 × 6)
#   OUTPUT_DIR/sheets/state-STATE.png          every language in one state
#   OUTPUT_DIR/sheets/language-LANGUAGE.png    one language in every state
#   OUTPUT_DIR/sheets/en-ar.png                English and Arabic in every state (docs/gallery-en-ar.png)
#
# Builds what it needs in BUILD_DIR (default build/). Renders run side by side, one per core.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir=${BUILD_DIR:-$here/../build}
output=${1:-/tmp/kestrova-gallery}
states=(waiting ready unpaired install no-control refused)

cmake --build "$build_dir" --target kestrova-connect kc_screenshot kc_contact_sheet >/dev/null
executable="$build_dir/Kestrova Remote MCP.app/Contents/MacOS/kestrova-connect"
sheet="$build_dir/kc_contact_sheet"
export QT_QPA_PLATFORM=offscreen

# The languages in the picker's order, as the launcher lists its catalogs.
mapfile -t languages < <(HOME=$(mktemp -d) "$executable" --localization-check |
    python3 -c 'import json, sys; print("\n".join(c["locale"] for c in json.load(sys.stdin)["catalogs"]))')

rm -rf "$output"
mkdir -p "$output/shots" "$output/sheets"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
started=$(date +%s.%N)
export GALLERY_BUILD=$build_dir GALLERY_SCRIPTS=$here GALLERY_OUTPUT=$output GALLERY_LOGS=$logs

# render PARALLEL: renders the "LANGUAGE STATE" lines of standard input, PARALLEL at a time, each
# through screenshot.sh, which puts a picture in place only once it decodes completely; what a
# render said is kept in $logs.
render() {
    xargs -P "$1" -n 2 sh -c 'BUILD_DIR="$GALLERY_BUILD" "$GALLERY_SCRIPTS/screenshot.sh" \
        "$0" "$1" "$GALLERY_OUTPUT/shots/$0-$1.png" >/dev/null 2>"$GALLERY_LOGS/$0-$1.log"' || true
}

# unfinished: the "LANGUAGE STATE" lines whose picture is missing or does not decode completely.
unfinished() {
    local language state path
    local -A pair_of=()
    for language in "${languages[@]}"; do
        for state in "${states[@]}"; do
            path=$output/shots/$language-$state.png
            if [[ -e $path ]]; then
                pair_of[$path]="$language $state"
            else
                printf '%s %s\n' "$language" "$state"
            fi
        done
    done
    ((${#pair_of[@]} > 0)) || return 0
    python3 "$here/png_complete.py" --list "${!pair_of[@]}" 2>/dev/null |
        while IFS= read -r path; do printf '%s\n' "${pair_of[$path]}"; done
}

for language in "${languages[@]}"; do
    for state in "${states[@]}"; do
        printf '%s %s\n' "$language" "$state"
    done
done | render "$(nproc)"

# A busy machine may leave a picture unwritten: each gets one more try, with half the machine.
mapfile -t again < <(unfinished)
if ((${#again[@]} > 0)); then
    printf 'gallery: rendering again: %s\n' "${again[@]}" >&2
    printf '%s\n' "${again[@]}" | render "$((($(nproc) + 1) / 2))"
    mapfile -t failed < <(unfinished)
    if ((${#failed[@]} > 0)); then
        for pair in "${failed[@]}"; do
            echo "gallery: no complete picture of $pair after two tries; the second said:" >&2
            log=$logs/${pair/ /-}.log
            [[ ! -f $log ]] || sed 's/^/    /' "$log" >&2
        done
        exit 1
    fi
fi

# compose NAME TITLE LANGUAGES... -- STATES...: a sheet of those languages in those states, in
# the background; its job joins $jobs.
jobs=()
compose() {
    local name=$1 title=$2 language state
    local -a languages_here=() cells=()
    shift 2
    while [[ $1 != -- ]]; do
        languages_here+=("$1")
        shift
    done
    shift
    for language in "${languages_here[@]}"; do
        for state in "$@"; do
            cells+=("$language · $state=$output/shots/$language-$state.png")
        done
    done
    "$sheet" "$output/sheets/$name.png" 4 400 "Kestrova Connect — $title" "${cells[@]}" &
    jobs+=($!)
}

for state in "${states[@]}"; do
    compose "state-$state" "$state, every language" "${languages[@]}" -- "$state"
done
for language in "${languages[@]}"; do
    compose "language-$language" "$language" "$language" -- "${states[@]}"
done
compose en-ar "English and Arabic" en ar -- "${states[@]}"
for job in "${jobs[@]}"; do wait "$job"; done

elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "gallery: ${#languages[@]} languages × ${#states[@]} states in $output (${elapsed} s)"
