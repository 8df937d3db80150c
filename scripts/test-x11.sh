#!/usr/bin/env bash
# The desktop suite: the built program on a headless X server (Xvfb) and a
# headless Wayland compositor (sway), next to xclip, xdotool, xset, zenity and
# wl-clipboard. Runs in the sanitizer tree (AddressSanitizer and
# UndefinedBehaviorSanitizer, no recovery, warnings as errors), build-asan/
# or the folder given, which scripts/test.sh has built with the rest of its
# suite. What cmake --install and the Debian package hold is checked by
# scripts/test-package.sh.
#
#   scripts/test-x11.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tree=${1:-build-asan}
tobrin_need_packages cmake make ninja-build g++ googletest libgtest-dev libx11-dev \
    xvfb xdotool x11-xserver-utils xclip zenity wl-clipboard sway
jobs=$(tobrin_jobs)

tobrin_stage "desktop tests (X11 and Wayland)"
# The settings of the sanitizer tree: nothing to build again when
# scripts/test.sh has just built it.
cmake -S . -B "$tree" "${tobrin_sanitizer_config[@]}"
tobrin_build "$tree" -j "$jobs" --target tobrin_desktop_tests
env "${tobrin_sanitizer_env[@]}" \
    ctest --test-dir "$tree" -L desktop --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips "$tree"
tobrin_stage_end
