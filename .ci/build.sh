# Sourced by the CI scripts. CI builds the developers' configure presets of
# CMakePresets.json (release, windows, sanitize, fuzz) with warnings as errors (PG2_WERROR)
# in build folders of its own, build/ci-<preset>, so that it never touches a developer's
# build/release and the like (docs/developers.md, "Continuous integration").

# ci_build PRESET: configures PRESET afresh into build/ci-PRESET and builds it.
ci_build() {
    local dir=build/ci-$1
    rm -rf "$dir"
    cmake --preset "$1" -B "$dir" -DPG2_WERROR=ON
    cmake --build "$dir"
}

# ci_test PRESET: the test suite of build/ci-PRESET, run as the test presets run it. ctest
# is not given a test preset, which would write its log into the developer's folder.
ci_test() {
    ctest --test-dir "build/ci-$1" -j 6 --output-on-failure --no-tests=error
}

# ci_package PRESET: the packages of build/ci-PRESET (the generators its configure step
# chose, cmake/packaging.cmake) in build/ci-packages.
ci_package() {
    cpack --config "build/ci-$1/CPackConfig.cmake" -B build/ci-packages
}
