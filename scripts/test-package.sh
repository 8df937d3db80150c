#!/usr/bin/env bash
# Checks what is installed and shipped on Linux: builds the Debian package
# to ship (scripts/package-deb.sh, in build-deb/ or the folder given, with
# the configuration options given after it), runs lintian on it (failing on
# any error or warning, listing the rest), validates the desktop entry,
# checks every manual page with man --warnings, and checks what the package
# and cmake --install hold.
#
#   scripts/test-package.sh [BUILD_DIR [CMAKE_OPTION...]]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tobrin_need_packages cmake make ninja-build g++ dpkg-dev scdoc libx11-dev lintian desktop-file-utils \
    man-db

fail() {
    echo "test-package: $*" >&2
    exit 1
}

build=${1:-build-deb}
tobrin_stage "package: build"
deb=$(bash scripts/package-deb.sh "$build" "${@:2}" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package-deb.sh made no package"
version=$(sed -n 's/^project(tobrin VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "$deb is not version $version-1"

tobrin_stage "package: lintian and what is installed"
echo "== lintian (fails on errors and warnings; the rest is listed)"
# lintian says so when it runs as root, as CI does.
lintian --fail-on error,warning --display-info --pedantic "$deb" 2> >(grep -v 'root privileges' >&2)

echo "== desktop entry"
desktop-file-validate packaging/linux/tobrin.desktop
# The actions that launchers offer and that Plasma's shortcuts of
# tobrin --bind-keys start.
grep -qx "Actions=refs-non-ascii;refs-unrepresentable;" packaging/linux/tobrin.desktop ||
    fail "the desktop entry does not name its actions refs-non-ascii and refs-unrepresentable"
for action in refs-non-ascii refs-unrepresentable; do
    if ! sed -n "/^\[Desktop Action $action\]/,/^\[/p" packaging/linux/tobrin.desktop |
        grep -qx "Exec=tobrin --refs=${action#refs-}"; then
        fail "the desktop entry's action $action does not run tobrin --refs=${action#refs-}"
    fi
done

echo "== contents"
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for f in usr/bin/tobrin usr/bin/tobrin-clipboard-owner usr/bin/tobrin-filter \
    usr/share/man/man1/tobrin.1.gz usr/share/man/man5/tobrin.ini.5.gz \
    usr/share/man/man1/tobrin-clipboard-owner.1.gz usr/share/man/man1/tobrin-filter.1.gz \
    usr/share/applications/tobrin.desktop usr/share/icons/hicolor/scalable/apps/tobrin.svg \
    usr/share/doc/tobrin/copyright usr/share/doc/tobrin/changelog.Debian.gz \
    usr/share/doc/tobrin/tobrin.ini usr/share/doc/tobrin/README.md; do
    grep -qx "\./$f" <<<"$contents" || fail "the package lacks /$f"
done
# The README's pages go beside it, every one of them.
for page in docs/*.md; do
    grep -qx "\./usr/share/doc/tobrin/$page" <<<"$contents" || fail "the package lacks the page $page"
done
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "$deb: Depends: $depends; Recommends: $recommends"
case "$depends" in *libx11-6*) ;; *) fail "the package does not depend on libX11" ;; esac
[ "$recommends" = "zenity | kdialog, wl-clipboard" ] || fail "the package lacks its recommends"
if dpkg-deb -f "$deb" Description | awk 'length > 80 { found = 1 } END { exit !found }'; then
    fail "a line of the description is longer than 80 columns"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/deb"
for page in "$work"/deb/usr/share/man/man*/*.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings on ${page#"$work"/deb}: $warnings"
done
for program in tobrin tobrin-clipboard-owner tobrin-filter; do
    if readelf -S "$work/deb/usr/bin/$program" | grep -Eq '\.symtab|\.debug_|\.comment'; then
        fail "$program is not stripped"
    fi
done
zcat "$work/deb/usr/share/doc/tobrin/changelog.Debian.gz" | head -n 1 | grep -qF "tobrin ($version-1)" ||
    fail "the changelog does not start with version $version-1"
grep -q '^License: Expat$' "$work/deb/usr/share/doc/tobrin/copyright" ||
    fail "the copyright file does not name the licence"
# The packaged program knows its version, and asking leaves every clipboard
# alone: no desktop is needed.
[ "$(env -i "$work/deb/usr/bin/tobrin" --version | head -n 1)" = "tobrin $version" ] ||
    fail "the packaged tobrin does not say its version"

echo "== cmake --install"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/tobrin bin/tobrin-clipboard-owner bin/tobrin-filter share/doc/tobrin/README.md \
    share/doc/tobrin/LICENSE share/doc/tobrin/tobrin.ini share/man/man1/tobrin.1.gz \
    share/man/man1/tobrin-filter.1.gz \
    share/man/man5/tobrin.ini.5.gz share/applications/tobrin.desktop \
    share/icons/hicolor/scalable/apps/tobrin.svg; do
    [ -f "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done
for page in docs/*.md; do
    [ -f "$work/prefix/share/doc/tobrin/$page" ] || fail "cmake --install did not install $page"
done
echo "the package and the installation hold what they should"
tobrin_stage_end
