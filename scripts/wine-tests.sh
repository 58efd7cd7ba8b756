#!/usr/bin/env bash
# Runs the unit tests of a Windows build under Wine: each test program once
# per shard (GoogleTest's own sharding), the shards side by side, rather than
# one Wine process for every test, which costs a Windows process start each.
#
#   scripts/wine-tests.sh BUILD_DIR [JOBS]
#
# A test that fails fails the run, with its program's whole output. A program
# that never reached its first line of output (GoogleTest's "[==========]"
# banner, printed before any test runs) did not start under Wine; it alone is
# started again, up to three times, and the log says so.
set -uo pipefail
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The test programs and the folder they run in, as CTest would run them.
ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json" || exit 1
python3 - "$work/tests.json" >"$work/programs" <<'PY' || exit 1
import json, sys
tests = json.load(open(sys.argv[1]))["tests"]
seen = {}
for t in tests:
    exe = next(a for a in t["command"] if a.endswith(".exe"))
    wd = next((p["value"] for p in t.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), "")
    seen.setdefault(exe, wd)
for exe, wd in seen.items():
    print(exe + "\t" + wd)
PY
[ -s "$work/programs" ] || {
    echo "wine-tests.sh: no test programs in $build" >&2
    exit 1
}
shards=$((jobs * 2))
: >"$work/tasks"
while IFS=$'\t' read -r exe wd; do
    for ((i = 0; i < shards; i++)); do
        printf '%s\t%s\t%s\n' "$exe" "$wd" "$i" >>"$work/tasks"
    done
done <"$work/programs"

one() {
    local exe=$1 wd=$2 index=$3 shards=$4 work=$5 wine=$6
    local log="$work/$(basename "$exe" .exe).$index" attempt status
    for attempt in 1 2 3; do
        (cd "${wd:-.}" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$index \
            "$wine" "$exe" --gtest_also_run_disabled_tests) >"$log.out" 2>&1
        status=$?
        grep -q '^\[==========\]' "$log.out" && break
        [ "$status" -eq 0 ] && break
        echo "wine-tests.sh: $(basename "$exe") shard $index did not start under Wine (status $status, attempt $attempt); starting it again" >&2
    done
    echo "$status" >"$log.status"
}
export -f one
start=$SECONDS
tr '\t' '\n' <"$work/tasks" | xargs -d '\n' -n 3 -P "$jobs" bash -c 'one "$0" "$1" "$2" '"$shards"' '"$work"' '"$wine"
failed=0
ran=0
for s in "$work"/*.status; do
    base=${s%.status}
    # "[==========] 12 tests from 3 test suites ran. (40 ms total)"
    n=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$base.out")
    ran=$((ran + ${n:-0}))
    if [ "$(cat "$s")" -ne 0 ] || ! grep -q '^\[  PASSED  \]' "$base.out"; then
        echo "wine-tests.sh: failed: $(basename "$base") (status $(cat "$s")):" >&2
        grep -E '^\[  FAILED  \]|Failure|error' "$base.out" | head -40 | sed 's/^/  /' >&2
        echo "  --- whole output: ---" >&2
        tail -n 200 "$base.out" | sed 's/^/  /' >&2
        failed=1
    fi
done
expected=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["tests"]))' "$work/tests.json")
echo "wine-tests.sh: $ran of $expected tests ran, in $((SECONDS - start)) s ($(wc -l <"$work/tasks") programs and shards, $jobs at a time)"
if [ "$failed" -eq 0 ] && [ "$ran" -ne "$expected" ]; then
    echo "wine-tests.sh: the programs ran $ran tests, CTest lists $expected" >&2
    failed=1
fi
exit "$failed"
