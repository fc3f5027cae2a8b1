#!/usr/bin/env bash
# Platform checks, run by .ci/run after the native test run:
#   1. cross-builds korvex.exe, talben.exe and shp2bmp.exe with mingw-w64 and packs the zip;
#   2. runs the whole test suite again with every end-to-end test taking the .exe files
#      through wine64 (same inputs, same bytes, messages and statuses; CR LF aside);
#   3. installs into a scratch prefix and checks the layout and the manual pages;
#   4. builds the Linux packages (.tar.gz, .deb).
# Packages it needs and a fresh machine may lack are installed first. Costs about a minute,
# most of it the apt-get install of the cross compiler and wine on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

WINE64=/usr/lib/wine/wine64  # Debian's wine64 package puts the loader here, not on PATH
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    command -v x86_64-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-x86-64)
[ -x "$WINE64" ] || missing+=(wine64)
command -v man >/dev/null || missing+=(man-db)
command -v groff >/dev/null || missing+=(groff-base)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
if [ ${#missing[@]} -gt 0 ]; then
    echo "platform: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        >/dev/null
fi
echo "platform: tools ready after $((SECONDS - started)) s"

# 1. Windows executables and their zip, warnings as errors.
rm -rf build/windows build/packages
CXXFLAGS="-Werror" cmake --workflow --preset windows >/dev/null
for exe in korvex/korvex talben/talben viewer/shp2bmp; do
    file "build/windows/$exe.exe" | grep -q 'PE32+ executable (console) x86-64' ||
        { echo "platform: build/windows/$exe.exe is no 64-bit Windows console program"; exit 1; }
    # Static: nothing but the DLLs every Windows has.
    if x86_64-w64-mingw32-objdump -p "build/windows/$exe.exe" | grep 'DLL Name' |
        grep -viE 'KERNEL32.dll|msvcrt.dll'; then
        echo "platform: $exe.exe needs a DLL that Windows does not have"
        exit 1
    fi
done
echo "platform: Windows build done after $((SECONDS - started)) s"

# 2. The test suite with the end-to-end tests on the .exe files under wine. The native
#    build from the test workflow is reused; this is a no-op when it is up to date. The
#    fault suites stay native (and sanitized): they start the programs once for every
#    prefix of their inputs, hundreds of times, and fake full disks with links to
#    /dev/full, which wine writes through without an error.
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
WINEPREFIX=$(mktemp -d /tmp/pg2-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all
trap 'rm -rf "$WINEPREFIX"' EXIT
"$WINE64" wineboot -i >/dev/null 2>&1  # the prefix's first start, 10 to 30 s
PG2_TEST_WRAPPER="$WINE64" \
    PG2_KORVEX_EXE="$PWD/build/windows/korvex/korvex.exe" \
    PG2_TALBEN_EXE="$PWD/build/windows/talben/talben.exe" \
    PG2_SHP2BMP_EXE="$PWD/build/windows/viewer/shp2bmp.exe" \
    ctest --preset release -E '^(KorvexFault|TalbenFault)\.'
"${WINE64%/wine64}/wineserver64" -w  # wine's server ends once its programs have
echo "platform: wine run done after $((SECONDS - started)) s"

# 3. Install layout and manual pages.
prefix=$(mktemp -d /tmp/pg2-prefix.XXXXXX)
cmake --install build/release --prefix "$prefix" >/dev/null
expected="bin/korvex bin/shp2bmp bin/talben share/man/man1/korvex.1 share/man/man1/shp2bmp.1 share/man/man1/talben.1"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$installed" != "$expected" ]; then
    echo "platform: cmake --install gave: $installed"
    exit 1
fi
for page in korvex talben shp2bmp; do
    warnings=$(groff -man -Tutf8 -ww "man/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "platform: man/$page.1: $warnings"; exit 1; }
    MANPATH="$prefix/share/man" man -w "$page" >/dev/null
    man -l "man/$page.1" 2>&1 >/dev/null | grep . && { echo "platform: man -l $page.1 complains"; exit 1; }
done
rm -rf "$prefix"
echo "platform: install and manual pages checked"

# 4. Linux packages beside the zip.
cpack --preset linux >/dev/null
ls -l build/packages/*.tar.gz build/packages/*.deb build/packages/*.zip
echo "platform: done in $((SECONDS - started)) s"
