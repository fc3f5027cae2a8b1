#!/usr/bin/env bash
# Checks that every C++ source of the repository (the tracked *.cpp and *.h files) is laid
# out as clang-format lays it out by .clang-format; lists the files that are not and fails.
# CI runs it (.ci/run); with --fix it formats those files in place instead.
#
#   bash tools/check_format.sh [--fix]
#
# Generated tables (common/format/palette_boxes.inc) are neither *.cpp nor *.h and stay as their
# generator writes them. Needs clang-format (Debian: apt-get install clang-format); the
# layout it gives can differ between its versions, and CI uses Debian's.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null ||
    { echo "check_format: clang-format is missing (apt-get install clang-format)"; exit 1; }
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
[ ${#sources[@]} -gt 0 ] || { echo "check_format: no sources found (not a git checkout?)"; exit 1; }

if [ "${1:-}" = --fix ]; then
    clang-format -i -- "${sources[@]}"
    exit 0
fi

unformatted=()
for file in "${sources[@]}"; do
    clang-format --dry-run -Werror -- "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check_format: ${#unformatted[@]} of ${#sources[@]} sources are not as clang-format lays them out:"
    printf '  %s\n' "${unformatted[@]}"
    echo "check_format: see the changes with  clang-format FILE | diff FILE -  and make them with"
    echo "  bash tools/check_format.sh --fix"
    exit 1
fi
echo "check_format: all ${#sources[@]} sources formatted ($(clang-format --version | sed 's/ *(.*//'))"
