#!/usr/bin/env bash
# Checks how the sources in src/ include one another. Each folder of src/ has
# a rank; a source may include headers of its own folder and of folders of
# lower rank only, so the includes never go up nor sideways and can form no
# cycle. Operating-system headers belong to the platform layer, and of the
# platform layer the rest of the program sees only the seam (platform/).
# Prints what it finds wrong and fails, or says nothing.
#
#   scripts/check-layers.sh [SRC]     SRC: the source tree (default src/)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src"

failed=0
complain() {
    echo "check-layers: $*" >&2
    failed=1
}

# The folders, highest rank first. Folders on one line share a rank and may
# not include one another.
ranks=(
    "main testing"             # tobrin's entry points and the desktop start-up; the fakes for tests
    "app filter x11_owner"     # the clipboard driver; tobrin-filter; the X11 owner program
    "escape"                   # the escaper
    "settings"                 # the replacement texts and the settings file
    "desktops"                 # the Linux desktops
    "emulation"                # the Win32 seam emulated on Linux
    "system"                   # POSIX services: child processes, the clock, files under one folder
    "platform"                 # the seam: platform.h, the settings file, the console
    "text"                     # text work: UTF-8/UTF-16, code pages, the ends of texts
)
# The platform layer: where operating-system headers may be included.
platform_layer=" main desktops testing emulation system platform x11_owner "

declare -A rank
for i in "${!ranks[@]}"; do
    for folder in ${ranks[$i]}; do
        rank[$folder]=$((${#ranks[@]} - i))
    done
done

# Every source file must sit in a ranked folder.
while read -r file; do
    folder=${file%%/*}
    [ "$folder" != "$file" ] || continue # version.h.in and the like at the top
    [ -n "${rank[$folder]:-}" ] || complain "$file is in $folder/, which has no rank"
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)

# Every '#include "..."' as "includer included", paths from src/.
edges=$(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort | while read -r file; do
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while read -r included; do
        echo "$file $included"
    done
done)

# Within a folder the ranks say nothing: there a header and its source are one
# component, and the components must form no cycle (a.cpp including b.h while
# b.cpp includes a.h is one too). tsort names the members of a cycle on
# standard error.
components=$(awk '{ sub(/\.[^.\/]*$/, "", $1); sub(/\.[^.\/]*$/, "", $2) } $1 != $2' <<<"$edges")
if ! cycles=$(tsort <<<"$components" 2>&1 >/dev/null) || [ -n "$cycles" ]; then
    complain "an include cycle among $(sed -n 's/^tsort: \([^-].*\)/\1/p' <<<"$cycles" | tr '\n' ' ')"
fi

# Between folders, by rank.
while read -r file included; do
    [ -n "$file" ] || continue
    from=${file%%/*}
    to=${included%%/*}
    [ -n "${rank[$from]:-}" ] || continue
    if [ -z "${rank[$to]:-}" ]; then
        [ -e "$included" ] && complain "$file includes $included, in a folder without a rank"
        continue # generated (version.h) or the compiler's
    fi
    [ "$from" = "$to" ] && continue
    if [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
        complain "$file includes $included: $to/ is not below $from/"
        continue
    fi
    # Above the platform layer, only the seam is seen; of the desktops only
    # the start-up knows.
    case " $platform_layer " in
    *" $from "*) ;;
    *)
        case " $platform_layer " in
        *" $to "*) [ "$to" = platform ] || complain "$file includes $included, of the platform layer" ;;
        esac
        ;;
    esac
done <<<"$edges"

# Outside the platform layer only the C++ library and the compiler's
# intrinsics.
while IFS=: read -r file header; do
    folder=${file%%/*}
    case " $platform_layer " in *" $folder "*) continue ;; esac
    case $header in
    *intrin.h) ;;
    *.h | */*) complain "$file includes the system header <$header>" ;;
    esac
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort | xargs grep -Ho '^#include <[^>]*>' |
    sed 's/#include <\(.*\)>/\1/')

exit "$failed"
