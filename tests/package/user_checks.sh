#!/bin/bash
# Inside the throwaway root, as an ordinary user, with the package installed: the system entry
# handles the links before anything ran, the modes answer, and a start of the packaged copy runs
# as an installed launcher without putting anything of the desktop's into the user's home.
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

# What an earlier copy in ~/Applications left: its own entry under the same id, which would hide
# the system one, and the per-user entry database that names it.
mkdir -p "$applications"
printf '[Desktop Entry]\nType=Application\nName=Kestrova Connect\nExec=%s %%u\nMimeType=%s;\n' \
    "$HOME/.local/share/$identifier/kestrova-connect" x-scheme-handler/kestrova-connect \
    >"$applications/$identifier.desktop"
update-desktop-database "$applications"
names_us() { grep -qs kestrova-connect "$applications/mimeinfo.cache"; }
names_us || fail "the earlier copy's entry database does not name it"
# A paired computer, so that an installed start also runs the receiver.
mkdir -m 0700 "$state"
echo '{"device_id": "package-test"}' >"$state/device.json"

QT_QPA_PLATFORM=offscreen dbus-run-session -- $launcher >/tmp/launcher.log 2>&1 &
started=$!
online() { grep -qs '"state": "online"' "$state/connection-status.json"; }
wait_for 60 "the instance lock" test -e "$state/native-launcher.lock"
wait_for 60 "the receiver's status" online
check "the packaged copy runs installed: it holds the lock and its receiver is online"
wait_for 60 "the earlier copy's entry to go" test ! -e "$applications/$identifier.desktop"
wait_for 60 "the per-user entry database to forget it" eval '! names_us'
check "the earlier copy's per-user entry was removed, and the entry database forgot it"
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

answer="$($launcher --uninstall --forget-device)" || fail "--uninstall: $answer"
while IFS= read -r line; do echo "    $line"; done <<<"$answer"
wait "$started" || true
grep -q "sudo apt purge kestrova-connect" <<<"$answer" || fail "--uninstall did not tell of the package"
if [ -e "$autostart" ] || [ -e "$state" ]; then
    fail "--uninstall left the user's pieces"
fi
check "--uninstall --forget-device stopped the launcher, removed the user's pieces, kept the package"
