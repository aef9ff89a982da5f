#!/usr/bin/env bash
# What `make run` calls after building: runs Quorvel in this terminal against whoisd serving
# demo/records on a free loopback port, and stops the server again when the program ends.
#   demo/run.sh BUILD_DIR
set -u

usage() {
    echo "usage: $0 BUILD_DIR   (the build folder holding quorvel and whoisd)" >&2
    exit 2
}

[ $# -eq 1 ] || usage
if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "$0: Quorvel runs in a terminal: standard input and output must be a terminal." >&2
    exit 1
fi

build_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "$0: no build folder $1" >&2; exit 1; }
records_dir=$(cd "$(dirname "$0")/records" && pwd) || exit 1
for program in quorvel whoisd; do
    if [ ! -x "$build_dir/$program" ]; then
        echo "$0: $build_dir/$program is missing; build first (make build)." >&2
        exit 1
    fi
done

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-run.XXXXXX") || exit 1
whoisd_pid=""

# shellcheck disable=SC2317  # the clean-up functions run from the traps
stop_whoisd() {
    [ -n "$whoisd_pid" ] || return 0
    kill -TERM "$whoisd_pid" 2>/dev/null
    # It stops within moments; after 3 s it is killed.
    for _ in $(seq 30); do
        kill -0 "$whoisd_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$whoisd_pid" 2>/dev/null
    wait "$whoisd_pid" 2>/dev/null
    whoisd_pid=""
}

# shellcheck disable=SC2317
cleanup() {
    stop_whoisd
    rm -rf "$work_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# whoisd's messages go to a log: the terminal belongs to the program.
"$build_dir/whoisd" --records "$records_dir" --port 0 --port-file "$work_dir/port" \
    2>"$work_dir/whoisd.log" </dev/null &
whoisd_pid=$!

port=""
for _ in $(seq 50); do
    if [ -s "$work_dir/port" ]; then
        port=$(cat "$work_dir/port")
        break
    fi
    kill -0 "$whoisd_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "$0: whoisd did not start:" >&2
    cat "$work_dir/whoisd.log" >&2
    exit 1
fi

export WINLAYER_NET_MAP="whois.internic.net:43=127.0.0.1:$port"

# Each lookup's scratch file is a new one of the program's own in the temporary folder (TMPDIR,
# else /tmp: "who" and a hexadecimal number, ".tmp"), removed once the answer is listed;
# nothing goes into the current directory. The program still runs in an empty one of its own.
mkdir "$work_dir/cwd" && cd "$work_dir/cwd" || exit 1
"$build_dir/quorvel"
status=$?
cd / || true
exit "$status"
