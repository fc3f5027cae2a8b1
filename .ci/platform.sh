#!/usr/bin/env bash
# Platform checks, run by .ci/run after the native test run (build/ci-release):
#   1. cross-builds korvex.exe, talben.exe, shp2bmp.exe, pg2-slices.exe and make_sample.exe
#      with mingw-w64
#      and packs the zip (build/ci-windows, build/ci-packages), warnings as errors;
#   2. runs the test suite again with every end-to-end test taking the .exe files through
#      wine64 (tools/test_windows.sh, which names the tests left out under wine);
#   3. follows the zip's TRY-ME.txt under wine, line by line as a Windows user types it;
#   4. installs into a scratch prefix and checks the layout and the manual pages;
#   5. builds the Linux packages, lists what they hold, and follows the README's install
#      from the .tar.gz into ~/.local of a scratch home.
# Packages it needs and a fresh machine may lack are installed first. Costs about a minute,
# most of it the apt-get install of the cross compiler and wine on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/build.sh
started=$SECONDS

WINE64=/usr/lib/wine/wine64  # Debian's wine64 package puts the loader here, not on PATH
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    command -v x86_64-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-x86-64)
[ -x "$WINE64" ] || missing+=(wine64)
command -v man >/dev/null || missing+=(man-db)
command -v groff >/dev/null || missing+=(groff-base)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v file >/dev/null || missing+=(file)
command -v unzip >/dev/null || missing+=(unzip)
if [ ${#missing[@]} -gt 0 ]; then
    echo "platform: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        >/dev/null
fi
echo "platform: tools ready after $((SECONDS - started)) s"

# Fails with a message when two lists (one entry a line) differ.
same_list() {
    local what=$1 expected=$2 got=$3
    if [ "$expected" != "$got" ]; then
        echo "platform: $what holds"
        echo "$got"
        echo "platform: instead of"
        echo "$expected"
        exit 1
    fi
}

# 1. Windows executables and their zip, warnings as errors.
rm -rf build/ci-packages
ci_build windows >/dev/null
ci_package windows >/dev/null
# The project version of CMakeLists.txt, which the package names carry.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/ci-windows/CMakeCache.txt)
for exe in korvex/korvex talben/talben viewer/shp2bmp slices/pg2-slices tools/make_sample; do
    file "build/ci-windows/$exe.exe" | grep -q 'PE32+ executable (console) x86-64' ||
        { echo "platform: build/ci-windows/$exe.exe is no 64-bit Windows console program"; exit 1; }
    # Static: nothing but the DLLs every Windows has.
    if x86_64-w64-mingw32-objdump -p "build/ci-windows/$exe.exe" | grep 'DLL Name' |
        grep -viE 'KERNEL32.dll|msvcrt.dll'; then
        echo "platform: $exe.exe needs a DLL that Windows does not have"
        exit 1
    fi
done
zip=build/ci-packages/pg2-map-tools-$version-win64.zip
folder=pg2-map-tools-$version-win64
same_list "$zip" "$(printf "$folder/%s\n" README.md TRY-ME.txt korvex.exe make_sample.exe pg2-slices.exe shp2bmp.exe talben.exe)" \
    "$(unzip -Z1 "$zip" | sort)"
echo "platform: Windows build done after $((SECONDS - started)) s"

# 2. The test suite with the end-to-end tests on the .exe files under wine. The native
#    build of the test run is reused.
bash tools/test_windows.sh build/ci-release build/ci-windows
echo "platform: wine run done after $((SECONDS - started)) s"

# 3. The zip's TRY-ME.txt as a Windows user follows it: unzip, then in a Command Prompt in
#    the unzipped folder the indented command lines of its step 3, in order. `start`, which
#    opens the picture in a viewer, is left out: wine has no picture viewer.
try=$(mktemp -d /tmp/pg2-try.XXXXXX)
unzip -q "$zip" -d "$try"
grep -q $'\r$' "$try/$folder/TRY-ME.txt" || { echo "platform: TRY-ME.txt lacks CR LF line ends"; exit 1; }
tr -d '\r' <"$try/$folder/TRY-ME.txt" |
    sed -n '/^3\. /,/^   [^ ]/p' | sed -n 's/^     \([^ w].*\)$/\1/p' | grep -v '^start ' |
    sed 's/$/\r/' >"$try/commands.txt"
grep -q 'korvex.exe m45.txt 45' "$try/commands.txt" ||
    { echo "platform: no commands found in TRY-ME.txt"; cat "$try/commands.txt"; exit 1; }
printf 'exit\r\n' >>"$try/commands.txt"
(
    export WINEPREFIX="$try/prefix" WINEDEBUG=-all
    cd "$try/$folder"
    "$WINE64" cmd <"$try/commands.txt" >"$try/cmd.log" 2>&1
    "${WINE64%/wine64}/wineserver64" -w
)
[ -f "$try/$folder/sample/map4511.view.bmp" ] && [ -f "$try/$folder/sample/Map45.map" ] ||
    { echo "platform: TRY-ME.txt's commands did not make the shape's picture"; tr -d '\r' <"$try/cmd.log"; exit 1; }
rm -rf "$try"
echo "platform: TRY-ME.txt followed under wine"

# 4. Install layout and manual pages. man finds the pages through PATH.
prefix=$(mktemp -d /tmp/pg2-prefix.XXXXXX)
cmake --install build/ci-release --prefix "$prefix" >/dev/null
linux_files="bin/korvex
bin/pg2-make-sample
bin/pg2-slices
bin/shp2bmp
bin/talben
share/man/man1/korvex.1
share/man/man1/pg2-make-sample.1
share/man/man1/pg2-slices.1
share/man/man1/shp2bmp.1
share/man/man1/talben.1"
same_list "cmake --install" "$linux_files" "$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)"
for page in korvex talben shp2bmp pg2-slices pg2-make-sample; do
    installed=$prefix/share/man/man1/$page.1
    warnings=$(groff -man -Tutf8 -ww "$installed" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "platform: $page.1: $warnings"; exit 1; }
    grep -q "^\.TH .*\"pg2-map-tools $version\"" "$installed" ||
        { echo "platform: $page.1 does not carry version $version"; exit 1; }
    (unset MANPATH; PATH="$prefix/bin:$PATH" man -w "$page" >/dev/null)
    man -l "$installed" 2>&1 >/dev/null | grep . && { echo "platform: man -l $page.1 complains"; exit 1; }
done
rm -rf "$prefix"
echo "platform: install and manual pages checked"

# 5. Linux packages beside the zip: their contents, and the README's install from the .tar.gz.
ci_package release >/dev/null
tgz=build/ci-packages/pg2-map-tools-$version-Linux.tar.gz
deb=build/ci-packages/pg2-map-tools_${version}_amd64.deb
same_list "$tgz" "$linux_files" "$(tar -tzf "$tgz" | grep -v '/$' | sed 's|^\./||' | sort)"
same_list "$deb" "$(echo "$linux_files" | sed 's|^|usr/|')" \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)"
home=$(mktemp -d /tmp/pg2-home.XXXXXX)
(
    export HOME=$home
    unset MANPATH
    mkdir -p ~/.local
    tar -xzf "$tgz" -C ~/.local
    export PATH="$HOME/.local/bin:$PATH"
    mkdir ~/walk && cd ~/walk
    pg2-make-sample >/dev/null && korvex m45.txt 45 && talben map4511 && shp2bmp map4511
    [ -f map4511.view.bmp ]
    pg2-slices join 45 && pg2-slices split 45 && [ -f map45.bmp ]
    man -w korvex >/dev/null
) || { echo "platform: the README's install from $tgz does not work"; exit 1; }
rm -rf "$home"
ls -l build/ci-packages
echo "platform: done in $((SECONDS - started)) s"
