#!/usr/bin/env bash
# Platform checks, run by .ci/run after the native test run (build/ci-release):
#   1. cross-builds korvex.exe, talben.exe, shp2bmp.exe, pg2-slices.exe and make_sample.exe
#      with mingw-w64
#      and packs the zip (build/ci-windows, build/ci-packages), warnings as errors;
#   2. runs the test suite again with every end-to-end test taking the .exe files through
#      wine64 (tools/test_windows.sh, which names the tests left out under wine);
#   3. follows the zip's TRY-ME.txt under wine, line by line as a Windows user types it, then
#      gives talben.exe and shp2bmp.exe three names each, one a full Windows path, with
#      standard input from a file: the same files as the Linux programs, and no wait;
#   4. installs into a scratch prefix and checks the layout and the manual pages;
#   5. builds the Linux packages, lists what they hold, checks the .deb with lintian and
#      the stripped install against the .tar.gz, and follows the README's install from the
#      .tar.gz into ~/.local of a scratch home.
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
command -v lintian >/dev/null || missing+=(lintian)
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
zip_files="LICENSE.txt
README.md
REFERENCE.txt
TRY-ME.txt
docs/palette-swatches.png
docs/sample-map.png
docs/sample-view.png
korvex.exe
make_sample.exe
pg2-map-swatches.bmp
pg2-map.act
pg2-map.gpl
pg2-map.pal
pg2-slices.exe
shp2bmp.exe
talben.exe"
same_list "$zip" "$(echo "$zip_files" | sed "s|^|$folder/|")" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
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
for text in TRY-ME.txt REFERENCE.txt LICENSE.txt; do
    # Every line of the text ends in CR LF, as Notepad wants it.
    if tr -d '\r' <"$try/$folder/$text" | cmp -s - "$try/$folder/$text" ||
        grep -q $'[^\r]$' "$try/$folder/$text"; then
        echo "platform: $text lacks CR LF line ends"
        exit 1
    fi
done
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
echo "platform: TRY-ME.txt followed under wine"

# Three names in one run, the middle one a full Windows path ending in .bmp (then .shp) in
# a folder with a blank in its name, as a slice dropped onto talben.exe arrives; standard
# input from a file, so that the programs must not wait for Enter (one that did would print
# its prompt). Linux programs and Windows programs, each in a folder of its own, must leave
# the same files.
for side in linux windows; do
    mkdir -p "$try/$side/edited slices"
    cp "$try/$folder/sample/map4510.bmp" "$try/$folder/sample/map4513.bmp" "$try/$side/"
    cp "$try/$folder/sample/map4512.bmp" "$try/$side/edited slices/"
done
(
    cd "$try/linux"
    "$OLDPWD/build/ci-release/talben/talben" map4510 "$PWD/edited slices/map4512.bmp" map4513
    "$OLDPWD/build/ci-release/viewer/shp2bmp" map4510 "$PWD/edited slices/map4512.shp" map4513
) >"$try/linux.log"
windows_path() { echo "Z:$1" | tr / '\\'; }
: >"$try/input.txt"
(
    export WINEPREFIX="$try/prefix" WINEDEBUG=-all
    cd "$try/windows"
    timeout 120 "$WINE64" "$OLDPWD/build/ci-windows/talben/talben.exe" map4510 \
        "$(windows_path "$PWD/edited slices/map4512.bmp")" map4513 <"$try/input.txt"
    timeout 120 "$WINE64" "$OLDPWD/build/ci-windows/viewer/shp2bmp.exe" map4510 \
        "$(windows_path "$PWD/edited slices/map4512.shp")" map4513 <"$try/input.txt"
    "${WINE64%/wine64}/wineserver64" -w
) >"$try/windows.log" 2>/dev/null ||
    { echo "platform: talben.exe or shp2bmp.exe with three names failed or waited"; tr -d '\r' <"$try/windows.log"; exit 1; }
[ ! -s "$try/linux.log" ] && [ ! -s "$try/windows.log" ] ||
    { echo "platform: the three-name runs printed:"; cat "$try/linux.log"; tr -d '\r' <"$try/windows.log"; exit 1; }
same_list "the Windows programs' folder" \
    "$(cd "$try/linux" && find . -type f | sort | xargs -d '\n' md5sum)" \
    "$(cd "$try/windows" && find . -type f | sort | xargs -d '\n' md5sum)"
[ -f "$try/windows/edited slices/map4512.shp" ] && [ -f "$try/windows/map4513.view.bmp" ] ||
    { echo "platform: the three-name runs made no shape files"; exit 1; }
rm -rf "$try"
echo "platform: three names under wine: the same files as on Linux, no wait"

# 4. Install layout and manual pages. man finds the pages through PATH.
prefix=$(mktemp -d /tmp/pg2-prefix.XXXXXX)
cmake --install build/ci-release --prefix "$prefix" --strip >/dev/null
linux_files="bin/korvex
bin/pg2-make-sample
bin/pg2-slices
bin/shp2bmp
bin/talben
share/doc/pg2-map-tools/changelog.gz
share/doc/pg2-map-tools/copyright
share/man/man1/korvex.1.gz
share/man/man1/pg2-make-sample.1.gz
share/man/man1/pg2-slices.1.gz
share/man/man1/shp2bmp.1.gz
share/man/man1/talben.1.gz
share/pg2-map-tools/pg2-map-swatches.bmp
share/pg2-map-tools/pg2-map.act
share/pg2-map-tools/pg2-map.gpl
share/pg2-map-tools/pg2-map.pal"
same_list "cmake --install" "$linux_files" "$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)"
for page in korvex talben shp2bmp pg2-slices pg2-make-sample; do
    installed=$prefix/share/man/man1/$page.1.gz
    warnings=$(gzip -dc "$installed" | groff -man -Tutf8 -ww 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "platform: $page.1: $warnings"; exit 1; }
    gzip -dc "$installed" | grep -q "^\.TH .*\"pg2-map-tools $version\"" ||
        { echo "platform: $page.1 does not carry version $version"; exit 1; }
    (unset MANPATH; PATH="$prefix/bin:$PATH" man -w "$page" >/dev/null)
    man -l "$installed" 2>&1 >/dev/null | grep . && { echo "platform: man -l $page.1 complains"; exit 1; }
done
echo "platform: install and manual pages checked"

# 5. Linux packages beside the zip: their contents, and the README's install from the .tar.gz.
ci_package release >/dev/null
tgz=build/ci-packages/pg2-map-tools-$version-Linux.tar.gz
deb=build/ci-packages/pg2-map-tools_${version}_amd64.deb
same_list "$tgz" "$linux_files" "$(tar -tzf "$tgz" | grep -v '/$' | sed 's|^\./||' | sort)"
same_list "$deb" "$(echo "$linux_files" | sed 's|^|usr/|')" \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)"
# The stripped install gives the package's files, byte for byte.
unpacked=$(mktemp -d /tmp/pg2-unpacked.XXXXXX)
tar -xzf "$tgz" -C "$unpacked"
diff -r "$prefix" "$unpacked" >/dev/null ||
    { echo "platform: cmake --install --strip and $tgz differ"; diff -r "$prefix" "$unpacked"; exit 1; }
rm -rf "$prefix" "$unpacked"
# No lintian error but the maintainer address, which the project has no public one for yet.
lintian_log=$(lintian --fail-on error \
    --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog "$deb" 2>&1) ||
    { echo "platform: lintian finds errors in $deb"; echo "$lintian_log"; exit 1; }
echo "$lintian_log" | grep -v '^running with root privileges' || true
home=$(mktemp -d /tmp/pg2-home.XXXXXX)
(
    export HOME=$home
    unset MANPATH
    mkdir -p ~/.local
    tar -xzf "$tgz" -C ~/.local
    export PATH="$HOME/.local/bin:$PATH"
    mkdir ~/walk && cd ~/walk
    pg2-make-sample >/dev/null && korvex m45.txt 45 && talben map45??.bmp && shp2bmp map45??.shp
    [ "$(ls map45??.view.bmp | wc -l)" -eq 12 ]
    cmp ~/.local/share/pg2-map-tools/pg2-map.gpl pg2-map.gpl
    pg2-slices join 45 && pg2-slices split 45 && [ -f map45.bmp ]
    man -w korvex >/dev/null
) || { echo "platform: the README's install from $tgz does not work"; exit 1; }
rm -rf "$home"
ls -l build/ci-packages
echo "platform: done in $((SECONDS - started)) s"
