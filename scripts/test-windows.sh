#!/usr/bin/env bash
# The Windows part of the tests: cross-builds tobrin.exe, its tests and the
# test helper with MinGW-w64 into build-win/, runs the tests under Wine
# (headless, every Wine call under a time limit) and builds the release
# archive. Called by scripts/test.sh; runs on its own too.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tobrin_need_packages cmake make g++-mingw-w64-x86-64-posix googletest wine wine64
jobs=$(tobrin_jobs)

echo "== Windows: cross-build with MinGW-w64"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTOBRIN_WERROR=ON -DTOBRIN_BUILD_TESTS=ON
cmake --build build-win -j "$jobs"

echo "== Windows: tests under Wine"
# A prefix of the build's own, made without prompts (no Mono, no Gecko) and
# without a display: the null graphics driver. C.UTF-8 gives the ANSI code
# page 1252. The end-to-end test makes a prefix of its own beside it.
export WINEPREFIX="$PWD/build-win/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.tobrin-ready" ]; then
    rm -rf "$WINEPREFIX"
    timeout -k 5 120 wineboot -i >/dev/null 2>&1
    timeout -k 5 30 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
        >/dev/null 2>&1
    timeout -k 5 60 wineserver -w
    touch "$WINEPREFIX/.tobrin-ready"
fi
# Wine empties the clipboard and stops its own services (the desktop
# among them) when the prefix's last process ends, and a service started by a
# test program would keep CTest's pipe open and stall the test discovery. So
# one process holds the prefix for the whole run, started here with its
# output going nowhere, and the services come up under it.
helper=build-win/tests/win32/winhelper.exe
holder_pid=
stop_wine() {
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
    timeout -k 5 30 wineserver -k >/dev/null 2>&1 || true
}
trap stop_wine EXIT
timeout -k 5 900 wine "$helper" hold 890 </dev/null >/dev/null 2>&1 &
holder_pid=$!
timeout -k 5 60 wine "$helper" acp </dev/null >/dev/null 2>&1
timeout -k 10 600 ctest --test-dir build-win --output-on-failure --no-tests=error -j "$jobs" --timeout 300
tobrin_show_skips build-win

echo "== Windows: release archive"
rm -f build-win/tobrin-*-win64.zip
(cd build-win && timeout -k 5 120 cpack -G ZIP >/dev/null)
zip=$(ls build-win/tobrin-*-win64.zip)
contents=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
if [ "$contents" != "tobrin.exe tobrin.ini " ]; then
    echo "$zip holds: $contents; expected tobrin.exe and tobrin.ini" >&2
    exit 1
fi
echo "$zip: $contents"
