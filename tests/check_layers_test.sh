#!/usr/bin/env bash
# The include check on a copy of src/: it passes on the tree as it is, and
# fails, naming the fault, on each include planted that goes up, sideways or
# round in a circle, and on an operating-system header outside the platform
# layer.
#
#   tests/check_layers_test.sh SRC CHECK     (CTest passes both)
set -euo pipefail
src=$1
check=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
bash "$check" "$src" || { echo "FAIL: the tree as it is does not pass"; failed=1; }

# expect_refusal NAME MESSAGE FILE LINE...: plants each line at the top of FILE
# (made when missing) in a fresh copy and expects the check to fail with MESSAGE among its words.
expect_refusal() {
    local name=$1 message=$2
    shift 2
    rm -rf "$scratch/src"
    cp -r "$src" "$scratch/src"
    while [ $# -gt 0 ]; do
        if [ -e "$scratch/src/$1" ]; then
            sed -i "1i $2" "$scratch/src/$1"
        else
            mkdir -p "$(dirname "$scratch/src/$1")"
            printf '%s\n' "$2" >"$scratch/src/$1"
        fi
        shift 2
    done
    local out status=0
    out=$(bash "$check" "$scratch/src" 2>&1) || status=$?
    if [ "$status" -eq 0 ]; then
        echo "FAIL: $name passed the check"
        failed=1
    elif ! grep -qF -- "$message" <<<"$out"; then
        echo "FAIL: $name refused without \"$message\": $out"
        failed=1
    else
        echo "ok: $name: $out"
    fi
}

expect_refusal "an include upwards" "escape/banner.cpp includes app/command_line.h" \
    escape/banner.cpp '#include "app/command_line.h"'
expect_refusal "an include sideways" "filter/command.cpp includes app/convert.h" \
    filter/command.cpp '#include "app/convert.h"'
expect_refusal "a circle within a folder" "an include cycle" \
    escape/escape.h '#include "escape/escape_internal.h"' \
    escape/escape_internal.h '#include "escape/escape.h"'
expect_refusal "an OS header outside the platform layer" "settings/settings.cpp includes the system header <unistd.h>" \
    settings/settings.cpp '#include <unistd.h>'
expect_refusal "a desktop seen from the driver" "app/convert.cpp includes desktops/folder.h" \
    app/convert.cpp '#include "desktops/folder.h"'
expect_refusal "a folder without a rank" "utils/helpers.h is in utils/, which has no rank" \
    utils/helpers.h '#pragma once'
exit "$failed"
