#!/usr/bin/env bash
# The launcher's cost at rest and at start, measured side by side with reference programs on the
# same machine in the same minutes, and printed as ratios against their goals with the raw figures:
#
#   idle CPU      an installed, paired launcher at rest (window hidden, development receiver
#                 running, a probe every 2 s) against kc_floor_loop, the least work a refresh tick
#                 can do: a static child every 2 s whose line is read through a pipe, two state
#                 files read, one file replaced atomically (524 bytes, the size of the launcher's);
#                 in nanoseconds by perf's task-clock where perf works, else from /proc
#   RSS hidden    that launcher at the end of the run against kc_bare_qt, a bare Qt Widgets
#                 program holding the setup window's controls, hidden, started at the same time
#   RSS shown     the launcher's preview (--preview-language en --preview-state waiting, window
#                 shown) against kc_bare_qt --show, 3 s after both started
#   first paint   a user's launch (an installed, paired copy started as the menu entry or a
#                 command starts it) against kc_bare_qt --show, each from its start to the first
#                 paint of its window as an X server (Xvfb) sees it: the first damage report after
#                 the window was mapped, taken by kc_first_paint from outside; the median of 11
#                 runs each, interleaved, after one run of each that is not counted
#   mimeapps peak the launcher's peak RSS in its first seconds (when it makes itself the link
#                 handler in ~/.config/mimeapps.list) with a 2 MiB mimeapps.list against one with
#                 none, and what it still holds afterwards
#   probe         kc_probe_roundtrip: the probe's round trip against a static program that does
#                 nothing
#
#   bench/cost.sh [SECONDS] [BUILD_DIR]          default 300 s, build/
#
# BUILD_DIR needs the bundle and the bench targets:
#   cmake --build BUILD_DIR --target kestrova-connect kc_floor_loop kc_bare_qt kc_first_paint \
#       kc_probe_roundtrip
#
# Every program runs in the same environment (env -i, a home of its own, one font cache, a session
# bus of this run), from a copy of the bundle in a temporary directory that is removed at the end,
# so a rebuild of BUILD_DIR during the run changes nothing: on Qt's offscreen platform, except for
# the first paints, which are drawn through X11 on an Xvfb of this run. Not a test: the goals are
# printed beside the ratios, and only a run that could not measure something fails.
set -uo pipefail # no -e: a process that ends between two looks at /proc is not an error here
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
export LC_ALL=C  # "." in $EPOCHREALTIME, printf and awk

seconds="${1:-300}"
build="${2:-$(cd "$(dirname "$0")/.." && pwd)/build}"
runs=11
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
first_paint="$build/bench/kc_first_paint"
probe_roundtrip="$build/bench/kc_probe_roundtrip"
source_bundle="$build/Kestrova Remote MCP.app"
for program in "$floor_loop" "$bare_qt" "$first_paint" "$probe_roundtrip" \
    "$source_bundle/Contents/MacOS/kestrova-connect"; do
    [[ -x $program ]] ||
        die "no $program: cmake --build $build --target kestrova-connect kc_floor_loop kc_bare_qt kc_first_paint kc_probe_roundtrip"
done
command -v dbus-daemon >/dev/null || die "dbus-daemon is needed (package dbus)"
command -v Xvfb >/dev/null || die "Xvfb is needed (package xvfb)"

tmp="$(mktemp -d /tmp/kc-cost.XXXXXX)"
bundle="$tmp/bundle/Kestrova Remote MCP.app"
resources="$bundle/Contents/Resources"
bus_pid="" x_pid="" started=()
hz=$(getconf CLK_TCK)

# Everything this run started, and whatever of the bundle copies still runs (a receiver whose
# launcher was killed ends by its parent-death signal, but not before this looks).
cleanup() {
    local pid d argv
    exec 2>/dev/null # the shell's notes on the jobs it kills here
    for pid in "${started[@]}" $x_pid; do kill -KILL "$pid"; done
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
bundle_identifier=$(bench_identifier "$bundle")
mkdir -p "$tmp/cache" "$tmp/runtime" "$tmp/floor-home" "$tmp/bare-home" "$tmp/first"
chmod 700 "$tmp/runtime"
bench_start_bus "$tmp/bus" || die "no session bus came up"
echo "cost: bundle copied from $source_bundle; ${seconds} s at rest, then the shown window, $runs first paints each, the mimeapps peak and the probe"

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
# Where perf can count them, the CPU times in nanoseconds over the same seconds (each process and
# the children it starts meanwhile: the probes, not the receiver, which runs already): /proc's
# 10 ms steps leave the idle ratio uncertain by several hundredths even over 300 s.
perf_pids=()
if command -v perf >/dev/null && perf stat -e task-clock -o /dev/null -- true >/dev/null 2>&1; then
    perf stat -e task-clock -x, -p "$launcher" -o "$tmp/perf-launcher" -- sleep "$seconds" &
    perf_pids+=($!)
    perf stat -e task-clock -x, -p "$floor" -o "$tmp/perf-floor" -- sleep "$seconds" &
    perf_pids+=($!)
fi
sleep "$seconds"
((${#perf_pids[@]})) && wait "${perf_pids[@]}" 2>/dev/null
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
# Start to first paint, from outside: kc_first_paint starts the command, waits for the first paint
# of its window on this run's X server and ends it. The same for both, start and exec included.

# An X server of this run, on a display it chooses: its number in display.
start_x_server() {
    local fifo="$tmp/display-fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$fifo" >"$tmp/xvfb.log" 2>&1 &
    x_pid=$!
    read -r -t 30 display <"$fifo" && [[ -n $display ]]
}
start_x_server || die "no X server came up: $(cat "$tmp/xvfb.log")"

# first_paint KIND INDEX: appends the milliseconds to KIND_paint.
first_paint_of() {
    local kind=$1 dir="$tmp/first/$1-$2" command=() ms
    mkdir -p "$dir/home"
    if [[ $kind == launcher ]]; then
        paired_home "$dir/home"
        command=("$(installed_executable "$dir/home")")
    else
        command=("$bare_qt" --resources "$resources" --show)
    fi
    env_for "$dir/home"
    ms=$("${in_env[@]}" DISPLAY=":$display" QT_QPA_PLATFORM=xcb timeout -k 2 90 "$first_paint" \
        "${command[@]}" 2>"$dir/log")
    if [[ -z $ms ]]; then
        echo "cost: no first paint of $kind run $2; its output:" >&2
        cat "$dir/log" >&2
        return 1
    fi
    (($2 == 0)) && return 0 # the run that warms the caches
    local -n paint_list=${kind}_paint
    paint_list+=("$ms")
}

launcher_paint=() bare_paint=()
# Alternating, so that a change of the machine's load during the runs falls on both.
for ((run = 0; run <= runs; run++)); do
    first_paint_of launcher "$run" || die "the launcher's first paint could not be measured"
    first_paint_of bare "$run" || die "kc_bare_qt's first paint could not be measured"
done
launcher_first=$(median "${launcher_paint[@]}")
bare_first=$(median "${bare_paint[@]}")

# ---------------------------------------------------------------------------------------------
# The peak with a big mimeapps.list: an installed launcher makes itself the link handler there a
# second after its start. Its peak (VmHWM) and its RSS a few seconds after, with a 2 MiB file of
# other programs' defaults and with none, at rest (started as at login).

mimeapps_peak() {
    local home=$1 pid i
    env_for "$home"
    "${in_env[@]}" XPC_SERVICE_NAME="$bundle_identifier" "$(installed_executable "$home")" \
        >"$home/launcher.log" 2>&1 &
    pid=$!
    started+=("$pid")
    for ((i = 0; i < 300; i++)); do
        grep -qs "x-scheme-handler/kestrova-connect=" "$home/.config/mimeapps.list" && break
        sleep 0.1
    done
    sleep 3
    read_memory "$pid" || die "the launcher ended: $(cat "$home/launcher.log")"
    peak_hwm=$hwm peak_rss=$rss
    stop "$pid"
}
big_home="$tmp/big-mimeapps-home" small_home="$tmp/no-mimeapps-home"
paired_home "$big_home"
paired_home "$small_home"
awk 'BEGIN { print "[Default Applications]"; for (i = 0; i < 40000; i++) printf "x-scheme-handler/bench%06d=other-program-%06d.desktop\n", i, i }' \
    >"$big_home/.config/mimeapps.list"
big_size=$(($(stat -c %s "$big_home/.config/mimeapps.list") / 1024))
mimeapps_peak "$small_home"
small_hwm=$peak_hwm small_after=$peak_rss
mimeapps_peak "$big_home"
big_hwm=$peak_hwm big_after=$peak_rss

# ---------------------------------------------------------------------------------------------
# The probe's round trip.

probe_output=$("$probe_roundtrip" 2000 "$bundle/Contents/MacOS/kestrova-connect" 2>&1)
probe_ratio=$(sed -n 's/^ratio: \([0-9.]*\)x.*/\1/p' <<<"$probe_output")

# ---------------------------------------------------------------------------------------------
# The figures.

idle_ratio=$(ratio "$launcher_cpu" "$floor_cpu")
# task-clock in milliseconds, from perf's CSV line "VALUE,msec,task-clock,...".
task_clock() { awk -F, '$3 ~ /^task-clock/ { print $1 }' "$1" 2>/dev/null; }
launcher_ms=$(task_clock "$tmp/perf-launcher")
floor_ms=$(task_clock "$tmp/perf-floor")
idle_source="/proc, 10 ms steps"
if [[ -n $launcher_ms && -n $floor_ms ]]; then
    idle_ratio=$(ratio "$launcher_ms" "$floor_ms")
    idle_source="perf task-clock: $launcher_ms ms / $floor_ms ms"
fi
hidden_ratio=$(ratio "$launcher_rss" "$bare_rss")
shown_ratio=$(ratio "$preview_rss" "$shown_rss")
first_ratio=$(ratio "$launcher_first" "$bare_first")
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

echo
echo "== Kestrova Connect cost: $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs, $(uname -r), offscreen, first paints on Xvfb =="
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
[[ -n $launcher_ms && -n $floor_ms ]] &&
    echo "  perf task-clock over the same seconds: launcher $launcher_ms ms, kc_floor_loop $floor_ms ms (the ratio below)"
echo "  memory at the end:"
echo "    launcher        $launcher_memory"
echo "    receiver        ${receiver_memory:-gone} (not counted)"
echo "    kc_floor_loop   $floor_memory"
echo "    kc_bare_qt      $bare_memory"
echo "  launcher output during the run: $launcher_output lines"
echo "Window shown, ${shown_wait} s after the start, side by side:"
echo "    launcher preview   $preview_memory"
echo "    kc_bare_qt --show  $shown_memory"
echo "Start to first paint as the X server sees it, $runs runs each, interleaved, after one that is not counted:"
echo "  launcher, a user's launch of a paired copy: median $launcher_first ms (runs: ${launcher_paint[*]})"
echo "  kc_bare_qt --show:                          median $bare_first ms (runs: ${bare_paint[*]})"
echo "Peak in the first seconds of a launcher at rest, $(mib "$big_size") mimeapps.list against none:"
echo "  with it: peak $(mib "$big_hwm"), RSS afterwards $(mib "$big_after")"
echo "  without: peak $(mib "$small_hwm"), RSS afterwards $(mib "$small_after")"
echo "Probe round trip (kc_probe_roundtrip 2000):"
while IFS= read -r line; do echo "  $line"; done <<<"$probe_output"
mimeapps_extra=$((big_hwm - small_hwm))
echo "Ratios:"
printf '  %-48s %5s  (%s ms / %s ms)  goal <= 1.2: %s\n' "first paint, launcher / kc_bare_qt" "$first_ratio" \
    "$launcher_first" "$bare_first" "$(verdict "$first_ratio" 1.2)"
printf '  %-48s %5s  (%s)  goal <= 1.1: %s\n' "idle CPU, launcher / floor loop" "$idle_ratio" \
    "$idle_source" "$(verdict "$idle_ratio" 1.1)"
printf '  %-48s %5s  (%s / %s)  goal <= 1.0: %s\n' "RSS hidden, launcher / kc_bare_qt" "$hidden_ratio" \
    "$(mib "$launcher_rss")" "$(mib "$bare_rss")" "$(verdict "$hidden_ratio" 1.0)"
printf '  %-48s %5s  (%s / %s)  goal <= 1.0: %s\n' "RSS shown, launcher preview / kc_bare_qt --show" \
    "$shown_ratio" "$(mib "$preview_rss")" "$(mib "$shown_rss")" "$(verdict "$shown_ratio" 1.0)"
printf '  %-48s %5s  (peak %s / %s)  goal <= +2.0 MiB: %s\n' "mimeapps peak, 2 MiB file against none" \
    "$(awk -v k="$mimeapps_extra" 'BEGIN { printf "%+.1f MiB", k / 1024 }')" "$(mib "$big_hwm")" \
    "$(mib "$small_hwm")" \
    "$(awk -v k="$mimeapps_extra" 'BEGIN { print (k <= 2048 ? "within the goal" : "above the goal") }')"
printf '  %-48s %5s  goal <= 1.05: %s\n' "probe round trip, probe / static no-op" "${probe_ratio:-n/a}" \
    "$(verdict "${probe_ratio:-n/a}" 1.05)"
