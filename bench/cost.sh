#!/usr/bin/env bash
# The launcher's cost at rest and at start, measured side by side with two reference programs on
# the same machine in the same minutes, and printed as four ratios with their raw figures:
#
#   idle CPU      an installed, paired launcher at rest (window hidden, development receiver
#                 running, a probe every 2 s) against kc_floor_loop, the least work a refresh tick
#                 can do: a static child every 2 s whose line is read through a pipe, two state
#                 files read, one file replaced atomically (524 bytes, the size of the launcher's)
#   RSS hidden    that launcher at the end of the run against kc_bare_qt, a bare Qt Widgets
#                 program holding the setup window's controls, hidden, started at the same time
#   RSS shown     the launcher's preview (--preview-language en --preview-state waiting, window
#                 shown) against kc_bare_qt --show, 3 s after both started
#   first frame   wall time from starting the command to the PNG of the shown window being
#                 written, for the launcher on a first run (fresh home, installed copy, not paired:
#                 the window opens at launch; run by the test-only kc_screenshot, which is the
#                 application executable with the grab added, with no delay) against
#                 kc_bare_qt --first-frame, which does the same grab and save; median of 5 runs
#                 each after one run of each that is not counted
#
#   bench/cost.sh [SECONDS] [BUILD_DIR]          default 120 s, build/
#
# BUILD_DIR needs the bundle and the bench targets:
#   cmake --build BUILD_DIR --target kestrova-connect kc_screenshot kc_floor_loop kc_bare_qt
#
# Every program runs with QT_QPA_PLATFORM=offscreen in the same environment (env -i, a home of its
# own, one font cache, a session bus of this run), from a copy of the bundle in a temporary
# directory that is removed at the end, so a rebuild of BUILD_DIR during the run changes nothing.
# Not a test: the goals are printed beside the ratios, and only a run that could not measure
# something fails.
set -uo pipefail # no -e: a process that ends between two looks at /proc is not an error here
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
export LC_ALL=C  # "." in $EPOCHREALTIME, printf and awk

seconds="${1:-120}"
build="${2:-$(cd "$(dirname "$0")/.." && pwd)/build}"
runs=5
steady_wait=5
shown_wait=3

die() {
    echo "cost: $*" >&2
    exit 1
}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
    die "SECONDS must be a whole number above 0, not '$seconds'"
fi
floor_loop="$build/bench/kc_floor_loop"
bare_qt="$build/bench/kc_bare_qt"
source_bundle="$build/Kestrova Remote MCP.app"
source_screenshot="$build/kc_screenshot"
for program in "$floor_loop" "$bare_qt" "$source_screenshot" \
    "$source_bundle/Contents/MacOS/kestrova-connect"; do
    [[ -x $program ]] ||
        die "no $program: cmake --build $build --target kestrova-connect kc_screenshot kc_floor_loop kc_bare_qt"
done
command -v dbus-daemon >/dev/null || die "dbus-daemon is needed (package dbus)"

tmp="$(mktemp -d /tmp/kc-cost.XXXXXX)"
bundle="$tmp/bundle/Kestrova Remote MCP.app"
resources="$bundle/Contents/Resources"
bus_pid="" started=()
hz=$(getconf CLK_TCK)

# Everything this run started, and whatever of the bundle copies still runs (a receiver whose
# launcher was killed ends by its parent-death signal, but not before this looks).
cleanup() {
    local pid d argv
    exec 2>/dev/null # the shell's notes on the jobs it kills here
    for pid in "${started[@]}"; do kill -KILL "$pid"; done
    for d in /proc/[0-9]*; do
        [[ ${d#/proc/} == "$bus_pid" ]] && continue
        mapfile -d '' -t argv <"$d/cmdline"
        [[ " ${argv[*]}" == *" $tmp/"* ]] && kill -KILL "${d#/proc/}"
    done
    bench_end_run
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# ---------------------------------------------------------------------------------------------
# Setting up.

# An installed copy in HOME/Applications, with the privacy answers granted.
installed_home() {
    mkdir -p "$1/Applications" "$1/.config/kestrova-connect"
    cp -a "$bundle" "$1/Applications/"
    echo '{"screen_recording":true,"accessibility":true}' >"$1/.config/kestrova-connect/privacy.json"
}

# Paired, and the window presented before: the launcher starts at rest with its window hidden.
paired_home() {
    installed_home "$1"
    mkdir -p "$1/.kestrova-remote"
    chmod 700 "$1/.kestrova-remote"
    echo '{"device_id":"bench"}' >"$1/.kestrova-remote/device.json"
    printf '[General]\nsetupWindowPresented=true\n' >"$1/.config/$bundle_identifier.conf"
    echo '{}' >"$1/.kestrova-remote/permissions-native.json"
}

installed_executable() { echo "$1/Applications/Kestrova Remote MCP.app/Contents/MacOS/kestrova-connect"; }

# The same environment for every program, with HOME=$1: "${in_env[@]}" NAME=VALUE... COMMAND...
# (an array, not a function: a function started with & would be a subshell, and $! its pid).
env_for() {
    in_env=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$1" XDG_CONFIG_HOME="$1/.config"
        XDG_DATA_HOME="$1/.local/share" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen)
}

# ---------------------------------------------------------------------------------------------
# Looking at processes.

# fields: the fields of /proc/$1/stat after the name; fields[0] is field 3, fields[11] field 14.
read_stat() {
    local line
    read -r line 2>/dev/null <"/proc/$1/stat" || return 1
    read -r -a fields <<<"${line##*) }"
}

alive() { read_stat "$1" && [[ ${fields[0]} != Z ]]; }

# cpu_self, cpu_children: clock ticks of the process (utime + stime) and of the children it has
# reaped (cutime + cstime).
read_cpu() {
    cpu_self=0 cpu_children=0
    read_stat "$1" || return 1
    cpu_self=$((fields[11] + fields[12])) cpu_children=$((fields[13] + fields[14]))
}

# rss, anon, file, shmem, hwm: KiB from /proc/$1/status.
read_memory() {
    rss=0 anon=0 file=0 shmem=0 hwm=0
    local key value rest
    while read -r key value rest; do
        case $key in
        VmRSS:) rss=$value ;;
        RssAnon:) anon=$value ;;
        RssFile:) file=$value ;;
        RssShmem:) shmem=$value ;;
        VmHWM:) hwm=$value ;;
        esac
    done 2>/dev/null <"/proc/$1/status"
    ((rss > 0))
}

memory_line() {
    awk -v r="$rss" -v a="$anon" -v f="$file" -v s="$shmem" -v h="$hwm" 'BEGIN {
        printf "RSS %6.1f MiB (anonymous %.1f, files %.1f, shared memory %.1f; peak %.1f)", r / 1024, a / 1024, f / 1024, s / 1024, h / 1024 }'
}

# The launcher's child that runs app_runtime.py run, if any.
find_receiver() {
    receiver=""
    local d line argv
    for d in /proc/[0-9]*; do
        read -r line 2>/dev/null <"$d/stat" || continue
        # "pid (name) state ppid ...": the parent is the first field after the state.
        line=${line##*) }
        line=${line#* }
        [[ ${line%% *} == "$1" ]] || continue
        mapfile -d '' -t argv 2>/dev/null <"$d/cmdline"
        if [[ ${#argv[@]} -gt 0 && ${argv[-1]} == run && " ${argv[*]} " == *"/app_runtime.py "* ]]; then
            receiver=${d#/proc/}
            return 0
        fi
    done
    return 1
}

# SIGTERM, up to 5 s for the end, then SIGKILL; the process is reaped either way.
stop() {
    local pid=$1 i
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        alive "$pid" || break
        sleep 0.1
    done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    local kept=() p
    for p in "${started[@]}"; do [[ $p == "$pid" ]] || kept+=("$p"); done
    started=("${kept[@]}")
}

seconds_of() { awk -v t="$1" -v hz="$hz" 'BEGIN { printf "%.3f", t / hz }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { if (r == "n/a") print "not measured"; else print (r <= g ? "within the goal" : "above the goal") }'; }

# ---------------------------------------------------------------------------------------------
# At rest: the three side by side over the same SECONDS.

bench_copy_bundle "$source_bundle" "$bundle" 30 ||
    die "no complete bundle at $source_bundle stayed the same for a minute"
screenshot="$tmp/kc_screenshot"
cp "$source_screenshot" "$screenshot" || die "could not copy $source_screenshot"
bundle_identifier=$(bench_identifier "$bundle")
mkdir -p "$tmp/cache" "$tmp/runtime" "$tmp/floor-home" "$tmp/bare-home" "$tmp/first"
chmod 700 "$tmp/runtime"
bench_start_bus "$tmp/bus" || die "no session bus came up"
echo "cost: bundle copied from $source_bundle; ${seconds} s at rest, then the shown window and $runs first frames each"

idle_home="$tmp/idle-home"
paired_home "$idle_home"
env_for "$idle_home"
# Started as the login entry starts it: a launch by the user would show the window.
"${in_env[@]}" XPC_SERVICE_NAME="$bundle_identifier" "$(installed_executable "$idle_home")" \
    >"$tmp/launcher.log" 2>&1 &
launcher=$! # env executes the launcher, which executes the application: one pid throughout
started+=("$launcher")
env_for "$tmp/floor-home"
"${in_env[@]}" "$floor_loop" --dir "$tmp/floor-home/state" >"$tmp/floor.log" 2>&1 &
floor=$!
started+=("$floor")
env_for "$tmp/bare-home"
"${in_env[@]}" "$bare_qt" --resources "$resources" >"$tmp/bare.log" 2>&1 &
bare=$!
started+=("$bare")

for ((i = 0; i < 300; i++)); do
    find_receiver "$launcher" && break
    alive "$launcher" || break
    sleep 0.1
done
if [[ -z $receiver ]]; then
    cat "$tmp/launcher.log" >&2
    die "no receiver child of the launcher within 30 s"
fi
sleep "$steady_wait" # launch, first probes and the receiver's start are not the steady state
for pid in "$launcher" "$floor" "$bare" "$receiver"; do
    alive "$pid" || die "process $pid ended before the measurement (logs: launcher $(cat "$tmp/launcher.log"))"
done

receiver_start=$receiver
read_cpu "$launcher" && launcher_self0=$cpu_self launcher_children0=$cpu_children
read_cpu "$floor" && floor_self0=$cpu_self floor_children0=$cpu_children
read_cpu "$bare" && bare_self0=$cpu_self bare_children0=$cpu_children
read_cpu "$receiver" && receiver0=$((cpu_self + cpu_children))
wall0=$EPOCHREALTIME
sleep "$seconds"
for pid in "$launcher" "$floor" "$bare"; do
    alive "$pid" || die "process $pid ended during the measurement"
done
read_cpu "$launcher" && launcher_self1=$cpu_self launcher_children1=$cpu_children
read_cpu "$floor" && floor_self1=$cpu_self floor_children1=$cpu_children
read_cpu "$bare" && bare_self1=$cpu_self bare_children1=$cpu_children
receiver1=$receiver0
read_cpu "$receiver_start" && receiver1=$((cpu_self + cpu_children))
wall1=$EPOCHREALTIME
find_receiver "$launcher"
receiver_note="the same receiver throughout"
[[ $receiver == "$receiver_start" ]] || receiver_note="THE RECEIVER CHANGED ($receiver_start, now ${receiver:-none}): its end is in the launcher's reaped children"

read_memory "$launcher" && launcher_rss=$rss launcher_memory=$(memory_line)
read_memory "$receiver_start" && receiver_memory=$(memory_line)
read_memory "$floor" && floor_memory=$(memory_line)
read_memory "$bare" && bare_rss=$rss bare_memory=$(memory_line)

launcher_self=$((launcher_self1 - launcher_self0))
launcher_children=$((launcher_children1 - launcher_children0))
launcher_cpu=$((launcher_self + launcher_children))
floor_self=$((floor_self1 - floor_self0))
floor_children=$((floor_children1 - floor_children0))
floor_cpu=$((floor_self + floor_children))
bare_cpu=$((bare_self1 - bare_self0 + bare_children1 - bare_children0))
receiver_cpu=$((receiver1 - receiver0))
wall=$(awk -v a="$wall0" -v b="$wall1" 'BEGIN { printf "%.1f", b - a }')
per_tick() { awk -v t="$1" -v hz="$hz" -v w="$wall" 'BEGIN { printf "%.2f", 1000 * t / hz / (w / 2) }'; }
percent() { awk -v t="$1" -v hz="$hz" -v w="$wall" 'BEGIN { printf "%.4f", 100 * t / hz / w }'; }

stop "$launcher"
stop "$floor"
stop "$bare"
floor_ticks=$(sed -n 's/^kc_floor_loop: \([0-9]*\) ticks.*/\1/p' "$tmp/floor.log")
launcher_output=$(wc -l <"$tmp/launcher.log")

# ---------------------------------------------------------------------------------------------
# The window shown: the preview and kc_bare_qt --show, side by side.

mkdir -p "$tmp/preview-home"
env_for "$tmp/preview-home"
"${in_env[@]}" "$bundle/Contents/MacOS/kestrova-connect" --preview-language en \
    --preview-state waiting >"$tmp/preview.log" 2>&1 &
preview=$!
started+=("$preview")
env_for "$tmp/bare-home"
"${in_env[@]}" "$bare_qt" --resources "$resources" --show >"$tmp/bare-shown.log" 2>&1 &
shown=$!
started+=("$shown")
sleep "$shown_wait"
read_memory "$preview" || die "the preview ended: $(cat "$tmp/preview.log")"
preview_rss=$rss preview_memory=$(memory_line)
read_memory "$shown" || die "kc_bare_qt --show ended: $(cat "$tmp/bare-shown.log")"
shown_rss=$rss shown_memory=$(memory_line)
stop "$preview"
stop "$shown"

# ---------------------------------------------------------------------------------------------
# Start to first frame. Both render their window into a PNG at the first turn of the event loop
# after the window was shown, then exit. Measured from just before the command starts (env,
# timeout and the program's exec included, the same for both): to the PNG's modification time
# (the kernel's coarse clock: a few milliseconds of resolution), and to the exit (teardown
# included). The CPU figure is that of everything the command ran, in 1/CLK_TCK steps.

# children_cpu: clock ticks of the children this shell has reaped (no subshell: it would be one).
read_children_cpu() {
    read_stat $$
    children_cpu=$((fields[13] + fields[14]))
}

# first_frame KIND INDEX: appends to KIND_written, KIND_exit, KIND_start_cpu (and bare_own).
first_frame() {
    local kind=$1 dir="$tmp/first/$1-$2" t0 t1 c0 c1 status written
    mkdir -p "$dir/home"
    local command=()
    if [[ $kind == launcher ]]; then
        installed_home "$dir/home"
        command=(timeout -k 2 30 "$screenshot" --executable "$(installed_executable "$dir/home")"
            --output "$dir/frame.png" --delay-ms 0 --)
    else
        command=(timeout -k 2 30 "$bare_qt" --resources "$resources" --first-frame "$dir/frame.png")
    fi
    env_for "$dir/home"
    read_children_cpu
    c0=$children_cpu
    t0=$EPOCHREALTIME
    "${in_env[@]}" KC_BENCH_START_US="${t0/./}" "${command[@]}" >"$dir/log" 2>&1
    status=$?
    t1=$EPOCHREALTIME
    read_children_cpu
    c1=$children_cpu
    if ((status != 0)) || [[ ! -s $dir/frame.png ]]; then
        echo "cost: $kind run $2 ended with status $status; its output:" >&2
        cat "$dir/log" >&2
        return 1
    fi
    written=$(stat -c %.9Y "$dir/frame.png")
    (($2 == 0)) && return 0 # the run that warms the caches
    local -n written_list=${kind}_written exit_list=${kind}_exit cpu_list=${kind}_start_cpu
    written_list+=("$(awk -v a="$t0" -v b="$written" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
    exit_list+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
    cpu_list+=("$(awk -v t=$((c1 - c0)) -v hz="$hz" 'BEGIN { printf "%.0f", t * 1000 / hz }')")
    if [[ $kind == bare ]]; then
        bare_own+=("$(sed -n 's/^first frame written \([0-9.]*\) ms.*/\1/p' "$dir/log")")
    fi
    return 0
}

launcher_written=() launcher_exit=() launcher_start_cpu=()
bare_written=() bare_exit=() bare_start_cpu=() bare_own=()
# Alternating, so that a change of the machine's load during the runs falls on both.
for ((run = 0; run <= runs; run++)); do
    first_frame launcher "$run" || die "the launcher's first frame could not be measured"
    first_frame bare "$run" || die "kc_bare_qt's first frame could not be measured"
done
launcher_first=$(median "${launcher_written[@]}")
bare_first=$(median "${bare_written[@]}")

# ---------------------------------------------------------------------------------------------
# The figures.

idle_ratio=$(ratio "$launcher_cpu" "$floor_cpu")
hidden_ratio=$(ratio "$launcher_rss" "$bare_rss")
shown_ratio=$(ratio "$preview_rss" "$shown_rss")
first_ratio=$(ratio "$launcher_first" "$bare_first")
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

echo
echo "== Kestrova Connect cost: $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs, $(uname -r), offscreen =="
echo "At rest, side by side, measured over $wall s from ${steady_wait} s after the receiver came up:"
echo "  launcher (installed, paired, window hidden): CPU $(seconds_of $launcher_cpu) s = $(percent $launcher_cpu) % of one core"
echo "    the launcher itself $(seconds_of $launcher_self) s, its reaped children (the probes) $(seconds_of $launcher_children) s"
echo "    not counted: the receiver (pid $receiver_start, python, the launcher's child for the whole run and"
echo "    never reaped in it, read from /proc/$receiver_start/stat) $(seconds_of $receiver_cpu) s; $receiver_note"
echo "  kc_floor_loop: CPU $(seconds_of $floor_cpu) s = $(percent $floor_cpu) % of one core" \
    "(itself $(seconds_of $floor_self) s, its children $(seconds_of $floor_children) s; ${floor_ticks:-?} ticks in its life)"
echo "  kc_bare_qt, hidden: CPU $(seconds_of $bare_cpu) s"
echo "  per 2 s tick: launcher $(per_tick $launcher_cpu) ms, kc_floor_loop $(per_tick $floor_cpu) ms; /proc counts CPU"
echo "  in steps of 1/$hz s, so each figure above is uncertain by a few steps: a longer SECONDS narrows the ratio"
echo "  memory at the end:"
echo "    launcher        $launcher_memory"
echo "    receiver        ${receiver_memory:-gone} (not counted)"
echo "    kc_floor_loop   $floor_memory"
echo "    kc_bare_qt      $bare_memory"
echo "  launcher output during the run: $launcher_output lines"
echo "Window shown, ${shown_wait} s after the start, side by side:"
echo "    launcher preview   $preview_memory"
echo "    kc_bare_qt --show  $shown_memory"
echo "Start to first frame, $runs runs each after one that is not counted (ms from the command's start):"
echo "  launcher, first run: PNG written median $launcher_first (runs: ${launcher_written[*]});" \
    "exit median $(median "${launcher_exit[@]}"); CPU median $(median "${launcher_start_cpu[@]}") ms"
echo "  kc_bare_qt:          PNG written median $bare_first (runs: ${bare_written[*]});" \
    "exit median $(median "${bare_exit[@]}"); CPU median $(median "${bare_start_cpu[@]}") ms;" \
    "by its own clock $(median "${bare_own[@]}")"
echo "Ratios:"
printf '  %-48s %5s  (%s s / %s s)  goal <= 1.25: %s\n' "idle CPU, launcher / floor loop" "$idle_ratio" \
    "$(seconds_of $launcher_cpu)" "$(seconds_of $floor_cpu)" "$(verdict "$idle_ratio" 1.25)"
printf '  %-48s %5s  (%s / %s)  goal <= 1.2: %s\n' "RSS hidden, launcher / kc_bare_qt" "$hidden_ratio" \
    "$(mib "$launcher_rss")" "$(mib "$bare_rss")" "$(verdict "$hidden_ratio" 1.2)"
printf '  %-48s %5s  (%s / %s)  goal <= 1.2: %s\n' "RSS shown, launcher preview / kc_bare_qt --show" \
    "$shown_ratio" "$(mib "$preview_rss")" "$(mib "$shown_rss")" "$(verdict "$shown_ratio" 1.2)"
printf '  %-48s %5s  (%s ms / %s ms)  goal <= 1.3: %s\n' "first frame, launcher / kc_bare_qt" "$first_ratio" \
    "$launcher_first" "$bare_first" "$(verdict "$first_ratio" 1.3)"
