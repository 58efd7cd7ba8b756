#!/usr/bin/env bash
# Exports the bundled sample and every shared test asset (the model, the
# scene file of `import -o`, and the animation of every clip) with a built
# vgfexp, then prints the SHA-256 of each file written, one line each,
# sorted. Comparing this listing before and after a change shows whether any
# output changed.
#
#   scripts/export-hashes.sh [BUILD_DIR] [TESTDATA_DIR]
#
# Every run must succeed: a failed run stops the listing with the command,
# its status and its messages, and the script exits with 1, so a missing file
# can never pass for a byte difference. An asset whose model has no bones has
# no animation to export, and none is asked for. A Windows build runs under
# Wine; a program that Wine failed to start (status 9009, which reaches the
# shell as its low byte, 49, with nothing printed by the program) is started
# again, up to three times, and the log says so.
# VGFEXP_IMPORT_ARGS adds options to every export and import of a shared
# asset, for example VGFEXP_IMPORT_ARGS="--bone-frames source".
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/ci}
data=${2:-$here/../shared/testdata}
windows=
if [ -x "$build/vgfexp" ]; then
    vgfexp=("$build/vgfexp")
elif [ -f "$build/vgfexp.exe" ]; then
    wine=${WINE:-$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)}
    export WINEDEBUG=${WINEDEBUG:--all}
    vgfexp=("$wine" "$build/vgfexp.exe")
    windows=1
else
    echo "export-hashes.sh: no vgfexp in $build" >&2
    exit 2
fi
out=$(mktemp -d)
log=$out.log
trap 'rm -rf "$out" "$log"' EXIT

# Runs vgfexp with the given arguments, its standard output into $log.out.
# Exits the script on any failure.
run() {
    local attempt status
    for attempt in 1 2 3; do
        "${vgfexp[@]}" "$@" >"$log.out" 2>"$log"
        status=$?
        [ "$status" -eq 0 ] && return 0
        if [ -n "$windows" ] && { [ "$status" -eq 9009 ] || [ "$status" -eq 49 ]; } &&
            [ ! -s "$log.out" ] && ! grep -q 'vgfexp' "$log"; then
            echo "export-hashes.sh: Wine did not start the program (status $status, attempt $attempt), starting it again: vgfexp $*" >&2
            continue
        fi
        break
    done
    echo "export-hashes.sh: failed with status $status: ${vgfexp[*]} $*" >&2
    sed 's/^/  /' "$log" "$log.out" >&2
    rm -f "$log.out"
    exit 1
}
read -r -a extra <<<"${VGFEXP_IMPORT_ARGS:-}"

run model "$here/samples/walker.json" -o "$out/sample.vgf"
run anim "$here/samples/walker.json" -o "$out/sample.vak"
if [ -d "$data" ]; then
    while IFS= read -r f; do
        rel=${f#"$data"/}
        name=${rel//\//_}
        run model "$f" "${extra[@]}" -o "$out/$name.vgf"
        run import "$f" "${extra[@]}" -o "$out/$name.json"
        run info "$out/$name.vgf" --json
        if grep -q '"boneCount": 0,' "$log.out"; then
            continue
        fi
        run import "$f" --list-clips
        clips=$(tr -d '\r' <"$log.out" | awk -F'\t' 'NF > 1 { print $1 }')
        if [ -z "$clips" ]; then
            run anim "$f" "${extra[@]}" -o "$out/$name.vak"
        fi
        for c in $clips; do
            run anim "$f" "${extra[@]}" --clip "$c" -o "$out/$name.$c.vak"
        done
    done < <(find "$data" -type f \( -iname '*.glb' -o -iname '*.gltf' -o -iname '*.fbx' -o -iname '*.dae' \) | LC_ALL=C sort)
fi
rm -f "$log.out"
(cd "$out" && find . -type f | LC_ALL=C sort | xargs sha256sum)
