# shellcheck shell=bash
# Sourced by every script that runs Windows programs under Wine (the Windows
# tests, the end-to-end test, the picture in docs/windows.md): one
# environment, one way to make a prefix, one process that holds the prefix
# up.

# tobrin_wine_env PREFIX: the environment every Wine call runs in.
tobrin_wine_env() {
    export WINEPREFIX=$1
    export WINEDEBUG=-all
    # No Mono or Gecko installer prompts when the prefix is made.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine picks the ANSI code page from the locale: C.UTF-8 gives 1252.
    export LC_ALL=C.UTF-8
}

# tobrin_wine_prefix [KEY NAME VALUE]...: makes $WINEPREFIX, with each
# registry value given, unless an earlier run made it with the same values;
# false when it cannot.
tobrin_wine_prefix() {
    [ -f "$WINEPREFIX/.tobrin-ready" ] && [ "$(cat "$WINEPREFIX/.tobrin-ready")" = "$*" ] && return 0
    rm -rf "$WINEPREFIX"
    timeout -k 5 120 wineboot -i >/dev/null 2>&1 || return 1
    while [ $# -ge 3 ]; do
        timeout -k 5 30 wine reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1 || return 1
        shift 3
    done
    # Let the prefix's processes end, so that the registry is written out.
    timeout -k 5 60 wineserver -w
    printf '%s' "$*" >"$WINEPREFIX/.tobrin-ready"
}

# tobrin_wine_hold HELPER SECONDS: starts a process that holds the prefix up
# for at most SECONDS and waits until it says that the desktop, and the
# clipboard service with it, has come up. Wine empties the clipboard and
# stops its services when the prefix's last process ends, and a test that
# starts while they are still starting races with them. The holder's output
# goes nowhere: a Wine service it starts inherits it and would keep any pipe
# open. False when it does not come up within a minute.
tobrin_wine_hold() {
    local helper seconds=$2 ready
    helper=$(realpath "$1")
    ready=$(mktemp -d)
    # The ready file is named relative to the holder's folder, which Wine
    # maps to a drive of its own.
    (cd "$ready" && exec timeout -k 5 "$((seconds + 10))" wine "$helper" hold "$seconds" ready) \
        </dev/null >/dev/null 2>&1 &
    tobrin_wine_holder=$!
    for _ in $(seq 600); do
        [ -f "$ready/ready" ] && break
        kill -0 "$tobrin_wine_holder" 2>/dev/null || break
        sleep 0.1
    done
    [ -f "$ready/ready" ]
    local up=$?
    rm -rf "$ready"
    [ "$up" -eq 0 ] || echo "Wine's desktop did not come up in the prefix $WINEPREFIX" >&2
    return "$up"
}

# tobrin_wine_stop: ends the holder and every process of the prefix.
tobrin_wine_stop() {
    [ -n "${tobrin_wine_holder:-}" ] && kill "$tobrin_wine_holder" 2>/dev/null
    tobrin_wine_holder=
    timeout -k 5 30 wineserver -k >/dev/null 2>&1 || true
}

# tobrin_wine_loader_failed FILE: whether the standard error in FILE shows
# that Wine's loader tripped over an assertion of the C library's dynamic
# linker (ld.so, _dl_fini) as the process exited. It happens now and then,
# after the program has done its work, and the exit status is lost with it.
tobrin_wine_loader_failed() {
    grep -q 'Inconsistency detected by ld.so' "$1"
}

# tobrin_define NAME VERSION_H: the text of the string macro NAME in the
# build's generated version.h (the program title, the home page).
tobrin_define() {
    sed -n "s/^#define $1 \"\\(.*\\)\"\$/\\1/p" "$2"
}
