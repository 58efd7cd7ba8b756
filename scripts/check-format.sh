#!/usr/bin/env bash
# Fails when a C++ source or header of the project is not as clang-format
# (with the project's .clang-format) would write it.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format is not installed" >&2
    exit 1
fi
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "formatting: all files as clang-format writes them"
