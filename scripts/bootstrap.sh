#!/usr/bin/env bash
# Installs what building, running and testing the launcher needs on Debian 12, when it is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build
    qt6-base-dev libgtest-dev
    dbus-daemon
    python3
    fonts-noto-core fonts-noto-cjk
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
