#!/usr/bin/env bash
# Tests of the Blender add-on in real Blender, headless: installs the add-on
# with scripts/install-blender-addon.sh into a throwaway Blender user folder
# (the user's own Blender settings are not touched), then runs
# blender/tests/test_addon.py and test_import.py against the vgfexp program of a build.
#   scripts/blender-tests.sh [BUILD_DIR]      (default: build/ci)
# $BLENDER names the Blender program (default: blender). Exits 0 when every
# test passes; prints the measured errors.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/ci}"
program="$(realpath "$build/vgfexp")"
blender="${BLENDER:-blender}"

# $BLENDER_TESTS_WORK keeps the installed add-on and the files written there.
work="${BLENDER_TESTS_WORK:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "${BLENDER_TESTS_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export BLENDER_USER_CONFIG="$work/config" BLENDER_USER_SCRIPTS="$work/scripts"
"$root/scripts/install-blender-addon.sh" --vgfexp "$program" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    exit 1
}
status=0
"$blender" -b --python-exit-code 1 --python "$root/blender/tests/test_addon.py" -- \
    --vgfexp "$program" --out "$work/out" ${BLENDER_TESTS_MEASURED:+--measured "$BLENDER_TESTS_MEASURED"} \
    2>&1 | grep -v -e '^Read ' -e '^Info: ' -e '^$' -e '^Blender quit$' || status=1
# The import: the game's files into Blender and out again. The shared assets
# come from $VGFEXP_TESTDATA_DIR (default ../shared/testdata beside the project, as in CMake), skipped when absent.
"$blender" -b --python-exit-code 1 --python "$root/blender/tests/test_import.py" -- \
    --vgfexp "$program" --out "$work/import" \
    --testdata "${VGFEXP_TESTDATA_DIR:-$root/../shared/testdata}" \
    ${BLENDER_TESTS_IMPORT_MEASURED:+--measured "$BLENDER_TESTS_IMPORT_MEASURED"} \
    2>&1 | grep -v -e '^Read ' -e '^Info: ' -e '^Warning: ' -e '^$' -e '^Blender quit$' || status=1
exit $status
