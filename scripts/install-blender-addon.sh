#!/usr/bin/env bash
# Installs the Blender add-on (blender/vgfexp_addon) into Blender's user
# add-ons folder, enables it and saves the preferences, so that File > Export
# shows "Vorlan Model (.vgf)" and "Vorlan Skeleton Anim (.vak)".
#   scripts/install-blender-addon.sh [--vgfexp PATH]
# PATH (default: build/ci/vgfexp when it exists) is stored in the add-on's
# preferences. $BLENDER names the Blender program (default: blender);
# Blender's $BLENDER_USER_CONFIG and $BLENDER_USER_SCRIPTS choose other folders.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program=""
if [ -x "$root/build/ci/vgfexp" ]; then
    program="$root/build/ci/vgfexp"
fi
while [ $# -gt 0 ]; do
    case "$1" in
    --vgfexp) program="$(realpath "$2")"; shift 2 ;;
    *) echo "usage: $0 [--vgfexp PATH]" >&2; exit 2 ;;
    esac
done
exec "${BLENDER:-blender}" -b --python-exit-code 1 \
    --python "$root/blender/install.py" -- "$root/blender/vgfexp_addon" "$program"
