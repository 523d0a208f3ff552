#!/usr/bin/env bash
# The Debian package as a user meets it: built from the tree, clean under lintian, its AppStream
# and desktop files valid; then, in a throwaway Debian 12 root, installed with apt, used by an
# ordinary user (user_checks.sh) and purged, leaving no file outside the user's home and no
# handler of the links behind. Needs root (debootstrap, chroot, mounts); asks sudo otherwise.
#
#   KC_PACKAGE_DIR=DIR   the package folder (default build-package/), which also keeps the root
#                        made by debootstrap (chroot.tar) and the downloaded packages between runs
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=KC_PACKAGE_DIR "$0" "$@"
top="$(cd "$(dirname "$0")/../.." && pwd)"
out="${KC_PACKAGE_DIR:-$top/build-package}"
root="$out/root"
work="$out/test"

step_start=$SECONDS
step() {
    echo "---- $1 ($((SECONDS - step_start)) s)"
    step_start=$SECONDS
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# lintian, appstreamcli, desktop-file-validate, debootstrap.
"$top/scripts/bootstrap.sh"

# --- Build and static checks ------------------------------------------------------------------
rm -rf "$work"
mkdir -p "$work/contents"
deb="$("$top/scripts/package.sh" 2>"$out/package-build.log" | tail -n 1)" || {
    tail -n 40 "$out/package-build.log"
    fail "scripts/package.sh (see $out/package-build.log)"
}
changes="${deb%.deb}.changes"
version="$(dpkg-deb -f "$deb" Version)"
step "package built: $deb"

# Every override says why, in the comment above it.
for overrides in "$top"/debian/*.lintian-overrides; do
    awk '/^[^#[:space:]]/ && previous !~ /^#/ { print FILENAME ":" FNR ": no reason given"; bad = 1 }
         { previous = $0 } END { exit bad }' "$overrides" || fail "lintian override without a reason"
done
# Overridden tags are shown (O:) with their reasons, and make lintian's status 2 even so; any
# error (E:) or warning (W:) that is not overridden fails.
status=0
lintian --pedantic --show-overrides "$changes" >"$work/lintian.txt" 2>"$work/lintian.err" || status=$?
cat "$work/lintian.txt"
[ $status -eq 0 ] || [ $status -eq 2 ] || fail "lintian did not run: $(cat "$work/lintian.err")"
! grep -q '^[EW]:' "$work/lintian.txt" || fail "lintian"
step "lintian --pedantic: no error or warning beyond the overrides"

dpkg-deb -x "$deb" "$work/contents"
desktop_entry="$(echo "$work"/contents/usr/share/applications/*.desktop)"
identifier="$(basename "$desktop_entry" .desktop)"
appstreamcli validate --no-net "$work/contents/usr/share/metainfo/$identifier.metainfo.xml"
desktop-file-validate "$desktop_entry"
grep -qx 'Exec=/usr/bin/kestrova-connect %u' "$desktop_entry" || fail "the entry's Exec"
grep -qx 'MimeType=x-scheme-handler/kestrova-connect;' "$desktop_entry" || fail "MimeType"
grep -qx 'DBusActivatable=true' "$desktop_entry" || fail "DBusActivatable"
service="$work/contents/usr/share/dbus-1/services/$identifier.service"
grep -qx "Name=$identifier" "$service" || fail "the D-Bus service's name"
grep -qx "Exec=/usr/bin/kestrova-connect --dbus-activated" "$service" || fail "its Exec"
step "AppStream, desktop entry and D-Bus service valid"

# --- A throwaway root ---------------------------------------------------------------------------
# The Debian mirror that apt on this machine uses (one-line or deb822 sources).
mirror_of_apt() {
    {
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -E 's/\[[^]]*\]//' | awk '$1 == "deb" && $3 == "bookworm" { print $2 }'
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk 'BEGIN { RS = "" }
            /(^|\n)Suites:[^\n]*[ \t]bookworm([ \t\n]|$)/ {
                if (match($0, /(^|\n)URIs:[ \t]*[^ \t\n]+/)) {
                    uri = substr($0, RSTART, RLENGTH); sub(/.*URIs:[ \t]*/, "", uri); print uri
                }
            }'
    } | head -n 1
}

# What is mounted into the root, innermost first (/dev with its /dev/pts and others).
unmount_all() {
    local mount
    for mount in var/cache/apt/archives dev proc; do
        if mountpoint -q "$root/$mount"; then
            umount -R "$root/$mount" 2>/dev/null || umount -R -l "$root/$mount"
        fi
    done
}
trap unmount_all EXIT
unmount_all
rm -rf --one-file-system "$root"

if [ ! -f "$out/chroot.tar" ]; then
    mirror="$(mirror_of_apt)"
    [ -n "$mirror" ] || fail "no bookworm mirror in apt's sources"
    # The desktop's tools that a user's session would have: xdg-mime and the entry database.
    debootstrap --variant=minbase --include=xdg-utils,desktop-file-utils,dbus-daemon \
        bookworm "$root" "$mirror" >"$out/debootstrap.log" ||
        fail "debootstrap from $mirror (see $out/debootstrap.log)"
    tar -C "$root" -cf "$out/chroot.tar.partial" . && mv "$out/chroot.tar.partial" "$out/chroot.tar"
    step "debootstrap --variant=minbase bookworm from $mirror, kept as $out/chroot.tar"
else
    mkdir -p "$root"
    tar -C "$root" -xf "$out/chroot.tar"
    step "throwaway root unpacked from $out/chroot.tar"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
# /dev with /dev/pts (apt's log); as a slave, so that unmounting it never reaches the host's.
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mkdir -p "$out/apt-archives/partial"
mount --bind "$out/apt-archives" "$root/var/cache/apt/archives"

as_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
# Every path of the root but those apt, dpkg and the logs keep for themselves.
file_list() {
    (cd "$root" && find . -xdev \( -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt \
        -o -path ./var/lib/dpkg -o -path ./tmp -o -path ./home \) -prune -o -print | sort)
}

as_root apt-get update -qq
as_root useradd --create-home --shell /bin/bash tester
file_list >"$work/before.txt"
cp "$deb" "$root/tmp/"
as_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$work/install.log" ||
    fail "apt install (see $work/install.log)"
step "apt install ./$(basename "$deb") with its dependencies"

uid="$(as_root id -u tester)"
gid="$(as_root id -g tester)"
install -d -m 0700 -o "$uid" -g "$gid" "$root/tmp/runtime-tester"
cp "$top/tests/package/user_checks.sh" "$root/tmp/"
as_user() {
    chroot --userspec="$uid:$gid" "$root" env -i HOME=/home/tester USER=tester LOGNAME=tester \
        PATH=/usr/bin:/bin LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=/tmp/runtime-tester "$@"
}
as_user /tmp/user_checks.sh "$identifier" "$version" || fail "as an ordinary user"
step "an ordinary user: handler, modes, an installed start without per-user entries that takes an earlier copy's away, --uninstall"

# Every package that came with it goes too, also one that a tool of the root merely recommends
# (xdg-utils: shared-mime-info), so that the root is as it was before.
as_root apt-get purge -y -qq --autoremove -o APT::AutoRemove::RecommendsImportant=false \
    kestrova-connect >"$work/purge.log" ||
    fail "apt purge (see $work/purge.log)"
file_list >"$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" || fail "apt purge left these differences"
handler="$(as_user xdg-mime query default x-scheme-handler/kestrova-connect)"
[ -z "$handler" ] || fail "after purge the links' handler is still '$handler'"
[ -z "$(find "$root/home/tester/.local" "$root/home/tester/.config/autostart" \
    -name "$identifier*")" ] || fail "a desktop or login entry of the user's stayed"
step "apt purge --autoremove: no file outside the user's home, no handler"
echo "package test passed"
