#!/usr/bin/env bash
# End-to-end tests of tobrin.exe under Wine, headless: each case puts a
# clipboard in place with the helper, runs the program, answers its boxes
# and looks at the clipboard, the box texts and icons, the debugger channel
# and the exit status.
#
#   e2e.sh TOBRIN_EXE TOBRIN_UTF8_EXE HELPER_EXE WORK_DIR
#
# WORK_DIR gets a Wine prefix of its own (kept for the next run) and the
# cases' files. Every Wine call is bounded by a timeout.
set -uo pipefail

exe=$1 exe_utf8=$2 helper=$3 work=$4

mkdir -p "$work"
work=$(cd "$work" && pwd)
# The program runs in folders of its own: absolute paths.
exe=$(realpath "$exe") exe_utf8=$(realpath "$exe_utf8") helper=$(realpath "$helper")
# shellcheck source=tests/win32/wine-env.sh
. "$(dirname "$0")/wine-env.sh"
# The title and home page of this build, from its generated version.h.
caption=$(tobrin_define TOBRIN_PROGRAM_TITLE "${TOBRIN_VERSION_H:?must name the version.h of the build}")
home_page=$(tobrin_define TOBRIN_HOME_PAGE "$TOBRIN_VERSION_H")
if [ -z "$caption" ] || [ -z "$home_page" ]; then
    echo "e2e: no program title or home page in $TOBRIN_VERSION_H" >&2
    exit 1
fi
tobrin_wine_env "$work/prefix"
# The null graphics driver needs no X server, and Wine would reach for one
# if DISPLAY named it.
unset DISPLAY WAYLAND_DISPLAY

trap tobrin_wine_stop EXIT

# Boxes without an X server: the null driver still runs their dialog loop, so
# they block until the helper presses OK. The relay channel traces
# MessageBoxW's arguments, the box's icon among them, and the calls of
# GetKeyState and OpenClipboard; nothing else is traced.
if ! tobrin_wine_prefix 'HKCU\Software\Wine\Drivers' Graphics null \
    'HKCU\Software\Wine\Debug' RelayInclude 'user32.MessageBoxW;user32.GetKeyState;user32.OpenClipboard'; then
    echo "e2e: cannot make the Wine prefix $WINEPREFIX" >&2
    exit 1
fi
timeout -k 5 600 wineserver -p >/dev/null 2>&1
if ! tobrin_wine_hold "$helper" 590; then
    echo "e2e: the Wine prefix $WINEPREFIX does not come up" >&2
    exit 1
fi

passed=0 failed=0 case_failed=0
fail() {
    echo "    FAIL: $*"
    case_failed=1
}
begin() {
    echo "== $1"
    case_failed=0
}
end() {
    if [ "$case_failed" -eq 0 ]; then
        passed=$((passed + 1))
        echo "    ok"
    else
        failed=$((failed + 1))
    fi
}

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
u16hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; }

# h LIMIT ARGS...: runs the helper with a time limit, its standard output
# where the caller sends it. A status lost to Wine's loader at exit
# (tobrin_wine_loader_failed) is let pass, with a note in the log.
h() {
    local limit=$1 status=0
    shift
    timeout -k 5 "$limit" wine "$helper" "$@" </dev/null 2>"$work/helper-stderr.txt" || status=$?
    cat "$work/helper-stderr.txt" >&2
    if [ "$status" -ne 0 ] && tobrin_wine_loader_failed "$work/helper-stderr.txt"; then
        echo "  note: Wine's loader failed as the helper exited (status $status); its work was done" >&2
        return 0
    fi
    return "$status"
}

# set_clipboard FORMAT=DATA...
set_clipboard() {
    h 30 set "$@" || fail "the helper could not set the clipboard"
}

# dump_clipboard FILE: every format, "NUMBER NAME SIZE HEX" lines.
dump_clipboard() {
    h 30 dump >"$1" || fail "the helper could not read the clipboard"
}

# The lines of the text formats the program places, CF_TEXT and
# CF_UNICODETEXT, in the clipboard's order; Wine adds CF_OEMTEXT and
# CF_LOCALE of its own.
text_formats() { grep -E '^(1|13) ' "$1"; }

# expect_exit_status STATUS: the program's exit status must be 1; only a
# status lost to Wine's loader at exit (tobrin_wine_loader_failed) is let
# pass.
expect_exit_status() {
    [ "$1" -eq 1 ] && return 0
    if tobrin_wine_loader_failed "$work/stderr.txt"; then
        echo "  note: Wine's loader failed at exit (status $1); the program's status is lost"
        return 0
    fi
    fail "exit status $1, expected 1"
}

# start_tobrin DIR EXE [ARG]...: runs the program in DIR in the background,
# with the debugger channel and the relay trace on its standard error.
start_tobrin() {
    local dir=$1
    shift
    (cd "$dir" && WINEDEBUG=-all,warn+seh,trace+relay exec timeout -k 5 60 wine "$@") \
        </dev/null >/dev/null 2>"$work/stderr.txt" &
    tobrin_pid=$!
}

# finish_tobrin: waits for the program and checks its exit status, 1 on
# every run.
finish_tobrin() {
    wait "$tobrin_pid"
    expect_exit_status $?
}

# answer_box FILE: waits for the next box, stores its text in FILE and
# presses OK.
answer_box() {
    h 30 box "$caption" 20000 >"$1" || fail "no box came"
}

# expect_box FILE TEXT: the box's text is exactly TEXT.
expect_box() {
    if ! cmp -s "$1" <(printf '%s' "$2"); then
        fail "box text $(od -c <"$1" | head -5), expected $(printf '%s' "$2" | od -c | head -5)"
    fi
}

# The icons of the boxes shown, in order, one per line (MB_ICONINFORMATION
# is 00000040, MB_ICONWARNING 00000030), from the MessageBoxW trace.
box_types() {
    grep -a 'Call user32\.MessageBoxW(' "$work/stderr.txt" |
        sed -n 's/.*,\([0-9a-fA-F]\{8\}\)) ret=.*/\1/p'
}
expect_box_types() {
    local got
    got=$(box_types | tr '\n' ' ')
    [ "$got" = "$1" ] || fail "box types '$got', expected '$1'"
}

# calls NAME: how often the program called the user32 function NAME.
calls() { grep -ac "Call user32\\.$1(" "$work/stderr.txt"; }
expect_calls() {
    local got
    got=$(calls "$1")
    [ "$got" -eq "$2" ] || fail "$1 called $got times, expected $2"
}

# The lines the program wrote to the debugger channel, as Wine shows them.
debug_lines() {
    grep -a ':warn:seh:OutputDebugStringA "' "$work/stderr.txt" | sed 's/^[^"]*//'
}
expect_debug_lines() {
    local got
    got=$(debug_lines)
    [ "$got" = "$1" ] || fail "debugger channel '$got', expected '$1'"
}

plain="$work/plain"
silent="$work/silent"
mkdir -p "$plain" "$silent"
rm -f "$plain/tobrin.ini"
printf 'silent=1\r\ndslash=1\r\n' >"$silent/tobrin.ini"

# ---------------------------------------------------------------------------
begin "UTF-16 text: both formats placed, the report box, the debugger line"
set_clipboard "CF_UNICODETEXT=text:a<b & \"é\""
start_tobrin "$plain" "$exe"
answer_box "$work/box.txt"
finish_tobrin
expect_box "$work/box.txt" $'Iuput length: 9\r\nOutput length: 26\r\nSuccess!\r\n'
expect_box_types "00000040 "
expect_debug_lines '"bDoubleSlash=0\r\n"'
dump_clipboard "$work/dump.txt"
# CF_TEXT first, then CF_UNICODETEXT; the UTF-16 block is shrunk to its 26
# units and terminator, the ANSI copy is 26 bytes, its terminator and one
# byte more.
expected="1 CF_TEXT 28 $(hex $'a&lt;b &amp; &quot;\xe9&quot;')
13 CF_UNICODETEXT 54 $(u16hex 'a&lt;b &amp; &quot;é&quot;')"
[ "$(text_formats "$work/dump.txt")" = "$expected" ] ||
    fail "clipboard: $(cat "$work/dump.txt")"
end

# ---------------------------------------------------------------------------
begin "Characters the ANSI code page lacks: a lossy CF_TEXT, the warning icon"
set_clipboard "CF_UNICODETEXT=text:x"$'\u0101\U0001F600'"<"
start_tobrin "$plain" "$exe"
answer_box "$work/box.txt"
finish_tobrin
expect_box "$work/box.txt" $'Iuput length: 5\r\nOutput length: 8\r\nCF_UNICODETEXT Only\r\n'
expect_box_types "00000030 "
dump_clipboard "$work/dump.txt"
# One '?' per unit without a byte, no best fit (Wine's own conversion would
# give 'a' for the macron letter): this CF_TEXT is the program's.
expected="1 CF_TEXT 10 $(hex 'x???&lt;')
13 CF_UNICODETEXT 18 $(u16hex $'x\u0101\U0001F600&lt;')"
[ "$(text_formats "$work/dump.txt")" = "$expected" ] ||
    fail "clipboard: $(cat "$work/dump.txt")"
end

# ---------------------------------------------------------------------------
begin "The settings file in the current directory: silence and its switch"
set_clipboard "CF_UNICODETEXT=text:a//b"
# In the foreground: a box would hold the program until the timeout.
(cd "$silent" && WINEDEBUG=-all,warn+seh,trace+relay timeout -k 5 30 wine "$exe") \
    </dev/null >/dev/null 2>"$work/stderr.txt"
expect_exit_status $?
expect_box_types ""
expect_debug_lines '"bDoubleSlash=1\r\n"'
dump_clipboard "$work/dump.txt"
[ "$(text_formats "$work/dump.txt" | cut -d' ' -f4)" = "$(hex 'a/&#47;b')
$(u16hex 'a/&#47;b')" ] || fail "clipboard: $(cat "$work/dump.txt")"
end

# ---------------------------------------------------------------------------
begin "The version banner: its box, then the report, despite silence"
set_clipboard "CF_UNICODETEXT=text:v"
start_tobrin "$silent" "$exe"
answer_box "$work/banner.txt"
answer_box "$work/box.txt"
finish_tobrin
banner=$(cat "$work/banner.txt")
case "$banner" in
"$caption"$'\r\n'"$home_page"$'\r\nCompiled on '*' UTC)') ;;
*) fail "banner: $(od -c <"$work/banner.txt" | head -8)" ;;
esac
expect_box "$work/box.txt" $'Iuput length: 1\r\nOutput length: '"${#banner}"$'\r\nSuccess!\r\n'
expect_box_types "00000040 00000040 "
# The banner run writes nothing to the debugger channel.
expect_debug_lines ""
dump_clipboard "$work/dump.txt"
[ "$(grep '^13 ' "$work/dump.txt" | cut -d' ' -f4)" = "$(u16hex "$banner")" ] ||
    fail "clipboard: $(cat "$work/dump.txt")"
end

# ---------------------------------------------------------------------------
for clip in "" "tobrin test picture=hex:0102ff"; do
    begin "No text on the clipboard (${clip:-nothing at all}): the message, clipboard kept"
    if [ -n "$clip" ]; then set_clipboard "$clip"; else set_clipboard; fi
    dump_clipboard "$work/before.txt"
    # Silence does not apply: the settings file is not read before text is found.
    start_tobrin "$silent" "$exe"
    answer_box "$work/box.txt"
    finish_tobrin
    expect_box "$work/box.txt" "No text found in Clipboard."
    expect_box_types "00000040 "
    expect_debug_lines ""
    dump_clipboard "$work/after.txt"
    cmp -s "$work/before.txt" "$work/after.txt" || fail "clipboard changed: $(cat "$work/after.txt")"
    end
done

# ---------------------------------------------------------------------------
begin "Empty text: no box, clipboard kept"
set_clipboard "CF_UNICODETEXT=hex:0000" "tobrin test picture=hex:07"
dump_clipboard "$work/before.txt"
(cd "$plain" && WINEDEBUG=-all,warn+seh,trace+relay timeout -k 5 30 wine "$exe") \
    </dev/null >/dev/null 2>"$work/stderr.txt"
expect_exit_status $?
expect_box_types ""
expect_debug_lines ""
dump_clipboard "$work/after.txt"
cmp -s "$work/before.txt" "$work/after.txt" || fail "clipboard changed: $(cat "$work/after.txt")"
end

# ---------------------------------------------------------------------------
begin "8-bit text only: the system offers it as UTF-16 too, which is converted"
set_clipboard "CF_TEXT=hex:$(hex $'caf\xe9 <b>')00"
start_tobrin "$plain" "$exe"
answer_box "$work/box.txt"
finish_tobrin
expect_box "$work/box.txt" $'Iuput length: 8\r\nOutput length: 14\r\nSuccess!\r\n'
dump_clipboard "$work/dump.txt"
[ "$(text_formats "$work/dump.txt" | cut -d' ' -f4)" = "$(hex $'caf\xe9 &lt;b&gt;')
$(u16hex 'café &lt;b&gt;')" ] || fail "clipboard: $(cat "$work/dump.txt")"
end

# ---------------------------------------------------------------------------
begin "UTF-8 as the ANSI code page: every character representable"
set_clipboard "CF_UNICODETEXT=text:x"$'\u0101\U0001F600'"<"
start_tobrin "$plain" "$exe_utf8"
answer_box "$work/box.txt"
finish_tobrin
expect_box "$work/box.txt" $'Iuput length: 5\r\nOutput length: 8\r\nSuccess!\r\n'
expect_box_types "00000040 "
dump_clipboard "$work/dump.txt"
# The ANSI copy is UTF-8: 11 bytes, the terminator and one byte more.
expected="1 CF_TEXT 13 $(hex $'x\u0101\U0001F600&lt;')
13 CF_UNICODETEXT 18 $(u16hex $'x\u0101\U0001F600&lt;')"
[ "$(text_formats "$work/dump.txt")" = "$expected" ] ||
    fail "clipboard: $(cat "$work/dump.txt")"
end

# ---------------------------------------------------------------------------
# --refs on a text with a character of the ANSI code page (e acute) and one it
# lacks (a with macron): each mode whatever Scroll Lock says, which is not
# read at all.
for refs in "--refs=none:éā&lt;:CF_UNICODETEXT Only:00000030" \
    "--refs=non-ascii:&#x00e9;&#x0101;&lt;:Success!:00000040" \
    "-runrepresentable:é&#x0101;&lt;:Success!:00000040" \
    "-r unrepresentable:é&#x0101;&lt;:Success!:00000040"; do
    IFS=: read -r option result status icon <<<"$refs"
    begin "$option: its references, the key unread"
    set_clipboard "CF_UNICODETEXT=text:éā<"
    # shellcheck disable=SC2086 # the option's words, as a shortcut's command line gives them
    start_tobrin "$plain" "$exe" $option
    answer_box "$work/box.txt"
    finish_tobrin
    expect_box "$work/box.txt" $'Iuput length: 3\r\nOutput length: '"${#result}"$'\r\n'"$status"$'\r\n'
    expect_box_types "$icon "
    expect_calls GetKeyState 0
    dump_clipboard "$work/dump.txt"
    [ "$(grep '^13 ' "$work/dump.txt" | cut -d' ' -f4)" = "$(u16hex "$result")" ] ||
        fail "clipboard: $(cat "$work/dump.txt")"
    end
done

# ---------------------------------------------------------------------------
begin "Without --refs Scroll Lock is read, and up it writes no references"
set_clipboard "CF_UNICODETEXT=text:éā<"
start_tobrin "$plain" "$exe"
answer_box "$work/box.txt"
finish_tobrin
# Held down? Then toggled on?
expect_calls GetKeyState 2
dump_clipboard "$work/dump.txt"
[ "$(grep '^13 ' "$work/dump.txt" | cut -d' ' -f4)" = "$(u16hex 'éā&lt;')" ] ||
    fail "clipboard: $(cat "$work/dump.txt")"
end

# ---------------------------------------------------------------------------
begin "--refs=none beats Scroll Lock held down"
h 30 scroll-lock down || fail "the helper could not press Scroll Lock"
# What a new process reads of the key. This Wine (8.0) gives a new thread a
# key state of its own, all up, whatever the desktop's: the key is then
# never seen down by the program, and the relay trace (no GetKeyState call)
# is what shows the option beating it. A Wine that shows the key gets the
# references without the option, so the fixture is checked against them.
key_state=$(h 30 key-state) || fail "the helper could not read Scroll Lock"
set_clipboard "CF_UNICODETEXT=text:éā<"
start_tobrin "$plain" "$exe"
answer_box "$work/box.txt"
finish_tobrin
dump_clipboard "$work/dump.txt"
case $key_state in
[89a-f]*) held_result='&#x00e9;&#x0101;&lt;' ;;
*)
    echo "    note: new processes read Scroll Lock as up under this Wine ($key_state)"
    held_result='éā&lt;'
    ;;
esac
[ "$(grep '^13 ' "$work/dump.txt" | cut -d' ' -f4)" = "$(u16hex "$held_result")" ] ||
    fail "without --refs, clipboard: $(cat "$work/dump.txt")"
set_clipboard "CF_UNICODETEXT=text:éā<"
start_tobrin "$plain" "$exe" --refs=none
answer_box "$work/box.txt"
finish_tobrin
expect_calls GetKeyState 0
dump_clipboard "$work/dump.txt"
[ "$(grep '^13 ' "$work/dump.txt" | cut -d' ' -f4)" = "$(u16hex 'éā&lt;')" ] ||
    fail "with --refs=none, clipboard: $(cat "$work/dump.txt")"
h 30 scroll-lock up || fail "the helper could not let Scroll Lock go"
end

# ---------------------------------------------------------------------------
begin "UTF-8 as the ANSI code page: --refs=unrepresentable writes none"
set_clipboard "CF_UNICODETEXT=text:éā<"
start_tobrin "$plain" "$exe_utf8" --refs=unrepresentable
answer_box "$work/box.txt"
finish_tobrin
expect_calls GetKeyState 0
dump_clipboard "$work/dump.txt"
[ "$(grep '^13 ' "$work/dump.txt" | cut -d' ' -f4)" = "$(u16hex 'éā&lt;')" ] ||
    fail "clipboard: $(cat "$work/dump.txt")"
end

# ---------------------------------------------------------------------------
# A command line the program does not take: a box names what is wrong, and
# the clipboard is never opened.
usage_end=$'\r\n\r\ntobrin takes one option, --refs=MODE (or -r MODE), where MODE is none, non-ascii or unrepresentable. The clipboard is left as it is.'
takes="' for --refs, which takes none, non-ascii or unrepresentable"
for bad in "--bogus|Unknown argument '--bogus'." \
    "a b|Unknown argument 'a b'." \
    "--refs=held|Invalid value 'held$takes." \
    "-r|--refs needs a value."; do
    IFS='|' read -r arg message <<<"$bad"
    begin "The command line '$arg': the box says so, the clipboard is left"
    set_clipboard "CF_UNICODETEXT=text:a<b"
    dump_clipboard "$work/before.txt"
    start_tobrin "$silent" "$exe" --refs=none "$arg"
    answer_box "$work/box.txt"
    finish_tobrin
    expect_box "$work/box.txt" "$message$usage_end"
    expect_box_types "00000010 "
    expect_calls OpenClipboard 0
    expect_debug_lines ""
    dump_clipboard "$work/after.txt"
    cmp -s "$work/before.txt" "$work/after.txt" || fail "clipboard changed: $(cat "$work/after.txt")"
    end
done

echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
