#!/usr/bin/env bash
# The desktop suite: the built program on a headless X server (Xvfb) and a
# headless Wayland compositor (sway), next to xclip, xdotool, xset, zenity and
# wl-clipboard. Built with AddressSanitizer and UndefinedBehaviorSanitizer
# (no recovery), warnings as errors, in build-desktop/. Then checks what
# cmake --install and the Debian package hold.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tobrin_need_packages cmake make g++ googletest libgtest-dev libx11-dev \
    xvfb xdotool x11-xserver-utils xclip zenity wl-clipboard sway dpkg-dev
jobs=$(tobrin_jobs)

echo "== desktop tests (X11 and Wayland)"
cmake -S . -B build-desktop -DCMAKE_BUILD_TYPE=Debug -DTOBRIN_WERROR=ON \
    -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_DESKTOP_TESTS=ON -DTOBRIN_BUILD_TESTS=ON
cmake --build build-desktop -j "$jobs" --target tobrin_desktop_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-desktop -L desktop --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips build-desktop

echo "== install and package"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build-desktop --prefix "$prefix" >/dev/null
for f in bin/tobrin bin/tobrin-clipboard-owner bin/tobrin-filter share/doc/tobrin/README.md \
    share/doc/tobrin/tobrin.ini; do
    [ -f "$prefix/$f" ] || { echo "cmake --install did not install $f" >&2; exit 1; }
done
# A package of this sanitizer build, to check its make-up only (it depends on
# the sanitizer libraries too); README.md shows how to build one to ship.
(cd build-desktop && cpack >/dev/null 2>&1)
deb=$(ls build-desktop/tobrin_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "$deb: Depends: $depends; Recommends: $recommends"
case "$depends" in *libx11-6*) ;; *) echo "the package does not depend on libX11" >&2; exit 1 ;; esac
case "$recommends" in *"zenity | kdialog"*wl-clipboard*) ;; *) echo "the package lacks its recommends" >&2; exit 1 ;; esac
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/tobrin-clipboard-owner$' <<<"$contents" ||
    { echo "the package lacks tobrin-clipboard-owner" >&2; exit 1; }
grep -q './usr/bin/tobrin-filter$' <<<"$contents" ||
    { echo "the package lacks tobrin-filter" >&2; exit 1; }
