#!/usr/bin/env bash
# Takes the picture of the report box in docs/windows.md: tobrin.exe under
# Wine's X11 driver on a virtual X server (Xvfb), converting a sample text.
#
#   tests/win32/screenshot.sh BUILD_DIR OUTPUT.png
#
# Needs xvfb, x11-apps (xwd), imagemagick and xdotool besides Wine.
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
work="$build/screenshot"
mkdir -p "$work/run"
# shellcheck source=tests/win32/wine-env.sh
. "$(dirname "$0")/wine-env.sh"
tobrin_wine_env "$work/prefix"
display=:87
Xvfb "$display" -screen 0 640x400x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    tobrin_wine_stop
    kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1
# Unmanaged windows: without a window manager each managed box would wait for
# one for about two seconds.
tobrin_wine_prefix 'HKCU\Software\Wine\X11 Driver' Managed N
helper="$build/tests/win32/winhelper.exe"
tobrin_wine_hold "$helper" 110
timeout -k 5 30 wine "$helper" set \
    'CF_UNICODETEXT=text:<p class="note">Fish & chips -- "tonight"</p>' </dev/null
(cd "$work/run" && timeout -k 5 60 wine "$build/tobrin.exe") </dev/null >/dev/null 2>&1 &
tobrin_pid=$!
caption=$(tobrin_define TOBRIN_PROGRAM_TITLE "$build/generated/version.h")
window=
for _ in $(seq 100); do
    window=$(xdotool search --name "Unicode build" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no box came" >&2; exit 1; }
sleep 1 # let it paint
xwd -silent -id "$window" | convert xwd:- "$out"
timeout -k 5 30 wine "$helper" box "$caption" 10000 </dev/null >/dev/null
wait "$tobrin_pid" || true
echo "wrote $out"
