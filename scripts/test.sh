#!/usr/bin/env bash
# Builds tobrin and runs every test: formatting, shell scripts and the
# layering of the includes, the normal build's suite, the Release build and
# its suite, then the whole suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery), the fuzz targets, the Windows
# build under Wine, the desktop suite, and last the Debian package and what
# is installed. Warnings are errors throughout.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

# libx11-dev: every build has the X11 desktop, on a fresh machine too (the
# desktop suite that installs it as well runs last).
tobrin_need_packages cmake make g++ googletest libgtest-dev libx11-dev clang-format shellcheck scdoc \
    man-db
jobs=$(tobrin_jobs)

echo "== formatting, shell scripts and includes"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
git ls-files -z -- '*.sh' .ci/run | xargs -0 -r shellcheck -x
bash scripts/check-layers.sh

echo "== build and test"
# Every setting the suite needs is given, whatever an earlier command (such
# as scripts/run.sh) configured in the same folder.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_WERROR=ON -DTOBRIN_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips build

echo "== Release build and test (what is installed and packaged)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTOBRIN_WERROR=ON -DTOBRIN_BUILD_TESTS=ON \
    -DTOBRIN_BUILD_BENCH=OFF
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips build-release

echo "== build and test with sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOBRIN_WERROR=ON \
    -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_BUILD_TESTS=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
tobrin_show_skips build-asan

echo "== fuzz (TOBRIN_FUZZ_SECONDS per target)"
bash scripts/fuzz.sh

echo "== Windows build, tested under Wine"
bash scripts/test-windows.sh

bash scripts/test-x11.sh

bash scripts/test-package.sh
