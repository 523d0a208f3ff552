# What bench/cost.sh and bench/soak.sh share, sourced by both: a stable copy of the built bundle,
# its identifier, and a session bus of the run.

bench_fingerprint() { find "$1" -printf '%P %s %T@\n' 2>/dev/null | sort | cksum; }

# bench_copy_bundle SOURCE DESTINATION ATTEMPTS: BUILD_DIR may be in the middle of a rebuild, so
# only a complete bundle that stayed the same while it was copied counts; 2 s between attempts.
# Fails after ATTEMPTS.
bench_copy_bundle() {
    local source=$1 destination=$2 attempts=$3 attempt before
    mkdir -p "$(dirname "$destination")"
    for ((attempt = 0; attempt < attempts; attempt++)); do
        if [[ -x $source/Contents/MacOS/kestrova-connect && -x $source/Contents/MacOS/kestrova-connect-app &&
            -f $source/Contents/Resources/Client/app_runtime.py && -f $source/Contents/Info.plist ]]; then
            before=$(bench_fingerprint "$source")
            rm -rf "$destination"
            cp -a "$source" "$destination" 2>/dev/null &&
                [[ $(bench_fingerprint "$source") == "$before" ]] && return 0
        fi
        ((attempt == 0)) && echo "waiting for a complete, unchanging $source ..." >&2
        sleep 2
    done
    return 1
}

# bench_identifier BUNDLE: its CFBundleIdentifier, or the default one when Info.plist says none.
bench_identifier() {
    /usr/bin/python3 -c 'import plistlib, sys; print(plistlib.load(open(sys.argv[1], "rb"))["CFBundleIdentifier"])' \
        "$1/Contents/Info.plist" 2>/dev/null || echo com.kestrova.remote-mcp
}

# bench_start_bus SOCKET: a session bus of this run at the socket, its pid in bus_pid. The launcher
# claims names on the session bus, and a launcher of a test run on the same machine must neither
# answer ours nor take them. Fails, with bus_pid empty, when none comes up within 5 s.
bench_start_bus() {
    bus_pid=""
    command -v dbus-daemon >/dev/null || return 1
    dbus-daemon --session --nofork --address="unix:path=$1" >/dev/null 2>&1 &
    bus_pid=$!
    local i
    for ((i = 0; i < 50; i++)); do
        [[ -S $1 ]] && return 0
        sleep 0.1
    done
    kill "$bus_pid" 2>/dev/null
    bus_pid=""
    return 1
}

# bench_end_run: the last steps of a run's cleanup, once its programs are stopped: the bus ends,
# the children are waited for, and the run's scratch folder ($tmp) goes.
bench_end_run() {
    [[ -n ${bus_pid:-} ]] && kill "$bus_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
