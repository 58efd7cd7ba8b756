#!/usr/bin/env bash
# Runs vgfexp under valgrind's memcheck, the importer's reader child traced
# too, over the sample and a few shared assets of each format, and fails on
# any error valgrind reports (an uninitialised byte sent down the reader's
# pipe, a read past a buffer, a leak left by a command).
#
#   scripts/valgrind.sh [BUILD_DIR] [TESTDATA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/ci}
data=${2:-$here/../shared/testdata}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Each process writes valgrind's report to a file of its own: the reader's
# child leaves its status to the parent, which does not fail for a report, so
# any report at all fails the run.
vg=(valgrind --tool=memcheck --trace-children=yes --error-exitcode=99 --leak-check=full
    --errors-for-leak-kinds=definite --show-leak-kinds=definite -q --log-file="$out/vg.%p")
# The reader's limits are for Assimp at full speed; under valgrind it runs
# some tens of times slower.
slow=(--reader-time 600)
failed=0
check() {
    local status=0
    rm -f "$out"/vg.*
    "${vg[@]}" "$build/vgfexp" "$@" >"$out/log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ -n "$(cat "$out"/vg.* 2>/dev/null)" ]; then
        echo "valgrind.sh: status $status: vgfexp $*" >&2
        sed 's/^/  /' "$out/log" "$out"/vg.* >&2
        failed=1
    else
        echo "clean: vgfexp $*"
    fi
}
check model "$here/samples/walker.json" -o "$out/walker.vgf"
check anim "$here/samples/walker.json" -o "$out/walker.vak"
check info "$out/walker.vgf" "$out/walker.vak"
if [ -d "$data" ]; then
    check anim "$data/gltf/RiggedSimple.glb" --clip 0 "${slow[@]}" -o "$out/rs.vak"
    check model "$data/gltf/Fox.glb" "${slow[@]}" -o "$out/fox.vgf"
    check anim "$data/fbx/huesitos.fbx" "${slow[@]}" -o "$out/huesitos.vak"
    check model "$data/collada/RiggedFigure.dae" "${slow[@]}" -o "$out/figure.vgf"
    check import "$data/gltf/SimpleSkin.gltf" "${slow[@]}" -o "$out/simple.json"
    check preview "$out/fox.vgf" --size 128 -o "$out/fox.png"
    check to-gltf "$out/walker.vgf" --anim "$out/walker.vak" -o "$out/walker.glb"
fi
exit "$failed"
