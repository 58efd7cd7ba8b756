#!/usr/bin/env bash
# Exports the bundled sample and every shared test asset (the model, and the
# animation of every clip) with a built vgfexp, then prints the SHA-256 of
# each file written, one line each, sorted. Comparing this listing before and
# after a change shows whether any output changed.
#
#   scripts/export-hashes.sh [BUILD_DIR] [TESTDATA_DIR]
#
# VGFEXP_IMPORT_ARGS adds options to every export and import of a shared
# asset, for example VGFEXP_IMPORT_ARGS="--bone-frames source".
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/ci}
data=${2:-$here/../shared/testdata}
# A Windows build's program runs under Wine.
if [ -x "$build/vgfexp" ]; then
    vgfexp=("$build/vgfexp")
elif [ -f "$build/vgfexp.exe" ]; then
    wine=${WINE:-$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)}
    export WINEDEBUG=${WINEDEBUG:--all}
    vgfexp=("$wine" "$build/vgfexp.exe")
else
    echo "no vgfexp in $build" >&2
    exit 2
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() { "${vgfexp[@]}" "$@" >/dev/null 2>&1 || true; }
read -r -a extra <<<"${VGFEXP_IMPORT_ARGS:-}"

run model "$here/samples/walker.json" -o "$out/sample.vgf"
run anim "$here/samples/walker.json" -o "$out/sample.vak"
if [ -d "$data" ]; then
    while IFS= read -r f; do
        rel=${f#"$data"/}
        name=${rel//\//_}
        run model "$f" "${extra[@]}" -o "$out/$name.vgf"
        run import "$f" "${extra[@]}" -o "$out/$name.json"
        clips=$("${vgfexp[@]}" import "$f" --list-clips 2>/dev/null | cut -f1 | tr -d '\r')
        if [ -z "$clips" ]; then
            run anim "$f" "${extra[@]}" -o "$out/$name.vak"
        fi
        for c in $clips; do
            run anim "$f" "${extra[@]}" --clip "$c" -o "$out/$name.$c.vak"
        done
    done < <(find "$data" -type f \( -iname '*.glb' -o -iname '*.gltf' -o -iname '*.fbx' -o -iname '*.dae' \) | LC_ALL=C sort)
fi
(cd "$out" && find . -type f | LC_ALL=C sort | xargs sha256sum)
