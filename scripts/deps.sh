# shellcheck shell=bash
# Sourced by the build scripts: makes sure the Debian packages named exist.
# As root it installs what is missing; otherwise it names it and fails.

tobrin_need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        return 1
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
