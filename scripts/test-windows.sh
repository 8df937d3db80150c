#!/usr/bin/env bash
# The Windows part of the tests: cross-builds tobrin.exe, its tests and the
# test helper with MinGW-w64 into build-win/, runs the tests under Wine
# (headless, every Wine call under a time limit), among them the MSI's
# install, upgrade and uninstall, and builds and checks the release archive
# and its scoop manifest. Called by scripts/test.sh; runs on its own too.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tobrin_need_packages cmake make ninja-build g++-mingw-w64-x86-64-posix googletest wine wine64 \
    librsvg2-bin icoutils wixl msitools python3
jobs=$(tobrin_jobs)

tobrin_stage "Windows: cross-build with MinGW-w64"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTOBRIN_WERROR=ON -DTOBRIN_BUILD_TESTS=ON
tobrin_build build-win -j "$jobs"

tobrin_stage "Windows: tests under Wine"
# A prefix of the build's own, made without prompts and without a display:
# the null graphics driver. The end-to-end test makes a prefix of its own
# beside it.
. tests/win32/wine-env.sh
tobrin_wine_env "$PWD/build-win/wineprefix"
unset DISPLAY WAYLAND_DISPLAY
tobrin_wine_prefix 'HKCU\Software\Wine\Drivers' Graphics null
# One process holds the prefix for the whole run: a service started by a
# test program would otherwise keep CTest's pipe open and stall the test
# discovery, and the services come up under it.
trap tobrin_wine_stop EXIT
tobrin_wine_hold build-win/tests/win32/winhelper.exe 890
timeout -k 10 600 ctest --test-dir build-win --output-on-failure --no-tests=error -j "$jobs" --timeout 300
tobrin_show_skips build-win

tobrin_stage "Windows: release archive and scoop manifest"
rm -f build-win/tobrin-*-win64.zip build-win/tobrin.json
(cd build-win && timeout -k 5 120 cpack -G ZIP >/dev/null)
version=$(tobrin_define TOBRIN_VERSION build-win/generated/version.h)
python3 tests/win32/check_release.py build-win . "$version"
tobrin_stage_end
