#!/usr/bin/env bash
# Tests of the Blender add-on in real Blender, headless: installs the add-on
# with scripts/install-blender-addon.sh into a throwaway Blender user folder
# (the user's own Blender settings are not touched), then runs
# blender/tests/test_*.py against the vgfexp program of a build.
#   scripts/blender-tests.sh [BUILD_DIR]      (default: build/ci)
# $BLENDER names the Blender program (default: blender); $BLENDER_TESTS_MEASURED,
# when set, is the stem of JSON files of the measured errors, one per test file
# (STEM-test_addon.json, ...). Exits 0 when every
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
# The shared assets, as for the build's own tests (skipped when absent).
export VGFEXP_TESTDATA_DIR="${VGFEXP_TESTDATA_DIR:-$root/../shared/testdata}"
"$root/scripts/install-blender-addon.sh" --vgfexp "$program" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    exit 1
}
status=0
for test in "$root"/blender/tests/test_*.py; do
    name="$(basename "$test" .py)"
    "$blender" -b --python-exit-code 1 --python "$test" -- \
        --vgfexp "$program" --out "$work/out/$name" \
        ${BLENDER_TESTS_MEASURED:+--measured "$BLENDER_TESTS_MEASURED-$name.json"} \
        2>&1 | grep -v -e '^Read ' -e '^Info: ' -e '^$' -e '^Blender quit$' || status=1
done
exit $status
