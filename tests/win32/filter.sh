#!/usr/bin/env bash
# tobrin-filter.exe under Wine: conversions through a pipe, UTF-16LE in and
# out, binary standard streams, a code page of the system, exit statuses.
#
#   filter.sh FILTER_EXE WORK_DIR
#
# Runs in the Wine prefix of the environment ($WINEPREFIX, held up by the
# caller, as scripts/test-windows.sh does). Every Wine call is bounded.
set -uo pipefail

exe=$1 work=$2
: "${WINEPREFIX:?filter.sh runs in the Wine prefix WINEPREFIX names}"
mkdir -p "$work"
# shellcheck source=tests/win32/wine-env.sh
. "$(dirname "$0")/wine-env.sh"

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# run INPUT_FILE ARGS...: runs the filter with the file on its standard
# input through a pipe; sets status, and leaves out.bin and err.txt.
# Retry: Wine's loader may lose the exit status as the process ends.
run() {
    local input=$1
    shift
    for _ in 1 2 3; do
        status=0
        # A pipe, not a file: what an editor or a shell gives the program.
        # shellcheck disable=SC2002
        cat "$input" | timeout -k 5 60 wine "$exe" "$@" >"$work/out.bin" 2>"$work/err.txt" ||
            status=$?
        tobrin_wine_loader_failed "$work/err.txt" || break
    done
}

u16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# expect NAME STATUS EXPECTED_OUTPUT_FILE STDERR_LINE
expect() {
    [ "$status" -eq "$2" ] || fail "$1: exit status $status, expected $2"
    [ "$(hex "$work/out.bin")" = "$(hex "$3")" ] ||
        fail "$1: wrote $(hex "$work/out.bin"), expected $(hex "$3")"
    local err
    err=$(tr -d '\r' <"$work/err.txt")
    [ "$err" = "$4" ] || fail "$1: said '$err', expected '$4'"
}

# UTF-16LE both ways. U+011A holds the byte 0x1A, which a text-mode standard
# input takes for the end, and each LF byte would gain a CR on a text-mode
# standard output; the line break is CR LF, as the settings say on Windows.
u16 $'a<b -- \u00e9\u011a\n' >"$work/in.bin"
u16 $'a&lt;b -&#45; &#x00e9;&#x011a;\r\n' >"$work/expected.bin"
run "$work/in.bin" --refs=non-ascii --input-encoding=utf-16le --output-encoding=utf-16le
expect "UTF-16LE through a pipe" 0 "$work/expected.bin" ""

# A code page of the system's own: 437 has é but no €.
printf '%s' $'\u00e9\u20ac' >"$work/in.bin"
printf '%s' $'\u00e9&#x20ac;' >"$work/expected.bin"
run "$work/in.bin" --refs=unrepresentable --code-page=437
expect "code page 437" 0 "$work/expected.bin" ""

# An unpaired surrogate stops it with status 1, after what came before.
{ u16 'ok'; printf '\000\330'; u16 'x'; } >"$work/in.bin"
u16 'ok' >"$work/expected.bin"
run "$work/in.bin" --refs=non-ascii --input-encoding=utf-16le --output-encoding=utf-16le
expect "unpaired surrogate" 1 "$work/expected.bin" \
    "tobrin-filter: standard input: byte 4: an unpaired surrogate"

# Usage errors end with 2.
: >"$work/expected.bin"
run "$work/expected.bin" --refs=everything
expect "usage error" 2 "$work/expected.bin" \
    "tobrin-filter: invalid value 'everything' for --refs, which takes none, non-ascii or unrepresentable (see tobrin-filter --help)"
# Windows has too many code pages to name.
run "$work/expected.bin" --code-page=2
expect "unknown code page" 2 "$work/expected.bin" \
    "tobrin-filter: invalid value '2' for --code-page, which takes a code page this system has (see tobrin-filter --help)"

[ "$failed" -eq 0 ] && echo "tobrin-filter.exe: all cases passed"
exit "$failed"
