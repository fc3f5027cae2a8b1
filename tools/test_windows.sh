#!/usr/bin/env bash
# Runs the test suite with every end-to-end test taking the Windows programs (korvex.exe,
# talben.exe, shp2bmp.exe, pg2-slices.exe) through Debian's wine64: same inputs, same bytes, messages and
# statuses as the native programs, CR LF aside. make_sample.exe is taken by the test of every
# tool's pause alone (ConsolePauseUnderWine.*, PG2_WINDOWS_MAKE_SAMPLE_EXE), which runs each
# program on a terminal of its own. CI runs it; so can a developer
# (docs/developers.md, "Windows: cross build and the tests under wine").
#
#   bash tools/test_windows.sh [NATIVE_BUILD [WINDOWS_BUILD]]
#
# NATIVE_BUILD (default build/release) holds the built test suite, WINDOWS_BUILD (default
# build/windows) the cross-built programs: `cmake --workflow --preset test` and
# `cmake --workflow --preset windows` make both. Each run uses a wine prefix of its own,
# removed at the end. Needs wine64 (Debian: apt-get install wine64).
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build/release}
windows=${2:-build/windows}

# The tests left out under wine, all in this one pattern (a ctest -E regular expression):
#   KorvexFault.*, TalbenFault.*: the input fault suites start the programs once for every
#     prefix of their inputs, hundreds of times, and a run under wine costs several times a
#     native one. They run natively and sanitized instead.
# The output suites (KorvexOutputs.*, TalbenOutputs.*, shp2bmp's fault cases) run here: the
# cases that need resource limits, the fault library or signals, which do not reach a Windows
# program, are skipped by the tests themselves, which name the cases they left out. Here
# KorvexOutputs.HeldSliceAndCtrlCUnderWindows holds an output open and presses Ctrl-C through
# tests/windows/console_helper.exe (PG2_CONSOLE_HELPER_EXE).
wine_exclude='^(KorvexFault|TalbenFault)\.'

wine64=/usr/lib/wine/wine64  # Debian's wine64 package puts the loader here, not on PATH
[ -x "$wine64" ] || { echo "test_windows: $wine64 is missing (apt-get install wine64)"; exit 1; }
for exe in korvex/korvex talben/talben viewer/shp2bmp slices/pg2-slices tools/make_sample \
    tests/windows/console_helper; do
    [ -f "$windows/$exe.exe" ] ||
        { echo "test_windows: $windows/$exe.exe is missing (cmake --workflow --preset windows)"; exit 1; }
done
[ -f "$native/CTestTestfile.cmake" ] ||
    { echo "test_windows: no test suite in $native (cmake --workflow --preset test)"; exit 1; }

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pg2-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
wineserver=${wine64%/wine64}/wineserver64
log="$WINEPREFIX.log"
trap '"$wineserver" -k 2>/dev/null; rm -rf "$WINEPREFIX" "$log"' EXIT
# One server for the whole run, ended at the end: wine's server otherwise ends 3 s after
# its last program and starts again with the next, and a program started just then is
# one more way for wine, not ours, to fail.
"$wineserver" -p
"$wine64" wineboot -i >/dev/null 2>&1  # the prefix's first start, about 5 s

# A test that fails runs once more (and only here, not in the native or sanitized runs):
# once in CI a korvex.exe under wine ended with status 1 and printed nothing, which no
# path of korvex does (its status 1 prints the usage text first); the same suite passed in
# five whole runs and fifteen runs of its end-to-end tests at -j 14 here. Both runs of such
# a test stay in the log, and the tests that passed only on their second run are named at
# the end.
windows=$(cd "$windows" && pwd)
status=0
PG2_TEST_WRAPPER="$wine64" \
    PG2_KORVEX_EXE="$windows/korvex/korvex.exe" \
    PG2_TALBEN_EXE="$windows/talben/talben.exe" \
    PG2_SHP2BMP_EXE="$windows/viewer/shp2bmp.exe" \
    PG2_PG2_SLICES_EXE="$windows/slices/pg2-slices.exe" \
    PG2_CONSOLE_HELPER_EXE="$windows/tests/windows/console_helper.exe" \
    PG2_WINDOWS_MAKE_SAMPLE_EXE="$windows/tools/make_sample.exe" \
    ctest --test-dir "$native" -j 6 --output-on-failure --no-tests=error -E "$wine_exclude" \
    --repeat until-pass:2 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
if [ "$status" -eq 0 ] && grep -q '\*\*\*Failed' "$log"; then
    echo "test_windows: passed only on their second run under wine:"
    grep '\*\*\*Failed' "$log" | sed 's/^.*Test *#[0-9]*: \([^ ]*\) .*$/  \1/' | sort -u
fi
exit $status
