#!/usr/bin/env bash
# Faults and a long run for an installed, paired launcher with the development receiver runtime
# and its window hidden, in a home of its own. Not a test: it prints what it observed.
#
#   bench/soak.sh [MINUTES] [BUILD_DIR]          default 15 minutes, build/
#
# - every SOAK_KILL_INTERVAL s (30) the receiver gets SIGKILL; the delay until the launcher has a
#   new receiver child is timed by looking at /proc every 10 ms (the launcher waits 5 s);
# - SOAK_HANG_EPISODES times (3), for SOAK_HANG_WINDOW s (8), privacy.json is a FIFO, which a
#   probe that opens it blindly waits on; a probe alive for more than 1 s is timed until it is gone
#   (the launcher kills a probe after 3 s), and the launcher's own main thread is watched for the
#   same wait;
# - every SOAK_SAMPLE_INTERVAL s (10) the launcher's resident memory, open descriptors, zombie
#   children and the number of live receivers are sampled;
# - at the end the launcher gets SIGTERM: its exit status and whatever of the bundle outlives it.
#
# Everything runs in a temporary directory (home, copy of the bundle, session bus) that is removed
# on exit, so a rebuild of BUILD_DIR during the run changes nothing.
set -uo pipefail # no -e: a process that vanishes between two looks is normal here, not an error
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
export LC_ALL=C  # "." in $EPOCHREALTIME, printf and awk

minutes="${1:-15}"
build="${2:-$(cd "$(dirname "$0")/.." && pwd)/build}"
kill_interval="${SOAK_KILL_INTERVAL:-30}"
sample_interval="${SOAK_SAMPLE_INTERVAL:-10}"
hang_episodes="${SOAK_HANG_EPISODES:-3}"
hang_window="${SOAK_HANG_WINDOW:-8}"
restart_timeout=30 # seconds without a new receiver before a restart counts as missing

die() { echo "soak: $*" >&2; exit 1; }
[[ $minutes =~ ^[0-9]+([.][0-9]+)?$ ]] || die "MINUTES must be a number, not '$minutes'"
for n in "$kill_interval" "$sample_interval" "$hang_episodes" "$hang_window"; do
    [[ $n =~ ^[0-9]+$ ]] || die "the SOAK_* intervals and counts are whole numbers, not '$n'"
done
((kill_interval > 0 && sample_interval > 0)) || die "intervals must be positive"
duration=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')

tmp="$(mktemp -d /tmp/kc-soak.XXXXXX)"
home="$tmp/home"
bundle="$home/Applications/Kestrova Remote MCP.app"
executable="$bundle/Contents/MacOS/kestrova-connect"
runtime_script="$bundle/Contents/Resources/Client/app_runtime.py"
config="$home/.config"
privacy="$config/kestrova-connect/privacy.json"
answers='{"screen_recording":true,"accessibility":true}'
status_file="$home/.kestrova-remote/connection-status.json"
launcher="" bus_pid=""
# Debian's python3 for the JSON: a version manager's shim in PATH can take half a second a call.
python=/usr/bin/python3
[[ -x $python ]] || python=python3

# ---------------------------------------------------------------------------------------------
# Time, in integer microseconds (no process started).

now() { now=${EPOCHREALTIME/./}; }
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
log() { now; printf '[%7.1f s] %s\n' "$(((now - soak_start) / 100000))e-1" "$*"; }

# A sleep that starts no process: read -t on a FIFO that nobody writes to. Polling every 10 ms
# with sleep(1) would start a hundred processes a second next to the one being measured.
mkfifo "$tmp/tick"
exec {tick}<>"$tmp/tick"
pause() { read -r -t "$1" -u "$tick" _; }

# ---------------------------------------------------------------------------------------------
# Looking at processes through /proc, with shell builtins only, so that a look costs a few
# milliseconds and the 10 ms resolution holds.

# Sets argv to the command line of process $1 (empty for a zombie or a vanished process).
read_cmdline() { argv=(); mapfile -d '' -t argv <"/proc/$1/cmdline"; }

is_receiver() { [[ ${#argv[@]} -gt 0 && ${argv[-1]} == run && " ${argv[*]} " == *" $runtime_script "* ]]; }
is_probe() { [[ " ${argv[*]} " == *" --permission-probe "* ]]; }

# The launcher's children by kind: kid_receivers, kid_probes (pids) and kid_zombies (a count).
scan_children() {
    kid_receivers=() kid_probes=() kid_zombies=0
    local d line rest state ppid pid
    for d in /proc/[0-9]*; do
        read -r line <"$d/stat" || continue
        # "pid (name) state ppid ...": one match first, which is what keeps a look this cheap;
        # then the exact fields after the name, which may hold spaces and parentheses.
        [[ $line == *") "?" $launcher "* ]] || continue
        rest=${line##*) }
        state=${rest%% *} rest=${rest#* } ppid=${rest%% *}
        [[ $ppid == "$launcher" ]] || continue
        pid=${d#/proc/}
        if [[ $state == Z ]]; then
            ((kid_zombies += 1))
            continue
        fi
        read_cmdline "$pid"
        if is_receiver; then kid_receivers+=("$pid"); elif is_probe; then kid_probes+=("$pid"); fi
    done 2>/dev/null
}

# Every process of this bundle copy, whoever its parent: all_receivers, all_probes, all_others.
scan_bundle() {
    all_receivers=() all_probes=() all_others=()
    local d
    for d in /proc/[0-9]*; do
        read_cmdline "${d#/proc/}"
        [[ " ${argv[*]}" == *"$bundle/"* ]] || continue
        if is_receiver; then
            all_receivers+=("${d#/proc/}")
        elif is_probe; then
            all_probes+=("${d#/proc/}")
        elif [[ ${d#/proc/} != "$launcher" ]]; then
            all_others+=("${d#/proc/}")
        fi
    done 2>/dev/null
}

launcher_alive() {
    local line
    read -r line 2>/dev/null <"/proc/$launcher/stat" || return 1
    line=${line##*) }
    [[ ${line%% *} != Z ]]
}

# True while the launcher's main thread waits in open(2) of a FIFO.
launcher_in_fifo_open() {
    local frames
    mapfile -t frames 2>/dev/null <"/proc/$launcher/stack" || return 1
    [[ "${frames[*]}" == *fifo_open* ]]
}

# ---------------------------------------------------------------------------------------------
# One look: the launcher's children now, the probes' lifetimes, the receivers ever seen.

declare -A probe_first=() probe_last=() receivers_seen=()
probes_seen=0 probes_seen_in_fifo=0 probe_max_life=0 hung_lives=() in_episode=0
fast_looks=0 fast_span=0 fast_gap_max=0

poll() {
    scan_children
    now
    local pid
    for pid in "${kid_receivers[@]}"; do receivers_seen[$pid]=1; done
    for pid in "${kid_probes[@]}"; do
        if [[ -z ${probe_first[$pid]-} ]]; then
            probe_first[$pid]=$now
            ((probes_seen += 1, probes_seen_in_fifo += in_episode))
        fi
        probe_last[$pid]=$now
    done
    # A probe gone since the last look: its lifetime as seen from here.
    for pid in "${!probe_first[@]}"; do
        [[ " ${kid_probes[*]} " == *" $pid "* ]] && continue
        local seen=$((probe_last[$pid] - probe_first[$pid]))
        ((seen > probe_max_life)) && probe_max_life=$seen
        if ((seen > 1000000)); then
            hung_lives+=($((now - probe_first[$pid])))
            log "a probe that hung for $(seconds $((now - probe_first[$pid]))) s is gone"
        fi
        unset "probe_first[$pid]" "probe_last[$pid]"
    done
}

# Polls every $1 microseconds until the deadline $2 (microseconds) or until the function $3
# succeeds. The gaps between the looks of the 10 ms loops are the resolution of the timings.
poll_until() {
    local interval=$1 deadline=$2 condition=${3:-false} started previous=0
    while :; do
        now
        started=$now
        poll
        if ((interval <= 10000 && previous > 0)); then
            ((fast_looks += 1, fast_span += now - previous))
            ((now - previous > fast_gap_max)) && fast_gap_max=$((now - previous))
        fi
        previous=$now
        "$condition" && return 0
        ((now >= deadline)) && return 1
        now
        local rest=$((interval - (now - started))) wait
        if ((rest > 0)); then
            printf -v wait '%d.%06d' $((rest / 1000000)) $((rest % 1000000)) # no subshell
            pause "$wait"
        fi
    done
}

# ---------------------------------------------------------------------------------------------
# Setting up: a stable copy of the bundle, the home of an installed, paired user, a session bus.

prepare_home() {
    mkdir -p "$home/.kestrova-remote" "$config/kestrova-connect" "$tmp/runtime"
    chmod 700 "$home/.kestrova-remote" "$tmp/runtime"
    echo '{"device_id":"soak"}' >"$home/.kestrova-remote/device.json"
    echo "$answers" >"$tmp/privacy.json"
    cp "$tmp/privacy.json" "$privacy"
    local identifier
    identifier=$(bench_identifier "$bundle")
    # The window stays hidden: it has been presented before, and this is not a first run.
    printf '[General]\nsetupWindowPresented=true\n' >"$config/$identifier.conf"
    echo '{}' >"$home/.kestrova-remote/permissions-native.json"
}

start_launcher() {
    local bus=()
    [[ -n $bus_pid ]] && bus=(DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus")
    # Started as the login entry starts it: a launch by the user would show the window.
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
        XPC_SERVICE_NAME="$(bench_identifier "$bundle")" "${bus[@]}" HOME="$home" XDG_CONFIG_HOME="$config" \
        XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
        XDG_RUNTIME_DIR="$tmp/runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
        "$executable" >"$tmp/launcher.log" 2>&1 &
    launcher=$! # env execs the launcher, which execs the application: one pid throughout
}

# The pid in connection-status.json while its state is "online", else nothing.
status_pid() {
    "$python" -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(d["pid"] if d.get("state") == "online" else "")' "$status_file" 2>/dev/null
}

receiver_running() { ((${#kid_receivers[@]} > 0)); }
receiver_online() { [[ ${#kid_receivers[@]} -eq 1 && $(status_pid) == "${kid_receivers[0]}" ]]; }

# ---------------------------------------------------------------------------------------------
# The faults.

restart_delays=() restart_timeouts=() kills=0 status_mismatches=0

new_receiver_exists() {
    local pid
    for pid in "${kid_receivers[@]}"; do [[ $pid != "$killed" ]] && return 0; done
    return 1
}

# SIGKILL to the receiver named in connection-status.json, then the time until a new receiver is
# a child of the launcher.
kill_receiver() {
    local pid
    now
    if ! poll_until 10000 $((now + restart_timeout * 1000000)) receiver_running; then
        log "no receiver to kill for $restart_timeout s"
        return
    fi
    pid=$(status_pid)
    poll
    if [[ -z $pid || " ${kid_receivers[*]} " != *" $pid "* ]]; then
        # The file may name a receiver that is gone: kill the one that runs.
        ((status_mismatches += 1))
        log "connection-status.json names '${pid:-no online receiver}', the launcher's receiver is ${kid_receivers[*]}"
        pid=${kid_receivers[0]}
    fi
    killed=$pid
    kill -KILL "$pid"
    now
    local killed_at=$now
    ((kills += 1))
    if poll_until 10000 $((killed_at + restart_timeout * 1000000)) new_receiver_exists; then
        restart_delays+=($((now - killed_at)))
        log "receiver $pid killed, new receiver ${kid_receivers[*]} after $(seconds $((now - killed_at))) s"
    else
        restart_timeouts+=("$pid")
        log "receiver $pid killed, no new receiver within $restart_timeout s"
    fi
}

launcher_blocked_episodes=0 launcher_blocked_max=0 launcher_stuck=0 episode_restarts=0

# Lets everything that waits in open(2) of the FIFO go, with the same answers as the file: an
# opener that reads both ends of a FIFO never waits itself.
release_fifo() {
    local w
    exec {w}<>"$tmp/hang.fifo"
    printf '%s\n' "$answers" >&"$w"
    pause 0.2
    exec {w}>&-
}

# privacy.json becomes a FIFO for hang_window seconds, then the file again.
hang_episode() {
    local blocked_from=0 i seen_before=${#receivers_seen[@]}
    [[ -p $tmp/hang.fifo ]] || mkfifo "$tmp/hang.fifo"
    ln -f "$tmp/hang.fifo" "$privacy.soak" && mv -f "$privacy.soak" "$privacy" # rename: atomic
    log "privacy.json is a FIFO for $hang_window s"
    in_episode=1
    now
    local deadline=$((now + hang_window * 1000000))
    while ((now < deadline)); do
        poll_until 10000 "$deadline" launcher_in_fifo_open
        if launcher_in_fifo_open; then
            ((blocked_from == 0)) && blocked_from=$now && log "the launcher itself waits in open() of the FIFO"
            pause 0.01
            now
        fi
    done
    cp "$tmp/privacy.json" "$privacy.soak" && mv -f "$privacy.soak" "$privacy"
    in_episode=0
    # Whoever already waits on the FIFO keeps waiting after the rename: release them, and check.
    for ((i = 0; i < 5; i++)); do
        release_fifo
        launcher_in_fifo_open || break
    done
    launcher_in_fifo_open && launcher_stuck=1 && log "the launcher still waits on the FIFO"
    if ((blocked_from > 0)); then
        ((launcher_blocked_episodes += 1))
        now
        ((now - blocked_from > launcher_blocked_max)) && launcher_blocked_max=$((now - blocked_from))
    fi
    log "privacy.json is a file again"
    settle
    ((episode_restarts += ${#receivers_seen[@]} - seen_before))
}

# A change of the answers restarts the receiver (after 5 s); the next probe comes within 2 s. The
# run goes on once the same receiver has run for 8 s, or after 30 s, so that the samples and the
# next kill see the steady state.
settle() {
    steady_receiver="" steady_since=0
    now
    poll_until 100000 $((now + 30000000)) receiver_steady || log "no steady receiver 30 s after the episode"
}

receiver_steady() {
    if [[ ${kid_receivers[*]} != "$steady_receiver" ]]; then
        steady_receiver=${kid_receivers[*]} steady_since=$now
    fi
    [[ -n $steady_receiver ]] && ((now - steady_since >= 8000000))
}

# ---------------------------------------------------------------------------------------------
# The samples.

rss_samples=() fd_samples=() zombie_samples=() receiver_samples=()

sample() {
    local key value rest rss=0 fds
    while read -r key value rest; do
        [[ $key == VmRSS: ]] && rss=$value
    done <"/proc/$launcher/status"
    fds=(/proc/"$launcher"/fd/*)
    poll
    scan_bundle
    rss_samples+=("$rss") fd_samples+=("${#fds[@]}") zombie_samples+=("$kid_zombies")
    receiver_samples+=("${#all_receivers[@]}")
    log "sample: RSS $rss KiB, fds ${#fds[@]}, zombie children $kid_zombies, receivers ${#all_receivers[@]}"
}

# ---------------------------------------------------------------------------------------------
# The end.

term_status="" term_seconds="" final_state="" survivors_at_exit="" survivors_gone=""

bundle_counts() {
    scan_bundle
    printf -v counts 'receivers %d, probes %d, other %d' \
        "${#all_receivers[@]}" "${#all_probes[@]}" "${#all_others[@]}"
}

# SIGTERM, up to 10 s for the exit; then what of the bundle is left at once, and how long it takes
# to end (the receiver ends on its SIGTERM within a fifth of a second).
stop_launcher() {
    kill -TERM "$launcher"
    now
    local sent=$now
    while launcher_alive && ((now - sent < 10000000)); do
        pause 0.01
        now
    done
    if launcher_alive; then
        term_status="none within 10 s (then SIGKILL)"
        kill -KILL "$launcher"
    fi
    wait "$launcher" 2>/dev/null
    local status=$?
    [[ -z $term_status ]] && term_status=$status && term_seconds=$(seconds $((now - sent)))
    launcher_reaped=1
    now
    local exited=$now
    bundle_counts
    survivors_at_exit=$counts
    while ((${#all_receivers[@]} + ${#all_probes[@]} + ${#all_others[@]} > 0 && now - exited < 5000000)); do
        pause 0.01
        bundle_counts
        now
    done
    if ((${#all_receivers[@]} + ${#all_probes[@]} + ${#all_others[@]} > 0)); then
        survivors_gone="still there 5 s later: $counts"
    else
        survivors_gone="none left $(seconds $((now - exited))) s after the exit"
    fi
    final_state=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1])).get("state"))' \
        "$status_file" 2>/dev/null || echo "unreadable")
}

launcher_reaped=0

cleanup() {
    local pid
    ((launcher_reaped)) || { [[ -n $launcher ]] && kill -KILL "$launcher" 2>/dev/null; }
    [[ -p $tmp/hang.fifo ]] && release_fifo 2>/dev/null
    scan_bundle
    for pid in "${all_receivers[@]}" "${all_probes[@]}" "${all_others[@]}"; do
        kill -KILL "$pid" 2>/dev/null
    done
    bench_end_run
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# ---------------------------------------------------------------------------------------------
# Figures.

# "min median max" of microsecond values, in seconds.
delay_figures() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "min %.3f s, median %.3f s, max %.3f s", v[1] / 1e6, m / 1e6, v[NR] / 1e6 }'
}

# "first F, last L, max M" of a series.
series() {
    printf '%s\n' "$@" | awk 'NR == 1 { f = $1; m = $1 } { l = $1; if ($1 > m) m = $1 } END {
        printf "first %s, last %s, max %s", f, l, m }'
}

series_min() { printf '%s\n' "$@" | sort -n | head -1; }

summary() {
    local unexpected=$((${#receivers_seen[@]} - 1 - ${#restart_delays[@]} - episode_restarts))
    echo
    echo "== Kestrova Connect soak: $(date -u +%Y-%m-%dT%H:%MZ), $minutes min, $(nproc) CPUs =="
    echo "schedule: SIGKILL to the receiver every $kill_interval s, samples every $sample_interval s," \
        "$hang_done FIFO episodes of $hang_window s"
    if ((${#restart_delays[@]})); then
        echo "receiver restart after SIGKILL: n=${#restart_delays[@]}, $(delay_figures "${restart_delays[@]}")" \
            "(the launcher waits 5 s)"
    else
        echo "receiver restart after SIGKILL: none measured"
    fi
    echo "  kills $kills, no restart within $restart_timeout s: ${#restart_timeouts[@]}," \
        "status file not naming the live receiver: $status_mismatches"
    echo "  receivers seen in all: ${#receivers_seen[@]}; restarts during the FIFO episodes: $episode_restarts," \
        "not caused by a kill or an episode: $unexpected"
    ((fast_looks)) && echo "  resolution: a look at /proc every $((fast_span / fast_looks / 1000)) ms on average," \
        "longest gap $((fast_gap_max / 1000)) ms"
    if ((${#hung_lives[@]})); then
        echo "hanging probes (alive > 1 s): ${#hung_lives[@]}, lived $(delay_figures "${hung_lives[@]}")" \
            "(the launcher kills a probe after 3 s)"
    else
        echo "no hanging probe seen"
    fi
    echo "  probes observed: $probes_seen ($probes_seen_in_fifo while privacy.json was a FIFO)," \
        "longest between first and last sighting $(seconds "$probe_max_life") s"
    local blocked="in $launcher_blocked_episodes of $hang_done episodes"
    ((launcher_blocked_episodes)) && blocked+=" (longest $(seconds "$launcher_blocked_max") s, until this script released it)"
    ((launcher_stuck)) && blocked+=", STILL WAITING after the release"
    echo "  launcher itself waiting in open() of the FIFO: $blocked"
    if ((${#rss_samples[@]})); then
        echo "samples: ${#rss_samples[@]}"
        echo "  launcher RSS (KiB): $(series "${rss_samples[@]}"), growth $((rss_samples[-1] - rss_samples[0])) KiB"
        echo "  open fds: $(series "${fd_samples[@]}"), growth $((fd_samples[-1] - fd_samples[0]))"
        echo "  zombie children: $(series "${zombie_samples[@]}")"
        echo "  live receivers: $(series "${receiver_samples[@]}"), min $(series_min "${receiver_samples[@]}") (expected 1)"
    fi
    if [[ -n $term_status ]]; then
        echo "SIGTERM: exit status $term_status${term_seconds:+ after $term_seconds s}"
        echo "  bundle processes alive at the exit: $survivors_at_exit; $survivors_gone"
        echo "  connection-status.json state at the end: $final_state"
    else
        echo "SIGTERM: not sent ($launcher_fate)"
    fi
    echo "launcher output: $(wc -l <"$tmp/launcher.log") lines"
    sort "$tmp/launcher.log" | uniq -c | sort -rn | head -5 | sed 's/^/  /'
}

# ---------------------------------------------------------------------------------------------
# The run.

bench_copy_bundle "$build/Kestrova Remote MCP.app" "$bundle" 300 ||
    die "no stable bundle at $build/Kestrova Remote MCP.app after 10 minutes"
prepare_home
bench_start_bus "$tmp/bus" || echo "no session bus came up; the launcher runs without one"
start_launcher
now
soak_start=$now
launcher_fate="running"

# Launch, first probes and the receiver's start are not the steady state.
if ! poll_until 100000 $((soak_start + 30000000)) receiver_online; then
    cat "$tmp/launcher.log" >&2
    die "no online receiver child of the launcher within 30 s"
fi
now
log "launcher $launcher is up with receiver ${kid_receivers[0]}; soaking for $duration s"
soak_start=$now
soak_end=$((soak_start + duration * 1000000))

# FIFO episodes spread over the run, each right after the restart that follows a kill: the answers
# they change restart the receiver too, and that should be over before the next kill.
planned_kills=$(((duration - 1) / kill_interval))
hang_after=()
for ((j = 1; j <= hang_episodes; j++)); do
    k=$(((planned_kills * j + hang_episodes) / (hang_episodes + 1)))
    ((k >= 1)) || continue
    [[ ${#hang_after[@]} -gt 0 && ${hang_after[-1]} -eq $k ]] && continue
    hang_after+=("$k")
done
hang_done=0

next_sample=$soak_start
next_kill=$((soak_start + kill_interval * 1000000))
while :; do
    poll
    if ! launcher_alive; then
        launcher_fate="the launcher ended without a SIGTERM from here after $(seconds $((now - soak_start))) s"
        log "$launcher_fate"
        break
    fi
    ((now >= soak_end)) && break
    if ((now >= next_sample)); then
        sample
        while ((next_sample <= now)); do ((next_sample += sample_interval * 1000000)); done
    fi
    if ((now >= next_kill && next_kill < soak_end)); then
        kill_receiver
        ((next_kill += kill_interval * 1000000))
        if [[ " ${hang_after[*]} " == *" $kills "* ]]; then
            hang_episode
            ((hang_done += 1))
        fi
    fi
    # Between faults a look every 100 ms is enough to see a probe that hangs for a second.
    pause 0.1
done

if launcher_alive; then
    sample
    log "SIGTERM to the launcher"
    stop_launcher
else
    launcher_reaped=1
    wait "$launcher" 2>/dev/null # no "Killed" line from the shell: the status says it
    status=$?
    launcher_fate+=", status $status"
    ((status > 128)) && launcher_fate+=" = signal $((status - 128))"
fi
summary
