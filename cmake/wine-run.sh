#!/bin/sh
# Runs a Windows test program under Wine for CTest: wine-run.sh WINE PROGRAM
# [ARGS...]. The program's output goes through a file, not straight into
# CTest's pipe: a Wine service that the program happens to start inherits its
# descriptors and would hold the pipe open long after the program ended, and
# CTest (test discovery included) would wait for it. Bounded in time as well.
wine=$1
shift
out=$(mktemp) || exit 1
for _ in 1 2 3; do
    timeout -k 5 "${TOBRIN_WINE_TIMEOUT:-280}" "$wine" "$@" </dev/null >"$out" 2>&1
    status=$?
    # Retry: now and then Wine's loader trips over an assertion of the C
    # library's dynamic linker while the process exits (ld.so, _dl_fini),
    # after the test program has finished, and the exit status is lost.
    grep -q 'Inconsistency detected by ld.so' "$out" || break
done
cat "$out"
rm -f "$out"
exit "$status"
