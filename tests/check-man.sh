#!/usr/bin/env bash
# Checks a man page source: scdoc must turn it into roff, and man must render
# that without a warning. check-man.sh FILE.scd; prints what is wrong and
# fails, or says nothing.
set -uo pipefail
page=$1
out=$(scdoc <"$page" 2>&1 >/dev/null) || {
    echo "check-man: scdoc refuses $page: $out" >&2
    exit 1
}
warnings=$(scdoc <"$page" | MANWIDTH=80 man --warnings -l - 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "check-man: man warns about $page:" >&2
    echo "$warnings" >&2
    exit 1
fi
