#!/usr/bin/env bash
# Checks how the sources in src/ include one another: no include cycle, each
# layer includes only the layers below it, and no operating-system header
# outside src/platform/. Prints what it finds wrong and fails, or says nothing.
set -euo pipefail
cd "$(dirname "$0")/../src"

failed=0
complain() {
    echo "check-layers: $*" >&2
    failed=1
}

# Every '#include "..."' as "includer included", paths from src/.
edges=$(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort | while read -r file; do
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while read -r included; do
        echo "$file $included"
    done
done)

# A header and its source are one component: a.cpp including b.h while
# b.cpp includes a.h is a cycle too. tsort names the members of a cycle on
# standard error.
components=$(awk '{ sub(/\.[^.\/]*$/, "", $1); sub(/\.[^.\/]*$/, "", $2) } $1 != $2' <<<"$edges")
if ! cycles=$(tsort <<<"$components" 2>&1 >/dev/null) || [ -n "$cycles" ]; then
    complain "an include cycle among $(sed -n 's/^tsort: \([^-].*\)/\1/p' <<<"$cycles" | tr '\n' ' ')"
fi

# What each layer may include from src/platform/ (an extended regular
# expression of paths), and which files are allowed more.
allowed() {
    case $1 in
    app/main_posix.cpp) echo '^platform/(platform\.h|desktops/start\.h)$' ;;
    app/* | escape/* | settings/*) echo '^platform/(platform\.h|settings_file\.h)$' ;;
    platform/posix/*) echo '^platform/(platform\.h|posix/)' ;;
    platform/desktops/*) echo '^platform/(platform\.h|settings_file\.h|posix/|desktops/)' ;;
    platform/testing/*) echo '^platform/(platform\.h|posix/|testing/|x11_owner/serve\.h$)' ;;
    platform/x11_owner/*) echo '^platform/(posix/(utf|clock)\.h|desktops/x11_(selection|protocol)\.h|x11_owner/[^/]*\.h)$' ;;
    *) echo '^platform/[^/]*\.h$' ;;
    esac
}
while read -r file included; do
    [ -n "$file" ] || continue
    case $included in
    platform/*)
        grep -Eq "$(allowed "$file")" <<<"$included" || complain "$file includes $included"
        ;;
    app/* | escape/* | settings/* | filter/*)
        case $file in platform/*) complain "$file includes $included" ;; esac
        ;;
    esac
done <<<"$edges"

# Outside src/platform/ only the C++ library and the compiler's intrinsics.
while IFS=: read -r file header; do
    case $header in
    *intrin.h) ;;
    *.h | */*) complain "$file includes the system header <$header>" ;;
    esac
done < <(grep -rHo --include='*.cpp' --include='*.h' '^#include <[^>]*>' app escape settings filter |
    sed 's/#include <\(.*\)>/\1/')

exit "$failed"
