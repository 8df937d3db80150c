#!/usr/bin/env bash
# Builds tobrin and runs every test: formatting, shell scripts and the
# layering of the includes, the normal build's suite, the Release build of
# the Debian package and its suite, then the whole suite again built with
# AddressSanitizer and UndefinedBehaviorSanitizer (no recovery), the fuzz
# targets, the Windows build under Wine, the desktop suite (in the sanitizer
# build), and last the Debian package and what is installed. Warnings are
# errors throughout, and no build may warn about anything, third-party code
# included. Each stage says how long it took, and a summary of the times
# comes at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

TOBRIN_STAGE_LOG=$(mktemp)
export TOBRIN_STAGE_LOG
trap 'status=$?; tobrin_stage_end; tobrin_stage_summary "$status"; rm -f "$TOBRIN_STAGE_LOG"' EXIT

# libx11-dev: every build has the X11 desktop, on a fresh machine too (the
# desktop suite that installs it as well runs last). gsettings and GNOME's
# media-keys schema: the tests of tobrin --bind-keys on GNOME.
tobrin_need_packages cmake make ninja-build g++ googletest libgtest-dev libx11-dev clang-format \
    shellcheck scdoc man-db libglib2.0-bin gnome-settings-daemon-common
jobs=$(tobrin_jobs)

tobrin_stage "formatting, shell scripts and includes"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
git ls-files -z -- '*.sh' .ci/run | xargs -0 -r shellcheck -x
bash scripts/check-layers.sh
bash tests/scripts/test_deps.sh

tobrin_stage "build and test"
# Every setting the suite needs is given, whatever an earlier command (such
# as scripts/run.sh) configured in the same folder.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_WERROR=ON -DTOBRIN_BUILD_TESTS=ON
tobrin_build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips build

# The build of the Debian package (its hardening flags), with the tests:
# what is tested is what is shipped. scripts/test-package.sh packages it.
release=(build-release -DTOBRIN_BUILD_TESTS=ON -DTOBRIN_WERROR=ON)
tobrin_stage "Release build and test (what is installed and packaged)"
bash scripts/package-deb.sh "${release[@]}"
ctest --test-dir build-release --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips build-release

tobrin_stage "build and test with sanitizers (the desktop tests come later)"
cmake -S . -B build-asan "${tobrin_sanitizer_config[@]}"
tobrin_build build-asan -j "$jobs"
env "${tobrin_sanitizer_env[@]}" \
    ctest --test-dir build-asan -LE desktop --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips build-asan
tobrin_stage_end

bash scripts/fuzz.sh

bash scripts/test-windows.sh

bash scripts/test-x11.sh build-asan

bash scripts/test-package.sh "${release[@]}"
