#!/usr/bin/env bash
# The MSI under Wine, in a fresh prefix: installs it without a user
# interface, reads the three Start-menu shortcuts it made (target, working
# folder, arguments, keys Ctrl+Alt+H, Ctrl+Alt+Shift+H, Ctrl+Alt+Shift+U),
# edits the installed tobrin.ini and starts tobrin through the first
# shortcut with text on the clipboard, then upgrades to the next version's
# MSI (the edited tobrin.ini stays, one product is installed) and uninstalls
# it (the program and the shortcuts go, the edited tobrin.ini stays).
#
#   installer.sh MSI VERSION NEXT_MSI NEXT_VERSION HELPER_EXE WORK_DIR
#
# WORK_DIR gets the prefix, made anew on every run. Every Wine call is
# bounded by a timeout.
set -uo pipefail

msi=$(realpath "$1") version=$2 next_msi=$(realpath "$3") next_version=$4
helper=$(realpath "$5") work=$6
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work"
work=$(cd "$work" && pwd)
# shellcheck source=tests/win32/wine-env.sh
. "$here/wine-env.sh"
caption=$(tobrin_define TOBRIN_PROGRAM_TITLE "${TOBRIN_VERSION_H:?must name the version.h of the build}")
[ -n "$caption" ] || {
    echo "installer: no program title in $TOBRIN_VERSION_H" >&2
    exit 1
}
tobrin_wine_env "$work/prefix"
unset DISPLAY WAYLAND_DISPLAY
trap tobrin_wine_stop EXIT

# A fresh prefix: nothing left by an earlier run. Making one fails now and
# then on its own (a service that does not come up in time): once more.
made=0
for _ in 1 2; do
    rm -f "$WINEPREFIX/.tobrin-ready"
    if tobrin_wine_prefix 'HKCU\Software\Wine\Drivers' Graphics null &&
        tobrin_wine_hold "$helper" 290; then
        made=1
        break
    fi
    tobrin_wine_stop
done
if [ "$made" -eq 0 ]; then
    echo "installer: cannot make the Wine prefix $WINEPREFIX" >&2
    exit 1
fi

failed=0
fail() {
    echo "    FAIL: $*"
    failed=1
}
step() { echo "== $1"; }

# wine_call LIMIT ARGS...: a Wine program under a time limit, standard error
# kept for a status lost to Wine's loader at exit (tobrin_wine_loader_failed),
# which is let pass with a note.
wine_call() {
    local limit=$1 status=0
    shift
    timeout -k 5 "$limit" wine "$@" </dev/null 2>"$work/stderr.txt" || status=$?
    if [ "$status" -ne 0 ] && tobrin_wine_loader_failed "$work/stderr.txt"; then
        echo "  note: Wine's loader failed as $1 exited (status $status)" >&2
        return 0
    fi
    [ "$status" -eq 0 ] || cat "$work/stderr.txt" >&2
    return "$status"
}

# The folders the installer uses, as Windows and as Unix paths.
windows_variable() { wine_call 30 cmd /c echo "%$1%" | tr -d '\r'; }
local_appdata=$(windows_variable LOCALAPPDATA)
appdata=$(windows_variable APPDATA)
folder="$local_appdata\\Programs\\tobrin"
folder_unix=$(winepath -u "$folder" 2>/dev/null)
menu_unix=$(winepath -u "$appdata\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
lnk_unix=$menu_unix/tobrin.lnk
if [ -z "$local_appdata" ] || [ -z "$folder_unix" ] || [ -z "$menu_unix" ]; then
    echo "installer: Wine does not name the user's folders (LOCALAPPDATA '$local_appdata')" >&2
    exit 1
fi

# The products "Installed apps" lists, one "NAME|VERSION|PUBLISHER" line
# each: the uninstall entries of the machine and of the user (Wine writes a
# per-user product's among the machine's).
installed() {
    local root
    for root in HKLM HKCU; do
        wine_call 30 reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s
    done 2>/dev/null | tr -d '\r\0' | awk '
        /^HKEY_/ { if (name != "") print name "|" ver "|" pub; name = ver = pub = "" }
        $1 == "DisplayName" { name = substr($0, index($0, "REG_SZ") + 10) }
        $1 == "DisplayVersion" { ver = substr($0, index($0, "REG_SZ") + 10) }
        $1 == "Publisher" { pub = substr($0, index($0, "REG_SZ") + 10) }
        END { if (name != "") print name "|" ver "|" pub }' | grep '^tobrin|'
}
expect_installed() {
    local got
    got=$(installed)
    [ "$got" = "$1" ] || fail "installed apps: '$got', expected '$1'"
}

# expect_icon: the icon registered for the product, which "Installed apps"
# shows, is an icon file that exists.
expect_icon() {
    local icon icon_unix
    icon=$(wine_call 30 reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null |
        tr -d '\r\0' | sed -n 's/^ *ProductIcon *REG_SZ *//p')
    icon_unix=$(winepath -u "$icon" 2>/dev/null)
    if [ -z "$icon" ] || [ ! -f "$icon_unix" ] || [ "$(od -An -tx1 -N4 "$icon_unix" | tr -d ' ')" != 00000100 ]; then
        fail "no product icon: '$icon'"
    fi
}

# The shortcuts, "NAME|ARGUMENTS|HOTKEY" each: the key's modifiers in the
# high byte (HOTKEYF_CONTROL | HOTKEYF_ALT 0x06, with HOTKEYF_SHIFT 0x07), its
# virtual key in the low one.
shortcuts=("tobrin||0x0648"
    "tobrin (references for non-ASCII)|--refs=non-ascii|0x0748"
    "tobrin (references for unrepresentable)|--refs=unrepresentable|0x0755")

# expect_shortcuts: each Start-menu shortcut starts the installed program in
# its folder, with its arguments and its key.
expect_shortcuts() {
    local entry name arguments hotkey lnk read expected
    for entry in "${shortcuts[@]}"; do
        IFS='|' read -r name arguments hotkey <<<"$entry"
        lnk="$menu_unix/$name.lnk"
        if [ ! -f "$lnk" ]; then
            fail "no shortcut $lnk"
            continue
        fi
        read=$(python3 "$here/lnk.py" "$lnk") || {
            fail "cannot read the shortcut $lnk"
            continue
        }
        expected="target $folder\\tobrin.exe
working_dir $folder
arguments $arguments
hotkey $hotkey"
        # A working folder may end in a backslash.
        [ "$(printf '%s\n' "$read" | sed 's/\\$//')" = "$expected" ] ||
            fail "shortcut $name: $(printf '%s' "$read" | tr '\n' ';'), expected $(printf '%s' "$expected" | tr '\n' ';')"
    done
}

# ---------------------------------------------------------------------------
step "install $(basename "$msi") for the user, without a user interface"
wine_call 120 msiexec /i "$msi" /qn || fail "msiexec /i failed"
for file in tobrin.exe tobrin.ini README.txt LICENSE.txt; do
    [ -f "$folder_unix/$file" ] || fail "$folder\\$file is not installed"
done
expect_shortcuts
expect_installed "tobrin|$version|the tobrin developers"
expect_icon

# ---------------------------------------------------------------------------
step "the shortcut starts tobrin in its folder, which reads the installed tobrin.ini"
if grep -q '^dslash=0' "$folder_unix/tobrin.ini"; then
    sed -i 's/^dslash=0/dslash=1/' "$folder_unix/tobrin.ini"
else
    fail "the installed tobrin.ini has no dslash=0"
fi
wine_call 30 "$helper" set 'CF_UNICODETEXT=text:a//b<' || fail "the helper could not set the clipboard"
# start opens the shortcut as Explorer would, in its working folder.
(exec timeout -k 5 60 wine start /wait /unix "$lnk_unix") </dev/null >/dev/null 2>"$work/tobrin-stderr.txt" &
tobrin_pid=$!
wine_call 30 "$helper" box "$caption" 20000 >"$work/box.txt" || fail "no report box came"
wait "$tobrin_pid"
grep -q 'Success!' "$work/box.txt" || fail "report box: $(od -c <"$work/box.txt" | head -4)"
wine_call 30 "$helper" dump >"$work/dump.txt" || fail "the helper could not read the clipboard"
# dslash=1 breaks up the //: the settings of the install folder were read.
expected=$(printf '%s' 'a/&#47;b&lt;' | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n')
[ "$(grep '^13 ' "$work/dump.txt" | cut -d' ' -f4)" = "$expected" ] ||
    fail "clipboard: $(cat "$work/dump.txt")"

# ---------------------------------------------------------------------------
step "upgrade to $next_version: one product, the edited tobrin.ini kept"
wine_call 120 msiexec /i "$next_msi" /qn || fail "msiexec /i of the next version failed"
expect_installed "tobrin|$next_version|the tobrin developers"
grep -q '^dslash=1' "$folder_unix/tobrin.ini" || fail "the upgrade replaced the edited tobrin.ini"
[ -f "$folder_unix/tobrin.exe" ] || fail "the upgrade left no tobrin.exe"
expect_shortcuts

# ---------------------------------------------------------------------------
step "uninstall: the program and the shortcuts go, the edited tobrin.ini stays"
wine_call 120 msiexec /x "$next_msi" /qn || fail "msiexec /x failed"
for file in tobrin.exe README.txt LICENSE.txt; do
    [ ! -e "$folder_unix/$file" ] || fail "$folder\\$file is still there"
done
for entry in "${shortcuts[@]}"; do
    [ ! -e "$menu_unix/${entry%%|*}.lnk" ] || fail "the shortcut ${entry%%|*} is still there"
done
grep -q '^dslash=1' "$folder_unix/tobrin.ini" 2>/dev/null || fail "the edited tobrin.ini is gone"
expect_installed ""

if [ "$failed" -ne 0 ]; then
    echo "installer: FAILED"
    exit 1
fi
echo "installer: passed"
