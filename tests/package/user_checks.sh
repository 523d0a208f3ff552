#!/bin/bash
# Inside the throwaway root, as an ordinary user, with the package installed: the system entry
# handles the links before anything ran, the modes answer, and a start of the packaged copy runs
# as an installed launcher without putting anything of the desktop's into the user's home; what an
# earlier copy in ~/Applications left under the same id goes, so that the system's entry and
# service take effect, while an entry that the user adjusted stays.
#
#   user_checks.sh IDENTIFIER VERSION
set -euo pipefail
identifier="$1"
version="$2"
launcher=/usr/bin/kestrova-connect
applications="$HOME/.local/share/applications"
state="$HOME/.kestrova-remote"
autostart="$HOME/.config/autostart/$identifier.desktop"

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
check() {
    echo "ok: $*"
}
# wait_for SECONDS WHAT COMMAND...: polls until the command succeeds.
wait_for() {
    local deadline=$((SECONDS + $1)) what="$2"
    shift 2
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "waited $deadline s in vain for $what"
        sleep 0.2
    done
}

handler="$(xdg-mime query default x-scheme-handler/kestrova-connect)"
[ "$handler" = "$identifier.desktop" ] || fail "the links' handler before any start is '$handler'"
check "xdg-mime names $handler before any start"

answer="$($launcher --version)"
[ "$answer" = "Kestrova Connect $version" ] || fail "--version said '$answer'"
check "--version: $answer"
answer="$($launcher --permission-probe)"
[[ "$answer" =~ ^\{\"screen_recording\":(true|false|[01]),\"accessibility\":[01]\}$ ]] ||
    fail "--permission-probe said '$answer'"
check "--permission-probe: $answer"
$launcher --self-check >/tmp/self-check.txt || fail "--self-check: $(cat /tmp/self-check.txt)"
check "--self-check answered 0"

# What an earlier copy in ~/Applications left under the same id, which would hide the system's
# entry and service: its entry as that version wrote it, the session bus's service file and the
# no-space link that both start that copy, and the per-user entry database that names it. Of the
# copy only its executable is left, the link's target, which must stay.
link="$HOME/.local/share/$identifier/kestrova-connect"
service="$HOME/.local/share/dbus-1/services/$identifier.service"
earlier="$HOME/Applications/Kestrova Remote MCP.app/Contents/MacOS/kestrova-connect"
mkdir -p "$applications" "$(dirname "$link")" "$(dirname "$service")" "$(dirname "$earlier")"
printf '#!/bin/sh\nexit 1\n' >"$earlier"
chmod +x "$earlier"
ln -s "$earlier" "$link"
earlier_entry() {
    printf '[Desktop Entry]\nType=Application\nVersion=1.0\nName=%s\nComment=%s\nExec=%s %%u\n' \
        "$1" "Link this computer to your Kestrova account and keep its receiver running" "$link"
    printf 'Icon=%s\nTerminal=false\nCategories=Network;RemoteAccess;\n' "$identifier"
    printf 'MimeType=x-scheme-handler/kestrova-connect;\nStartupNotify=true\n'
    printf 'StartupWMClass=kestrova-connect\n'
}
earlier_entry "Kestrova Connect" >"$applications/$identifier.desktop"
printf '[D-BUS Service]\nName=%s\nExec=%s --dbus-activated\n' "$identifier" "$link" >"$service"
update-desktop-database "$applications"
names_us() { grep -qs kestrova-connect "$applications/mimeinfo.cache"; }
names_us || fail "the earlier copy's entry database does not name it"

# The user's session bus, started with those files in place as at a login; the launchers it
# starts write their log into its own.
bus_log=/tmp/session-bus.log
QT_QPA_PLATFORM=offscreen dbus-daemon --session --nofork --print-address=3 \
    3>/tmp/bus-address 2>"$bus_log" &
bus=$!
trap 'kill "$bus" 2>/dev/null || true' EXIT
wait_for 30 "the session bus" test -s /tmp/bus-address
DBUS_SESSION_BUS_ADDRESS="$(head -n 1 /tmp/bus-address)"
export DBUS_SESSION_BUS_ADDRESS
start_by_bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.StartServiceByName "string:$identifier" uint32:0
}
! start_by_bus >/dev/null 2>&1 || fail "the bus started something through the earlier copy's link"
check "the earlier copy's service file hides the system's: the bus cannot start the launcher"

# A paired computer, so that an installed start also runs the receiver.
mkdir -m 0700 "$state"
echo '{"device_id": "package-test"}' >"$state/device.json"

QT_QPA_PLATFORM=offscreen $launcher >/tmp/launcher.log 2>&1 &
started=$!
online() { grep -qs '"state": "online"' "$state/connection-status.json"; }
wait_for 60 "the instance lock" test -e "$state/native-launcher.lock"
wait_for 60 "the receiver's status" online
check "the packaged copy runs installed: it holds the lock and its receiver is online"
leftovers_gone() {
    [ ! -e "$applications/$identifier.desktop" ] && [ ! -e "$service" ] && [ ! -L "$link" ]
}
wait_for 60 "the earlier copy's entry, service file and link to go" leftovers_gone
[ -x "$earlier" ] || fail "the link's target went with it"
wait_for 60 "the per-user entry database to forget it" eval '! names_us'
check "the earlier copy's entry, service file and link were removed (not the link's target), and" \
    "the entry database forgot the entry"
wait_for 60 "the login entry" test -e "$autostart"
grep -qx "TryExec=$launcher" "$autostart" || fail "login entry: $(cat "$autostart")"
grep -qx "Exec=\"env\" \"XPC_SERVICE_NAME=$identifier\" \"$launcher\"" "$autostart" ||
    fail "login entry: $(cat "$autostart")"
check "the login entry starts $launcher, and only while it exists"
left="$(find "$applications" "$HOME/.local/share/icons" "$HOME/.local/share/$identifier" \
    -mindepth 1 ! -path "$applications/mimeinfo.cache" 2>/dev/null || true)"
[ -z "$left" ] || fail "per-user desktop files written: $left"
! grep -qs kestrova-connect "$HOME/.config/mimeapps.list" || fail "a per-user default was written"
check "no per-user entry, icons, link or default"

# The launcher keeps its process closed to its own user (it is not dumpable): a second launch
# still finds it as the lock's holder and hands it the link, and uninstall below stops it.
$launcher 'kestrova-connect://permissions?lang=fr' >/tmp/handoff.log 2>&1 ||
    fail "the hand-off: $(cat /tmp/handoff.log)"
settings="$HOME/.config/$identifier.conf"
wait_for 60 "the running launcher to take the link" grep -qsx "ConnectDisplayLanguage=fr" "$settings"
[ "$(stat -c %u "/proc/$started/fd")" = 0 ] || fail "the launcher's process can be dumped"
check "a link reached the running launcher, whose process its user cannot dump or inspect"

answer="$($launcher --uninstall --forget-device)" || fail "--uninstall: $answer"
while IFS= read -r line; do echo "    $line"; done <<<"$answer"
wait "$started" || true
grep -q "sudo apt purge kestrova-connect" <<<"$answer" || fail "--uninstall did not tell of the package"
if [ -e "$autostart" ] || [ -e "$state" ]; then
    fail "--uninstall left the user's pieces"
fi
check "--uninstall --forget-device stopped the launcher, removed the user's pieces, kept the package"

# The user's own adjusted copy of the earlier entry (renamed, hidden from the menu) is theirs.
earlier_entry "Remote help" >"$applications/$identifier.desktop"
echo "NoDisplay=true" >>"$applications/$identifier.desktop"
cp "$applications/$identifier.desktop" /tmp/adjusted.desktop
# The bus that read the earlier copy's service file at its start now starts the packaged copy
# through the system's service.
answer="$(start_by_bus)" || fail "the bus could not start the packaged copy: $answer"
grep -q "uint32 1" <<<"$answer" || fail "StartServiceByName answered: $answer"
check "the bus started the packaged copy through the system's service"
wait_for 60 "the log line naming the user's adjusted entry" \
    grep -qs "left $applications/$identifier.desktop as it is" "$bus_log"
cmp -s /tmp/adjusted.desktop "$applications/$identifier.desktop" ||
    fail "the user's adjusted entry was changed or removed"
check "the user's adjusted entry stayed, and the log names it"
answer="$($launcher --uninstall --forget-device)" || fail "--uninstall: $answer"
grep -q "stopped the running launcher" <<<"$answer" || fail "--uninstall: $answer"
check "--uninstall --forget-device stopped the launcher that the bus started"
