#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) over its committed seed corpus
# for a fixed time each; fails on any crash, sanitizer report, leak or
# timeout. Build first: cmake --preset fuzz && cmake --build --preset fuzz
#
#   fuzz/run.sh [-t SECONDS] [-o FOLDER] [TARGET...]
#
#   -t SECONDS  time per target (default 60)
#   -o FOLDER   keep the corpus a run grows in FOLDER/TARGET (default: a
#               temporary folder, removed afterwards); the committed corpus
#               is only read. For long runs:
#                   fuzz/run.sh -t 14400 -o ~/vgfexp-fuzz scene
# A crash, leak or timeout is written to FOLDER/TARGET-crash-* (or to the
# temporary folder's, which is then kept) with its stack on stderr;
# replay it with build/fuzz/fuzz/TARGET_fuzzer FILE.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${VGFEXP_FUZZ_BIN:-$here/../build/fuzz/fuzz}
seconds=60
keep=
while getopts "t:o:" opt; do
    case $opt in
    t) seconds=$OPTARG ;;
    o) keep=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    for f in "$here"/*_fuzzer.cpp; do
        n=$(basename "$f" _fuzzer.cpp)
        targets+=("$n")
    done
fi

work=${keep:-$(mktemp -d)}
status=0
for t in "${targets[@]}"; do
    exe=$bin/${t}_fuzzer
    [ -x "$exe" ] || { echo "fuzz: no $exe (build the fuzz preset)" >&2; exit 2; }
    corpus=$work/$t
    mkdir -p "$corpus"
    dict=()
    [ -f "$here/dict/$t.dict" ] && dict=(-dict="$here/dict/$t.dict")
    echo "== fuzz $t: ${seconds}s =="
    # The first corpus folder gets what the run finds; the committed seeds are
    # only read. -timeout: one input taking longer is a hang; -rss_limit_mb:
    # the memory of one run is bounded.
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$exe" "$corpus" "$here/corpus/$t" "${dict[@]}" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$work/$t-" 2>"$work/$t.log"; then
        status=1
        echo "fuzz $t: FAILED; the last lines of its log ($work/$t.log):" >&2
        tail -n 60 "$work/$t.log" >&2
        keep=$work
    fi
    grep -E "^stat::|^#[0-9]+.*DONE" "$work/$t.log" || true
    # The glTF files of the to-gltf target's corpus through the Khronos
    # validator itself, where it is installed (scripts/validate-gltf.sh puts
    # it in the build folder): VGFEXP_GLTF_VALIDATOR names its node_modules.
    validator=${VGFEXP_GLTF_VALIDATOR:-$here/../build/ci/gltf-validator/node_modules}
    if [ "$t" = togltf ] && command -v node >/dev/null && [ -d "$validator/gltf-validator" ]; then
        glbs=$work/togltf-glb
        rm -rf "$glbs" && mkdir -p "$glbs"
        VGFEXP_FUZZ_GLB_DIR=$glbs "$exe" -runs=0 "$corpus" "$here/corpus/$t" >/dev/null 2>&1 || true
        echo "== validator over $(ls "$glbs" | wc -l) glTF files of the corpus =="
        if ! (cd "$glbs" && ls | xargs -r node "$here/../scripts/validate-gltf.mjs" "$validator" \
            >"$work/togltf-validator.log"); then
            status=1
            echo "fuzz togltf: the validator rejects files ($work/togltf-validator.log)" >&2
            grep -E "^  error" "$work/togltf-validator.log" | sort | uniq -c | head -20 >&2
            keep=$work
        fi
        tail -n 1 "$work/togltf-validator.log"
    fi
done
if [ -z "$keep" ]; then
    rm -rf "$work"
else
    echo "fuzz: corpus and logs in $work"
fi
exit $status
