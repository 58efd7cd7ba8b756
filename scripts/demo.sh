#!/usr/bin/env bash
# Installs what is missing, builds the exporter module, the vgfexp program and
# propview, exports the bundled sample scene, printing where the files are and
# what they hold, and draws them: the rest pose in four views, a contact sheet
# of the walk, the walk as an animated PNG, the files as glTF, and the prop
# helper's display modes.
#
#   ./scripts/demo.sh [OUTPUT_DIR]      (default: out/demo)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j"$(nproc)" --target vgfexp propview
out=${1:-out/demo}
./build/default/vgfexp demo -o "$out"
./build/default/vgfexp preview "$out/walker.vgf" -o "$out/walker.png" --view all
./build/default/vgfexp preview "$out/walker.vgf" --anim "$out/walker.vak" -o "$out/walker-walk.png" \
    --view all --frames 0,100,200,300
./build/default/vgfexp preview "$out/walker.vgf" --anim "$out/walker.vak" --animate \
    -o "$out/walker-walk-animated.png" --view three-quarter
./build/default/vgfexp to-gltf "$out/walker.vgf" --anim "$out/walker.vak" -o "$out/walker.glb"
./build/default/tools/propview/propview --png "$out/propview.png" --svg "$out/propview.svg"
