#!/usr/bin/env bash
# Builds the Debian package to ship: the Release configuration in
# build-deb/ (or the folder given), compiled and linked with Debian's
# hardening flags (dpkg-buildflags with hardening=+all: fortify, stack
# protector, PIE, full RELRO, bind now), binaries stripped. Prints the
# package's path last. Further arguments go to the configuration after the
# package's own: scripts/test.sh turns on the tests and warnings as errors,
# which change nothing in the package, to test the very build it packages.
#
#   scripts/package-deb.sh [BUILD_DIR [CMAKE_OPTION...]]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tobrin_need_packages cmake make ninja-build g++ dpkg-dev scdoc libx11-dev
build=${1:-build-deb}
[ $# -eq 0 ] || shift

# All but -g: the programs are stripped, so debugging information would only
# slow the build down (by half), changing no code.
flags() {
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | sed -E 's/(^| )-g( |$)/ /'
}
# CMake takes no CPPFLAGS: they go with the compiler flags.
cflags="$(flags CPPFLAGS) $(flags CFLAGS)"
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags=$(flags LDFLAGS)

# The banner's build stamp is the last commit's time, so that two builds of
# one commit give the same program (SOURCE_DATE_EPOCH set beforehand wins).
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && stamp=$(git log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH=$stamp
fi

# Every setting is given, whatever an earlier configuration left in the
# folder.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOBRIN_BUILD_TESTS=OFF \
    -DTOBRIN_BUILD_BENCH=OFF -DTOBRIN_BUILD_FUZZ=OFF -DTOBRIN_SANITIZE= \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@" >/dev/null
tobrin_build "$build" -j "$(tobrin_jobs)"
rm -f "$build"/tobrin_*.deb
(cd "$build" && cpack >/dev/null)
ls "$build"/tobrin_*.deb
