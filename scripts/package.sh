#!/usr/bin/env bash
# Builds the Debian package from this tree and prints the path of the .deb as the last line.
#
# The tree (without .git and build folders) is copied into a folder of its own below the package
# folder, so the source needs no cleaning and nothing is written beside it; the .deb, its -dbgsym
# companion, .buildinfo and .changes end up in the package folder.
#
#   KC_PACKAGE_DIR=DIR   the package folder (default build-package/)
#
# Everything but the final path goes to standard error.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${KC_PACKAGE_DIR:-$top/build-package}"

# The build dependencies of debian/control, installed with apt when one is missing.
if ! command -v dpkg-checkbuilddeps >/dev/null || ! (cd "$top" && dpkg-checkbuilddeps 2>/dev/null); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq)
    "${apt[@]}" update >&2
    "${apt[@]}" install -y --no-install-recommends build-essential dpkg-dev >&2
    "${apt[@]}" build-dep -y "$top" >&2
fi

version="$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)"
project_version="$(sed -n 's/^project(KestrovaConnect VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
if [ "$version" != "$project_version" ]; then
    echo "debian/changelog says $version, CMakeLists.txt says $project_version" >&2
    exit 1
fi

source_dir="$out/source/kestrova-connect-$version"
rm -rf "$out/source"
mkdir -p "$source_dir"
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=./out --exclude=__pycache__ \
    -cf - . | tar -C "$source_dir" -xf -

# The same compiler cache as the normal build, where there is one: a rebuild compiles nothing
# that did not change.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR="${CCACHE_DIR:-$out/ccache}"
fi
export CCACHE_BASEDIR="$source_dir"
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}"

(cd "$source_dir" && dpkg-buildpackage -us -uc -b) >&2

arch="$(dpkg-architecture -q DEB_HOST_ARCH)"
for file in "$out/source/"*_"$version"_*; do
    mv -f "$file" "$out/"
done
rm -rf "$out/source"
echo "$out/kestrova-connect_${version}_${arch}.deb"
