#!/usr/bin/env bash
# tobrin_apt_get (scripts/deps.sh) while another process holds a package
# manager's lock: it names the holder and waits, running apt-get only once
# the lock is free; when its time is up it fails naming the holder, without
# running apt-get; a failure of apt-get's own is not taken for a busy lock.
# apt-get is a stub that fails as apt-get does while the lock is held.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh

work=$(mktemp -d)
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() {
    echo "test_deps: $*" >&2
    failed=1
}

lock=$work/lock
: >"$lock"
tobrin_apt_locks=("$work/absent" "$lock")
export TOBRIN_TEST_LOCK=$lock TOBRIN_TEST_CALLS=$work/calls TOBRIN_TEST_STATUS=0
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
if ! flock -n "$TOBRIN_TEST_LOCK" true; then
    echo "E: Could not get lock $TOBRIN_TEST_LOCK" >&2
    exit 100
fi
echo "$*" >>"$TOBRIN_TEST_CALLS"
exit "$TOBRIN_TEST_STATUS"
STUB
chmod +x "$work/bin/apt-get"
PATH=$work/bin:$PATH

# Holds the lock for $1 seconds, in the background, as process $holder (a
# process that takes the lock itself, as apt-get does).
hold() {
    perl -e 'open(my $f, ">>", $ARGV[0]) or die; flock($f, 2) or die; sleep($ARGV[1])' "$lock" "$1" &
    holder=$!
    for _ in $(seq 100); do
        flock -n "$lock" true || return 0
        sleep 0.05
    done
    fail "the holder did not take the lock"
}

# Runs tobrin_apt_get with its arguments, allowed to wait $1 seconds; its
# status and what it said go to $status and $said.
run() {
    tobrin_apt_wait=$1
    shift
    rm -f "$TOBRIN_TEST_CALLS"
    status=0
    said=$(tobrin_apt_get "$@" 2>&1) || status=$?
}

echo "a lock held for a second: waits for it, naming the holder"
hold 1
run 30 update -qq
[ "$status" -eq 0 ] || fail "status $status: $said"
grep -qF "$lock is held by process $holder (perl -e " <<<"$said" || fail "the holder unnamed: $said"
grep -q '^Waiting for another package manager' <<<"$said" || fail "no word of waiting: $said"
grep -q '^E: ' <<<"$said" && fail "apt-get ran while the lock was held: $said"
grep -qx -- '-o DPkg::Lock::Timeout=[0-9]* update -qq' "$TOBRIN_TEST_CALLS" ||
    fail "apt-get was not run as it should be: $(cat "$TOBRIN_TEST_CALLS" 2>&1)"
wait "$holder" || true
holder=""

echo "a lock held past the time allowed: fails naming the holder"
hold 60
run 1 install -y tobrin-none
[ "$status" -ne 0 ] || fail "it did not fail"
grep -q '^Another package manager is busy; gave up after waiting 1 s' <<<"$said" ||
    fail "no word of giving up: $said"
grep -qF "$lock is held by process $holder (perl -e " <<<"$said" || fail "the holder unnamed: $said"
[ ! -e "$TOBRIN_TEST_CALLS" ] || fail "apt-get was run: $(cat "$TOBRIN_TEST_CALLS")"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=""

echo "no lock held, apt-get fails: its own failure, at once"
TOBRIN_TEST_STATUS=100 run 30 install -y tobrin-none
[ "$status" -eq 100 ] || fail "status $status, expected apt-get's 100: $said"
[ -z "$said" ] || fail "it said more than apt-get: $said"

[ "$failed" -eq 0 ] && echo "test_deps: passed"
exit "$failed"
