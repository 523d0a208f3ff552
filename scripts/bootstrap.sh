#!/usr/bin/env bash
# Installs what building, running and testing the launcher needs on Debian 12, when it is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build
    qt6-base-dev libgtest-dev
    # The tray entry's watch for an X11 tray, on Qt's own X connection, and the tray test's X11
    # tray of its own.
    libxcb1-dev pkgconf
    dbus-daemon
    python3
    fonts-noto-core fonts-noto-cjk
    # The desktop's own tools that the desktop-integration tests run: xdg-open, xdg-mime and
    # desktop-file-validate.
    xdg-utils desktop-file-utils
    # The link and launch tests: gio and gdbus open links and activate the entry over D-Bus,
    # dbus-monitor sees where a link's call is addressed. The reveal tests: gio launch starts the
    # viewer of folders.
    libglib2.0-bin dbus-bin
    # The desktop portal's real frontend and permission store, which the Wayland consent tests
    # run on a bus of their own, and what the tests' portal backend is written with.
    xdg-desktop-portal python3-dbus python3-gi
    # The screen-reader tests: an X server, the accessibility bus and its Python reader, the Orca
    # screen reader itself and a typist for its keys.
    xvfb at-spi2-core python3-pyatspi orca xdotool
    # The sanitized build and the fuzzers: clang, its sanitizer and libFuzzer runtimes, and
    # llvm-symbolizer for readable reports.
    clang libclang-rt-14-dev llvm
    # The Debian package and its test: the package build, its checks, and a throwaway root.
    debhelper dpkg-dev lintian appstream debootstrap
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
