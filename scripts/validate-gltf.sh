#!/usr/bin/env bash
# Exports the bundled sample and every skinned or static shared test asset to
# .vgf and .vak with a built vgfexp, writes each as glTF with `vgfexp to-gltf`
# (the model and its animation) in both forms, editable and playback, and
# checks every .glb with the Khronos glTF
# validator (npm package gltf-validator, installed into the build folder on
# first use). Fails when any file has a validation error.
#
#   scripts/validate-gltf.sh [BUILD_DIR] [TESTDATA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/ci}
data=${2:-$here/../shared/testdata}
[ -x "$build/vgfexp" ] || { echo "no vgfexp in $build" >&2; exit 2; }
build=$(cd "$build" && pwd)
vgfexp=$build/vgfexp
validator=$build/gltf-validator
if [ ! -f "$validator/node_modules/gltf-validator/package.json" ]; then
    mkdir -p "$validator"
    npm install --prefix "$validator" --no-audit --no-fund --loglevel=error \
        gltf-validator@2.0.0-dev.3.10 >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Exports one scene and writes its glTF in both forms; the animation only when
# there is one.
convert() {
    local scene=$1 name=$2
    "$vgfexp" model "$scene" -o "$out/$name.vgf" >/dev/null 2>&1 || {
        echo "$scene: the model export failed" >&2
        return 1
    }
    local anim=()
    if "$vgfexp" anim "$scene" -o "$out/$name.vak" >/dev/null 2>&1; then
        anim=(--anim "$out/$name.vak")
    fi
    "$vgfexp" to-gltf "$out/$name.vgf" "${anim[@]}" -o "$out/$name.glb" >/dev/null
    "$vgfexp" to-gltf "$out/$name.vgf" "${anim[@]}" --form playback \
        -o "$out/$name-playback.glb" >/dev/null
}

convert "$here/samples/walker.json" sample
if [ -d "$data" ]; then
    while IFS= read -r f; do
        rel=${f#"$data"/}
        convert "$f" "${rel//\//_}"
    done < <(find "$data" -type f \( -iname '*.glb' -o -iname '*.gltf' -o -iname '*.fbx' -o -iname '*.dae' \) | LC_ALL=C sort)
fi
cd "$out"
node "$here/scripts/validate-gltf.mjs" "$validator/node_modules" $(LC_ALL=C ls *.glb)
