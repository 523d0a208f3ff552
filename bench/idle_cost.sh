#!/usr/bin/env bash
# CPU and memory of an installed, paired launcher with the development receiver runtime and its
# window hidden, over a run of SECONDS (default 60): probes included, since the launcher reaps
# them and their time counts as its children's.
#
#   bench/idle_cost.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds="${1:-60}"
build="${2:-$(cd "$(dirname "$0")/.." && pwd)/build}"
home="$(mktemp -d)"
trap 'kill "$launcher" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$home"' EXIT

mkdir -p "$home/Applications" "$home/.kestrova-remote" "$home/.config/kestrova-connect"
cp -a "$build/Kestrova Remote MCP.app" "$home/Applications/"
echo '{"device_id":"bench"}' > "$home/.kestrova-remote/device.json"
echo '{"screen_recording":true,"accessibility":true}' > "$home/.config/kestrova-connect/privacy.json"
identifier=$(sed -n 's:.*<string>\(.*\.remote-mcp\)</string>.*:\1:p' \
    "$home/Applications/Kestrova Remote MCP.app/Contents/Info.plist" | head -1)
printf '[General]\nsetupWindowPresented=true\n' > "$home/.config/${identifier:-com.kestrova.remote-mcp}.conf"
echo '{}' > "$home/.kestrova-remote/permissions-native.json"

HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen \
    "$home/Applications/Kestrova Remote MCP.app/Contents/MacOS/kestrova-connect" 2>/dev/null &
launcher=$!
sleep 5 # launch, first probes and the receiver's start are not the steady state
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15 + $16 + $17}' "/proc/$launcher/stat"; }
self_cpu() { awk '{print $14 + $15}' "/proc/$launcher/stat"; }
start_cpu=$(cpu)
start_self=$(self_cpu)
start_time=$(date +%s.%N)
sleep "$seconds"
end_cpu=$(cpu)
end_self=$(self_cpu)
end_time=$(date +%s.%N)
rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$launcher/status")
hwm_kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$launcher/status")
receiver_ok=$(grep -c '"agent_running": true' "$home/.kestrova-remote/permissions-native.json" || true)

# The floor on this machine: what starting an empty static program every two seconds costs.
floor_ms=$("$build/bench/kc_probe_roundtrip" 100 | awk '/CPU per child/ {print $6}')
awk -v floor="$floor_ms" -v c0="$start_cpu" -v c1="$end_cpu" -v t0="$start_time" -v t1="$end_time" -v hz="$ticks" \
    -v rss="$rss_kib" -v hwm="$hwm_kib" -v ok="$receiver_ok" -v s0="$start_self" -v s1="$end_self" 'BEGIN {
    cpu = (c1 - c0) / hz; wall = t1 - t0
    printf "measured: %.1f s, receiver running: %s\n", wall, (ok > 0 ? "yes" : "no")
    printf "launcher CPU (probes included): %.3f s = %.4f %% of one core (goal: at most 0.05 %%)\n", cpu, 100 * cpu / wall
    printf "  of which the launcher itself: %.3f s, its reaped children (probes): %.3f s\n", (s1 - s0) / hz, cpu - (s1 - s0) / hz
    printf "floor on this machine: an empty static program every 2 s = %.4f %% of one core\n", floor / 20
    printf "resident memory: %.1f MiB (peak %.1f MiB)\n", rss / 1024, hwm / 1024
}'
