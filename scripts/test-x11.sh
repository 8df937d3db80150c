#!/usr/bin/env bash
# The desktop suite: the built program on a headless X server (Xvfb) and a
# headless Wayland compositor (sway), next to xclip, xdotool, xset, zenity and
# wl-clipboard. Built with AddressSanitizer and UndefinedBehaviorSanitizer
# (no recovery), warnings as errors, in build-desktop/. What cmake --install
# and the Debian package hold is checked by scripts/test-package.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tobrin_need_packages cmake make g++ googletest libgtest-dev libx11-dev \
    xvfb xdotool x11-xserver-utils xclip zenity wl-clipboard sway
jobs=$(tobrin_jobs)

echo "== desktop tests (X11 and Wayland)"
cmake -S . -B build-desktop -DCMAKE_BUILD_TYPE=Debug -DTOBRIN_WERROR=ON \
    -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_DESKTOP_TESTS=ON -DTOBRIN_BUILD_TESTS=ON
cmake --build build-desktop -j "$jobs" --target tobrin_desktop_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-desktop -L desktop --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips build-desktop
