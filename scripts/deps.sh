# shellcheck shell=bash
# Sourced by the build scripts: makes sure the Debian packages named exist
# (as root it installs what is missing; otherwise it names it and fails),
# and the helpers the scripts share.

# How long to wait for another package manager (an apt-get elsewhere,
# unattended-upgrades) to let go of apt's and dpkg's locks, in seconds.
tobrin_apt_wait=${TOBRIN_APT_WAIT:-600}
# The locks: dpkg's, the package lists' (apt-get update) and the downloads'.
tobrin_apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock)

# Prints a line for each process that holds a lock on one of the files
# named: "FILE is held by process PID (ITS COMMAND LINE)", from /proc/locks,
# which names the file by device and inode (and a process of another
# container, or a lock of an open file description, by no number).
tobrin_lock_holders() {
    local file key pid what
    for file in "$@"; do
        [ -e "$file" ] || continue
        key=$(stat -L -c '%Hd %Ld %i' "$file" | { read -r major minor inode &&
            printf '%02x:%02x:%s' "$major" "$minor" "$inode"; })
        # "N: TYPE ADVISORY WRITE PID MAJOR:MINOR:INODE START END"; a waiter's
        # line has "->" after the number.
        awk -v key="$key" '$2 != "->" && $6 == key { print $5 }' /proc/locks | sort -u |
            while read -r pid; do
                what="a process /proc/locks does not number"
                if [ "$pid" -gt 0 ] 2>/dev/null && [ -r "/proc/$pid/cmdline" ]; then
                    what="process $pid ($(tr '\0\n' '  ' <"/proc/$pid/cmdline" | sed 's/ $//'))"
                fi
                echo "$file is held by $what"
            done
    done
}

# Runs apt-get with the arguments given once no other package manager holds
# its locks: while one does, it says which and waits, up to tobrin_apt_wait
# seconds, then fails naming it (apt-get itself would fail at once). The
# lock is taken again by apt-get itself, which waits for dpkg's locks too
# (DPkg::Lock::Timeout), but not for the others.
tobrin_apt_get() {
    local deadline=$((SECONDS + tobrin_apt_wait)) holders said="" status
    while :; do
        holders=$(tobrin_lock_holders "${tobrin_apt_locks[@]}")
        if [ -z "$holders" ]; then
            status=0
            apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "$@" ||
                status=$?
            [ "$status" -eq 0 ] && return 0
            # Taken by another since: wait for it. Else apt-get said why.
            holders=$(tobrin_lock_holders "${tobrin_apt_locks[@]}")
            [ -n "$holders" ] || return "$status"
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "Another package manager is busy; gave up after waiting ${tobrin_apt_wait} s" \
                "(TOBRIN_APT_WAIT sets how long):" >&2
            echo "$holders" >&2
            return 1
        fi
        if [ "$holders" != "$said" ]; then
            echo "Waiting for another package manager to finish (up to ${tobrin_apt_wait} s):" >&2
            echo "$holders" >&2
            said=$holders
        fi
        sleep 1
    done
}

# Makes sure the packages named are installed. Then, when Ninja is there, the
# build trees made from here on use it (CMAKE_GENERATOR, unless it is set):
# it compiles the sources of every target side by side, where Make first
# finishes the targets a target depends on. A tree keeps the generator it
# was made with.
tobrin_need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        tobrin_apt_get update -qq
        tobrin_apt_get install -y -qq --no-install-recommends "${missing[@]}"
    elif [ ${#missing[@]} -gt 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
    if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
        export CMAKE_GENERATOR=Ninja
    fi
}

tobrin_jobs() {
    nproc 2>/dev/null || echo 2
}

# Prints why each test of the last CTest run in build folder $1 was skipped
# (CTest shows only that it was).
tobrin_show_skips() {
    local log=$1/Testing/Temporary/LastTest.log
    [ -f "$log" ] || return 0
    awk '/: Skipped$/ { where = $1; getline why; sub(/:$/, "", where); n = split(where, p, "/");
                        printf "skipped at %s: %s\n", p[n], why }' "$log"
}

# Builds the tree $1 (the other arguments go to cmake --build), keeping its
# output in $1/build.log, and fails when the compiler or the linker warned
# about anything, third-party sources too.
tobrin_build() {
    local tree=$1
    shift
    cmake --build "$tree" "$@" 2>&1 | tee "$tree/build.log"
    if grep -q 'warning:' "$tree/build.log"; then
        echo "The build in $tree warned:" >&2
        grep 'warning:' "$tree/build.log" >&2
        # Cleaned, so that the next build compiles it all again and sees the
        # warnings too.
        cmake --build "$tree" --target clean
        return 1
    fi
}

# The sanitizer tree: the whole suite, the desktop tests among it, built
# with AddressSanitizer and UndefinedBehaviorSanitizer and warnings as
# errors. scripts/test.sh runs all but the desktop tests in it (in
# build-asan/), scripts/test-x11.sh those.
# shellcheck disable=SC2034 # (used by the scripts that source this one)
tobrin_sanitizer_config=(-DCMAKE_BUILD_TYPE=Debug -DTOBRIN_WERROR=ON
    "-DTOBRIN_SANITIZE=address,undefined" -DTOBRIN_BUILD_TESTS=ON -DTOBRIN_DESKTOP_TESTS=ON)
# What its tests run with: no recovery, and leaks are errors.
# shellcheck disable=SC2034
tobrin_sanitizer_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

# The stages of a script, timed: tobrin_stage NAME ends the stage before (if
# any) and starts NAME; tobrin_stage_end ends it. Each prints a line; the
# time of each also goes to the file TOBRIN_STAGE_LOG names, if any, for
# tobrin_stage_summary (scripts/test.sh sets it for the scripts it runs).
tobrin_stage() {
    tobrin_stage_end
    tobrin_stage_name=$1
    tobrin_stage_start=$SECONDS
    echo "== $1"
}
tobrin_stage_end() {
    [ -n "${tobrin_stage_name:-}" ] || return 0
    local seconds=$((SECONDS - tobrin_stage_start))
    echo "== $tobrin_stage_name: $seconds s"
    [ -z "${TOBRIN_STAGE_LOG:-}" ] || printf '%5d s  %s\n' "$seconds" "$tobrin_stage_name" \
        >>"$TOBRIN_STAGE_LOG"
    tobrin_stage_name=""
}
# Prints the time of each stage so far and the whole time since the script
# started, "failed" after it when $1 is not 0.
tobrin_stage_summary() {
    echo "== stage times"
    [ -z "${TOBRIN_STAGE_LOG:-}" ] || cat "$TOBRIN_STAGE_LOG"
    printf '%5d s  in all%s\n' "$SECONDS" "$([ "${1:-0}" -eq 0 ] || echo ", failed")"
}
