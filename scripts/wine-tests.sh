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
# The test programs and the folder they run in, as CTest would run them. A
# test GoogleTest discovered is one case of its program, and runs in the
# program's shards; a test of another kind (a program run with arguments and
# an environment of its own, such as a forced lane path) runs as it stands.
ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json" || exit 1
python3 - "$work/tests.json" "$((jobs * 2))" >"$work/tasks" 2>"$work/expected" <<'PY' || exit 1
import json, sys
tests = json.load(open(sys.argv[1]))["tests"]
shards = int(sys.argv[2])
programs = {}
discovered = 0
for t in tests:
    command = t["command"]
    at = next(i for i, a in enumerate(command) if a.endswith(".exe"))
    exe, args = command[at], command[at + 1:]
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    wd = props.get("WORKING_DIRECTORY", "")
    if "--gtest_also_run_disabled_tests" in args:
        discovered += 1
        programs.setdefault(exe, wd)
    else:
        env = " ".join(props.get("ENVIRONMENT", []))
        print("\t".join(["whole", exe, wd, t["name"], env, "\x1f".join(args)]))
for exe, wd in programs.items():
    for i in range(shards):
        print("\t".join(["shard", exe, wd, str(i), "", ""]))
print(discovered, file=sys.stderr)
PY
[ -s "$work/tasks" ] || {
    echo "wine-tests.sh: no test programs in $build" >&2
    exit 1
}
shards=$((jobs * 2))

one() {
    local kind=$1 exe=$2 wd=$3 index=$4 env=$5 args=$6 shards=$7 work=$8 wine=$9
    local log="$work/$kind.$(basename "$exe" .exe).$index" attempt status
    local argv=()
    [ -n "$args" ] && IFS=$'\x1f' read -r -a argv <<<"$args"
    local environment=()
    [ -n "$env" ] && read -r -a environment <<<"$env"
    [ "$kind" = shard ] && environment+=(GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$index")
    [ "$kind" = shard ] && argv=(--gtest_also_run_disabled_tests)
    for attempt in 1 2 3; do
        (cd "${wd:-.}" && env "${environment[@]}" "$wine" "$exe" "${argv[@]}") >"$log.out" 2>&1
        status=$?
        grep -q '^\[==========\]' "$log.out" && break
        [ "$status" -eq 0 ] && break
        echo "wine-tests.sh: $(basename "$exe") $kind $index did not start under Wine (status $status, attempt $attempt); starting it again" >&2
    done
    echo "$status" >"$log.status"
}
export -f one
start=$SECONDS
tr '\t' '\n' <"$work/tasks" | xargs -d '\n' -n 6 -P "$jobs" bash -c 'one "$0" "$1" "$2" "$3" "$4" "$5" '"$shards"' '"$work"' '"$wine"
failed=0
ran=0
for s in "$work"/*.status; do
    base=${s%.status}
    # "[==========] 12 tests from 3 test suites ran. (40 ms total)"; a
    # whole test's cases are not CTest's discovered ones.
    case $(basename "$base") in whole.*) n=0 ;; *) n=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$base.out") ;; esac
    ran=$((ran + ${n:-0}))
    if [ "$(cat "$s")" -ne 0 ] || ! grep -q '^\[  PASSED  \]' "$base.out"; then
        echo "wine-tests.sh: failed: $(basename "$base") (status $(cat "$s")):" >&2
        grep -E '^\[  FAILED  \]|Failure|error' "$base.out" | head -40 | sed 's/^/  /' >&2
        echo "  --- whole output: ---" >&2
        tail -n 200 "$base.out" | sed 's/^/  /' >&2
        failed=1
    fi
done
# The programs the tests start that Wine failed to start, each started again
# by the tests' own runner (tests/support/Command.h), are said here.
restarts=$(cat "$work"/*.out | grep -c '^the command did not start' || true)
if [ "$restarts" -gt 0 ]; then
    echo "wine-tests.sh: $restarts programs the tests run did not start under Wine and were started again:"
    cat "$work"/*.out | grep '^the command did not start' | head -20 | sed 's/^/  /'
fi
expected=$(cat "$work/expected")
echo "wine-tests.sh: $ran of $expected tests ran, in $((SECONDS - start)) s ($(wc -l <"$work/tasks") programs and shards, $jobs at a time)"
if [ "$failed" -eq 0 ] && [ "$ran" -ne "$expected" ]; then
    echo "wine-tests.sh: the programs ran $ran tests, CTest lists $expected" >&2
    failed=1
fi
exit "$failed"
