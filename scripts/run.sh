#!/usr/bin/env bash
# Builds tobrin and runs it once on the folder desktop ($TOBRIN_DESKTOP, else
# ~/.local/state/tobrin/desktop). With an empty clipboard it puts a sample
# text there first, so that the run has something to convert.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tobrin_need_packages cmake make g++
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(tobrin_jobs)" --target tobrin

# The folder desktop, also inside an X11 or Wayland session.
desk=${TOBRIN_DESKTOP:-${XDG_STATE_HOME:-$HOME/.local/state}/tobrin/desktop}
export TOBRIN_DESKTOP=$desk
if [ -z "$(ls -A "$desk/clipboard" 2>/dev/null)" ]; then
    # Private folders: the desktop refuses any that others can write to.
    (umask 077 && mkdir -p "$desk/clipboard")
    printf '<p class="note">Fish & chips -- "tonight"</p>\r\n' |
        iconv -t UTF-16LE >"$desk/clipboard/CF_UNICODETEXT"
    echo "Put a sample text on the clipboard in $desk"
fi
status=0
build/tobrin || status=$?
echo "tobrin ended with exit status $status (always 1). The clipboard now holds:"
iconv -f UTF-16LE "$desk/clipboard/CF_UNICODETEXT" 2>/dev/null || cat "$desk/clipboard/CF_TEXT"
echo
